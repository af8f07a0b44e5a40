/*
 * catalogue_sort.h - the catalogue's sort: tov_QuickSort's steps within a
 * budget of comparisons, finished by heapsort past it.
 */
#ifndef TOV_ARCHIVE_CATALOGUE_SORT_H
#define TOV_ARCHIVE_CATALOGUE_SORT_H

#include "tovkit.h"

namespace tov
{

/* An element: a catalogue reference (pointer-sized, as tov_QuickSort's). */
using CatalogueElement = uintptr_t;

/* The partitioning work (elements of the ranges partitioned, about one
 * comparison each) that the quicksort steps may do for count elements
 * before heapsort takes over: count * (4 * bits + 8), bits being the number
 * of bits of count.  tov_QuickSort needs about 1.4 * count * log2(count) on
 * names in any ordinary order (the middle element is a good pivot for
 * sorted and reversed input too), so ordinary catalogues never reach it;
 * equal or adversarially ordered names would make it quadratic.  count is
 * below 65536 (a catalogue), so the work fits 32 bits. */
[[nodiscard]] uint32_t CatalogueSortBudget(uint32_t count);

/* Sorts as tov_QuickSort does, comparison for comparison, while the budget
 * lasts; past it the array is finished by heapsort, so that every input
 * costs O(count log count) comparisons.  true when heapsort was needed (the order among equal
 * elements is then not the one tov_QuickSort gives).  Every scan is bounded by its range, so a
 * comparison that is no consistent order still ends with a permutation. */
bool SortCatalogue(CatalogueElement *base, uint32_t count, tov_SortComparison compare);

} // namespace tov

#endif
