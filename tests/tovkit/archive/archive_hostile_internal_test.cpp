// The catalogue's sort and the name index, counted: the work they do on the
// shapes that made tov_QuickSort and the linear lookup quadratic, and the
// results they give where those stayed sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/machine_archives.h"
#include "support/zip_builder.h"
#include "tovkit/archive/archive.h"
#include "tovkit/archive/catalogue_sort.h"
#include "tovkit/archive/name_index.h"

namespace
{

namespace zb = zip_builder;
namespace fs = std::filesystem;

// Elements are indices into a table of keys; the comparison counts itself.
std::vector<int> gKeys;
uint64_t gComparisons;

int32_t TOVCALLBACK CompareKeys(const void *a, const void *b)
{
    gComparisons++;
    int x = gKeys[*static_cast<const uintptr_t *>(a)];
    int y = gKeys[*static_cast<const uintptr_t *>(b)];
    return x < y ? -1 : x > y ? 1 : 0;
}

// McIlroy's adversary against tov_QuickSort: values fixed lazily, so that
// each pivot is as bad as the comparisons seen so far allow.
std::vector<int> gGas;
int gGasValue, gSolid, gCandidate;

int32_t TOVCALLBACK CompareGas(const void *a, const void *b)
{
    int x = static_cast<int>(*static_cast<const uintptr_t *>(a));
    int y = static_cast<int>(*static_cast<const uintptr_t *>(b));
    if (gGas[x] == gGasValue && gGas[y] == gGasValue)
        gGas[x == gCandidate ? x : y] = gSolid++;
    if (gGas[x] == gGasValue)
        gCandidate = x;
    else if (gGas[y] == gGasValue)
        gCandidate = y;
    return gGas[x] - gGas[y];
}

std::vector<int> AdversaryKeys(int n)
{
    gGasValue = n;
    gSolid = 0;
    gCandidate = 0;
    gGas.assign(n, n);
    std::vector<uintptr_t> order(n);
    for (int i = 0; i < n; i++)
        order[i] = static_cast<uintptr_t>(i);
    tov_QuickSort(order.data(), static_cast<uint32_t>(n), CompareGas);
    for (int &v : gGas)
        if (v == gGasValue)
            v = gSolid++;
    return gGas;
}

std::vector<int> Shape(const std::string &shape, int n)
{
    std::vector<int> keys(n);
    for (int i = 0; i < n; i++) {
        if (shape == "alternating two")
            keys[i] = i % 2;
        else if (shape == "all equal")
            keys[i] = 7;
        else if (shape == "sorted")
            keys[i] = i;
        else if (shape == "reversed")
            keys[i] = n - i;
        else if (shape == "organ pipe")
            keys[i] = std::min(i, n - i);
    }
    if (shape == "against the middle pivot")
        keys = AdversaryKeys(n);
    return keys;
}

struct Sorted {
    std::vector<uintptr_t> order;
    uint64_t comparisons;
    bool heap;
};

Sorted Sort(const std::vector<int> &keys, bool catalogueSort)
{
    gKeys = keys;
    gComparisons = 0;
    Sorted s{std::vector<uintptr_t>(keys.size()), 0, false};
    for (size_t i = 0; i < keys.size(); i++)
        s.order[i] = i;
    if (catalogueSort)
        s.heap =
            tov::SortCatalogue(s.order.data(), static_cast<uint32_t>(keys.size()), CompareKeys);
    else
        tov_QuickSort(s.order.data(), static_cast<uint32_t>(keys.size()), CompareKeys);
    s.comparisons = gComparisons;
    return s;
}

bool InOrder(const std::vector<int> &keys, const std::vector<uintptr_t> &order)
{
    for (size_t i = 1; i < order.size(); i++)
        if (keys[order[i - 1]] > keys[order[i]])
            return false;
    return true;
}

// The bound the catalogue's sort keeps on every input: 8 * n * log2(n)
// comparisons (the budget is 4.5 n log2 n at n = 65,535, heapsort adds
// about 2 n log2 n).
constexpr double kComparisonsPerLog = 8.0;

TEST(CatalogueSort, HostileShapesStayWithinNLogN)
{
    for (int n : {1000, 16384, 65535}) {
        for (const char *shape : {"alternating two", "all equal", "against the middle pivot",
                                  "sorted", "reversed", "organ pipe"}) {
            // (The adversary is made by sorting: quadratic, so kept smaller.)
            if (n == 65535 && std::string(shape) == "against the middle pivot")
                continue;
            std::vector<int> keys = Shape(shape, n);
            Sorted s = Sort(keys, true);
            EXPECT_TRUE(InOrder(keys, s.order)) << shape << ", n = " << n;
            double bound = kComparisonsPerLog * n * std::log2(n);
            EXPECT_LT(static_cast<double>(s.comparisons), bound) << shape << ", n = " << n;
        }
    }
}

// Two of those shapes make tov_QuickSort quadratic (n = 4,000 keeps this
// quick): the fault the budget is there for.  (All equal keys take it one
// pass: neither scan stops.)
TEST(CatalogueSort, TheSameShapesAreQuadraticForTheQuickSort)
{
    const int n = 4000;
    for (const char *shape : {"alternating two", "against the middle pivot"}) {
        Sorted s = Sort(Shape(shape, n), false);
        EXPECT_GT(static_cast<double>(s.comparisons), 4 * kComparisonsPerLog * n * std::log2(n))
            << shape;
    }
}

// Where tov_QuickSort works in n log n, the catalogue's sort is the same
// sort: the same permutation, equal keys included, and no heapsort.
TEST(CatalogueSort, OrdinaryInputsGiveTheQuickSortsOrder)
{
    std::mt19937 random(20261222);
    for (int n : {0, 1, 2, 8, 9, 100, 1000, 33472, 65535}) {
        for (int distinct : {n / 2 + 1, n + 1, 1 << 30}) {
            std::vector<int> keys(n);
            std::uniform_int_distribution<int> pick(0, distinct);
            for (int &k : keys)
                k = pick(random);
            Sorted quick = Sort(keys, false);
            Sorted catalogue = Sort(keys, true);
            EXPECT_FALSE(catalogue.heap) << n;
            EXPECT_EQ(catalogue.order, quick.order) << n << " elements, " << distinct;
            EXPECT_EQ(catalogue.comparisons, quick.comparisons) << n;
        }
    }
    for (const char *shape : {"sorted", "reversed"}) {
        Sorted quick = Sort(Shape(shape, 65535), false);
        Sorted catalogue = Sort(Shape(shape, 65535), true);
        EXPECT_FALSE(catalogue.heap) << shape;
        EXPECT_EQ(catalogue.order, quick.order) << shape;
    }
}

// Real catalogues: the catalogue the reader built equals tov_QuickSort of
// its records in central directory order.
TEST(CatalogueSort, RealCataloguesGiveTheQuickSortsOrder)
{
    tov_AllocInitialization();
    std::vector<std::string> paths = machine_archives::UnderUsrShare();
    if (paths.empty())
        GTEST_SKIP() << "no .jar or .zip files under /usr/share";
    size_t compared = 0;
    for (const std::string &path : paths) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        tov_Archive *archive =
            tov_vorpOpenMemoryArchive(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr);
        if (archive == nullptr)
            continue;
        uint32_t count = archive->entryCount;
        auto *records = reinterpret_cast<tov::EntryRecord *>(archive->catalogue + count);
        std::vector<tov::EntryReference> quick(count);
        for (uint32_t i = 0; i < count; i++)
            quick[i] = &records[i];
        tov_QuickSort(quick.data(), count, tov::CompareEntryNames);
        EXPECT_TRUE(std::equal(quick.begin(), quick.end(), archive->catalogue)) << path;
        compared++;
        tov_vorpCloseArchive(archive);
    }
    EXPECT_GT(compared, 0u);
}

