// DecodeDeflate against zlib on real and made-up data: every level and
// strategy, exact and larger buffers, truncations and corruptions.  Native
// only: the win32 build has no zlib.
#ifndef _WIN32
#include <gtest/gtest.h>

#include "fast_loop_env.h"
#include "support/deflate_fixtures.h"
#include "support/deflate_oracle.h"
#include "tovkit/internal.h"

namespace
{

using deflate_test::Bytes;

struct Decoded {
    int32_t result;
    Bytes bytes;
};

Decoded Decode(const Bytes &stream, size_t capacity)
{
    Bytes output(capacity + 1, 0xA5); // one guard byte past the capacity
    int32_t result = tov::DecodeDeflate({stream.data(), static_cast<uint32_t>(stream.size())},
                                        {output.data(), static_cast<uint32_t>(capacity)});
    EXPECT_EQ(output[capacity], 0xA5) << "wrote past the capacity";
    output.resize(result >= 0 ? static_cast<size_t>(result) : 0);
    return {result, output};
}

// Decodes into exactly the size, into 1000 bytes more, and with bytes
// appended to the stream; one byte less room must fail.
void ExpectRoundTrip(const Bytes &data, const Bytes &stream, const std::string &what)
{
    ASSERT_FALSE(stream.empty()) << what;
    Decoded exact = Decode(stream, data.size());
    ASSERT_EQ(exact.result, static_cast<int32_t>(data.size())) << what;
    EXPECT_TRUE(exact.bytes == data) << what;
    Decoded larger = Decode(stream, data.size() + 1000);
    ASSERT_EQ(larger.result, static_cast<int32_t>(data.size())) << what;
    EXPECT_TRUE(larger.bytes == data) << what;
    Bytes padded = stream;
    padded.insert(padded.end(), {0xFF, 0x00, 0x13});
    EXPECT_EQ(Decode(padded, data.size()).result, static_cast<int32_t>(data.size())) << what;
    if (!data.empty()) {
        EXPECT_EQ(Decode(stream, data.size() - 1).result, -2) << what;
    }
}

TEST(DeflateVersusZlib, EveryLevelOnEveryKindOfData)
{
    for (const auto &sample : deflate_test::Samples(300000)) {
        for (int level = 0; level <= 9; level++) {
            SCOPED_TRACE(sample.name + " level " + std::to_string(level));
            ExpectRoundTrip(sample.data, deflate_test::ZlibCompress(sample.data, level),
                            sample.name);
        }
    }
}

TEST(DeflateVersusZlib, EveryStrategy)
{
    const struct {
        const char *name;
        int strategy;
    } strategies[] = {{"default", Z_DEFAULT_STRATEGY},
                      {"filtered", Z_FILTERED},
                      {"huffman-only", Z_HUFFMAN_ONLY},
                      {"rle", Z_RLE},
                      {"fixed", Z_FIXED}};
    for (const auto &sample : deflate_test::Samples(200000))
        for (const auto &s : strategies)
            for (int level : {1, 6, 9}) {
                std::string what = sample.name + " " + s.name + " " + std::to_string(level);
                ExpectRoundTrip(sample.data,
                                deflate_test::ZlibCompress(sample.data, level, s.strategy), what);
            }
}

// Small inputs end near both margins of the fast loop, where the step by
// step states take over.
TEST(DeflateVersusZlib, SmallInputs)
{
    Bytes text = deflate_test::MadeUpText(3000, 7);
    Bytes noise = deflate_test::RandomBytes(3000, 8);
    for (size_t size = 0; size <= 600; size += size < 40 ? 1 : 37) {
        for (const Bytes *source : {&text, &noise}) {
            Bytes data(source->begin(), source->begin() + static_cast<ptrdiff_t>(size));
            for (int level : {0, 1, 6, 9})
                for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY})
                    ExpectRoundTrip(data, deflate_test::ZlibCompress(data, level, strategy),
                                    std::to_string(size));
        }
    }
}

// Many blocks of every type in one stream: zlib flushes and changes its
// parameters between chunks.
TEST(DeflateVersusZlib, MixedBlockTypes)
{
    Bytes data = deflate_test::MadeUpText(400000, 9);
    Bytes noise = deflate_test::RandomBytes(50000, 10);
    std::copy(noise.begin(), noise.end(), data.begin() + 100000);
    z_stream z{};
    ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes stream(data.size() * 2);
    z.next_out = stream.data();
    z.avail_out = static_cast<uInt>(stream.size());
    const int levels[] = {0, 1, 9, 6, 0, 4};
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE, Z_FILTERED};
    size_t chunk = 9973;
    for (size_t at = 0, i = 0; at < data.size(); at += chunk, i++) {
        deflateParams(&z, levels[i % 6], strategies[i % 5]);
        z.next_in = data.data() + at;
        z.avail_in = static_cast<uInt>(std::min(chunk, data.size() - at));
        ASSERT_NE(deflate(&z, i % 3 == 0 ? Z_FULL_FLUSH : Z_NO_FLUSH), Z_STREAM_ERROR);
    }
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    stream.resize(z.total_out);
    deflateEnd(&z);
    ExpectRoundTrip(data, stream, "mixed");
}

std::vector<Bytes> SmallStreams()
{
    Bytes text = deflate_test::MadeUpText(2000, 11);
    return {deflate_test::ZlibCompress(text, 0), deflate_test::ZlibCompress(text, 9, Z_FIXED),
            deflate_test::ZlibCompress(text, 9),
            deflate_test::ZlibCompress(deflate_test::RandomBytes(700, 12), 6, Z_HUFFMAN_ONLY)};
}

TEST(DeflateVersusZlib, EveryTruncationFails)
{
    for (const Bytes &stream : SmallStreams()) {
        for (size_t cut = 0; cut < stream.size(); cut++) {
            Bytes prefix(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(cut));
            EXPECT_EQ(Decode(prefix, 4000).result, -2) << "cut at " << cut;
        }
    }
}

// Damaged streams never crash, and never decode differently from zlib.  The
// one disagreement allowed: a lone literal/length or distance code longer
// than one bit, which zlib refuses as an incomplete set and we accept.
TEST(DeflateVersusZlib, CorruptionsAgreeWithZlib)
{
    std::mt19937 random(13);
    size_t agreedSuccesses = 0;
    for (const Bytes &stream : SmallStreams()) {
        for (size_t at = 0; at < stream.size(); at++) {
            for (int trial = 0; trial < 3; trial++) {
                Bytes damaged = stream;
                damaged[at] ^= static_cast<uint8_t>(1 + random() % 255);
                size_t capacity = trial == 0 ? 2000 : 2600;
                Decoded ours = Decode(damaged, capacity);
                auto theirs = deflate_test::ZlibInflate(damaged.data(), damaged.size(), capacity);
                if (theirs.ok) {
                    ASSERT_EQ(ours.result, static_cast<int32_t>(theirs.bytes.size()))
                        << "byte " << at;
                    ASSERT_TRUE(ours.bytes == theirs.bytes) << "byte " << at;
                    agreedSuccesses++;
                } else if (ours.result >= 0) {
                    EXPECT_TRUE(theirs.message == "invalid literal/lengths set" ||
                                theirs.message == "invalid distances set")
                        << "byte " << at << ": zlib says " << theirs.message;
                }
            }
        }
    }
    EXPECT_GT(agreedSuccesses, 0u); // some damage leaves a valid stream
}

} // namespace
#endif
