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

namespace tov
{

namespace
{

constexpr EntryArray<LiteralLengthSymbols> LiteralLengthMeaning = MakeLiteralLengthMeaning();
constexpr EntryArray<DistanceSymbols> DistanceMeaning = MakeDistanceMeaning();
/* Deflate64 differs in three meanings; the builder patches them in after
 * sorting rather than carry two more arrays in the DLL, whose decoder
 * never builds them. */
constexpr CodeEntry LongLengthMeaning64 = MakeLiteralLengthMeaning64()[285];
constexpr CodeEntry Distance30Meaning64 = MakeDistanceMeaning64()[30];
constexpr CodeEntry Distance31Meaning64 = MakeDistanceMeaning64()[31];
static_assert(MakeLiteralLengthMeaning64()[284] == LiteralLengthMeaning[284] &&
              MakeDistanceMeaning64()[29] == DistanceMeaning[29]);

/* ---- The table space bound --------------------------------------------- */

/*
 * The most entries a complete code can take, counted over every code shape
 * the builder can meet.  The codes of root bits or fewer fill the root level
 * and leave k of its entries to the longer codes; at least popcount(2^root -
 * k) symbols are spent on them, and more would only leave fewer for the long
 * codes.  The long codes are then followed one length at a time from root + 1
 * down to 15 bits, in canonical order, by the builder's own rules: at length
 * len an open node (an index not yet given a code) is either given the next
 * code of len bits, or left to longer codes, doubling into two nodes at len +
 * 1.  Each root entry is a slot of size = 2^(len - root) nodes at len, and
 * the slots fill one after the other, so of the nodes still open the first
 * open % size are in the current sub-table, the rest in untouched slots:
 *   - a code placed where the current sub-table has no open node left opens
 *     the next one, 2^(len - root) entries;
 *   - leaving nodes of the current sub-table to longer codes widens it by one
 *     bit, another 2^(len - root) entries (the builder widens while the codes
 *     still to place cannot fill it).
 * A state is (open nodes, spare symbols beyond one per open node); the most
 * entries from each state on depend only on it, so one layer of states per
 * length, computed from the next longer one, covers every code shape.
 */

/* most[spare][open]: the most sub-table entries the codes of this length and
 * longer can open, for open <= spare (and open + spare <= Symbols); with
 * more open nodes than spare symbols no node can be left to longer codes,
 * so every one gets a code of this length. */
template <uint32_t Symbols> struct SpaceLayer {
    uint32_t size; /* nodes per root entry at this length */
    uint16_t most[Symbols + 1][Symbols / 2 + 1];

    [[nodiscard]] constexpr uint32_t Most(uint32_t open, uint32_t spare) const
    {
        if (open <= spare)
            return most[spare][open];
        return most[spare][spare] + size * (open / size - spare / size);
    }
};

template <uint32_t Symbols>
[[nodiscard]] constexpr SpaceLayer<Symbols>
SpaceStep(const SpaceLayer<Symbols> &longer, bool longerCodes, uint32_t len, uint32_t rootBits)
{
    SpaceLayer<Symbols> layer{};
    layer.size = 1u << (len - rootBits);
    const uint32_t size = layer.size;
    for (uint32_t spare = 0; spare <= Symbols; spare++) {
        uint32_t most = 0;
        for (uint32_t open = 1; open <= spare && open + spare <= Symbols; open++) {
            /* A code here (from the state with one node fewer)... */
            most += open % size == 0 ? size : 0;
            /* ...or every open node left to longer codes. */
            if (longerCodes) {
                uint32_t widened = open % size != 0 ? size : 0;
                uint32_t down = longer.Most(2 * open, spare - open) + widened;
                if (down > most)
                    most = down;
            }
            layer.most[spare][open] = (uint16_t)most;
        }
    }
    return layer;
}

template <uint32_t Symbols, uint32_t RootBits, uint32_t Len>
constexpr SpaceLayer<Symbols> SpaceAt = SpaceStep<Symbols>(SpaceAt<Symbols, RootBits, Len + 1>,
                                                           true, Len, RootBits);
template <uint32_t Symbols, uint32_t RootBits>
constexpr SpaceLayer<Symbols> SpaceAt<Symbols, RootBits, MaxCodeBits> =
    SpaceStep<Symbols>(SpaceLayer<Symbols>{}, false, MaxCodeBits, RootBits);

/* The most entries any complete code of up to Symbols symbols takes at
 * RootBits root bits (a code whose shortest length is above the root would
 * need more than 2^(root + 1) symbols). */
template <uint32_t Symbols, uint32_t RootBits>
[[nodiscard]] constexpr uint32_t LargestTableEntries()
{
    static_assert(Symbols < 2u << RootBits);
    uint32_t most = 0;
    for (uint32_t k = 1; k < 1u << RootBits; k++) {
        uint32_t shortCodes = (uint32_t)__builtin_popcount((1u << RootBits) - k);
        if (shortCodes + 2 * k > Symbols)
            continue;
        uint32_t spare = Symbols - shortCodes - 2 * k;
        uint32_t entries = SpaceAt<Symbols, RootBits, RootBits + 1>.Most(2 * k, spare);
        if (entries > most)
            most = entries;
    }
    return (1u << RootBits) + most;
}

static_assert(LargestTableEntries<286, LiteralLengthRootBits>() == LiteralTableEnough);
static_assert(LargestTableEntries<30, DistanceRootBits>() == DistanceTableEnough);
static_assert(LiteralTableEnough + DistanceTableEnough <= TableSpaceEntries);
static_assert(LargestTableEntries<286, WideLiteralRootBits>() == WideLiteralTableEnough);
static_assert(LargestTableEntries<30, WideDistanceRootBits>() == WideDistanceTableEnough);
static_assert(LargestTableEntries<Deflate64DistanceSymbols, DistanceRootBits>() ==
              Distance64TableEnough);
static_assert(LiteralTableEnough + Distance64TableEnough <= TableSpace64Entries);

/* The next code of the same length, counting in reverse bit order (huff is
 * in stream order): clear the ones above the highest 0 below bit len and
 * set that 0.  After the last code (all ones) it is 0. */
inline uint32_t NextCode(uint32_t huff, uint32_t len)
{
    uint32_t zeros = ~huff & ((1u << len) - 1);
    if (zeros == 0)
        return 0;
    uint32_t incr = 1u << (31 - __builtin_clz(zeros));
    return (huff & (incr - 1)) + incr;
}

void FillInvalid(CodeEntry *level, uint32_t entries, uint32_t codeBits)
{
    for (uint32_t i = 0; i < entries; i++)
        level[i] = MakeEntry(OpInvalid, codeBits, 0);
}

/* Copies the first n entries (a power of 2) to the n after them; by 16
 * bytes where n allows it (the library's own memcpy is a byte loop), and
 * natively by 64 where it allows that (four SSE2 moves a step: the wide
 * root levels double up to 1024 entries). */
constexpr uint32_t WideDoubling = sizeof(void *) == 8 ? 16 : 4;
void DoubleEntries(CodeEntry *table, uint32_t n)
{
    if (n < 4) {
        for (uint32_t i = 0; i < n; i++)
            table[n + i] = table[i];
        return;
    }
    if (n >= WideDoubling) {
        for (uint32_t i = 0; i < n; i += WideDoubling)
            __builtin_memcpy(table + n + i, table + i, WideDoubling * sizeof(CodeEntry));
        return;
    }
    for (uint32_t i = 0; i < n; i += 4)
        __builtin_memcpy(table + n + i, table + i, 4 * sizeof(CodeEntry));
}

/* Canonical order: by length, then by symbol.  The symbols without a code
 * go after all the others (no test per symbol); what is sorted is each
 * symbol's meaning, all the fill needs of it. */
void SortByCode(const uint32_t *codeLengths, uint32_t symbolCount, const uint32_t *count,
                uint32_t coded, const CodeEntry *meaning, CodeEntry *sorted)
{
    uint32_t offset[MaxCodeBits + 2];
    offset[1] = 0;
    for (uint32_t len = 1; len <= MaxCodeBits; len++)
        offset[len + 1] = offset[len] + count[len];
    offset[0] = coded;
#pragma GCC unroll 4
    for (uint32_t s = 0; s < symbolCount; s++)
        sorted[offset[codeLengths[s]]++] = meaning[s];
}

/* Gives symbol, where it has a code, another meaning in sorted: found where
 * SortByCode put it, after the codes shorter than its own and the symbols
 * below it with a code of its length.  (Deflate64 alone.) */
[[gnu::noinline]] void PatchMeaning(const uint32_t *codeLengths, uint32_t symbolCount,
                                    const uint32_t *count, uint32_t symbol, CodeEntry meaning,
                                    CodeEntry *sorted)
{
    if (symbol >= symbolCount || codeLengths[symbol] == 0)
        return;
    uint32_t len = codeLengths[symbol], at = 0;
    for (uint32_t shorter = 1; shorter < len; shorter++)
        at += count[shorter];
    for (uint32_t s = 0; s < symbol; s++)
        at += codeLengths[s] == len;
    sorted[at] = meaning;
}

} // namespace

int32_t BuildCodeTable(TableKind kind, const uint32_t *codeLengths, uint32_t symbolCount,
                       uint32_t *count, CodeEntry **cursor, uint32_t *rootBits,
                       const CodeEntry *spaceEnd)
{
    /* What the checks need: the longest length, how many symbols have a
     * code, the Kraft sum.  The state of the fill is declared here too, as a
     * check's jump to stream_failed may not pass a declaration. */
    uint32_t max = MaxCodeBits;
    while (max >= 1 && count[max] == 0)
        max--;
    uint32_t coded = symbolCount - count[0];
    int32_t unused = UnusedCodes(count);
    CodeEntry *table = *cursor;
    uint32_t room = (uint32_t)(spaceEnd - table);
    uint32_t used = 0;         /* entries taken so far */
    uint32_t min = 1;          /* shortest length, once some code exists */
    uint32_t root = *rootBits; /* root width, between min and max */
    const TableKind code = TableCode(kind);
    uint32_t huff = 0; /* current code, stream order */
    uint32_t next = 0; /* position in sorted */
    uint32_t len = 1;  /* length of the code at sorted[next] */
    CodeEntry sorted[LiteralLengthSymbols];

    /* A block of literals only may send no distance codes at all: every
     * distance code read in it must then fail. */
    if (coded == 0 && code == TableKind::Distance) {
        used = 1u << *rootBits;
        STREAM_CHECK(used <= room);
        FillInvalid(table, used, *rootBits);
        *cursor = table + used;
        return 0;
    }
    STREAM_CHECK(coded != 0);

    while (count[min] == 0)
        min++;
    if (root > max)
        root = max;
    if (root < min)
        root = min;
    used = 1u << root;
    STREAM_CHECK(code != TableKind::LiteralLength || unused == 0 || used < LiteralTableLimit);
    STREAM_CHECK(used <= room);
    STREAM_CHECK(unused >= 0); /* over-subscribed */
    /* Incomplete: allowed only for a lone literal/length or distance code;
     * the entries no code reaches stay invalid. */
    if (unused > 0) {
        STREAM_CHECK(code != TableKind::CodeLength && coded == 1);
        FillInvalid(table, used, root);
    }

    SortByCode(codeLengths, symbolCount, count, coded,
               code == TableKind::Distance ? DistanceMeaning.entries : LiteralLengthMeaning.entries,
               sorted);
    if (static_cast<uint32_t>(kind) & TableDeflate64) {
        if (code == TableKind::Distance) {
            PatchMeaning(codeLengths, symbolCount, count, 30, Distance30Meaning64, sorted);
            PatchMeaning(codeLengths, symbolCount, count, 31, Distance31Meaning64, sorted);
        } else {
            PatchMeaning(codeLengths, symbolCount, count, 285, LongLengthMeaning64, sorted);
        }
    }

    /* The codes of root bits or fewer: each fills every root entry whose low
     * len bits equal it, 2^(root - len) of them, 2^len apart.  Shortest
     * first, each code is stored once in the first 2^len entries, and
     * before the next length those are doubled by a copy (entry i + 2^len
     * repeats entry i), until they fill the root level.  The entries left
     * to longer codes are copied along unwritten and written later: by
     * those codes, or as links. */
    for (len = min;; len++) {
        for (uint32_t n = count[len]; n > 0; n--) {
            table[huff] = sorted[next++] + MakeEntry(0, len, 0);
            huff = NextCode(huff, len);
        }
        if (len == root)
            break;
        DoubleEntries(table, 1u << len);
    }
    len++;

    /* The longer codes, in sub-tables after the root level. */
    if (max > root) {
        uint32_t rootMask = (1u << root) - 1;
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
                STREAM_CHECK(code != TableKind::LiteralLength || unused == 0 ||
                             used < LiteralTableLimit);
                STREAM_CHECK(used <= room);
                linkIndex = huff & rootMask;
                table[linkIndex] = MakeEntry(curr, root, (uint32_t)(level - table));
            }

            /* Every index of the sub-table whose low len - root bits equal
             * huff >> root. */
            CodeEntry entry = sorted[next++] + MakeEntry(0, len - root, 0);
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

stream_failed:
    return code == TableKind::LiteralLength && unused != 0 && used >= LiteralTableLimit ? 1 : 2;
}

} // namespace tov
