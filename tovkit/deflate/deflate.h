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

typedef uint32_t CodeEntry;

#define MakeEntry(operation, codeBits, value)                                                      \
    ((CodeEntry)(operation) | (CodeEntry)(codeBits) << 8 | (CodeEntry)(value) << 16)
#define EntryOperation(entry) ((entry)&0xFFu)
#define EntryCodeBits(entry) (((entry) >> 8) & 0xFFu)
#define EntryValue(entry) ((entry) >> 16)

enum {
    OpBase = 16,       /* + number of extra bits */
    OpEndOfBlock = 32, /* always together with OpInvalid */
    OpInvalid = 64,
};

/* A link has a nonzero operation with none of the bits 16, 32, 64, 128. */
#define IsLink(operation) ((operation) != 0 && ((operation)&0xF0u) == 0)

/* Every check on stream data goes through this one macro, so the boundary
 * of trust is visible: the enclosing function handles stream_failed. */
#define STREAM_CHECK(condition)                                                                    \
    do {                                                                                           \
        if (__builtin_expect(!(condition), 0))                                                     \
            goto stream_failed;                                                                    \
    } while (0)

/* ---- Constant tables (tables.cpp) ----------------------------------------- */

extern const uint32_t CodeLengthOrder[19];
extern const uint32_t LengthBase[31];      /* symbols 257..287 */
extern const uint32_t LengthExtraBits[31]; /* 16 + extra bits; 286, 287 invalid */
extern const uint32_t DistanceBase[32];
extern const uint32_t DistanceExtraBits[32]; /* 16 + extra bits; 30, 31 invalid */

#define FIXED_LIT_ROOT_BITS 9
#define FIXED_DIST_ROOT_BITS 5
extern const CodeEntry FixedLiteralTable[1 << FIXED_LIT_ROOT_BITS];
extern const CodeEntry FixedDistanceTable[1 << FIXED_DIST_ROOT_BITS];

/* ---- Table building (code_table.cpp) -------------------------------------- */

enum TableKind {
    CodeLengthTable = 0,    /* 19 symbols, root 7 asked */
    LiteralLengthTable = 1, /* 257..288 symbols, root 9 asked */
    DistanceTable = 2,      /* 1..32 symbols, root 6 asked */
};

#define CODE_LENGTH_ROOT_BITS 7
#define LIT_ROOT_BITS 9
#define DIST_ROOT_BITS 6

/* A literal/length table reaching this many entries fails the build with
 * result 1.  Complete codes stay far below it (852, see TABLE_SPACE_ENTRIES);
 * only a lone long code (accepted although incomplete) can reach it. */
#define LIT_TABLE_LIMIT 1286

/* The largest tables complete codes can need, with codes of up to 15 bits:
 * 852 entries for 286 literal/length symbols at root 9, 592 for 30 distance
 * symbols at root 6 (the bounds zlib's enough.c finds by exhaustive search,
 * its ENOUGH_LENS and ENOUGH_DISTS; the tests build codes that reach both).
 * The table space holds the two together, so every stream whose codes are
 * complete decodes; anything larger fails by the space rule.  (Only a lone
 * literal/length code can be larger: at 10 bits it takes 1024 entries and
 * leaves 420 for the distance table.) */
#define LIT_TABLE_ENOUGH 852
#define DIST_TABLE_ENOUGH 592
#define TABLE_SPACE_ENTRIES (LIT_TABLE_ENOUGH + DIST_TABLE_ENOUGH)

/* Builds the table for codeLengths[0..symbolCount) (each 0..15) at *cursor,
 * asking for *rootBits root bits.  On success returns 0, advances *cursor
 * past the table and sets *rootBits to the root width used.  Fails with 1
 * when a literal/length table would reach LIT_TABLE_LIMIT entries, with 2
 * for lengths that are over-subscribed or incomplete where that is not
 * allowed, or that would need entries at or beyond spaceEnd. */
int32_t BuildCodeTable(uint32_t tableKind, const uint32_t *codeLengths, uint32_t symbolCount,
                       CodeEntry **cursor, uint32_t *rootBits, const CodeEntry *spaceEnd);

/* ---- Decoding (decode.cpp, decode_fast.cpp) --------------------------------- */

/* The 286 + 30 code lengths of a dynamic block, first the 19 of the
 * code-length code in the same places. */
#define LENGTH_LIST_ENTRIES 320

typedef struct DecoderState {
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
} DecoderState;

enum FastOutcome {
    FastMoreCodes = 0,  /* stopped at an input or output margin */
    FastBlockEnded = 1, /* read an end-of-block code */
    FastFailed = 2,
};

/* One code takes at most three 16-bit pulls.  A pull happens only where
 * fewer bits are held than the next step may use: (a) fewer than 16 before
 * the literal/length code (up to 15 bits), (b) fewer than its extra bits
 * (up to 5), (c) fewer than 16 before the distance code (15), (d) fewer than
 * its extra bits (13): 15 + 5 + 15 + 13 bits.  All four never happen in one
 * code: after (a) at least 16 are held, after the code at least 1; (b)
 * then leaves at least 1 + 16 - 5 = 12 after the extra bits, (c) at least
 * 28, and the distance code leaves at least 13, so no (d).  Three pulls are
 * 6 bytes, and at most 31 bits are ever held. */
#define FAST_PULL_BYTES 2
#define FAST_INPUT_MARGIN (3 * FAST_PULL_BYTES)
/* One code writes one literal or one match of at most 258 bytes. */
#define MAX_MATCH_LENGTH 258
#define FAST_OUTPUT_MARGIN MAX_MATCH_LENGTH

/* Decodes codes of the current block while at least FAST_INPUT_MARGIN input
 * bytes remain (the caller checks that before the call; at least one code
 * is decoded).  With FAST_OUTPUT_MARGIN bytes of room or more a code needs
 * no room check; below that each write is checked and fails as the step by
 * step states would.  outStart is the first byte of the output buffer, for
 * the distance check.  On return at most 7 bits are held and whole bytes
 * went back to the input. */
enum FastOutcome DecodeFast(DecoderState *state, const uint8_t *outStart);

#endif
