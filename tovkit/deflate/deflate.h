/*
 * deflate.h - the DEFLATE decoder's own vocabulary: code entries, table
 * kinds, the table builder, the decoder state and the fast loop.
 *
 * A code entry is one 32-bit word, so that one aligned load gives all a
 * Huffman lookup needs:
 *
 *     bits  0..7   codeBits   bits to drop from the bit buffer after taking it
 *     bits  8..15  operation  what the entry stands for (below)
 *     bits 16..31  value      symbol, base, or sub-table position
 *
 * (codeBits lowest, so that the shift by it takes the entry's low byte as
 * it is.)
 *
 *     operation 0          literal byte, or code-length symbol 0..18
 *     operation 1..15      link to a sub-table indexed by that many bits;
 *                          value = its position, in entries from the root
 *     operation 16 + e     length or distance base with e extra bits
 *     operation 96         end of block (bits 32 and 64)
 *     operation 64 (+ <32) invalid code
 *     operation 128        Deflate64's length symbol 285: base 3 with 16
 *                          extra bits, which 16 + e cannot say (16 + 16 is
 *                          the end of block); only Deflate64 tables carry
 *                          it and only the step-by-step states read it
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
    return codeBits | operation << 8 | value << 16;
}
[[nodiscard]] constexpr uint32_t EntryOperation(CodeEntry entry)
{
    return (entry >> 8) & 0xFFu;
}
[[nodiscard]] constexpr uint32_t EntryCodeBits(CodeEntry entry)
{
    return entry & 0xFFu;
}
[[nodiscard]] constexpr uint32_t EntryValue(CodeEntry entry)
{
    return entry >> 16;
}

constexpr uint32_t OpBase = 16;       /* + number of extra bits */
constexpr uint32_t OpEndOfBlock = 32; /* always together with OpInvalid */
constexpr uint32_t OpInvalid = 64;
constexpr uint32_t OpLongLength = 128; /* Deflate64 only: 16 extra bits */

/* The extra bits of a length or distance entry's operation (16 + e, or
 * OpLongLength), with no branch. */
[[nodiscard]] constexpr uint32_t EntryExtraBits(uint32_t operation)
{
    return (operation & 15) | (operation & OpLongLength) >> 3;
}
static_assert(EntryExtraBits(OpBase + 13) == 13 && EntryExtraBits(OpLongLength) == 16);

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
/* Deflate64: distances to 65536 (symbols 30 and 31), lengths to 65538. */
constexpr uint32_t Deflate64Distance = 65536;
constexpr uint32_t Deflate64DistanceSymbols = 32;
constexpr uint32_t Deflate64LongLengthBits = 16;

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

/* Deflate64's meanings: length symbol 285 is base 3 with 16 extra bits
 * (OpLongLength), distance symbols 30 and 31 bases 32769 and 49153 with 14
 * extra bits; the rest as in DEFLATE. */
