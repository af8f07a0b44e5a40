// zlib's streams of the stress shapes: every shape at sizes around the
// fast loop's margins and every setting, shared by the differential test
// and the stream test.  Needs zlib (deflate_oracle.h).
#ifndef TESTS_SUPPORT_DEFLATE_SHAPES_H
#define TESTS_SUPPORT_DEFLATE_SHAPES_H

#include <string>
#include <vector>

#include "support/deflate_oracle.h"

namespace deflate_test
{

struct Shape {
    const char *name;
    Bytes (*make)(size_t size, uint32_t seed);
};

inline Bytes OneByteRuns(size_t size, uint32_t)
{
    return Bytes(size, 'x'); // matches at distance 1
}

inline Bytes ShortPeriods(size_t size, uint32_t seed)
{
    size_t period = 2 + seed % 6; // 2..7
    Bytes data(size);
    for (size_t i = 0; i < size; i++)
        data[i] = static_cast<uint8_t>('a' + i % period);
    return data;
}

// A random kilobyte over and over: matches of 258 at distance 1000.
inline Bytes LongMatches(size_t size, uint32_t seed)
{
    Bytes unit = RandomBytes(1000, seed);
    Bytes data(size);
    for (size_t i = 0; i < size; i++)
        data[i] = unit[i % unit.size()];
    return data;
}

inline const Shape Shapes[] = {
    {"runs of one byte", OneByteRuns},
    {"short periods", ShortPeriods},
    {"258-byte matches", LongMatches},
    {"random bytes", RandomBytes},
    {"text", MadeUpText},
};

struct Setting {
    int level, strategy;
    const char *name;
};

inline const Setting Settings[] = {
    {0, Z_DEFAULT_STRATEGY, "level 0"},
    {1, Z_DEFAULT_STRATEGY, "level 1"},
    {6, Z_DEFAULT_STRATEGY, "level 6"},
    {9, Z_DEFAULT_STRATEGY, "level 9"},
    {1, Z_HUFFMAN_ONLY, "level 1 huffman"},
    {6, Z_HUFFMAN_ONLY, "level 6 huffman"},
    {9, Z_HUFFMAN_ONLY, "level 9 huffman"},
    {1, Z_RLE, "level 1 rle"},
    {6, Z_RLE, "level 6 rle"},
    {9, Z_RLE, "level 9 rle"},
    {1, Z_FIXED, "level 1 fixed"},
    {6, Z_FIXED, "level 6 fixed"},
    {9, Z_FIXED, "level 9 fixed"},
};

// Sizes around the fast loop's margins: every size to 40 and around the
// longest match (250..270), every fifth between, then long ones.
inline std::vector<size_t> StressSizes()
{
    std::vector<size_t> sizes;
    for (size_t n = 0; n <= 300; n += n < 40 || (n >= 250 && n < 270) ? 1 : 5)
        sizes.push_back(n);
    sizes.insert(sizes.end(), {1024, 65536});
    return sizes;
}

struct Sourced {
    std::string what;
    Bytes stream;
    Bytes data; // what it decodes to
};

// The stress streams of every shape, size up to limit and setting.
inline std::vector<Sourced> StressStreams(size_t limit)
{
    std::vector<Sourced> streams;
    uint32_t seed = 1;
    for (const Shape &shape : Shapes)
        for (size_t size : StressSizes())
            for (const Setting &setting : Settings) {
                if (size > limit)
                    continue;
                Bytes data = shape.make(size, seed++);
                Bytes stream = ZlibCompress(data, setting.level, setting.strategy);
                streams.push_back(
                    {std::string(shape.name) + " of " + std::to_string(size) + ", " + setting.name,
                     std::move(stream), std::move(data)});
            }
    return streams;
}

} // namespace deflate_test

#endif
