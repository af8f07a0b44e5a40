/*
 * name_index.cpp - a second index of the catalogue for names that the
 * binary search misses.
 *
 * The catalogue's order is the wrapped 8-bit difference of the names, which
 * is no consistent order once names hold bytes of 0x80 and above: a binary
 * search over it can miss a name that is there.  The index orders the same
 * references by the names as unsigned bytes (a total order, ties broken by
 * position), so a lower bound finds the first of the references that carry
 * a name, in catalogue order, exactly as a scan of the catalogue would.
 */
#include "name_index.h"

#include "catalogue_sort.h"

namespace tov
{

namespace
{

/* The names' order as unsigned bytes. */
int32_t CompareNameBytes(const char *a, const char *b)
{
    auto *x = reinterpret_cast<const uint8_t *>(a);
    auto *y = reinterpret_cast<const uint8_t *>(b);
    while (*x == *y && *x != 0) {
        x++;
        y++;
    }
    return static_cast<int32_t>(*x) - static_cast<int32_t>(*y);
}

/* Orders the index: by name bytes, then by position in the catalogue. */
int32_t TOVCALLBACK CompareIndexed(const void *a, const void *b)
{
    IndexedReference x = *static_cast<const IndexedReference *>(a);
    IndexedReference y = *static_cast<const IndexedReference *>(b);
    int32_t order = CompareNameBytes((*x)->name, (*y)->name);
    if (order != 0)
        return order;
    return x < y ? -1 : x > y ? 1 : 0;
}

/* The index, made now if it was not; null without memory for it. */
IndexedReference *NameIndex(tov_Archive *archive)
{
    CatalogueTail *tail = TailOfCatalogue(archive->catalogue, archive->entryCount);
    if (tail->nameIndex == nullptr) {
        /* entryCount < 65536: the size cannot overflow. */
        auto *index = static_cast<IndexedReference *>(
            tov_AllocMemory(archive->entryCount * static_cast<uint32_t>(sizeof(IndexedReference))));
        if (index == nullptr)
            return nullptr;
        for (uint32_t i = 0; i < archive->entryCount; i++)
            index[i] = &archive->catalogue[i];
        static_assert(sizeof(IndexedReference) == sizeof(CatalogueElement));
        SortCatalogue(reinterpret_cast<CatalogueElement *>(index), archive->entryCount,
                      CompareIndexed);
        tail->nameIndex = index;
    }
    return tail->nameIndex;
}

} // namespace

uint32_t FirstIndexedAtOrAbove(const IndexedReference *index, uint32_t count, const char *name,
                               uint32_t *comparisons)
{
    uint32_t lo = 0;
    uint32_t hi = count;

    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (comparisons != nullptr)
            (*comparisons)++;
        if (CompareNameBytes((*index[mid])->name, name) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

const EntryReference *FindEntryName(tov_Archive *archive, const char *name)
{
    const IndexedReference *index = NameIndex(archive);
    uint32_t count = archive->entryCount;

    if (index == nullptr) {
        for (uint32_t i = 0; i < count; i++)
            if (CompareNameBytes(archive->catalogue[i]->name, name) == 0)
                return &archive->catalogue[i];
        return nullptr;
    }
    uint32_t at = FirstIndexedAtOrAbove(index, count, name, nullptr);
    if (at < count && CompareNameBytes((*index[at])->name, name) == 0)
        return index[at];
    return nullptr;
}

void ReleaseNameIndex(tov_Archive *archive)
{
    CatalogueTail *tail = TailOfCatalogue(archive->catalogue, archive->entryCount);
    if (tail->nameIndex != nullptr)
        tov_FreeMemory(const_cast<IndexedReference *>(tail->nameIndex));
}

} // namespace tov