[[nodiscard]] constexpr EntryArray<LiteralLengthSymbols> MakeLiteralLengthMeaning64()
{
    EntryArray<LiteralLengthSymbols> meaning = MakeLiteralLengthMeaning();
    meaning.entries[285] = MakeEntry(OpLongLength, 0, 3);
    return meaning;
}
[[nodiscard]] constexpr EntryArray<DistanceSymbols> MakeDistanceMeaning64()
{
    EntryArray<DistanceSymbols> meaning = MakeDistanceMeaning();
    meaning.entries[30] = MakeEntry(OpBase + 14, 0, 32769);
    meaning.entries[31] = MakeEntry(OpBase + 14, 0, 49153);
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
/* The same for Deflate64: symbol 285 with its 16 extra bits, distance
 * symbols 30 and 31 valid (tables64.cpp: only streams use them, so the
 * DLL, which has none, does not carry them). */
extern const EntryArray<1u << FixedLiteralRootBits> FixedLiteralTable64;
extern const EntryArray<1u << FixedDistanceRootBits> FixedDistanceTable64;

/* Literal/length symbols 0..143 have 8 bits, 144..255 9, 256..279 7,
 * 280..287 8; all 32 distance symbols have 5 bits. */
[[nodiscard]] constexpr uint32_t FixedLiteralLength(uint32_t symbol)
{
    return symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
}
constexpr uint32_t FixedDistanceLength = 5;

/* As the builder fills a root level: codes in canonical order (by length,
 * then symbol), each of len bits filling every entry whose low len bits
 * are the code in stream (bit-reversed) order. */
template <uint32_t RootBits, uint32_t Symbols>
[[nodiscard]] constexpr EntryArray<1u << RootBits> FillRootLevel(const uint32_t (&lengths)[Symbols],
                                                                 EntryArray<Symbols> meaning)
{
    uint32_t count[MaxCodeBits + 1] = {};
    for (uint32_t len : lengths)
        count[len]++;
    uint32_t next[MaxCodeBits + 1] = {};
    for (uint32_t len = 1, code = 0; len <= MaxCodeBits; len++)
        next[len] = code = (code + count[len - 1]) << 1;

    EntryArray<1u << RootBits> table{};
    for (uint32_t s = 0; s < Symbols; s++) {
        uint32_t len = lengths[s], code = next[len]++, stream = 0;
        for (uint32_t i = 0; i < len; i++)
            stream |= ((code >> (len - 1 - i)) & 1) << i;
        for (uint32_t at = stream; at < (1u << RootBits); at += 1u << len)
            table.entries[at] = meaning[s] + MakeEntry(0, len, 0);
    }
    return table;
}

/* The fixed tables from a method's meanings; symbols 286 and 287 carry the
 * plain invalid operation. */
[[nodiscard]] constexpr EntryArray<1u << FixedLiteralRootBits>
MakeFixedLiteralTable(EntryArray<LiteralLengthSymbols> meaning)
{
    uint32_t lengths[LiteralLengthSymbols] = {};
    for (uint32_t s = 0; s < LiteralLengthSymbols; s++)
        lengths[s] = FixedLiteralLength(s);
    meaning.entries[286] = meaning.entries[287] = MakeEntry(OpInvalid, 0, 0);
    return FillRootLevel<FixedLiteralRootBits>(lengths, meaning);
}
[[nodiscard]] constexpr EntryArray<1u << FixedDistanceRootBits>
MakeFixedDistanceTable(EntryArray<DistanceSymbols> meaning)
{
    uint32_t lengths[DistanceSymbols] = {};
    for (uint32_t &len : lengths)
        len = FixedDistanceLength;
    return FillRootLevel<FixedDistanceRootBits>(lengths, meaning);
}

/* ---- Table building (code_table.cpp) -------------------------------------- */

/* The low two bits say the code; TableDeflate64 the Deflate64 meanings. */
constexpr uint32_t TableDeflate64 = 4;
enum class TableKind : uint32_t {
    CodeLength = 0,    /* 19 symbols, root 7 asked */
    LiteralLength = 1, /* 257..288 symbols, root 9 asked */
    Distance = 2,      /* 1..32 symbols, root 6 asked */
    LiteralLength64 = LiteralLength | TableDeflate64,
    Distance64 = Distance | TableDeflate64,
};
[[nodiscard]] constexpr TableKind TableCode(TableKind kind)
{
    return static_cast<TableKind>(static_cast<uint32_t>(kind) & 3);
}

constexpr uint32_t CodeLengthRootBits = 7;
constexpr uint32_t LiteralLengthRootBits = 9;
constexpr uint32_t DistanceRootBits = 6;

/* The widest root levels a table may have (the fast loop's lookups rely on
 * no more), whatever the layout the tables were built in: natively 11 and
 * 8 bits, on 32-bit targets, whose bit buffer is narrower, 9 and 6. */
constexpr uint32_t MaxLiteralRootBits = sizeof(void *) == 8 ? 11 : 9;
constexpr uint32_t MaxDistanceRootBits = sizeof(void *) == 8 ? 8 : 6;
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

/* Deflate64 sends up to 32 distance codes: the largest complete code of 32
 * symbols at root 6, computed and asserted in code_table.cpp as above.
 * Deflate64 builds with 9 and 6 root bits alone (its codes are decoded step
 * by step, where wider roots gain little), in a space of both bounds. */
constexpr uint32_t Distance64TableEnough = 594;
constexpr uint32_t TableSpace64Entries = LiteralTableEnough + Distance64TableEnough;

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
static_assert(!WideRootTables || (WideLiteralRootBits <= MaxLiteralRootBits &&
                                  WideDistanceRootBits <= MaxDistanceRootBits));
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

/* ---- Decoding (decode.cpp, decode_fast.cpp) --------------------------------- */

/* The 286 + 30 code lengths of a dynamic block (286 + 32 in Deflate64),
 * first the 19 of the code-length code in the same places. */
constexpr uint32_t LengthListEntries = 320;
static_assert(LengthListEntries >= 286 + Deflate64DistanceSymbols);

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
    uint32_t deflate64;             /* method 9: its meanings, step by step alone */
    const CodeEntry *fixedLitTable; /* the fixed codes of this method */
    const CodeEntry *fixedDistTable;
};

