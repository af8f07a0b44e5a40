/*
 * search.cpp - binary and linear search through a caller's comparison.
 */
#include "tovkit/internal.h"

void *TOVAPI tov_BinarySearch(const void *key, const void *base, int32_t count,
                              uint32_t elementSize, tov_SearchComparison compare)
{
    /* Checked before hi is formed: count - 1 would wrap for INT32_MIN. */
    if (count <= 0)
        return nullptr;
    int32_t lo = 0;
    int32_t hi = count - 1;
    while (lo <= hi) {
        /* lo and hi lie in 0 .. INT32_MAX - 1, so neither the unsigned sum
         * nor mid + 1 can overflow. */
        const auto mid =
            static_cast<int32_t>((static_cast<uint32_t>(lo) + static_cast<uint32_t>(hi)) >> 1);
        const auto element =
            static_cast<const uint8_t *>(base) + static_cast<size_t>(mid) * elementSize;
        const int32_t order = compare(key, element);

        if (order == 0)
            return const_cast<uint8_t *>(element);
        if (order < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return nullptr;
}

void *TOVAPI tov_LinearSearch(const void *key, const void *base, uint32_t byteLength,
                              uint32_t elementSize, tov_SearchComparison compare)
{
    /* Only whole elements are compared: a trailing partial one would have
     * compare read past the array.  An array of zero-size elements holds
     * no bytes, so it is empty. */
    if (elementSize == 0)
        return nullptr;
    auto element = static_cast<const uint8_t *>(base);
    for (uint32_t left = byteLength; left >= elementSize;
         left -= elementSize, element += elementSize)
        if (compare(key, element) == 0)
            return const_cast<uint8_t *>(element);
    return nullptr;
}
