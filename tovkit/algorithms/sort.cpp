/*
 * sort.cpp - in-place quicksort of word-sized elements, without recursion.
 *
 * The middle element is the pivot.  After each partition the larger part
 * waits in a fixed table and the smaller one is sorted next; ranges of up
 * to 8 elements are finished by selection instead.
 *
 * Why 30 table entries are enough: the part sorted next holds less than half
 * of its range, so with k ranges waiting the current range holds at most
 * count / 2^k elements.  A part is only stored when its range has more than
 * 8 elements, so storing the k-th needs count / 2^(k-1) >= 9, that is
 * k <= log2(count) - 2.17 < 30 for every 32-bit count.
 *
 * Every scan is bounded by its range, not by the comparison's answers, so a
 * comparison that is no consistent order still ends with a permutation.
 */
#include "tovkit/algorithms/sort.h"

#include "tovkit/internal.h"

namespace tov
{
namespace
{

constexpr size_t SmallRange = 8;       /* ranges this small are sorted by selection */
constexpr uint32_t PendingRanges = 30; /* see above */
/* Storing range number PendingRanges + 1 would need a count of at least
 * (SmallRange + 1) * 2^PendingRanges. */
static_assert(uint64_t{SmallRange + 1} << PendingRanges > UINT32_MAX);

struct PendingRange {
    SortElement *first;
    SortElement *last;
};

inline void Exchange(SortElement *x, SortElement *y)
{
    const SortElement t = *x;
    *x = *y;
    *y = t;
}

} // namespace

void SortSmallRange(SortElement *first, SortElement *last, tov_SortComparison compare)
{
    for (; last > first; last--) {
        SortElement *largest = first;
        for (SortElement *k = first + 1; k <= last; k++)
            if (compare(k, largest) > 0)
                largest = k;
        if (largest != last)
            Exchange(largest, last);
    }
}

bool SortElements(SortElement *base, uint32_t count, tov_SortComparison compare,
                  uint32_t *peakPending, uint32_t budget)
{
    PendingRange pending[PendingRanges];
    uint32_t waiting = 0;
    uint32_t work = 0; /* elements partitioned so far (wraps only unbudgeted) */
    const auto store = [&](SortElement * first, SortElement * last) __attribute__((always_inline))
    {
        pending[waiting].first = first;
        pending[waiting].last = last;
        waiting++;
        if (peakPending != nullptr && waiting > *peakPending)
            *peakPending = waiting;
    };

    if (count < 2)
        return true;
    SortElement *lo = base;
    SortElement *hi = base + (count - 1);
    for (;;) {
        const size_t n = static_cast<size_t>(hi - lo) + 1;

        if (n <= SmallRange) {
            SortSmallRange(lo, hi, compare);
        } else {
            if (work > budget)
                return false;
            work += static_cast<uint32_t>(n);

            SortElement *i = lo;
            SortElement *j = hi + 1;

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
            const size_t left = static_cast<size_t>(j - lo);
            const size_t right = static_cast<size_t>(hi - i) + 1;
            if (left < right) {
                if (right >= 2)
                    store(i, hi);
                if (left >= 2) {
                    hi = j - 1;
                    continue;
                }
            } else {
                if (left >= 2)
                    store(lo, j - 1);
                if (right >= 2) {
                    lo = i;
                    continue;
                }
            }
        }
        if (waiting == 0)
            return true;
        waiting--;
        lo = pending[waiting].first;
        hi = pending[waiting].last;
    }
}

} // namespace tov

void TOVAPI tov_QuickSort(void *base, uint32_t count, tov_SortComparison compare)
{
    (void)tov::SortElements(static_cast<tov::SortElement *>(base), count, compare, nullptr);
}