/* The decoder's states, in the format's grammar; a stream stops (and goes
 * on) only where the loop comes back to the top, between them. */
enum class DecoderStep : uint32_t {
    BlockHeader,   /* final flag and block type */
    StoredHeader,  /* LEN and NLEN of a stored block */
    StoredCopy,    /* LEN bytes straight from input to output */
    DynamicHeader, /* HLIT, HDIST, HCLEN and the code-length code */
    CodeLengths,   /* literal/length and distance code lengths; build tables */
    LengthCode,    /* next literal/length code */
    LengthExtra,   /* extra bits of a length */
    DistanceCode,  /* distance code of a match */
    DistanceExtra, /* extra bits of a distance */
    CopyMatch,     /* copy runLength bytes from distance back */
    WriteLiteral,  /* one literal byte */
    Finished,      /* final block decoded */
    Failed,        /* damaged, truncated or too large */
};

/* What the state machine keeps between calls. */
struct MachineState {
    DecoderState s;
    DecoderStep step;
    uint32_t lastBlock;
};

/* The scratch the machine builds tables in and reads code lengths into:
 * the table space (either layout, and Deflate64's), then the lengths and
 * their counts. */
constexpr uint32_t LengthCountEntries = 2 * (MaxCodeBits + 1);
constexpr uint32_t MachineTableEntries =
    TableBlockEntries > TableSpace64Entries ? TableBlockEntries : TableSpace64Entries;
constexpr uint32_t MachineScratchWords =
    MachineTableEntries + LengthListEntries + LengthCountEntries;

/* How a call of the machine ends. */
enum class MachineStop : uint32_t {
    Finished,
    NeedInput,
    OutputFull,
    Failed,
};

/* Runs the machine from m over m->s's input and output (tableSpace holds
 * TableBlockEntries, TableSpace64Entries for Deflate64; lengths
 * LengthListEntries + LengthCountEntries; outStart is the first byte a
 * match may reach).  One-shot (streaming false): the input
 * ends where it ends and the output has its fixed room, so the call ends
 * Finished or Failed.  Streaming: it also stops between states with
 * NeedInput (fewer than StreamInputReserve bytes left and more input to
 * come; whole bytes held go back to the input) or OutputFull (fewer than
 * StreamOutputReserve bytes of room), and copies stored blocks and long
 * matches in parts. */
[[nodiscard]] MachineStop RunDecoder(MachineState *m, CodeEntry *tableSpace, uint32_t *lengths,
                                     const uint8_t *outStart, bool streaming, bool inputEnds);

enum class FastOutcome : uint32_t {
    MoreCodes,  /* stopped at an input or output margin */
    BlockEnded, /* read an end-of-block code */
    Failed,
};

/* How the fast loop takes its input.  Its bit buffer is one machine word
 * (64 bits natively, 32 on i686), refilled with no test: one unaligned
 * load of a word ORed in above the bits held, after which the whole word
 * holds the stream's next bits and at least RefillFloor of them are
 * counted as taken (the bytes above those are read again by the next
 * refill, with the same values).  A lookup may use every bit of the word
 * not yet used since the last refill; a code may use only bits taken.
 *
 * One iteration decodes a match, an end of block, or up to
 * LiteralsPerIteration literals, and ends with the next code's entry looked
 * up and a refill.  A match uses at most MatchBits: natively all within the
 * 56 taken by one refill; on i686 a refill follows the length code (its
 * extra bits and the distance code take at most 20 of the 24), another one
 * the distance code when its extra bits exceed what is left. */
using BitWord = uintptr_t;
constexpr uint32_t WordBytes = sizeof(BitWord);
constexpr uint32_t WordBits = 8 * WordBytes;
constexpr uint32_t RefillFloor = WordBits - 8; /* bits held after a refill, at least */
constexpr uint32_t MaxLengthExtraBits = 5;
constexpr uint32_t MaxDistanceExtraBits = 13;
constexpr uint32_t MatchBits =
    MaxCodeBits + MaxLengthExtraBits + MaxCodeBits + MaxDistanceExtraBits;
