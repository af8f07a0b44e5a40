// The decoder as a stream (tovkit/deflate/stream.h) against the same
// decoder in one call: zlib's streams of the stress shapes and real
// samples, whole and damaged, given in pieces of random sizes through the
// smallest window and a large one, must give the one-shot bytes and fail
// exactly where it fails; a stream many windows long with matches at the
// farthest distance; what follows the final block, and truncation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/deflate_fixtures.h"
#include "support/deflate_oracle.h"
#include "support/deflate_shapes.h"
#include "tovkit/deflate/stream.h"
#include "tovkit/internal.h"

namespace
{

using deflate_test::BitWriter;
using deflate_test::Bytes;
using tov::StreamStatus;

struct StreamResult {
    StreamStatus status;
    Bytes out;
    size_t leftOver; // input bytes not taken at the end
    bool tooLong;    // stopped because the output passed outLimit
    bool stuck;      // a call that neither took nor gave anything, or NeedInput at the end
};

struct Feed {
    size_t window;    // window bytes
    size_t maxPiece;  // largest piece of input added per NeedInput
    uint32_t history; // bytes kept when the window slides
    bool deflate64;
};

// Decodes input through a window of feed.window bytes, adding input in
// pieces of 1..maxPiece bytes, each call's input a fresh copy (so nothing
// can lean on where the last piece was), sliding as stream.h says.
StreamResult RunStream(const Bytes &input, const Feed &feed, std::mt19937 &random,
                       size_t outLimit = SIZE_MAX)
{
    tov::Stream stream;
    auto scratch = std::make_unique<tov::StreamScratch>();
    tov::StreamBegin(&stream, scratch.get(), feed.deflate64);
    Bytes window(feed.window);
    StreamResult result{StreamStatus::Failed, {}, 0, false, false};
    size_t taken = 0, end = 0;
    uint32_t outPos = 0, flushed = 0;
    for (uint32_t calls = 0;; calls++) {
        if (calls > 10000000) {
            result.stuck = true;
            return result;
        }
        bool grew = false;
        if (end < input.size() && (end - taken < tov::StreamInputReserve || calls == 0)) {
            end = std::min(input.size(), end + 1 + random() % feed.maxPiece);
            grew = true;
        }
        Bytes piece(input.begin() + static_cast<ptrdiff_t>(taken),
                    input.begin() + static_cast<ptrdiff_t>(end));
        tov::StreamBuffers b{
            piece.data(),  static_cast<uint32_t>(piece.size()), end == input.size(),
            window.data(), static_cast<uint32_t>(feed.window),  outPos};
        StreamStatus status = tov::StreamDecode(&stream, &b);
        size_t used = static_cast<size_t>(b.in - piece.data());
        if (used + b.inLength != piece.size() || b.outPos < outPos || b.outPos > feed.window) {
            ADD_FAILURE() << "buffers out of step: took " << used << ", left " << b.inLength
                          << " of " << piece.size();
            result.stuck = true;
            return result;
        }
        taken += used;
        result.out.insert(result.out.end(), window.begin() + flushed, window.begin() + b.outPos);
        outPos = flushed = b.outPos;
        if (result.out.size() > outLimit) {
            result.tooLong = true;
            return result;
        }
        if (status == StreamStatus::OutputFull) {
            uint32_t keep = std::min(outPos, feed.history);
            std::memmove(window.data(), window.data() + outPos - keep, keep);
            outPos = flushed = keep;
            continue;
        }
        if (status == StreamStatus::NeedInput) {
            if (end == input.size() ||
                (!grew && used == 0 && end - taken >= tov::StreamInputReserve)) {
                result.stuck = true;
                return result;
            }
            continue;
        }
        result.status = status;
        result.leftOver = input.size() - taken;
        return result;
    }
}

constexpr Feed SmallWindow = {tov::StreamHistoryBytes + tov::StreamOutputReserve, 3000,
                              tov::StreamHistoryBytes, false};
constexpr Feed LargeWindow = {1u << 20, 100000, tov::StreamHistoryBytes, false};
constexpr Feed TinyPieces = {tov::StreamHistoryBytes + tov::StreamOutputReserve, 40,
                             tov::StreamHistoryBytes, false};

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

} // namespace
