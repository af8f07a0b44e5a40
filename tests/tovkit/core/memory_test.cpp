// Fill, zero, compare and copy, through the exports: exactly the length
// bytes are touched, at every alignment, and no byte outside is read.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "support/algo_guard.h"
#include "tovkit.h"

namespace
{

const uint8_t kSentinel = 0xEE;

// A buffer of sentinel bytes with the range at offset inside it.
struct Canvas {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(64, kSentinel);
    uint8_t *At(size_t offset) { return bytes.data() + 8 + offset; }
    // Every byte outside [offset, offset + length) still holds the sentinel.
    bool UntouchedOutside(size_t offset, size_t length) const
    {
        for (size_t i = 0; i < bytes.size(); i++)
            if ((i < 8 + offset || i >= 8 + offset + length) && bytes[i] != kSentinel)
                return false;
        return true;
    }
};

TEST(SetMemory, FillsExactlyTheRangeWithTheLowByte)
{
    for (size_t offset = 0; offset < 4; offset++)
        for (uint32_t length = 0; length <= 13; length++) {
            Canvas canvas;
            tov_SetMemory(canvas.At(offset), 0x1AB, length);
            for (uint32_t i = 0; i < length; i++)
                ASSERT_EQ(canvas.At(offset)[i], 0xAB) << offset << " " << length;
            EXPECT_TRUE(canvas.UntouchedOutside(offset, length)) << offset << " " << length;

            Canvas zeroed;
            tov_ZeroMemory(zeroed.At(offset), length);
            for (uint32_t i = 0; i < length; i++)
                ASSERT_EQ(zeroed.At(offset)[i], 0) << offset << " " << length;
            EXPECT_TRUE(zeroed.UntouchedOutside(offset, length)) << offset << " " << length;
        }
}

TEST(CopyMemory, CopiesExactlyTheRange)
{
    uint8_t source[40];
    for (int i = 0; i < 40; i++)
        source[i] = static_cast<uint8_t>(i + 1);
    for (size_t from = 0; from < 4; from++)
        for (size_t to = 0; to < 4; to++)
            for (uint32_t length = 0; length <= 13; length++) {
                Canvas canvas;
                tov_CopyMemory(canvas.At(to), source + from, length);
                EXPECT_EQ(std::memcmp(canvas.At(to), source + from, length), 0);
                EXPECT_TRUE(canvas.UntouchedOutside(to, length)) << from << to << " " << length;
            }
}

TEST(CompareMemory, TellsEqualityAtEveryPositionOfDifference)
{
    uint8_t a[24], b[24];
    for (int i = 0; i < 24; i++)
        a[i] = static_cast<uint8_t>(3 * i + 1);
    for (size_t offset = 0; offset < 4; offset++)
        for (uint32_t length = 0; length <= 17; length++) {
            std::memcpy(b, a, sizeof a);
            EXPECT_EQ(tov_CompareMemory(a + offset, b + offset, length), 1u);
            EXPECT_EQ(tov_CompareMemory(a + offset, a + offset, length), 1u);
            for (uint32_t at = 0; at < length; at++) {
                std::memcpy(b, a, sizeof a);
                b[offset + at] ^= 0x80;
                EXPECT_EQ(tov_CompareMemory(a + offset, b + offset, length), 0u)
                    << offset << " " << length << " " << at;
            }
            // A difference just outside the range does not count.
            std::memcpy(b, a, sizeof a);
            b[offset + length] ^= 1;
            EXPECT_EQ(tov_CompareMemory(a + offset, b + offset, length), 1u);
        }
    EXPECT_EQ(tov_CompareMemory(nullptr, nullptr, 0), 1u);
}

TEST(MemoryOperations, ReadNothingPastTheirRanges)
{
    GuardedPage pageA, pageB;
    ASSERT_TRUE(pageA.ok() && pageB.ok());
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    for (uint32_t length = 0; length <= sizeof bytes; length++) {
        const char *a = pageA.PlaceAtEnd(bytes, length);
        const char *b = pageB.PlaceAtEnd(bytes, length);
        EXPECT_EQ(tov_CompareMemory(a, b, length), 1u);
        char *dest = pageB.Room(length);
        tov_SetMemory(dest, 0, length);
        tov_CopyMemory(dest, a, length);
        EXPECT_EQ(std::memcmp(dest, bytes, length), 0);
        tov_ZeroMemory(dest, length);
        tov_SetMemory(dest, 7, length);
    }
}

} // namespace
