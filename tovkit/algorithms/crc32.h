/*
 * crc32.h - the constant tables behind tov_CreateCrc32, computed at compile
 * time from the polynomial, and its two paths.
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

/* Fills zeroed tables: the same function makes them at compile time for the
 * checks below and at run time for the library, whose image then carries
 * no copy of them. */
constexpr void FillCrc32Tables(Crc32SliceTables &tables)
{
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
}

[[nodiscard]] constexpr Crc32SliceTables MakeCrc32Tables()
{
    Crc32SliceTables tables{};
    FillCrc32Tables(tables);
    return tables;
}

static_assert([] {
    constexpr Crc32SliceTables tables = MakeCrc32Tables();
    return tables[0][1] == 0x77073096u && tables[1][1] == 0x191B3141u &&
           tables[2][1] == 0x01C26A37u && tables[3][1] == 0xB8BC6765u &&
           tables[0][255] == 0x2D02EF8Du;
}());

/* The library's tables, zero-initialised data filled by FillCrc32Tables on
 * the first call of tov_CreateCrc32 (or of a detail function below). */
extern Crc32SliceTables Crc32Tables;

namespace detail
{
/* The two ways tov_CreateCrc32 takes, each callable alone (the tests run
 * both on every processor that has both). */

/* Whether the processor has carry-less multiplication (PCLMULQDQ, and
 * SSE2); CPUID is asked on the first call only. */
[[nodiscard]] bool Crc32HasCarryless();
/* The table lanes, on any processor. */
[[nodiscard]] uint32_t Crc32ByTables(uint32_t crc, const uint8_t *data, uint32_t length);
/* Folding by carry-less multiplication from 64 bytes on, the tables for
 * the rest; only where Crc32HasCarryless(). */
[[nodiscard]] uint32_t Crc32ByCarryless(uint32_t crc, const uint8_t *data, uint32_t length);
} // namespace detail

} // namespace tov

#endif
