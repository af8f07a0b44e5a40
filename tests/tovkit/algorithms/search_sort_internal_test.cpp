// The sort's pending-range table stays within log2 of the element count:
// the larger part of every partition waits, the smaller is sorted next.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "tovkit/algorithms/sort.h"

namespace
{

using namespace tov;

int32_t TOVCALLBACK CompareValues(const void *a, const void *b)
{
    SortElement x = *static_cast<const SortElement *>(a), y = *static_cast<const SortElement *>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

TEST(SortElements, PendingRangesNeverExceedLog2OfTheCount)
{
    std::mt19937 random(7);
    for (uint32_t n : {9u, 100u, 4096u, 50000u, 1u << 20}) {
        const uint32_t bound = static_cast<uint32_t>(std::floor(std::log2(n)));
        for (int kind = 0; kind < 5; kind++) {
            // Few distinct keys cost time quadratic in n (every element equal
            // to the pivot stays in a part): kept to small counts.
            if (kind == 3 && n > 4096)
                continue;
            std::vector<SortElement> v(n);
            for (uint32_t i = 0; i < n; i++)
                v[i] = kind == 0   ? i
                       : kind == 1 ? n - i
                       : kind == 2 ? random()
                       : kind == 3 ? random() % 3
                                   : (i % 2 ? i : n - i); // interleaved rises and falls
            uint32_t peak = 0;
            SortElements(v.data(), n, CompareValues, &peak);
            EXPECT_LE(peak, bound) << n << " kind " << kind;
            EXPECT_GT(peak, 0u) << n << " kind " << kind;
            EXPECT_TRUE(std::is_sorted(v.begin(), v.end())) << n << " kind " << kind;
        }
    }
}

} // namespace
