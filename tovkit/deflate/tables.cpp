/*
 * tables.cpp - constant tables shared by the table builder and the decoder,
 * and the two fixed code tables (constant data: a fixed block builds
 * nothing).  All are computed at compile time from their definitions.
 */
#include "tovkit/deflate/deflate.h"

namespace tov
{

constexpr uint32_t CodeLengthOrder[CodeLengthSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                         11, 4,  12, 3, 13, 2, 14, 1, 15};

namespace
{

constexpr EntryArray<LiteralLengthSymbols> LiteralLengthMeaning = MakeLiteralLengthMeaning();
constexpr EntryArray<DistanceSymbols> DistanceMeaning = MakeDistanceMeaning();

static_assert(LiteralLengthMeaning[257] == MakeEntry(OpBase, 0, 3) &&
              LiteralLengthMeaning[265] == MakeEntry(OpBase + 1, 0, 11) &&
              LiteralLengthMeaning[284] == MakeEntry(OpBase + 5, 0, 227) &&
              LiteralLengthMeaning[285] == MakeEntry(OpBase, 0, MaxMatchLength));
static_assert(DistanceMeaning[4] == MakeEntry(OpBase + 1, 0, 5) &&
              DistanceMeaning[29] == MakeEntry(OpBase + 13, 0, 24577) &&
              EntryValue(DistanceMeaning[29]) + (1u << 13) - 1 == MaxDistance);

} // namespace

constexpr EntryArray<1u << FixedLiteralRootBits> FixedLiteralTable =
    MakeFixedLiteralTable(LiteralLengthMeaning);
constexpr EntryArray<1u << FixedDistanceRootBits> FixedDistanceTable =
    MakeFixedDistanceTable(DistanceMeaning);

namespace
{

/* The symbol a fixed literal/length entry stands for (286 for both invalid
 * symbols, which share their length). */
[[nodiscard]] constexpr uint32_t FixedLiteralSymbol(CodeEntry entry)
{
    uint32_t operation = EntryOperation(entry);
    if (operation == 0)
        return EntryValue(entry);
    if (operation & OpEndOfBlock)
        return EndOfBlockSymbol;
    if (operation & OpInvalid)
        return 286;
    for (uint32_t s = 257; s < 286; s++)
        if (LiteralLengthMeaning[s] == entry - MakeEntry(0, EntryCodeBits(entry), 0))
            return s;
    return LiteralLengthSymbols;
}

/* Every entry holds the fixed length of its symbol, and every symbol of len
 * bits fills 2^(9 - len) entries: the table is the complete fixed code. */
[[nodiscard]] constexpr bool FixedLiteralTableIsTheFixedCode()
{
    uint32_t filled[LiteralLengthSymbols] = {};
    for (CodeEntry entry : FixedLiteralTable.entries) {
        uint32_t s = FixedLiteralSymbol(entry);
        if (s == LiteralLengthSymbols || EntryCodeBits(entry) != FixedLiteralLength(s))
            return false;
        filled[s]++;
    }
    for (uint32_t s = 0; s <= 286; s++)
        if (filled[s] != (s == 286 ? 4u : 1u << (FixedLiteralRootBits - FixedLiteralLength(s))))
            return false;
    return true;
}

static_assert(FixedLiteralTableIsTheFixedCode());
/* End of block is the 7-bit code 0; literal 80 the 8-bit 00110000 (stream
 * order reversed: 1); length 115 (symbol 280) the 8-bit 11000000. */
static_assert(FixedLiteralTable[0] == MakeEntry(OpEndOfBlock | OpInvalid, 7, 0) &&
              FixedLiteralTable[1] == MakeEntry(0, 8, 80) &&
              FixedLiteralTable[3] == MakeEntry(OpBase + 4, 8, 115) &&
              FixedLiteralTable[7] == MakeEntry(0, 9, 192));
/* 286 and 287 are the 8-bit codes 11000110 and 11000111. */
static_assert(FixedLiteralTable[0x63] == MakeEntry(OpInvalid, 8, 0) &&
              FixedLiteralTable[0xE3] == MakeEntry(OpInvalid, 8, 0) &&
              FixedLiteralTable[0x163] == MakeEntry(OpInvalid, 8, 0) &&
              FixedLiteralTable[0x1E3] == MakeEntry(OpInvalid, 8, 0));

/* Distance symbol n is the 5-bit code n; 30 and 31 are 11110 and 11111. */
[[nodiscard]] constexpr bool FixedDistanceTableIsTheFixedCode()
{
    for (uint32_t n = 0; n < DistanceSymbols; n++) {
        uint32_t stream = 0;
        for (uint32_t i = 0; i < FixedDistanceLength; i++)
            stream |= ((n >> (FixedDistanceLength - 1 - i)) & 1) << i;
        if (FixedDistanceTable[stream] != DistanceMeaning[n] + MakeEntry(0, FixedDistanceLength, 0))
            return false;
    }
    return true;
}

static_assert(FixedDistanceTableIsTheFixedCode());
static_assert(FixedDistanceTable[0x0F] == MakeEntry(OpInvalid, 5, 0) &&
              FixedDistanceTable[0x1F] == MakeEntry(OpInvalid, 5, 0));

} // namespace

} // namespace tov
