/*
 * code_table.cpp - BuildCodeTable: canonical Huffman code lengths to a lookup
 * table of code entries.
 *
 * The table is a root level of 2^root entries indexed by the next root
 * stream bits, followed by sub-tables for the codes longer than root that
 * share their first root bits.  Codes are placed in canonical order (by
 * length, then symbol), walking the code huff in stream (bit-reversed)
 * order, so that:
 *   - a code of len bits fills every entry of its level whose low bits
 *     match it: len bits at the root, len - root in a sub-table;
 *   - the codes longer than root arrive grouped by their root bits, so a new
 *     sub-table opens exactly when the low root bits of huff change;
 *   - a sub-table is just wide enough for the codes of its root prefix: it
 *     grows while the codes not yet placed cannot fill it.
 */
#include "tovkit/deflate/deflate.h"

#define MAX_CODE_BITS 15
#define MAX_SYMBOLS 288

/* What each symbol stands for: its entry with codeBits still 0, so that a
 * placed code is its meaning plus its bit count, with no test per symbol.
 * Literal/length symbols 0..255 are literals (code-length symbols 0..18 are
 * the same words), 256 ends the block, 257..287 are the length bases and
 * extra bits of LengthBase and LengthExtraBits; distance symbols likewise
 * from DistanceBase and DistanceExtraBits.  The fixed tables, which the
 * tests compare with what the builder makes, cover every one of them. */
#define LIT1(s) MakeEntry(0, 0, (s))
#define LIT4(s) LIT1(s), LIT1((s) + 1), LIT1((s) + 2), LIT1((s) + 3)
#define LIT16(s) LIT4(s), LIT4((s) + 4), LIT4((s) + 8), LIT4((s) + 12)
#define LIT64(s) LIT16(s), LIT16((s) + 16), LIT16((s) + 32), LIT16((s) + 48)
#define BASE(extra, base) MakeEntry(OpBase + (extra), 0, (base))

/* clang-format off */
static const CodeEntry LiteralLengthMeaning[MAX_SYMBOLS] = {
    LIT64(0), LIT64(64), LIT64(128), LIT64(192),
    MakeEntry(OpEndOfBlock | OpInvalid, 0, 0),
    BASE(0, 3), BASE(0, 4), BASE(0, 5), BASE(0, 6), BASE(0, 7), BASE(0, 8), BASE(0, 9),
    BASE(0, 10), BASE(1, 11), BASE(1, 13), BASE(1, 15), BASE(1, 17), BASE(2, 19), BASE(2, 23),
    BASE(2, 27), BASE(2, 31), BASE(3, 35), BASE(3, 43), BASE(3, 51), BASE(3, 59), BASE(4, 67),
    BASE(4, 83), BASE(4, 99), BASE(4, 115), BASE(5, 131), BASE(5, 163), BASE(5, 195),
    BASE(5, 227), BASE(0, 258),
    MakeEntry(76, 0, 0), MakeEntry(66, 0, 0), /* 286, 287: invalid */
};

static const CodeEntry DistanceMeaning[32] = {
    BASE(0, 1),      BASE(0, 2),      BASE(0, 3),      BASE(0, 4),      BASE(1, 5),
    BASE(1, 7),      BASE(2, 9),      BASE(2, 13),     BASE(3, 17),     BASE(3, 25),
    BASE(4, 33),     BASE(4, 49),     BASE(5, 65),     BASE(5, 97),     BASE(6, 129),
    BASE(6, 193),    BASE(7, 257),    BASE(7, 385),    BASE(8, 513),    BASE(8, 769),
    BASE(9, 1025),   BASE(9, 1537),   BASE(10, 2049),  BASE(10, 3073),  BASE(11, 4097),
    BASE(11, 6145),  BASE(12, 8193),  BASE(12, 12289), BASE(13, 16385), BASE(13, 24577),
    MakeEntry(OpInvalid, 0, 0), MakeEntry(OpInvalid, 0, 0), /* 30, 31 */
};
/* clang-format on */

/* The next code of the same length, counting in reverse bit order (huff is
 * in stream order): clear the ones above the highest 0 below bit len and
 * set that 0.  After the last code (all ones) it is 0. */
static inline uint32_t NextCode(uint32_t huff, uint32_t len)
{
    uint32_t zeros = ~huff & ((1u << len) - 1);
    if (zeros == 0)
        return 0;
    uint32_t incr = 1u << (31 - __builtin_clz(zeros));
    return (huff & (incr - 1)) + incr;
}

static void FillInvalid(CodeEntry *level, uint32_t entries, uint32_t codeBits)
{
    for (uint32_t i = 0; i < entries; i++)
        level[i] = MakeEntry(OpInvalid, codeBits, 0);
}

