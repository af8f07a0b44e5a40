/*
 * deflate.h - the DEFLATE decoder's own vocabulary: code entries, table
 * kinds, the table builder, the decoder state and the fast loop.
 *
 * A code entry is one 32-bit word, so that one aligned load gives all a
 * Huffman lookup needs:
 *
 *     bits  0..7   operation  what the entry stands for (below)
 *     bits  8..15  codeBits   bits to drop from the bit buffer after taking it
 *     bits 16..31  value      symbol, base, or sub-table position
 *
 *     operation 0          literal byte, or code-length symbol 0..18
 *     operation 1..15      link to a sub-table indexed by that many bits;
 *                          value = its position, in entries from the root
 *     operation 16 + e     length or distance base with e extra bits
 *     operation 96         end of block (bits 32 and 64)
 *     operation 64 (+ <32) invalid code
 *
 * No table here ever carries bit 16 together with bit 64, so a reader may
 * test bit 16 before bit 64.
 */
#ifndef TOV_DEFLATE_H
#define TOV_DEFLATE_H

#include "tovkit/internal.h"

namespace tov
{

using CodeEntry = uint32_t;

[[nodiscard]] constexpr CodeEntry MakeEntry(uint32_t operation, uint32_t codeBits, uint32_t value)
{
    return operation | codeBits << 8 | value << 16;
}
[[nodiscard]] constexpr uint32_t EntryOperation(CodeEntry entry)
{
    return entry & 0xFFu;
}
[[nodiscard]] constexpr uint32_t EntryCodeBits(CodeEntry entry)
{
    return (entry >> 8) & 0xFFu;
}
[[nodiscard]] constexpr uint32_t EntryValue(CodeEntry entry)
{
    return entry >> 16;
}

constexpr uint32_t OpBase = 16;       /* + number of extra bits */
constexpr uint32_t OpEndOfBlock = 32; /* always together with OpInvalid */
constexpr uint32_t OpInvalid = 64;

/* A link has a nonzero operation with none of the bits 16, 32, 64, 128. */
[[nodiscard]] constexpr bool IsLink(uint32_t operation)
{
    return operation != 0 && (operation & 0xF0u) == 0;
}

/* Every check on stream data goes through this one macro, so the boundary
 * of trust is visible: the enclosing function handles stream_failed. */
#define STREAM_CHECK(condition)                                                                    \
    do {                                                                                           \
        if (__builtin_expect(!(condition), 0))                                                     \
            goto stream_failed;                                                                    \
    } while (0)

/* ---- Symbols and constant tables (tables.cpp) ---------------------------- */

constexpr uint32_t MaxCodeBits = 15;
constexpr uint32_t LiteralLengthSymbols = 288; /* 286 and 287 may not occur */
constexpr uint32_t DistanceSymbols = 32;       /* 30 and 31 may not occur */
constexpr uint32_t CodeLengthSymbols = 19;
constexpr uint32_t EndOfBlockSymbol = 256;
constexpr uint32_t MaxMatchLength = 258;
constexpr uint32_t MaxDistance = 32768;

/* A fixed-size array of code entries, so that a table can be computed at
 * compile time and still be plain constant data. */
template <uint32_t Size> struct EntryArray {
    CodeEntry entries[Size];
    [[nodiscard]] constexpr CodeEntry operator[](uint32_t i) const { return entries[i]; }
};

/* What each symbol stands for: its entry with codeBits still 0, so that a
 * placed code is its meaning plus its bit count, with no test per symbol.
 * Literal/length symbols 0..255 are literals (code-length symbols 0..18 are
 * the same words), 256 ends the block, 257..285 are lengths 3..258, 286 and
 * 287 carry invalid markers (bit 64, never bit 16). */
[[nodiscard]] constexpr EntryArray<LiteralLengthSymbols> MakeLiteralLengthMeaning()
{
    EntryArray<LiteralLengthSymbols> meaning{};
    for (uint32_t s = 0; s < EndOfBlockSymbol; s++)
        meaning.entries[s] = MakeEntry(0, 0, s);
    meaning.entries[EndOfBlockSymbol] = MakeEntry(OpEndOfBlock | OpInvalid, 0, 0);
    /* Eight lengths from 3 with no extra bits, then one more extra bit every
     * four symbols, each base following the range of the one before; the
     * last symbol, 285, is 258 alone. */
    uint32_t base = 3;
    for (uint32_t i = 0; i < 28; i++) {
        uint32_t extra = i < 8 ? 0 : i / 4 - 1;
        meaning.entries[257 + i] = MakeEntry(OpBase + extra, 0, base);
        base += 1u << extra;
    }
    meaning.entries[285] = MakeEntry(OpBase, 0, MaxMatchLength);
    meaning.entries[286] = MakeEntry(OpInvalid + 12, 0, 0);
    meaning.entries[287] = MakeEntry(OpInvalid + 2, 0, 0);
    return meaning;
}

/* Distance symbols 0..29 are distances 1..32768: four with no extra bits,
 * then one more extra bit every two symbols; 30 and 31 are invalid. */
[[nodiscard]] constexpr EntryArray<DistanceSymbols> MakeDistanceMeaning()
{
    EntryArray<DistanceSymbols> meaning{};
    uint32_t base = 1;
    for (uint32_t s = 0; s < 30; s++) {
        uint32_t extra = s < 4 ? 0 : s / 2 - 1;
        meaning.entries[s] = MakeEntry(OpBase + extra, 0, base);
        base += 1u << extra;
    }
    meaning.entries[30] = MakeEntry(OpInvalid, 0, 0);
    meaning.entries[31] = MakeEntry(OpInvalid, 0, 0);
    return meaning;
}

/* The order in which a dynamic block sends the code-length code's lengths. */
extern const uint32_t CodeLengthOrder[CodeLengthSymbols];

/* The fixed codes of compression type 1, as the builder makes them, except
 * that symbols 286 and 287 carry the plain invalid operation. */
constexpr uint32_t FixedLiteralRootBits = 9;
constexpr uint32_t FixedDistanceRootBits = 5;
extern const EntryArray<1u << FixedLiteralRootBits> FixedLiteralTable;
extern const EntryArray<1u << FixedDistanceRootBits> FixedDistanceTable;

/* ---- Table building (code_table.cpp) -------------------------------------- */

enum class TableKind : uint32_t {
    CodeLength,    /* 19 symbols, root 7 asked */
    LiteralLength, /* 257..288 symbols, root 9 asked */
    Distance,      /* 1..32 symbols, root 6 asked */
};

constexpr uint32_t CodeLengthRootBits = 7;
constexpr uint32_t LiteralLengthRootBits = 9;
constexpr uint32_t DistanceRootBits = 6;

/* The widest root levels a table may have (the fast loop's lookups rely on
 * no more), whatever the layout the tables were built in. */
constexpr uint32_t MaxLiteralRootBits = 11;
constexpr uint32_t MaxDistanceRootBits = 8;
static_assert(LiteralLengthRootBits <= MaxLiteralRootBits &&
              FixedLiteralRootBits <= MaxLiteralRootBits);
static_assert(DistanceRootBits <= MaxDistanceRootBits &&
              FixedDistanceRootBits <= MaxDistanceRootBits);

/* A literal/length table reaching this many entries fails the build with
 * result 1.  Complete codes stay far below it at root 9 (852, see
 * TableSpaceEntries), so it applies to the others alone; only a lone long
 * code (accepted although incomplete) can reach it. */
constexpr uint32_t LiteralTableLimit = 1286;

/* The largest tables complete codes can need, with codes of up to 15 bits:
 * 852 entries for 286 literal/length symbols at root 9, 592 for 30 distance
 * symbols at root 6.  code_table.cpp computes both at compile time from the
 * builder's rules and asserts them: it goes through the code lengths from
 * the root down, one code at a time, tracking the nodes still open at the
 * current length and the symbols to spare, and keeps the most sub-table
 * entries any code shape can open; the tests build codes that reach both.
 * The table space holds the two together, so every stream whose codes are
 * complete decodes; anything larger fails by the space rule.  (Only a lone
 * literal/length code can be larger: at 10 bits it takes 1024 entries and
 * leaves 420 for the distance table.) */
constexpr uint32_t LiteralTableEnough = 852;
constexpr uint32_t DistanceTableEnough = 592;
constexpr uint32_t TableSpaceEntries = LiteralTableEnough + DistanceTableEnough;

/* Natively (64-bit targets) a block whose codes are all complete gets root
 * levels of 11 and 8 bits, so that fewer codes go through a sub-table; the
 * space for them holds the largest such tables, 2340 and 400 entries
 * (computed and asserted as above).  Complete codes always fit the 9 and 6
 * bits in TableSpaceEntries, so where every code is complete the wider
 * layout accepts what that one accepts; a block with an incomplete code (a
 * lone code, or no distance code) is built with 9 and 6 bits in
 * TableSpaceEntries exactly as elsewhere, so the space rule stays one. */
constexpr bool WideRootTables = sizeof(void *) == 8;
constexpr uint32_t WideLiteralRootBits = 11;
constexpr uint32_t WideDistanceRootBits = 8;
static_assert(WideLiteralRootBits <= MaxLiteralRootBits &&
              WideDistanceRootBits <= MaxDistanceRootBits);
constexpr uint32_t WideLiteralTableEnough = 2340;
constexpr uint32_t WideDistanceTableEnough = 400;
/* The entries the table space block holds. */
constexpr uint32_t TableBlockEntries =
    WideRootTables ? WideLiteralTableEnough + WideDistanceTableEnough : TableSpaceEntries;
static_assert(TableSpaceEntries <= TableBlockEntries);

/* Kraft sum of count[len], the number of codes of each length: the codes
 * of 15 bits the lengths leave unused, negative when they are
 * over-subscribed.  Every length takes part, also after the code is full:
 * a deficit only grows. */
[[nodiscard]] inline int32_t UnusedCodes(const uint32_t *count)
{
    int32_t left = 1;
    for (uint32_t len = 1; len <= MaxCodeBits; len++)
        left = 2 * left - (int32_t)count[len];
    return left;
}

/* Whether count gives a complete code, one that leaves no pattern unused. */
[[nodiscard]] inline bool IsCompleteCode(const uint32_t *count)
{
    return UnusedCodes(count) == 0;
}

/* Builds the table for codeLengths[0..symbolCount) (each 0..15) at *cursor,
 * asking for *rootBits root bits; count[len] is the number of those lengths
 * equal to len (0..15), taken by the caller as it stored them, and is used
 * up by the build.  On success returns 0, advances *cursor past the table
 * and sets *rootBits to the root width used.  Fails with 1 when a
 * literal/length table whose code is not complete would reach
 * LiteralTableLimit entries (a complete one never does at root 9), with 2 for
 * lengths that are over-subscribed or incomplete where that is not
 * allowed, or that would need entries at or beyond spaceEnd. */
[[nodiscard]] int32_t BuildCodeTable(TableKind kind, const uint32_t *codeLengths,
                                     uint32_t symbolCount, uint32_t *count, CodeEntry **cursor,
                                     uint32_t *rootBits, const CodeEntry *spaceEnd);

/* The same, counting the lengths first. */
[[nodiscard]] inline int32_t BuildCodeTable(TableKind kind, const uint32_t *codeLengths,
                                            uint32_t symbolCount, CodeEntry **cursor,
                                            uint32_t *rootBits, const CodeEntry *spaceEnd)
{
    uint32_t count[MaxCodeBits + 1] = {};
    for (uint32_t s = 0; s < symbolCount; s++)
        count[codeLengths[s]]++;
    return BuildCodeTable(kind, codeLengths, symbolCount, count, cursor, rootBits, spaceEnd);
}

/* ---- Decoding (decode.cpp, decode_fast.cpp) --------------------------------- */

/* The 286 + 30 code lengths of a dynamic block, first the 19 of the
 * code-length code in the same places. */
constexpr uint32_t LengthListEntries = 320;

struct DecoderState {
    const uint8_t *inPos;  /* next input byte to take */
    uint8_t *outPos;       /* next output byte to write */
    int32_t inLeft;        /* bytes from inPos to the end of the input */
    int32_t outLeft;       /* bytes from outPos to the end of the output */
    uint32_t bitBuffer;    /* bits taken but not used; next stream bit is bit 0 */
    uint32_t bitsHeld;     /* valid bits in bitBuffer (0..32); the rest are 0 */
    uint32_t runLength;    /* stored bytes to copy, literal byte or match length */
    uint32_t distance;     /* match distance */
    uint32_t extraBits;    /* extra bits of the current length or distance */
    uint32_t litRootBits;  /* root width of litTable */
    uint32_t distRootBits; /* root width of distTable */
    uint32_t codeLengthCount;
    uint32_t litCount;
    uint32_t distCount;
    uint32_t lengthsRead;
    CodeEntry *tableCursor; /* build position in the table space */
    const CodeEntry *litTable;
    const CodeEntry *distTable;
};

enum class FastOutcome : uint32_t {
    MoreCodes,  /* stopped at an input or output margin */
    BlockEnded, /* read an end-of-block code */
    Failed,
};

/* How the fast loop refills its 32-bit bit buffer, chosen per target.
 *
 * 16-bit pulls (64-bit targets): a pull happens only where fewer bits are
 * held than the next step may use: (a) fewer than 16 before the
 * literal/length code (up to 15 bits), (b) fewer than its extra bits (up to
 * 5), (c) fewer than 16 before the distance code (15), (d) fewer than its
 * extra bits (13): 15 + 5 + 15 + 13 bits.  All four never happen in one
 * code: after (a) at least 16 are held, after the code at least 1; (b)
 * then leaves at least 1 + 16 - 5 = 12 after the extra bits, (c) at least
 * 28, and the distance code leaves at least 13, so no (d).  Three pulls are
 * 6 bytes, and at most 31 bits are ever held.
 *
 * Whole-byte refills (32-bit targets, where registers are few and each
 * branch weighs more; decode_fast.cpp says when): one 4-byte load tops the
 * buffer up to 24..31 bits with no test, taking 3 - held / 8 whole bytes;
 * the bits loaded above those are the stream's next bits, so the next
 * refill rewrites them with the same values.  Each code starts with 24..31
 * bits held and its entry looked up: right after the bits of the
 * literal/length code are used, a refill and the lookup of the next code
 * follow, and after a match another pair.  The refill after the code covers
 * its extra bits (5) and the distance code (15); one more is needed only
 * when the distance's extra bits (up to 13) exceed the at least 4 left.
 * A code uses at most 48 bits and ends with at most 7 bits more held than
 * it started with, so it takes at most 6 bytes; a refill reads 4 bytes from
 * at most 6 bytes in: 10 bytes beyond the code's start, and the first
 * refill of a call takes 3 bytes, so 13 bytes at the call. */
constexpr bool FastWholeByteMargins = sizeof(void *) == 4;
constexpr uint32_t FastInputUse = 6; /* bytes one code takes */
/* Input bytes with which DecodeFast may be called. */
constexpr uint32_t FastInputMargin = FastWholeByteMargins ? 13 : 6;
/* The whole-byte budget: a length code and its extra bits within the 24
 * bits held, the bytes one code takes, the bytes it may read plus the
 * first refill's 3. */
static_assert(MaxCodeBits + 5 <= 24);
static_assert((MaxCodeBits + 5 + MaxCodeBits + 13 + (31 - 24)) / 8 <= FastInputUse);
static_assert(!FastWholeByteMargins || FastInputUse + 4 + 3 <= FastInputMargin);
/* One code writes one literal or one match of at most 258 bytes. */
constexpr uint32_t FastOutputMargin = MaxMatchLength;

/* Decodes codes of the current block while at least FastInputMargin input
 * bytes remain (the caller checks that before the call; at least one code
 * is decoded).  With FastOutputMargin bytes of room or more a code needs
 * no room check; below that each write is checked and fails as the step by
 * step states would.  outStart is the first byte of the output buffer, for
 * the distance check.  On return at most 7 bits are held and whole bytes
 * went back to the input. */
[[nodiscard]] FastOutcome DecodeFast(DecoderState *state, const uint8_t *outStart);

} // namespace tov

#endif
