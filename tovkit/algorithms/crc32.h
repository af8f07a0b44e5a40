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

/* Slice k entry n: the CRC register after byte n and k zero bytes have
 * been shifted through it (from 0), so that one lookup in each slice
 * advances the register by four bytes.  Braid j entry n: the same after byte
 * n and Crc32BraidBlock - 1 - j zero bytes, the distance from byte j of a
 * lane's word to the lane's next word.  Eight lanes of four-byte words:
 * measured from 4 to 16 lanes and with eight-byte words, eight of four are
 * among the fastest natively and in the 32-bit build, and make a block a
 * power of two. */
constexpr uint32_t Crc32BraidLanes = 8;
constexpr uint32_t Crc32BraidBlock = 4 * Crc32BraidLanes;

struct Crc32SliceTables {
    uint32_t slice[4][256];
    uint32_t braid[4][256];
    [[nodiscard]] constexpr const uint32_t (&operator[](uint32_t k) const)[256] { return slice[k]; }
};

/* Fills zeroed tables: the same function makes them at compile time for the
 * checks below and at run time for the library, whose image then carries
 * no copy of them.  Each further zero byte is one byte step on the entry. */
constexpr void FillCrc32Tables(Crc32SliceTables &tables)
{
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; bit++)
            c = c & 1 ? (c >> 1) ^ Crc32Polynomial : c >> 1;
        tables.slice[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = tables.slice[0][n];
        for (uint32_t zeros = 1; zeros < Crc32BraidBlock; zeros++) {
            c = (c >> 8) ^ tables.slice[0][c & 0xFF];
            if (zeros < 4)
                tables.slice[zeros][n] = c;
            if (zeros >= Crc32BraidBlock - 4)
                tables.braid[Crc32BraidBlock - 1 - zeros][n] = c;
        }
    }
}

[[nodiscard]] constexpr Crc32SliceTables MakeCrc32Tables()
{
    Crc32SliceTables tables{};
    FillCrc32Tables(tables);
    return tables;
}

/* Entries worked out bit by bit from the definition. */
static_assert([] {
    constexpr Crc32SliceTables tables = MakeCrc32Tables();
    return tables[0][1] == 0x77073096u && tables[1][1] == 0x191B3141u &&
           tables[2][1] == 0x01C26A37u && tables[3][1] == 0xB8BC6765u &&
           tables[0][255] == 0x2D02EF8Du && tables.braid[0][1] == 0xF1DA05AAu &&
           tables.braid[3][1] == 0x6307D924u && tables.braid[2][128] == 0x3183EC92u &&
           tables.braid[0][255] == 0xE3C45916u && tables.braid[3][255] == 0x97411E28u;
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
/* The braided tables, on any processor. */
[[nodiscard]] uint32_t Crc32ByTables(uint32_t crc, const uint8_t *data, uint32_t length);
/* Folding by carry-less multiplication from 64 bytes on, the tables for
 * the rest; only where Crc32HasCarryless(). */
[[nodiscard]] uint32_t Crc32ByCarryless(uint32_t crc, const uint8_t *data, uint32_t length);
} // namespace detail

} // namespace tov

#endif
