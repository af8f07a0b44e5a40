/*
 * crc32.h - the constant tables behind tov_CreateCrc32, computed at compile
 * time from the polynomial.
 */
#ifndef TOV_ALGORITHMS_CRC32_H
#define TOV_ALGORITHMS_CRC32_H

#include <stdint.h>

namespace tov
{

/* The CRC-32 of ZIP, reflected: bit 0 of the register is the coefficient of
 * x^31. */
constexpr uint32_t Crc32Polynomial = 0xEDB88320u;

/* Table 0 entry n: the CRC register after byte n has been shifted through
 * it.  Table k entry n: table k-1 entry n followed by one more zero byte, so
 * that one lookup in each table advances the register by four bytes. */
struct Crc32SliceTables {
    uint32_t slice[4][256];
    [[nodiscard]] constexpr const uint32_t (&operator[](uint32_t k) const)[256] { return slice[k]; }
};

[[nodiscard]] constexpr Crc32SliceTables MakeCrc32Tables()
{
    Crc32SliceTables tables{};
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; bit++)
            c = c & 1 ? (c >> 1) ^ Crc32Polynomial : c >> 1;
        tables.slice[0][n] = c;
    }
    for (uint32_t k = 1; k < 4; k++)
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t previous = tables.slice[k - 1][n];
            tables.slice[k][n] = (previous >> 8) ^ tables.slice[0][previous & 0xFF];
        }
    return tables;
}

inline constexpr Crc32SliceTables Crc32Tables = MakeCrc32Tables();

static_assert(Crc32Tables[0][1] == 0x77073096u && Crc32Tables[1][1] == 0x191B3141u &&
              Crc32Tables[2][1] == 0x01C26A37u && Crc32Tables[3][1] == 0xB8BC6765u);

} // namespace tov

#endif
