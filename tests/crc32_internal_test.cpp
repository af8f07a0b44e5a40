// The precomputed CRC-32 tables against the recurrence that defines them.
#include <gtest/gtest.h>

#include <cstdint>

#include "tovkit/algorithms/crc32.h"

namespace
{

TEST(Crc32Tables, FollowTheDefiningRecurrence)
{
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; bit++)
            c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        ASSERT_EQ(tov::Crc32Tables[0][n], c) << n;
        for (int k = 1; k < 4; k++) {
            uint32_t previous = tov::Crc32Tables[k - 1][n];
            ASSERT_EQ(tov::Crc32Tables[k][n],
                      (previous >> 8) ^ tov::Crc32Tables[0][previous & 0xFF])
                << k << " " << n;
        }
    }
    EXPECT_EQ(tov::Crc32Tables[0][1], 0x77073096u);
    EXPECT_EQ(tov::Crc32Tables[1][1], 0x191B3141u);
    EXPECT_EQ(tov::Crc32Tables[2][1], 0x01C26A37u);
    EXPECT_EQ(tov::Crc32Tables[3][1], 0xB8BC6765u);
}

} // namespace
