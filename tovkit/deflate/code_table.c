/*
 * code_table.c - BuildCodeTable: canonical Huffman code lengths to a lookup
 * table of code entries.
 *
 * The table is a root level of 2^root entries indexed by the next root
 * stream bits, followed by sub-tables for the codes longer than root that
 * share their first root bits.  Codes are placed in canonical order (by
 * length, then symbol), walking the code huff in stream (bit-reversed)
 * order, so that:
 *   - a code of len bits fills every entry of its level whose low
 *     len - drop bits match, stepping by 2^(len - drop);
 *   - the codes longer than root arrive grouped by their root bits, so a new
 *     sub-table opens exactly when the low root bits of huff change;
 *   - a sub-table is just wide enough for the codes of its root prefix: it
 *     grows while the codes not yet placed cannot fill it.
 */
#include "tovkit/deflate/deflate.h"

#define MAX_CODE_BITS 15
#define MAX_SYMBOLS 288

static CodeEntry SymbolEntry(uint32_t tableKind, uint32_t symbol, uint32_t codeBits)
{
    if (tableKind == DistanceTable)
        return MakeEntry(DistanceExtraBits[symbol] & 0xFF, codeBits, DistanceBase[symbol] & 0xFFFF);
    if (tableKind == CodeLengthTable || symbol < 256)
        return MakeEntry(0, codeBits, symbol);
    if (symbol == 256)
        return MakeEntry(OpEndOfBlock | OpInvalid, codeBits, 0);
    return MakeEntry(LengthExtraBits[symbol - 257] & 0xFF, codeBits,
                     LengthBase[symbol - 257] & 0xFFFF);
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
    uint16_t sorted[MAX_SYMBOLS];
    CodeEntry *table = *cursor;
    uint32_t room = (uint32_t)(spaceEnd - table);
    uint32_t used = 0;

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

    /* Canonical order: by length, then by symbol. */
    offset[1] = 0;
    for (uint32_t len = 1; len <= MAX_CODE_BITS; len++)
        offset[len + 1] = offset[len] + count[len];
    for (uint32_t s = 0; s < symbolCount; s++)
        if (codeLengths[s] != 0)
            sorted[offset[codeLengths[s]]++] = (uint16_t)s;

    uint32_t rootMask = used - 1;
    uint32_t huff = 0;        /* current code, stream order */
    uint32_t curr = root;     /* width of the level being filled */
    uint32_t drop = 0;        /* root bits a link consumed; 0 at the root */
    CodeEntry *level = table; /* level being filled */
    uint32_t linkIndex = ~0u; /* root index of the current sub-table */
    uint32_t next = 0;        /* position in sorted */
    uint32_t len = min;
    for (;;) {
        /* Store at every index of this level whose low len - drop bits
         * equal huff >> drop, from the highest down. */
        CodeEntry entry = SymbolEntry(tableKind, sorted[next++], len - drop);
        uint32_t step = 1u << (len - drop);
        for (uint32_t index = (huff >> drop) + (1u << curr) - step;; index -= step) {
            level[index] = entry;
            if (index < step)
                break;
        }

        /* Next code of the same length, counting in reverse bit order. */
        uint32_t incr = 1u << (len - 1);
        while (huff & incr)
            incr >>= 1;
        huff = incr != 0 ? (huff & (incr - 1)) + incr : 0;

        if (--count[len] == 0) {
            if (len == max)
                break;
            len = codeLengths[sorted[next]];
        }

        if (len > root && (huff & rootMask) != linkIndex) {
            if (drop == 0)
                drop = root;
            level += 1u << curr;
            /* Widen while the codes still to place cannot fill the level. */
            curr = len - drop;
            int32_t unfilled = 1 << curr;
            while (curr + drop < max) {
                unfilled -= (int32_t)count[curr + drop];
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
    }

    *cursor = table + used;
    *rootBits = root;
    return 0;

stream_failed:
    return tableKind == LiteralLengthTable && used >= LIT_TABLE_LIMIT ? 1 : 2;
}
