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

/* A word at any address, which may alias the caller's bytes. */
using UnalignedWord = uint32_t __attribute__((may_alias, aligned(1)));

} // namespace
} // namespace tov

using tov::UnalignedWord;

void TOVAPI tov_SetMemory(void *dest, uint32_t value, uint32_t length)
{
    auto d = static_cast<uint8_t *>(dest);
    const auto byte = static_cast<uint8_t>(value);
    const uint32_t pattern = byte * 0x01010101u;

    for (uint32_t words = length / 4; words != 0; words--, d += 4)
        *reinterpret_cast<UnalignedWord *>(d) = pattern;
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
        if (*reinterpret_cast<const UnalignedWord *>(x) !=
            *reinterpret_cast<const UnalignedWord *>(y))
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
        *reinterpret_cast<UnalignedWord *>(d) = *reinterpret_cast<const UnalignedWord *>(s);
    for (length %= 4; length != 0; length--)
        *d++ = *s++;
}
