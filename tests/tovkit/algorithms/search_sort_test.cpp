// Binary search, linear search and quicksort, through the library's exports.
// Comparison counts and the order of equal elements are part of the
// behaviour: callers look up one of several equal names afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "tovkit.h"

namespace
{

int comparisons = 0;

int32_t TOVCALLBACK CompareKeyToWord(const void *key, const void *element)
{
    comparisons++;
    int32_t k = *static_cast<const int32_t *>(key), e = *static_cast<const int32_t *>(element);
    return k < e ? -1 : k > e ? 1 : 0;
}

// Never looks at its arguments: safe to count calls with wild addresses.
int32_t TOVCALLBACK CountOnly(const void *, const void *)
{
    comparisons++;
    return -1;
}

struct Record {
    int key;
    int id;
};

// Sort elements are pointer-sized; here they are addresses of records.
const Record &At(const void *element)
{
    return **static_cast<const Record *const *>(element);
}

int32_t TOVCALLBACK CompareRecords(const void *a, const void *b)
{
    comparisons++;
    return At(a).key < At(b).key ? -1 : At(a).key > At(b).key ? 1 : 0;
}

int32_t TOVCALLBACK CompareKeyToRecord(const void *key, const void *element)
{
    comparisons++;
    return *static_cast<const int *>(key) - static_cast<const Record *>(element)->key;
}

std::vector<uintptr_t> Addresses(const std::vector<Record> &records)
{
    std::vector<uintptr_t> elements;
    for (const Record &r : records)
        elements.push_back(reinterpret_cast<uintptr_t>(&r));
    return elements;
}

std::vector<int> Ids(const std::vector<uintptr_t> &elements)
{
    std::vector<int> ids;
    for (uintptr_t e : elements)
        ids.push_back(reinterpret_cast<const Record *>(e)->id);
    return ids;
}

TEST(BinarySearch, FindsWithTheSpecifiedMidpoints)
{
    const int32_t values[] = {10, 20, 30};
    struct {
        int32_t key;
        int position; // -1: not found
        int comparisons;
    } cases[] = {
        {20, 1, 1}, {10, 0, 2}, {30, 2, 2}, {25, -1, 2}, {5, -1, 2}, {35, -1, 2}, {15, -1, 2},
    };
    for (const auto &c : cases) {
        comparisons = 0;
        void *found = tov_BinarySearch(&c.key, values, 3, 4, CompareKeyToWord);
        EXPECT_EQ(found, c.position < 0 ? nullptr : values + c.position) << c.key;
        EXPECT_EQ(comparisons, c.comparisons) << c.key;
    }
}

TEST(BinarySearch, CountOfZeroOrLessFindsNothingWithoutComparing)
{
    const int32_t values[] = {10};
    for (int32_t count : {0, -1, -2, -100, INT_MIN, INT_MIN + 1}) {
        comparisons = 0;
        EXPECT_EQ(tov_BinarySearch(values, values, count, 4, CountOnly), nullptr) << count;
        EXPECT_EQ(comparisons, 0) << count;
    }
}

TEST(BinarySearch, EqualElementsGiveTheFirstMidpointMet)
{
    const int32_t five[] = {7, 7, 7, 7, 7};
    const int32_t key = 7;
    EXPECT_EQ(tov_BinarySearch(&key, five, 5, 4, CompareKeyToWord), five + 2);
}

TEST(BinarySearch, EveryKeyOfEveryCountInLogarithmicSteps)
{
    // Even values 0, 2, ...: every one is found, every odd key is not.
    std::vector<Record> records;
    for (int count = 1; count <= 70; count++) {
        records.clear();
        for (int i = 0; i < count; i++)
            records.push_back({2 * i, i});
        int bound = 1;
        while ((1 << bound) <= count)
            bound++;
        for (int key = -1; key <= 2 * count; key++) {
            comparisons = 0;
            auto *found = static_cast<const Record *>(
                tov_BinarySearch(&key, records.data(), count, sizeof(Record), CompareKeyToRecord));
            if (key % 2 == 0 && key >= 0 && key < 2 * count)
                EXPECT_EQ(found, &records[key / 2]) << count << " " << key;
            else
                EXPECT_EQ(found, nullptr) << count << " " << key;
            EXPECT_LE(comparisons, bound) << count << " " << key;
        }
    }
}

TEST(LinearSearch, FirstMatchInAddressOrderWithinTheByteLength)
{
    const Record records[] = {{1, 0}, {5, 1}, {5, 2}, {5, 3}};
    const int five = 5, missing = 9;
    struct {
        const int *key;
        uint32_t byteLength;
        uint32_t elementSize;
        int position; // -1: not found
        int comparisons;
    } cases[] = {
        {&five, 3 * sizeof(Record), sizeof(Record), 1, 2},
        {&missing, 3 * sizeof(Record), sizeof(Record), -1, 3},
        {&five, 0, sizeof(Record), -1, 0},
        {&five, sizeof(Record), sizeof(Record), -1, 1},
        // A trailing partial element is not handed to compare.
        {&missing, 2 * sizeof(Record) + 3, sizeof(Record), -1, 2},
        {&five, sizeof(Record) - 1, sizeof(Record), -1, 0},
        // Zero-size elements: an empty array, whatever the byte length.
        {&five, 3 * sizeof(Record), 0, -1, 0},
    };
    for (const auto &c : cases) {
        comparisons = 0;
        void *found =
            tov_LinearSearch(c.key, records, c.byteLength, c.elementSize, CompareKeyToRecord);
        EXPECT_EQ(found, c.position < 0 ? nullptr : records + c.position)
            << c.byteLength << " " << c.elementSize;
        EXPECT_EQ(comparisons, c.comparisons) << c.byteLength << " " << c.elementSize;
    }
}

TEST(QuickSort, CountBelowTwoTouchesNothing)
{
    uintptr_t one[1] = {42};
    comparisons = 0;
    tov_QuickSort(one, 0, CountOnly);
    tov_QuickSort(one, 1, CountOnly);
    tov_QuickSort(nullptr, 0, CountOnly);
    EXPECT_EQ(comparisons, 0);
    EXPECT_EQ(one[0], 42u);
}

TEST(QuickSort, HundredEqualElementsTakeOnePartitionPass)
{
    std::vector<Record> records(100);
    for (int i = 0; i < 100; i++)
        records[i] = {7, i};
    std::vector<uintptr_t> elements = Addresses(records);
    comparisons = 0;
    tov_QuickSort(elements.data(), 100, CompareRecords);
    EXPECT_EQ(comparisons, 198);
    // Only the pivot's move to the front: elements 0 and 50 trade places.
    std::vector<int> expected(100);
    std::iota(expected.begin(), expected.end(), 0);
    std::swap(expected[0], expected[50]);
    EXPECT_EQ(Ids(elements), expected);
}

TEST(QuickSort, SmallRangesBySelection)
{
    struct {
        std::vector<Record> records;
        std::vector<int> ids; // expected order of ids
    } cases[] = {
        // Two equal elements X then Y come out as Y then X.
        {{{5, 0}, {5, 1}}, {1, 0}},
        {{{5, 0}, {1, 1}, {5, 2}}, {1, 2, 0}},
        {{{3, 0}, {9, 1}, {1, 2}, {9, 3}, {2, 4}, {8, 5}, {0, 6}, {7, 7}},
         {6, 2, 4, 0, 7, 5, 3, 1}},
        {{{4, 0}, {4, 1}, {4, 2}, {4, 3}}, {1, 2, 3, 0}},
    };
    for (auto &c : cases) {
        std::vector<uintptr_t> elements = Addresses(c.records);
        const size_t n = elements.size();
        comparisons = 0;
        tov_QuickSort(elements.data(), static_cast<uint32_t>(n), CompareRecords);
        EXPECT_EQ(Ids(elements), c.ids);
        EXPECT_EQ(comparisons, static_cast<int>(n * (n - 1) / 2));
    }
}

std::vector<int> Pattern(const char *kind, int n)
{
    std::vector<int> keys(n);
    std::mt19937 random(12345);
    for (int i = 0; i < n; i++) {
        std::string k = kind;
        if (k == "sorted")
            keys[i] = i;
        else if (k == "reverse")
            keys[i] = n - i;
        else if (k == "random")
            keys[i] = static_cast<int>(random() % 1000000);
        else if (k == "few distinct")
            keys[i] = static_cast<int>(random() % 4);
        else if (k == "organ pipe")
            keys[i] = std::min(i, n - i);
        else
            keys[i] = 5; // all equal
    }
    return keys;
}

TEST(QuickSort, LargeArraysComeOutSortedAsAPermutation)
{
    for (const char *kind :
         {"sorted", "reverse", "random", "few distinct", "organ pipe", "all equal"})
        for (int n : {9, 1000, 30000}) {
            std::vector<int> keys = Pattern(kind, n);
            std::vector<Record> records(n);
            for (int i = 0; i < n; i++)
                records[i] = {keys[i], i};
            std::vector<uintptr_t> elements = Addresses(records);
            tov_QuickSort(elements.data(), static_cast<uint32_t>(n), CompareRecords);
            std::vector<int> got;
            for (uintptr_t e : elements)
                got.push_back(reinterpret_cast<const Record *>(e)->key);
            std::sort(keys.begin(), keys.end());
            EXPECT_EQ(got, keys) << kind << " " << n;
            std::vector<int> ids = Ids(elements);
            std::sort(ids.begin(), ids.end());
            std::vector<int> all(n);
            std::iota(all.begin(), all.end(), 0);
            EXPECT_EQ(ids, all) << kind << " " << n;
        }
}

std::mt19937 chaos(99);

int32_t TOVCALLBACK CompareAtRandom(const void *, const void *)
{
    return static_cast<int32_t>(chaos() % 3) - 1;
}

TEST(QuickSort, InconsistentComparisonStillEndsWithAPermutation)
{
    for (uint32_t n : {2u, 8u, 9u, 100u, 5000u}) {
        std::vector<uintptr_t> elements(n);
        std::iota(elements.begin(), elements.end(), uintptr_t{1});
        tov_QuickSort(elements.data(), n, CompareAtRandom);
        std::sort(elements.begin(), elements.end());
        for (uint32_t i = 0; i < n; i++)
            ASSERT_EQ(elements[i], i + 1u) << n;
    }
}

} // namespace
