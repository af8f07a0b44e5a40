/*
 * crc32.cpp - the CRC-32 of ZIP (ISO 3309 / IEEE 802.3, reflected), four
 * bytes per step.
 *
 * Slicing by four: after the next four bytes are XORed into the register,
 * each of its bytes still has to travel through the remaining 3, 2, 1 or 0
 * byte steps; table k holds a byte's contribution after k further zero
 * bytes, so four lookups replace four dependent single-byte steps.
 */
#include "tovkit/algorithms/crc32.h"

#include "tovkit/internal.h"

/* Data is read as it lies: x86 loads words at any address. */
typedef uint32_t __attribute__((may_alias, aligned(1))) UnalignedWord;

uint32_t TOVAPI tov_CreateCrc32(uint32_t crc, const void *data, uint32_t length)
{
    const uint8_t *p = (const uint8_t *)data;
    uint32_t c = ~crc;

    for (; length >= 4; length -= 4, p += 4) {
        c ^= *(const UnalignedWord *)p; /* little-endian: p[0] meets the low byte */
        c = tov::Crc32Tables[3][c & 0xFF] ^ tov::Crc32Tables[2][(c >> 8) & 0xFF] ^
            tov::Crc32Tables[1][(c >> 16) & 0xFF] ^ tov::Crc32Tables[0][c >> 24];
    }
    for (; length != 0; length--, p++)
        c = (c >> 8) ^ tov::Crc32Tables[0][(c ^ *p) & 0xFF];
    return ~c;
}
