/*
 * memory.cpp - fill, zero, compare and copy of caller-owned byte ranges.
 *
 * Each operation takes its range as length / 4 whole 32-bit words at
 * ascending addresses, then the remaining length % 4 bytes.  Addresses need
 * no alignment: x86 loads and stores words at any address.
 */
#include "tovkit/internal.h"

namespace tov
{
namespace
{

/* A word at any address, through memcpy, which compiles to one load or
 * store (clang drops the alignment of an under-aligned alias and would
 * assume the natural one). */
[[gnu::always_inline]] inline uint32_t LoadWord(const uint8_t *p)
{
    uint32_t word;
    __builtin_memcpy(&word, p, sizeof word);
    return word;
}
[[gnu::always_inline]] inline void StoreWord(uint8_t *p, uint32_t word)
{
    __builtin_memcpy(p, &word, sizeof word);
}

} // namespace
} // namespace tov

using tov::LoadWord;
using tov::StoreWord;

void TOVAPI tov_SetMemory(void *dest, uint32_t value, uint32_t length)
{
    auto d = static_cast<uint8_t *>(dest);
    const auto byte = static_cast<uint8_t>(value);
    const uint32_t pattern = byte * 0x01010101u;

    for (uint32_t words = length / 4; words != 0; words--, d += 4)
        StoreWord(d, pattern);
    for (length %= 4; length != 0; length--)
        *d++ = byte;
}

void TOVAPI tov_ZeroMemory(void *dest, uint32_t length)
{
    tov_SetMemory(dest, 0, length);
}

uint32_t TOVAPI tov_CompareMemory(const void *a, const void *b, uint32_t length)
{
    auto x = static_cast<const uint8_t *>(a);
    auto y = static_cast<const uint8_t *>(b);

    for (uint32_t words = length / 4; words != 0; words--, x += 4, y += 4)
        if (LoadWord(x) != LoadWord(y))
            return 0;
    for (length %= 4; length != 0; length--)
        if (*x++ != *y++)
            return 0;
    return 1;
}

void TOVAPI tov_CopyMemory(void *dest, const void *src, uint32_t length)
{
    auto d = static_cast<uint8_t *>(dest);
    auto s = static_cast<const uint8_t *>(src);

    for (uint32_t words = length / 4; words != 0; words--, d += 4, s += 4)
        StoreWord(d, LoadWord(s));
    for (length %= 4; length != 0; length--)
        *d++ = *s++;
}
