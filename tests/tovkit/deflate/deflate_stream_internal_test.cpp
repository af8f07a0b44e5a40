// The decoder as a stream (tovkit/deflate/stream.h) against the same
// decoder in one call: zlib's streams of the stress shapes and real
// samples, whole and damaged, given in pieces of random sizes through the
// smallest window and a large one, must give the one-shot bytes and fail
// exactly where it fails; a stream many windows long with matches at the
// farthest distance; what follows the final block, and truncation.
// Deflate64: 7z's streams (a committed one everywhere, fresh ones natively)
// and hand-built ones for what 7z does not send, against the bytes they
// hold, damaged, and refused as DEFLATE.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "deflate64_fixture.h"
#include "fast_loop_env.h"
#include "support/deflate_fixtures.h"
#include "support/deflate_oracle.h"
#include "support/deflate_shapes.h"
#include "support/deflate_stream_feed.h"
#include "tovkit/deflate/stream.h"
#include "tovkit/internal.h"
#ifndef _WIN32
#include <unistd.h>
#endif

namespace
{

using deflate_test::BitWriter;
using deflate_test::Bytes;
using tov::StreamStatus;

using deflate_test::Feed;
using deflate_test::RunStream;
using deflate_test::StreamResult;

constexpr Feed SmallWindow = {tov::StreamHistoryBytes + tov::StreamOutputReserve, 3000,
                              tov::StreamHistoryBytes, false};
constexpr Feed LargeWindow = {1u << 20, 100000, tov::StreamHistoryBytes, false};
constexpr Feed TinyPieces = {tov::StreamHistoryBytes + tov::StreamOutputReserve, 40,
                             tov::StreamHistoryBytes, false};
constexpr Feed Small64 = {tov::Stream64HistoryBytes + tov::StreamOutputReserve, 3000,
                          tov::Stream64HistoryBytes, true};
constexpr Feed Large64 = {1u << 20, 100000, tov::Stream64HistoryBytes, true};

struct OneShot {
    int32_t result;
    Bytes bytes;
};

OneShot DecodeWhole(const Bytes &stream, size_t capacity)
{
    Bytes out(capacity);
    int32_t result =
        tov::DecodeDeflate(tov::ByteView(stream.data(), static_cast<uint32_t>(stream.size())),
                           tov::MutableByteView(out.data(), static_cast<uint32_t>(out.size())));
    out.resize(result >= 0 ? static_cast<size_t>(result) : 0);
    return {result, std::move(out)};
}

// The stream agrees with the one-shot decode at capacity: the same bytes
// when that succeeds, failure (or output beyond the capacity) when not.
void ExpectAgreement(const Bytes &stream, size_t capacity, const Feed &feed, std::mt19937 &random,
                     const std::string &what)
{
    OneShot whole = DecodeWhole(stream, capacity);
    StreamResult s = RunStream(stream, feed, random, capacity);
    ASSERT_FALSE(s.stuck) << what;
    if (whole.result >= 0) {
        EXPECT_EQ(s.status, StreamStatus::Finished) << what;
        EXPECT_FALSE(s.tooLong) << what;
        EXPECT_TRUE(s.out == whole.bytes) << what << ": bytes differ";
    } else {
        EXPECT_TRUE(s.tooLong || s.status == StreamStatus::Failed)
            << what << ": the one-shot decode fails, the stream gave " << s.out.size() << " bytes";
    }
}

TEST(DeflateStream, StressShapesAsOneShot)
{
    std::mt19937 random(7);
    for (const deflate_test::Sourced &s : deflate_test::StressStreams(SIZE_MAX))
        for (const Feed &feed : {SmallWindow, LargeWindow, TinyPieces}) {
            if (&feed != &SmallWindow && s.data.size() > 1024 && random() % 4 != 0)
                continue;
            ExpectAgreement(s.stream, s.data.size() + 300, feed, random,
                            s.what + ", window " + std::to_string(feed.window));
        }
}

TEST(DeflateStream, SamplesAsOneShot)
{
    std::mt19937 random(8);
    for (const deflate_test::Sample &sample : deflate_test::Samples(3u << 20))
        for (int level : {1, 6, 9}) {
            Bytes stream = deflate_test::ZlibCompress(sample.data, level);
            std::string what = sample.name + " at level " + std::to_string(level);
            StreamResult s = RunStream(stream, SmallWindow, random);
            ASSERT_FALSE(s.stuck) << what;
            EXPECT_EQ(s.status, StreamStatus::Finished) << what;
            EXPECT_TRUE(s.out == sample.data) << what << ": bytes differ";
            EXPECT_EQ(s.leftOver, 0u) << what;
        }
}

// Damaged copies: a few bytes changed, a byte dropped or a run cut out; the
// stream fails exactly where the one-shot decode does.
TEST(DeflateStream, DamagedAsOneShot)
{
    std::mt19937 random(9);
#ifdef _WIN32
    const uint32_t copies = 4;
#else
    const uint32_t copies = 10;
#endif
    std::vector<deflate_test::Sourced> sources = deflate_test::StressStreams(65536);
    for (const deflate_test::Sourced &s : sources) {
        if (s.stream.size() < 4 || (s.data.size() < 1024 && random() % 3 != 0))
            continue;
        for (uint32_t copy = 0; copy < copies; copy++) {
            Bytes damaged = s.stream;
            switch (copy % 3) {
            case 0:
                for (uint32_t n = 1 + random() % 3; n > 0; n--)
                    damaged[random() % damaged.size()] ^= static_cast<uint8_t>(1 + random() % 255);
                break;
            case 1:
                damaged.erase(damaged.begin() + static_cast<ptrdiff_t>(random() % damaged.size()));
                break;
            default: {
                size_t at = random() % damaged.size();
                size_t n = std::min<size_t>(damaged.size() - at, 1 + random() % 64);
                damaged.erase(damaged.begin() + static_cast<ptrdiff_t>(at),
                              damaged.begin() + static_cast<ptrdiff_t>(at + n));
            }
            }
            const Feed &feed = copy % 2 ? SmallWindow : LargeWindow;
            ExpectAgreement(damaged, 4 * s.data.size() + 1024, feed, random,
                            s.what + ", damaged copy " + std::to_string(copy));
        }
    }
}

// Fixed-code bits of the literal/length symbol s (RFC 1951 3.2.6).
void PutFixedSymbol(BitWriter *w, uint32_t s)
{
    if (s < 144)
        w->PutCode(0x30 + s, 8);
    else if (s < 256)
        w->PutCode(0x190 + s - 144, 9);
    else if (s < 280)
        w->PutCode(s - 256, 7);
    else
        w->PutCode(0xC0 + s - 280, 8);
}

// Many windows long: a random first 32 KiB, then matches of 258 at distance
// 32768 (distance symbol 29 with 13 extra bits), a literal every so often so
// that the window's content keeps changing.
TEST(DeflateStream, ManyWindowsAtTheFarthestDistance)
{
    std::mt19937 random(10);
    Bytes data = deflate_test::RandomBytes(tov::StreamHistoryBytes, 11);
    BitWriter w;
    w.Put(1, 1);
    w.Put(1, 2); // fixed codes
    for (uint8_t byte : data)
        PutFixedSymbol(&w, byte);
    while (data.size() < (6u << 20)) {
        if (random() % 8 == 0) {
            uint8_t byte = static_cast<uint8_t>(random());
            PutFixedSymbol(&w, byte);
            data.push_back(byte);
            continue;
        }
        PutFixedSymbol(&w, 285); // length 258
        w.PutCode(29, 5);
        w.Put(32768 - 24577, 13);
        for (uint32_t i = 0; i < 258; i++)
            data.push_back(data[data.size() - 32768]);
    }
    PutFixedSymbol(&w, 256);
    for (const Feed &feed : {SmallWindow, LargeWindow}) {
        StreamResult s = RunStream(w.bytes, feed, random);
        ASSERT_FALSE(s.stuck);
        EXPECT_EQ(s.status, StreamStatus::Finished);
        EXPECT_TRUE(s.out == data) << "bytes differ, window " << feed.window;
    }
    // One byte short of the history a match needs: its distance is refused.
    BitWriter tooFar;
    tooFar.Put(1, 1);
    tooFar.Put(1, 2);
    for (uint32_t i = 0; i < 32767; i++)
        PutFixedSymbol(&tooFar, 'a');
    PutFixedSymbol(&tooFar, 257);
    tooFar.PutCode(29, 5);
    tooFar.Put(32768 - 24577, 13);
    PutFixedSymbol(&tooFar, 256);
    EXPECT_EQ(RunStream(tooFar.bytes, SmallWindow, random).status, StreamStatus::Failed);
}

// What follows the final block stays in the input; a stream cut short with
// inputEnds fails, wherever it is cut.
TEST(DeflateStream, LeftOverAndTruncation)
{
    std::mt19937 random(12);
    const Bytes trailer = {'P', 'K', 7, 8, 0, 0xFF, 0x5A};
    for (const deflate_test::Sample &sample : deflate_test::Samples(200000))
        for (int level : {0, 1, 9}) {
            Bytes stream = deflate_test::ZlibCompress(sample.data, level);
            std::string what = sample.name + " at level " + std::to_string(level);
            Bytes padded = stream;
            padded.insert(padded.end(), trailer.begin(), trailer.end());
            StreamResult s = RunStream(padded, SmallWindow, random);
            EXPECT_EQ(s.status, StreamStatus::Finished) << what;
            EXPECT_EQ(s.leftOver, trailer.size()) << what;
            EXPECT_TRUE(s.out == sample.data) << what;
            for (uint32_t cut = 0; cut < 6; cut++) {
                size_t keep = cut == 0 ? stream.size() - 1 : random() % stream.size();
                Bytes shortened(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(keep));
                StreamResult t = RunStream(shortened, SmallWindow, random);
                EXPECT_FALSE(t.stuck) << what;
                EXPECT_EQ(t.status, StreamStatus::Failed) << what << " cut to " << keep;
            }
        }
    // A stored block split by the pieces and the window, left-over right
    // after its last byte.
    Bytes data = deflate_test::RandomBytes(100000, 13);
    Bytes stored = deflate_test::ZlibCompress(data, 0);
    stored.push_back(0x99);
    StreamResult s = RunStream(stored, TinyPieces, random);
    EXPECT_EQ(s.status, StreamStatus::Finished);
    EXPECT_EQ(s.leftOver, 1u);
    EXPECT_TRUE(s.out == data);
}

/* ---- Deflate64 -------------------------------------------------------------- */

TEST(DeflateStream, Deflate64From7z)
{
    std::mt19937 random(20);
    const Bytes stream = deflate_test::Deflate64Stream();
    const Bytes data = deflate_test::Deflate64Data();
    for (const Feed &feed : {Small64, Large64}) {
        StreamResult s = RunStream(stream, feed, random);
        EXPECT_EQ(s.status, StreamStatus::Finished);
        EXPECT_EQ(s.leftOver, 0u);
        EXPECT_TRUE(s.out == data) << "bytes differ, window " << feed.window;
    }
    // As DEFLATE its distance symbols 30 and 31 are refused, in both modes.
    EXPECT_EQ(RunStream(stream, SmallWindow, random).status, StreamStatus::Failed);
    EXPECT_LT(DecodeWhole(stream, data.size()).result, 0);
    // Cut short, it fails; damaged, it fails or decodes to other bytes
    // (nothing checks them here), and never reads or writes out of bounds.
    for (size_t keep : {stream.size() / 2, stream.size() - 1}) {
        Bytes cut(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(keep));
        EXPECT_EQ(RunStream(cut, Small64, random).status, StreamStatus::Failed) << keep;
    }
    for (uint32_t copy = 0; copy < 200; copy++) {
        Bytes damaged = stream;
        damaged[random() % damaged.size()] ^= static_cast<uint8_t>(1 + random() % 255);
        StreamResult s = RunStream(damaged, copy % 2 ? Small64 : Large64, random, 4 * data.size());
        EXPECT_FALSE(s.stuck);
    }
}

// What 7z leaves out: symbol 285 with 16 extra bits (a match of 65538, many
// times the window's spare room, copied in parts), and the farthest
// distance, 65536 (symbol 31 with 14 extra bits); a distance of symbol 30
// refused as DEFLATE, in both modes, and beyond the output as Deflate64.
TEST(DeflateStream, Deflate64LongMatchesAndFarDistances)
{
    std::mt19937 random(21);
    BitWriter w;
    w.Put(1, 1);
    w.Put(1, 2); // fixed codes
    Bytes data = {'a', 'b'};
    PutFixedSymbol(&w, 'a');
    PutFixedSymbol(&w, 'b');
    PutFixedSymbol(&w, 285);
    w.Put(65535, 16); // length 65538
    w.PutCode(1, 5);  // distance 2
    for (uint32_t i = 0; i < 65538; i++)
        data.push_back(data[data.size() - 2]);
    for (uint32_t i = 0; i < 300; i++) {
        uint8_t byte = static_cast<uint8_t>(random());
        PutFixedSymbol(&w, byte);
        data.push_back(byte);
    }
    PutFixedSymbol(&w, 285);
    w.Put(997, 16);   // length 1000
    w.PutCode(31, 5); // 49153 +
    w.Put(16383, 14); //   16383 = 65536
    for (uint32_t i = 0; i < 1000; i++)
        data.push_back(data[data.size() - 65536]);
    PutFixedSymbol(&w, 256);
    for (const Feed &feed : {Small64, Large64}) {
        StreamResult s = RunStream(w.bytes, feed, random);
        EXPECT_EQ(s.status, StreamStatus::Finished);
        EXPECT_TRUE(s.out == data) << "bytes differ, window " << feed.window;
    }

    // 33000 literals, then length 3 at distance 32769 (symbol 30).
    BitWriter distant;
    distant.Put(1, 1);
    distant.Put(1, 2);
    for (uint32_t i = 0; i < 33000; i++)
        PutFixedSymbol(&distant, 'a' + i % 7);
    PutFixedSymbol(&distant, 257);
    distant.PutCode(30, 5);
    distant.Put(0, 14);
    PutFixedSymbol(&distant, 256);
    EXPECT_EQ(RunStream(distant.bytes, Small64, random).status, StreamStatus::Finished);
    EXPECT_EQ(RunStream(distant.bytes, SmallWindow, random).status, StreamStatus::Failed);
    EXPECT_LT(DecodeWhole(distant.bytes, 40000).result, 0);
    // The same distance with only 32768 bytes before it.
    BitWriter beyond;
    beyond.Put(1, 1);
    beyond.Put(1, 2);
    for (uint32_t i = 0; i < 32768; i++)
        PutFixedSymbol(&beyond, 'a');
    PutFixedSymbol(&beyond, 257);
    beyond.PutCode(30, 5);
    beyond.Put(0, 14);
    PutFixedSymbol(&beyond, 256);
    EXPECT_EQ(RunStream(beyond.bytes, Small64, random).status, StreamStatus::Failed);
}

#ifndef _WIN32
// Bytes of data compressed by 7z as Deflate64: the member's compressed
// bytes out of the archive it writes (under a fresh folder of the build's
// temporary space); *stored when 7z kept the data as it is, as it does
// with what does not compress.
Bytes SevenZipDeflate64(const Bytes &data, const std::string &folder, bool *stored)
{
    *stored = false;
    std::string dir = folder + "/d64";
    std::string make = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
    if (std::system(make.c_str()) != 0)
        return {};
    {
        std::FILE *f = std::fopen((dir + "/data.bin").c_str(), "wb");
        if (f == nullptr)
            return {};
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
    std::string run =
        "cd '" + dir + "' && 7z a -tzip -mm=Deflate64 -mx=9 out.zip data.bin >/dev/null";
    if (std::system(run.c_str()) != 0)
        return {};
    Bytes zip = deflate_test::ReadFile(dir + "/out.zip", 1u << 28);
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(zip[at] | zip[at + 1] << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (zip.size() < 30 || u32(0) != 0x04034B50)
        return {};
    *stored = u16(8) == 0;
    if (u16(8) != 9)
        return {};
    size_t start = 30 + u16(26) + u16(28);
    size_t size = u32(18);
    if (start + size > zip.size())
        return {};
    return Bytes(zip.begin() + static_cast<ptrdiff_t>(start),
                 zip.begin() + static_cast<ptrdiff_t>(start + size));
}

TEST(DeflateStream, Deflate64FromFresh7z)
{
    std::mt19937 random(22);
    // A folder of this process's own: other builds run this test too.
    std::string folder = ::testing::TempDir() + "deflate_stream_test_" + std::to_string(getpid());
    std::vector<deflate_test::Sample> samples = deflate_test::Samples(1u << 20);
    // Repeats farther back than DEFLATE reaches: a random 40 KB, twice.
    Bytes distant = deflate_test::RandomBytes(40000, 23), twice = distant;
    twice.insert(twice.end(), distant.begin(), distant.end());
    samples.push_back({"40 KB twice", twice});
    uint32_t decoded = 0;
    for (const deflate_test::Sample &sample : samples) {
        bool stored;
        Bytes stream = SevenZipDeflate64(sample.data, folder, &stored);
        if (stored)
            continue;
        ASSERT_FALSE(stream.empty()) << sample.name << ": 7z (p7zip-full) made no stream";
        decoded++;
        StreamResult s = RunStream(stream, Small64, random);
        EXPECT_EQ(s.status, StreamStatus::Finished) << sample.name;
        EXPECT_EQ(s.leftOver, 0u) << sample.name;
        EXPECT_TRUE(s.out == sample.data) << sample.name << ": bytes differ";
    }
    EXPECT_GE(decoded, 4u) << "7z stored what should have compressed";
    std::system(("rm -rf '" + folder + "'").c_str());
}
#endif

} // namespace
