/*
 * catalogue_sort.cpp - the catalogue's sort.
 *
 * The quicksort steps are those of tov_QuickSort (tovkit/algorithms/
 * sort.cpp): the middle element as the pivot, the same two scans and
 * exchanges, the larger part waiting in a table of 30 ranges, ranges of up
 * to 8 elements finished by the same selection pass.  On the inputs where that sort
 * stays within the budget the order, and with it every catalogue position,
 * is the same.  Equal keys stop neither scan, so names that repeat, or an
 * order chosen against the middle pivot, make those steps quadratic.  The
 * work is counted as the elements of every range partitioned (a partition
 * of n elements compares n - 1 to n + 1 times); once it passes the budget,
 * heapsort, which never takes more than about 2 * count * log2(count)
 * comparisons, sorts the whole array again (the ranges already finished
 * and those still open; the outcome is the same as finishing the open ones
 * alone).  Ranges of up to 8 elements add at most 3.5 comparisons per
 * element, outside the count.
 */
#include "catalogue_sort.h"

namespace tov
{

namespace
{

constexpr uint32_t SmallRange = 8;     /* ranges this small are sorted by selection */
constexpr uint32_t PendingRanges = 30; /* enough for every 32-bit count (see sort.cpp) */
constexpr uint32_t BudgetPerBit = 4;
constexpr uint32_t BudgetBase = 8;

struct PendingRange {
    CatalogueElement *first;
    CatalogueElement *last;
};

inline void Exchange(CatalogueElement *x, CatalogueElement *y)
{
    CatalogueElement t = *x;
    *x = *y;
    *y = t;
}

/* Selection, as tov_QuickSort finishes small ranges: n(n-1)/2 comparisons;
 * among equal largest elements the lowest one moves to the end. */
void SortSmallRange(CatalogueElement *first, CatalogueElement *last, tov_SortComparison compare)
{
    for (; last > first; last--) {
        CatalogueElement *largest = first;
        for (CatalogueElement *k = first + 1; k <= last; k++)
            if (compare(k, largest) > 0)
                largest = k;
        if (largest != last)
            Exchange(largest, last);
    }
}

/* Moves the element at root down the heap of count elements at base until
 * neither child is greater. */
void SiftDown(CatalogueElement *base, size_t root, size_t count, tov_SortComparison compare)
{
    for (;;) {
        size_t child = 2 * root + 1;
        if (child >= count)
            return;
        if (child + 1 < count && compare(&base[child + 1], &base[child]) > 0)
            child++;
        if (compare(&base[child], &base[root]) <= 0)
            return;
        Exchange(&base[root], &base[child]);
        root = child;
    }
}

void HeapSort(CatalogueElement *first, CatalogueElement *last, tov_SortComparison compare)
{
    size_t count = static_cast<size_t>(last - first) + 1;

    for (size_t root = count / 2; root-- > 0;)
        SiftDown(first, root, count, compare);
    for (size_t end = count - 1; end > 0; end--) {
        Exchange(&first[0], &first[end]);
        SiftDown(first, 0, end, compare);
    }
}

} // namespace

uint32_t CatalogueSortBudget(uint32_t count)
{
    uint32_t bits = count == 0 ? 0 : 32 - static_cast<uint32_t>(__builtin_clz(count));
    return count * (BudgetPerBit * bits + BudgetBase);
}

bool SortCatalogue(CatalogueElement *base, uint32_t count, tov_SortComparison compare)
{
    PendingRange pending[PendingRanges];
    uint32_t waiting = 0;
    uint32_t work = 0; /* elements partitioned so far */
    const uint32_t budget = CatalogueSortBudget(count);

    if (count < 2)
        return false;
    CatalogueElement *lo = base;
    CatalogueElement *hi = base + (count - 1);
    for (;;) {
        size_t n = static_cast<size_t>(hi - lo) + 1;

        if (n <= SmallRange) {
            SortSmallRange(lo, hi, compare);
        } else {
            /* Past the budget the sorted ranges and those still open are
             * all finished at once. */
            if (work > budget) {
                HeapSort(base, base + (count - 1), compare);
                return true;
            }
            work += static_cast<uint32_t>(n);

            CatalogueElement *i = lo;
            CatalogueElement *j = hi + 1;

            Exchange(lo + n / 2, lo); /* the pivot, at lo from now on */

            /* i stops at an element above the pivot, j at one below it;
             * each stops at its range's end without a comparison. */
            for (;;) {
                do
                    i++;
                while (i <= hi && compare(i, lo) <= 0);
                do
                    j--;
                while (j > lo && compare(j, lo) >= 0);
                if (i > j)
                    break;
                if (i < j)
                    Exchange(i, j);
            }
            if (j != lo)
                Exchange(lo, j);

            /* [lo, j - 1] and [i, hi] remain; what lies between them
             * equals the pivot and is in place. */
            size_t left = static_cast<size_t>(j - lo);
            size_t right = static_cast<size_t>(hi - i) + 1;
            if (left < right) {
                if (right >= 2)
                    pending[waiting++] = {i, hi};
                if (left >= 2) {
                    hi = j - 1;
                    continue;
                }
            } else {
                if (left >= 2)
                    pending[waiting++] = {lo, j - 1};
                if (right >= 2) {
                    lo = i;
                    continue;
                }
            }
        }
        if (waiting == 0)
            return false;
        waiting--;
        lo = pending[waiting].first;
        hi = pending[waiting].last;
    }
}

} // namespace tov
