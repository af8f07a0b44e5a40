// CRC-32 through the export and through each of its paths alone (the braided
// tables, and carry-less multiplication where the processor has it): check
// values, resumption at every split, every alignment, no read past the
// data, and agreement with zlib.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "support/algo_guard.h"
#include "tovkit.h"
#include "tovkit/algorithms/crc32.h"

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

// One way of computing the CRC: the export picks a path by the processor
// and the length; the others run one path at every length.
struct Path {
    const char *name;
    uint32_t (*crc)(uint32_t, const uint8_t *, uint32_t);
    bool needsCarryless;
};

const Path kPaths[] = {
    {"Export",
     [](uint32_t crc, const uint8_t *p, uint32_t n) { return tov_CreateCrc32(crc, p, n); }, false},
    {"Tables", tov::detail::Crc32ByTables, false},
    {"Carryless", tov::detail::Crc32ByCarryless, true},
};

class Crc32 : public testing::TestWithParam<Path>
{
  protected:
    void SetUp() override
    {
        if (GetParam().needsCarryless && !tov::detail::Crc32HasCarryless())
            GTEST_SKIP() << "no carry-less multiplication on this processor";
    }
    static uint32_t Crc(uint32_t crc, const void *data, size_t length)
    {
        return GetParam().crc(crc, static_cast<const uint8_t *>(data),
                              static_cast<uint32_t>(length));
    }
};

INSTANTIATE_TEST_SUITE_P(Paths, Crc32, testing::ValuesIn(kPaths),
                         [](const testing::TestParamInfo<Path> &info) { return info.param.name; });

TEST_P(Crc32, CheckValues)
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
        EXPECT_EQ(Crc(0, c.data, c.length), c.crc) << c.data;
}

TEST_P(Crc32, LengthZeroReturnsTheCrcUnchanged)
{
    for (uint32_t crc : {0u, 1u, 0xCBF43926u, 0xFFFFFFFFu, 0x80000000u})
        EXPECT_EQ(Crc(crc, "x", 0), crc);
}

TEST_P(Crc32, EveryShortLengthAndAlignmentMatchesTheDefinition)
{
    const std::vector<uint8_t> bytes = RandomBytes(64, 1);
    for (size_t offset = 0; offset < 8; offset++)
        for (size_t length = 0; length <= 20; length++)
            for (uint32_t crc : {0u, 0x12345678u})
                EXPECT_EQ(Crc(crc, bytes.data() + offset, length),
                          BitwiseCrc32(crc, bytes.data() + offset, length))
                    << offset << " " << length;
}

// The braid takes inputs of two blocks of 32 bytes and more: eight lanes of
// one word a block, the last block through one register, then 0 to 31 bytes
// that register alone.  Every length from 3 to 37 blocks, so every tail after
// each, at every alignment of a word, from two starting values (the
// threshold itself: the folding's test below and the braid's at a page end).
TEST_P(Crc32, EveryLengthAcrossTheLaneThresholdMatchesTheDefinition)
{
    const std::vector<uint8_t> bytes = RandomBytes(1300, 6);
    for (size_t offset = 0; offset < 4; offset++)
        for (size_t length = 100; length <= 1200; length++)
            for (uint32_t crc : {0u, 0xA5A5A5A5u})
                ASSERT_EQ(Crc(crc, bytes.data() + offset, length),
                          BitwiseCrc32(crc, bytes.data() + offset, length))
                    << offset << " " << length;
}

// Folding takes inputs of 64 bytes and more, four blocks of 16 a step while
// 64 remain, then single blocks, then 0 to 15 bytes by the tables: every
// length from below the threshold to past three steps, at every offset in
// a block.
TEST_P(Crc32, EveryLengthAcrossTheFoldingThresholdMatchesTheDefinition)
{
    const std::vector<uint8_t> bytes = RandomBytes(300, 11);
    for (size_t offset = 0; offset < 16; offset++)
        for (size_t length = 20; length <= 280; length++)
            for (uint32_t crc : {0u, 0xFFFFFFFFu, 0x5A5A0F0Fu})
                ASSERT_EQ(Crc(crc, bytes.data() + offset, length),
                          BitwiseCrc32(crc, bytes.data() + offset, length))
                    << offset << " " << length;
}

// Long inputs, many blocks of the braid, with every tail from 0 to 31 bytes
// around powers of two and around lengths with many bits set.
TEST_P(Crc32, LongInputsOfEveryShapeMatchTheDefinition)
{
    const std::vector<uint8_t> bytes = RandomBytes((1 << 20) + 64, 7);
    for (size_t base : {size_t(4096), size_t(65536), size_t(0xFFF0), size_t(0x5554 * 4),
                        size_t(0x3A5F0), size_t(1) << 20}) {
        for (size_t length = base - 17; length <= base + 17 && length <= bytes.size(); length++)
            ASSERT_EQ(Crc(0x12345678u, bytes.data() + 1, length),
                      BitwiseCrc32(0x12345678u, bytes.data() + 1, length))
                << length;
    }
}