constexpr uint32_t LiteralsPerIteration = WordBits == 64 ? 3 : 2;
static_assert(MatchBits == 48);
/* Root literals taken from one refill, and the lookup after them. */
static_assert(LiteralsPerIteration * MaxLiteralRootBits <= RefillFloor);
static_assert((LiteralsPerIteration + 1) * MaxLiteralRootBits <= WordBits);
/* A literal through a sub-table, and the lookup after it. */
static_assert(MaxCodeBits <= RefillFloor && MaxCodeBits + MaxLiteralRootBits <= WordBits);
/* Natively a match and the lookup after it come from one refill. */
constexpr bool MatchFromOneRefill = MatchBits <= RefillFloor;
static_assert(!MatchFromOneRefill || MatchBits + MaxLiteralRootBits <= WordBits);
static_assert(MatchFromOneRefill || MaxLengthExtraBits + MaxCodeBits <= RefillFloor);

/* Input: an iteration uses at most MatchBits, FastInputUse bytes.  A
 * refill reads a word at the first byte not yet taken, and up to
 * WordBytes - 1 + 7 / 8 bytes are taken beyond the bits used: so each
 * refill reads below 2 WordBytes bytes past the first byte not wholly
 * used.  At the loop's top a refill has just taken at least RefillFloor
 * bits, so an iteration can start while IterationInputMargin bytes remain
 * past the first byte not taken, and n of them while IterationInputMargin
 * + (n - 1) FastInputUse remain.  DecodeFast first gives whole bytes back
 * and refills, taking WordBytes - 1 bytes: FastInputMargin at the call
 * lets one iteration start. */
constexpr uint32_t FastInputUse = (MatchBits + 7) / 8;
constexpr uint32_t IterationInputMargin = FastInputUse + WordBytes + 1;
constexpr uint32_t FastInputMargin = IterationInputMargin + WordBytes - 1;
static_assert(FastInputUse == 6 && FastInputMargin == FastInputUse + 2 * WordBytes);
static_assert(LiteralsPerIteration * MaxLiteralRootBits <= MatchBits);

/* Output: a match is copied in 8-byte words (16-byte steps from distance 16
 * where the loop has SSE2 moves), the first MatchCopyBytes
 * written whatever its length, so a copy may write up to DecoderOvershoot
 * bytes past the match's end (extraction zeroes exactly those); an
 * iteration with FastOutputMargin bytes of room needs no check. */
constexpr uint32_t MatchCopyBytes = WordBits == 64 ? 40 : 24;
static_assert(MatchCopyBytes % 8 == 0 && MatchCopyBytes - 1 == DecoderOvershoot);
constexpr uint32_t FastOutputMargin = MaxMatchLength + DecoderOvershoot;

/* Decodes codes of the current block while at least FastInputMargin input
 * bytes remain (the caller checks that before the call; at least one code
 * is decoded).  With FastOutputMargin bytes of room or more an iteration
 * needs no room check; below that, with checkedTail, each write is checked
 * and fails as the step-by-step states would, and without it (a stream,
 * whose caller makes room) the loop stops.  outStart is the first byte a
 * match may reach, for the distance check.  On return at most 7 bits are
 * held and whole bytes went back to the input.  DEFLATE alone: its margins
 * assume 258-byte matches and 13 extra distance bits, so Deflate64 goes
 * through the step-by-step states. */
[[nodiscard]] FastOutcome DecodeFast(DecoderState *state, const uint8_t *outStart,
                                     bool checkedTail);

/* The same loop compiled a second time for processors with BMI2 (shifts
 * and masks by a register count without the flags and %cl constraints),
 * where the build carries it (FastLoopBmi2Built). */
#if defined(__x86_64__) || defined(__i386__)
#ifndef TOV_FAST_LOOP_BMI2
#define TOV_FAST_LOOP_BMI2 1
#endif
#else
#undef TOV_FAST_LOOP_BMI2
#define TOV_FAST_LOOP_BMI2 0
#endif
constexpr bool FastLoopBmi2Built = TOV_FAST_LOOP_BMI2 != 0;
[[nodiscard]] FastOutcome DecodeFastBmi2(DecoderState *state, const uint8_t *outStart,
                                         bool checkedTail);

using FastLoop = FastOutcome (*)(DecoderState *state, const uint8_t *outStart, bool checkedTail);

/* The fast loop for this processor: chosen on the first call (CPUID) and
 * kept; either loop gives the same results. */
[[nodiscard]] FastLoop ChosenFastLoop();

/* For the tests: which loop the decoder runs from now on (Automatic: as
 * CPUID says).  Returns false when the build has no BMI2 loop or the
 * processor lacks BMI2, and then leaves the choice as it was. */
enum class FastLoopKind : uint32_t { Automatic, Plain, Bmi2 };
[[nodiscard]] bool ChooseFastLoop(FastLoopKind kind);

} // namespace tov

#endif
