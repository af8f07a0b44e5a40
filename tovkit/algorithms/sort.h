/*
 * sort.h - the quicksort behind tov_QuickSort, for the library's own use
 * and its tests.
 */
#ifndef TOV_ALGORITHMS_SORT_H
#define TOV_ALGORITHMS_SORT_H

#include "tovkit.h"

namespace tov
{

/* The sort's element: a 32-bit word on 32-bit Windows, pointer-sized on
 * 64-bit native builds (the elements are typically record addresses). */
using SortElement = uintptr_t;

/* Sorts the inclusive range first..last by selection, n(n-1)/2 comparisons;
 * among equal largest elements the lowest one moves to the end. */
void SortSmallRange(SortElement *first, SortElement *last, tov_SortComparison compare);

/* tov_QuickSort.  When peakPending is not null, it is raised to the largest
 * number of ranges that waited in the pending table at once.  budget bounds
 * the partitioning work (the elements of the ranges partitioned, about one
 * comparison each): once it is spent the sort stops before its next
 * partition and returns false, the array then a permutation that is only
 * partly sorted.  Without a budget it always finishes (true); within one
 * it makes exactly the comparisons it makes without. */
bool SortElements(SortElement *base, uint32_t count, tov_SortComparison compare,
                  uint32_t *peakPending, uint32_t budget = UINT32_MAX);

} // namespace tov

#endif