int32_t BuildCodeTable(uint32_t tableKind, const uint32_t *codeLengths, uint32_t symbolCount,
                       CodeEntry **cursor, uint32_t *rootBits, const CodeEntry *spaceEnd)
{
    uint32_t count[MAX_CODE_BITS + 1] = {0};
    uint32_t offset[MAX_CODE_BITS + 2];
    CodeEntry sorted[MAX_SYMBOLS];
    CodeEntry *table = *cursor;
    uint32_t room = (uint32_t)(spaceEnd - table);
    uint32_t used = 0;

    /* The block keeps every later declaration out of stream_failed's scope. */
    {
        for (uint32_t s = 0; s < symbolCount; s++)
            count[codeLengths[s]]++;
        uint32_t max = MAX_CODE_BITS;
        while (max >= 1 && count[max] == 0)
            max--;
        uint32_t coded = symbolCount - count[0];

        /* A block of literals only may send no distance codes at all: every
         * distance code read in it must then fail. */
        if (coded == 0 && tableKind == DistanceTable) {
            used = 1u << *rootBits;
            STREAM_CHECK(used <= room);
            FillInvalid(table, used, *rootBits);
            *cursor = table + used;
            return 0;
        }
        STREAM_CHECK(coded != 0);

        uint32_t min = 1;
        while (count[min] == 0)
            min++;
        uint32_t root = *rootBits;
        if (root > max)
            root = max;
        if (root < min)
            root = min;
        used = 1u << root;
        STREAM_CHECK(tableKind != LiteralLengthTable || used < LIT_TABLE_LIMIT);
        STREAM_CHECK(used <= room);

        /* Kraft sum: every length takes part, also after the code is full. */
        int32_t left = 1;
        for (uint32_t len = 1; len <= MAX_CODE_BITS; len++) {
            left = 2 * left - (int32_t)count[len];
            STREAM_CHECK(left >= 0); /* over-subscribed */
        }
        /* Incomplete: allowed only for a lone literal/length or distance code;
         * the entries no code reaches stay invalid. */
        if (left > 0) {
            STREAM_CHECK(tableKind != CodeLengthTable && coded == 1);
            FillInvalid(table, used, root);
        }

        /* Canonical order: by length, then by symbol.  The symbols without a
         * code go after all the others (no test per symbol); what is sorted is
         * each symbol's meaning, all the fill needs of it. */
        const CodeEntry *meaning = tableKind == DistanceTable ? DistanceMeaning : LiteralLengthMeaning;
        offset[1] = 0;
        for (uint32_t len = 1; len <= MAX_CODE_BITS; len++)
            offset[len + 1] = offset[len] + count[len];
        offset[0] = coded;
        for (uint32_t s = 0; s < symbolCount; s++)
            sorted[offset[codeLengths[s]]++] = meaning[s];

        uint32_t rootMask = used - 1;
        uint32_t huff = 0;  /* current code, stream order */
        uint32_t next = 0;  /* position in sorted */
        uint32_t len = min; /* length of the code at sorted[next] */

        /* The codes of root bits or fewer: each fills every root entry whose low
         * len bits equal it, 2^(root - len) of them, 2^len apart. */
        for (; len <= root; len++) {
            CodeEntry *rootEnd = table + used;
            uint32_t step = 1u << len;
            for (uint32_t n = count[len]; n > 0; n--) {
                CodeEntry entry = sorted[next++] + (len << 8);
                if (len == root) {
                    table[huff] = entry;
                } else {
                    CodeEntry *at = table + huff;
                    do {
                        at[0] = entry;
                        at[step] = entry;
                        at += 2 * step;
                    } while (at < rootEnd);
                }
                huff = NextCode(huff, len);
            }
        }

        /* The longer codes, in sub-tables after the root level. */
        if (max > root) {
            uint32_t curr = root;     /* width of the level being filled */
            CodeEntry *level = table; /* level being filled */
            uint32_t linkIndex = ~0u; /* root index of the current sub-table */
            while (count[len] == 0)
                len++;
            for (;;) {
                /* The codes arrive grouped by their low root bits: a change
                 * opens the next sub-table. */
                if ((huff & rootMask) != linkIndex) {
                    level += 1u << curr;
                    /* Widen while the codes still to place cannot fill it. */
                    curr = len - root;
                    int32_t unfilled = 1 << curr;
                    while (curr + root < max) {
                        unfilled -= (int32_t)count[curr + root];
                        if (unfilled <= 0)
                            break;
                        curr++;
                        unfilled <<= 1;
                    }
                    used += 1u << curr;
                    STREAM_CHECK(tableKind != LiteralLengthTable || used < LIT_TABLE_LIMIT);
                    STREAM_CHECK(used <= room);
                    linkIndex = huff & rootMask;
                    table[linkIndex] = MakeEntry(curr, root, (uint32_t)(level - table));
                }

                /* Every index of the sub-table whose low len - root bits equal
                 * huff >> root. */
                CodeEntry entry = sorted[next++] + ((len - root) << 8);
                uint32_t step = 1u << (len - root);
                CodeEntry *at = level + (huff >> root);
                if (len - root == curr) {
                    *at = entry;
                } else {
                    CodeEntry *levelEnd = level + (1u << curr);
                    do {
                        at[0] = entry;
                        at[step] = entry;
                        at += 2 * step;
                    } while (at < levelEnd);
                }
                huff = NextCode(huff, len);

                if (--count[len] == 0) {
                    if (len == max)
                        break;
                    do
                        len++;
                    while (count[len] == 0);
                }
            }
        }

        *cursor = table + used;
        *rootBits = root;
        return 0;
    }

stream_failed:
    return tableKind == LiteralLengthTable && used >= LIT_TABLE_LIMIT ? 1 : 2;
}
