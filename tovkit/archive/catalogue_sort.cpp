/*
 * catalogue_sort.cpp - the catalogue's sort.
 *
 * The quicksort steps are tov_QuickSort's own (SortElements, in
 * tovkit/algorithms/sort.cpp), so on the inputs where they stay within the
 * budget the order, and with it every catalogue position, is the same.
 * Equal keys stop neither of its scans, so names that repeat, or an order
 * chosen against the middle pivot, make those steps quadratic.  The work is
 * counted as the elements of every range partitioned (a partition of n
 * elements compares n - 1 to n + 1 times); once it passes the budget,
 * heapsort, which never takes more than about 2 * count * log2(count)
 * comparisons, sorts the whole array again (the ranges already finished
 * and those still open; the outcome is the same as finishing the open ones
 * alone).  Ranges of up to 8 elements add at most 3.5 comparisons per
 * element, outside the count.
 */
#include "catalogue_sort.h"

#include "tovkit/algorithms/sort.h"

namespace tov
{

namespace
{

constexpr uint32_t BudgetPerBit = 4;
constexpr uint32_t BudgetBase = 8;

inline void Exchange(CatalogueElement *x, CatalogueElement *y)
{
    CatalogueElement t = *x;
    *x = *y;
    *y = t;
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
    if (SortElements(base, count, compare, nullptr, CatalogueSortBudget(count)))
        return false;
    HeapSort(base, base + (count - 1), compare);
    return true;
}

} // namespace tov
