/*
 * memory.cpp - fill, zero, compare and copy of caller-owned byte ranges.
 *
 * Each operation takes its range as length / 4 whole 32-bit words at
 * ascending addresses, then the remaining length % 4 bytes.  Addresses need
 * no alignment: x86 loads and stores words at any address.
 */
#include "tovkit/internal.h"

typedef uint32_t __attribute__((may_alias, aligned(1))) UnalignedWord;

void TOVAPI tov_SetMemory(void *dest, uint32_t value, uint32_t length)
{
    uint8_t *d = (uint8_t *)dest;
    const uint8_t byte = (uint8_t)value;
    const uint32_t pattern = byte * 0x01010101u;
    uint32_t words;

    for (words = length / 4; words != 0; words--, d += 4)
        *(UnalignedWord *)d = pattern;
    for (length %= 4; length != 0; length--)
        *d++ = byte;
}

void TOVAPI tov_ZeroMemory(void *dest, uint32_t length)
{
    tov_SetMemory(dest, 0, length);
}

uint32_t TOVAPI tov_CompareMemory(const void *a, const void *b, uint32_t length)
{
    const uint8_t *x = (const uint8_t *)a;
    const uint8_t *y = (const uint8_t *)b;
    uint32_t words;

    for (words = length / 4; words != 0; words--, x += 4, y += 4)
        if (*(const UnalignedWord *)x != *(const UnalignedWord *)y)
            return 0;
    for (length %= 4; length != 0; length--)
        if (*x++ != *y++)
            return 0;
    return 1;
}

void TOVAPI tov_CopyMemory(void *dest, const void *src, uint32_t length)
{
    uint8_t *d = (uint8_t *)dest;
    const uint8_t *s = (const uint8_t *)src;
    uint32_t words;

    for (words = length / 4; words != 0; words--, d += 4, s += 4)
        *(UnalignedWord *)d = *(const UnalignedWord *)s;
    for (length %= 4; length != 0; length--)
        *d++ = *s++;
}