// ---- The name index ------------------------------------------------------

// Names that start with 0x10 or 0x90: under the wrapped difference each of
// the two bytes sorts before the other (0x10 - 0x90 and 0x90 - 0x10 both
// wrap to -128), so the binary search over the sorted catalogue misses
// about two names in three.
std::vector<std::string> LookupDefeatingNames(int n, size_t pad)
{
    std::vector<std::string> names;
    for (int i = 0; i < n; i++)
        names.push_back((i % 2 ? '\x90' : '\x10') + std::string(pad, 'x') + std::to_string(i));
    return names;
}

std::string ArchiveOf(const std::vector<std::string> &names)
{
    zb::Archive a;
    for (size_t i = 0; i < names.size(); i++) {
        zb::Entry e;
        e.name = names[i];
        e.plain = std::to_string(i);
        a.entries.push_back(e);
    }
    return zb::Build(a);
}

// What the lookup did before the index: the binary search, then a scan of
// the catalogue for the first exact match.
int32_t TOVCALLBACK CompareNameWithEntry(const void *name, const void *reference)
{
    tov::EntryRecord key{{}, static_cast<const char *>(name)};
    tov::EntryReference keyReference = &key;
    return tov::CompareEntryNames(&keyReference, reference);
}

const tov::EntryReference *ScanLookup(tov_Archive *archive, const char *name)
{
    auto *found = static_cast<const tov::EntryReference *>(
        tov_BinarySearch(name, archive->catalogue, static_cast<int32_t>(archive->entryCount),
                         sizeof(tov::EntryReference), CompareNameWithEntry));
    if (found == nullptr)
        found = static_cast<const tov::EntryReference *>(tov_LinearSearch(
            name, archive->catalogue,
            archive->entryCount * static_cast<uint32_t>(sizeof(tov::EntryReference)),
            sizeof(tov::EntryReference), CompareNameWithEntry));
    return found;
}

