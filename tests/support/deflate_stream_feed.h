// Feeds a stream to the decoder as stream.h's caller does: input in pieces
// of random sizes, each a fresh copy, through a window it slides; shared by
// the stream test and the differential test.
#ifndef TESTS_SUPPORT_DEFLATE_STREAM_FEED_H
#define TESTS_SUPPORT_DEFLATE_STREAM_FEED_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "tovkit/deflate/stream.h"

namespace deflate_test
{

using Bytes = std::vector<uint8_t>;

struct StreamResult {
    tov::StreamStatus status;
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
inline StreamResult RunStream(const Bytes &input, const Feed &feed, std::mt19937 &random,
                              size_t outLimit = SIZE_MAX)
{
    tov::Stream stream;
    auto scratch = std::make_unique<tov::StreamScratch>();
    tov::StreamBegin(&stream, scratch.get(), feed.deflate64);
    Bytes window(feed.window);
    StreamResult result{tov::StreamStatus::Failed, {}, 0, false, false};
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
        tov::StreamStatus status = tov::StreamDecode(&stream, &b);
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
        if (status == tov::StreamStatus::OutputFull) {
            uint32_t keep = std::min(outPos, feed.history);
            std::memmove(window.data(), window.data() + outPos - keep, keep);
            outPos = flushed = keep;
            continue;
        }
        if (status == tov::StreamStatus::NeedInput) {
            // It asks for more only with fewer than the reserve's bytes left.
            EXPECT_LT(b.inLength, tov::StreamInputReserve);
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

} // namespace deflate_test

#endif