TEST_P(Crc32, ReadsNoByteAfterTheData)
{
    GuardedPage page;
    ASSERT_TRUE(page.ok());
    const std::vector<uint8_t> bytes = RandomBytes(40, 2);
    for (size_t length = 0; length <= bytes.size(); length++) {
        const void *at = page.PlaceAtEnd(bytes.data(), length);
        EXPECT_EQ(Crc(0, at, length), BitwiseCrc32(0, bytes.data(), length));
    }
}

TEST_P(Crc32, ReadsNoByteAfterTheLanes)
{
    GuardedPage page;
    ASSERT_TRUE(page.ok());
    const std::vector<uint8_t> bytes = RandomBytes(1100, 8);
    for (size_t length = 240; length <= bytes.size(); length += 13) {
        const void *at = page.PlaceAtEnd(bytes.data(), length);
        EXPECT_EQ(Crc(0, at, length), BitwiseCrc32(0, bytes.data(), length)) << length;
    }
}

// From one block to five, across the braid's threshold (two blocks): one
// block goes through one register, two and more through the lanes, then
// every tail of 0 to 31 bytes; placed against the end of a page, so a lane
// that read a word of a block past the last would fault.
TEST_P(Crc32, EveryLengthAcrossTheBraidThresholdReadsNoByteAfterTheData)
{
    GuardedPage page;
    ASSERT_TRUE(page.ok());
    const std::vector<uint8_t> bytes = RandomBytes(160, 12);
    for (size_t length = 24; length <= bytes.size(); length++) {
        const void *at = page.PlaceAtEnd(bytes.data(), length);
        ASSERT_EQ(Crc(0x89ABCDEFu, at, length), BitwiseCrc32(0x89ABCDEFu, bytes.data(), length))
            << length;
    }
}

TEST_P(Crc32, AnySplitOfAThousandBytesGivesTheWholeValue)
{
    const std::vector<uint8_t> bytes = RandomBytes(1000, 3);
    const uint32_t whole = Crc(0, bytes.data(), 1000);
    EXPECT_EQ(whole, BitwiseCrc32(0, bytes.data(), 1000));
    for (uint32_t split = 0; split <= 1000; split++) {
        uint32_t first = Crc(0, bytes.data(), split);
        ASSERT_EQ(Crc(first, bytes.data() + split, 1000 - split), whole) << split;
    }
}

// A split anywhere in a longer input: the first part and the rest may each
// take the braid or not.
TEST_P(Crc32, SplitsOfALongerInputGiveTheWholeValue)
{
    const std::vector<uint8_t> bytes = RandomBytes(6000, 9);
    const uint32_t whole = Crc(0, bytes.data(), 6000);
    EXPECT_EQ(whole, BitwiseCrc32(0, bytes.data(), 6000));
    for (uint32_t split = 0; split <= 6000; split += 7) {
        uint32_t first = Crc(0, bytes.data(), split);
        ASSERT_EQ(Crc(first, bytes.data() + split, 6000 - split), whole) << split;
    }
}

#ifndef _WIN32
// Every length from 0 to 5000 and lengths around powers of two of long
// inputs, at every alignment of a word.
TEST_P(Crc32, AgreesWithZlibAtEveryLaneBoundary)
{
    const std::vector<uint8_t> bytes = RandomBytes((1 << 18) + 32, 10);
    for (size_t offset = 0; offset < 4; offset++) {
        for (size_t length = 0; length <= 5000; length++)
            ASSERT_EQ(Crc(7, bytes.data() + offset, static_cast<uint32_t>(length)),
                      crc32(7, bytes.data() + offset, static_cast<uInt>(length)))
                << offset << " " << length;
        for (size_t step = 4096; step <= (1 << 18); step *= 2)
            for (size_t length = step - 20; length <= step + 20; length++)
                ASSERT_EQ(Crc(7, bytes.data() + offset, static_cast<uint32_t>(length)),
                          crc32(7, bytes.data() + offset, static_cast<uInt>(length)))
                    << offset << " " << length;
    }
}

TEST_P(Crc32, AgreesWithZlib)
{
    const std::vector<uint8_t> bytes = RandomBytes(1 << 20, 4);
    std::mt19937 random(5);
    for (int round = 0; round < 200; round++) {
        size_t offset = random() % 4096, length = random() % (bytes.size() - offset);
        uint32_t start = static_cast<uint32_t>(random());
        ASSERT_EQ(Crc(start, bytes.data() + offset, static_cast<uint32_t>(length)),
                  crc32(start, bytes.data() + offset, static_cast<uInt>(length)))
            << offset << " " << length;
    }
}
#endif

} // namespace