const tov::IndexedReference *IndexOf(tov_Archive *archive)
{
    return tov::TailOfCatalogue(archive->catalogue, archive->entryCount)->nameIndex;
}

TEST(NameIndex, EveryMissIsFoundInLogNComparisons)
{
    tov_AllocInitialization();
    const int n = 65535;
    std::vector<std::string> names = LookupDefeatingNames(n, 0);
    std::string bytes = ArchiveOf(names);
    tov_Archive *archive =
        tov_vorpOpenMemoryArchive(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(IndexOf(archive), nullptr) << "made before the first miss";
    uint32_t most = 0;
    int misses = 0;
    std::vector<char> name(64);
    for (int i = 1; i <= n; i++) {
        ASSERT_EQ(tov_vorpOpenEntryByIndexA(archive, i, name.data()), 1u);
        tov::CentralHeader header = archive->currentHeader;
        tov_vorpCloseEntry(archive);
        bool missed =
            tov_BinarySearch(name.data(), archive->catalogue, n, sizeof(tov::EntryReference),
                             CompareNameWithEntry) == nullptr;
        ASSERT_EQ(tov_vorpOpenEntryByNameA(archive, name.data()), 1u) << i;
        EXPECT_EQ(archive->currentHeader, header) << i; // the names are distinct
        tov_vorpCloseEntry(archive);
        if (!missed)
            continue;
        misses++;
        ASSERT_NE(IndexOf(archive), nullptr);
        uint32_t comparisons = 0;
        uint32_t at = tov::FirstIndexedAtOrAbove(IndexOf(archive), n, name.data(), &comparisons);
        EXPECT_EQ(*IndexOf(archive)[at], archive->catalogue[i - 1]);
        most = std::max(most, comparisons);
    }
    EXPECT_GT(misses, n / 4) << "the names must defeat the binary search";
    EXPECT_LE(most, 17u) << "ceil(log2(65536)) + 1 names per miss";
    char absent[] = "\x90zzz";
    EXPECT_EQ(tov_vorpOpenEntryByNameA(archive, absent), 0u);
    EXPECT_EQ(tov_vorpGetLastError(archive), TOV_ERROR_NAME_NOT_FOUND);
    tov_vorpCloseArchive(archive);
}

// Among entries that share a folded name the lookup opens the one the scan
// opened: the binary search's when it hits, else the first in catalogue
// order.
TEST(NameIndex, DuplicatesOpenWhatTheScanOpened)
{
    tov_AllocInitialization();
    std::mt19937 random(7);
    const std::vector<std::string> pool = {
        "\x10x", "\x90x", "\x10",  "\x90", "\x01x", "\x56x",    "\xABx", "\xE2\x82\xAC", "b",
        "B",     "a\xC3", "A\xC3", "\x80", "z",     "\xFF\xFE", "m/n",   "M\\N"};
    int scanned = 0; // lookups that the binary search missed
    for (int round = 0; round < 60; round++) {
        std::vector<std::string> names;
        std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
        int n = 3 + round * 7;
        for (int i = 0; i < n; i++)
            names.push_back(pool[pick(random)]);
        std::string bytes = ArchiveOf(names);
        tov_Archive *archive =
            tov_vorpOpenMemoryArchive(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr);
        ASSERT_NE(archive, nullptr);
        for (std::string name : pool) {
            for (char &c : name)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c + 32);
            std::vector<char> key(name.begin(), name.end());
            key.push_back(0);
            const tov::EntryReference *expected = ScanLookup(archive, key.data());
            if (expected != nullptr &&
                tov_BinarySearch(key.data(), archive->catalogue,
                                 static_cast<int32_t>(archive->entryCount),
                                 sizeof(tov::EntryReference), CompareNameWithEntry) == nullptr)
                scanned++;
            uint32_t opened = tov_vorpOpenEntryByNameA(archive, key.data());
            if (expected == nullptr) {
                EXPECT_EQ(opened, 0u) << round << " " << name;
                EXPECT_EQ(tov_vorpGetLastError(archive), TOV_ERROR_NAME_NOT_FOUND);
            } else {
                EXPECT_EQ(opened, 1u) << round << " " << name;
                EXPECT_EQ(archive->currentHeader, (*expected)->header) << round << " " << name;
            }
            tov_vorpCloseEntry(archive);
        }
        tov_vorpCloseArchive(archive);
    }
    EXPECT_GT(scanned, 20);
}

} // namespace
