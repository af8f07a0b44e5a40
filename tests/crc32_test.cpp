// CRC-32 through the export: check values, resumption at every split,
// every alignment, no read past the data, and agreement with zlib.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "support/algo_guard.h"
#include "tovkit.h"

#ifndef _WIN32
#include <zlib.h>
#endif

namespace
{

// The definition, one bit at a time.
uint32_t BitwiseCrc32(uint32_t crc, const uint8_t *data, size_t length)
{
    uint32_t c = ~crc;
    for (size_t i = 0; i < length; i++) {
        c ^= data[i];
        for (int bit = 0; bit < 8; bit++)
            c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(n);
    for (auto &b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

TEST(Crc32, CheckValues)
{
    struct {
        const char *data;
        uint32_t length;
        uint32_t crc;
    } cases[] = {
        {"123456789", 9, 0xCBF43926u},
        {"abc", 3, 0x352441C2u},
        {"\0", 1, 0xD202EF8Du},
        {"\xFF\xFF\xFF\xFF", 4, 0xFFFFFFFFu},
        {"The quick brown fox jumps over the lazy dog", 43, 0x414FA339u},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tov_CreateCrc32(0, c.data, c.length), c.crc) << c.data;
}

TEST(Crc32, LengthZeroReturnsTheCrcUnchanged)
{
    for (uint32_t crc : {0u, 1u, 0xCBF43926u, 0xFFFFFFFFu, 0x80000000u})
        EXPECT_EQ(tov_CreateCrc32(crc, "x", 0), crc);
}

TEST(Crc32, EveryShortLengthAndAlignmentMatchesTheDefinition)
{
    const std::vector<uint8_t> bytes = RandomBytes(64, 1);
    for (size_t offset = 0; offset < 8; offset++)
        for (size_t length = 0; length <= 20; length++)
            for (uint32_t crc : {0u, 0x12345678u})
                EXPECT_EQ(tov_CreateCrc32(crc, bytes.data() + offset, length),
                          BitwiseCrc32(crc, bytes.data() + offset, length))
                    << offset << " " << length;
}

TEST(Crc32, ReadsNoByteAfterTheData)
{
    GuardedPage page;
    ASSERT_TRUE(page.ok());
    const std::vector<uint8_t> bytes = RandomBytes(40, 2);
    for (size_t length = 0; length <= bytes.size(); length++) {
        const void *at = page.PlaceAtEnd(bytes.data(), length);
        EXPECT_EQ(tov_CreateCrc32(0, at, length), BitwiseCrc32(0, bytes.data(), length));
    }
}

TEST(Crc32, AnySplitOfAThousandBytesGivesTheWholeValue)
{
    const std::vector<uint8_t> bytes = RandomBytes(1000, 3);
    const uint32_t whole = tov_CreateCrc32(0, bytes.data(), 1000);
    EXPECT_EQ(whole, BitwiseCrc32(0, bytes.data(), 1000));
    for (uint32_t split = 0; split <= 1000; split++) {
        uint32_t first = tov_CreateCrc32(0, bytes.data(), split);
        ASSERT_EQ(tov_CreateCrc32(first, bytes.data() + split, 1000 - split), whole) << split;
    }
}

#ifndef _WIN32
TEST(Crc32, AgreesWithZlib)
{
    const std::vector<uint8_t> bytes = RandomBytes(1 << 20, 4);
    std::mt19937 random(5);
    for (int round = 0; round < 200; round++) {
        size_t offset = random() % 4096, length = random() % (bytes.size() - offset);
        uint32_t start = static_cast<uint32_t>(random());
        ASSERT_EQ(tov_CreateCrc32(start, bytes.data() + offset, static_cast<uint32_t>(length)),
                  crc32(start, bytes.data() + offset, static_cast<uInt>(length)))
            << offset << " " << length;
    }
}
#endif

} // namespace
