/*
 * tables64.cpp - Deflate64's fixed code tables: the fixed codes of
 * compression type 1 with Deflate64's meanings, computed at compile time
 * like those of tables.cpp.  Apart from them because only a stream reads
 * them (stream.cpp), and the DLL has no stream.
 */
#include "tovkit/deflate/deflate.h"

namespace tov
{

namespace
{

constexpr EntryArray<1u << FixedLiteralRootBits> FixedLiteralTable8 =
    MakeFixedLiteralTable(MakeLiteralLengthMeaning());
constexpr EntryArray<1u << FixedDistanceRootBits> FixedDistanceTable8 =
    MakeFixedDistanceTable(MakeDistanceMeaning());

} // namespace

constexpr EntryArray<1u << FixedLiteralRootBits> FixedLiteralTable64 =
    MakeFixedLiteralTable(MakeLiteralLengthMeaning64());
constexpr EntryArray<1u << FixedDistanceRootBits> FixedDistanceTable64 =
    MakeFixedDistanceTable(MakeDistanceMeaning64());

namespace
{

/* Against the method 8 tables (tables.cpp), made here again: symbol 285 (the 8-bit 11000101, stream
 * order 0xA3) is base 3 with 16 extra bits, the rest of the literal code as above; distance codes
 * 11110 and 11111 are 32769 and 49153 with 14 extra bits. */
[[nodiscard]] constexpr bool FixedTables64DifferOnlyThere()
{
    for (uint32_t i = 0; i < (1u << FixedLiteralRootBits); i++) {
        bool is285 = (i & 0xFF) == 0xA3;
        if ((FixedLiteralTable64[i] == FixedLiteralTable8[i]) == is285)
            return false;
        if (is285 && FixedLiteralTable64[i] != MakeEntry(OpLongLength, 8, 3))
            return false;
    }
    for (uint32_t i = 0; i < (1u << FixedDistanceRootBits); i++)
        if ((FixedDistanceTable64[i] == FixedDistanceTable8[i]) == (i == 0x0F || i == 0x1F))
            return false;
    return FixedDistanceTable64[0x0F] == MakeEntry(OpBase + 14, 5, 32769) &&
           FixedDistanceTable64[0x1F] == MakeEntry(OpBase + 14, 5, 49153);
}
static_assert(FixedTables64DifferOnlyThere());
static_assert(FixedLiteralTable8[0xA3] == MakeEntry(OpBase, 8, MaxMatchLength));

} // namespace

} // namespace tov
