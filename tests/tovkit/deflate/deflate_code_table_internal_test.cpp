// BuildCodeTable: table shapes, the checks on code lengths, the space rules,
// and the fixed tables against what the builder makes of the fixed codes;
// then whole dynamic blocks made here, decoded through both table layouts
// and (natively) over scratch that starts as poison.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/deflate_fixtures.h"
#include "tovkit/deflate/deflate.h"

namespace
{

using namespace tov;
using deflate_test::BitWriter;
using Lengths = std::vector<uint32_t>;

constexpr TableKind CodeLengthTable = TableKind::CodeLength;
constexpr TableKind LiteralLengthTable = TableKind::LiteralLength;
constexpr TableKind DistanceTable = TableKind::Distance;

// BuildCodeTable with the counts of the lengths taken here, as the decoder
// takes them while it reads the lengths.
int32_t BuildCodeTable(TableKind kind, const uint32_t *codeLengths, uint32_t symbolCount,
                       CodeEntry **cursor, uint32_t *rootBits, const CodeEntry *spaceEnd)
{
    uint32_t count[MaxCodeBits + 1] = {};
    for (uint32_t s = 0; s < symbolCount; s++)
        count[codeLengths[s]]++;
    return tov::BuildCodeTable(kind, codeLengths, symbolCount, count, cursor, rootBits, spaceEnd);
}

struct Built {
    int32_t result;
    uint32_t rootBits;
    std::vector<CodeEntry> entries; // the root level and every sub-table
};

Built Build(TableKind kind, const Lengths &lengths, uint32_t rootBits, size_t space = 2000)
{
    std::vector<CodeEntry> table(space + 1, 0xDEADBEEF); // one guard entry
    CodeEntry *cursor = table.data();
    int32_t result = BuildCodeTable(kind, lengths.data(), static_cast<uint32_t>(lengths.size()),
                                    &cursor, &rootBits, table.data() + space);
    EXPECT_EQ(table[space], 0xDEADBEEF) << "wrote past the end of the space";
    Built built{result, rootBits, {}};
    if (result == 0)
        built.entries.assign(table.data(), cursor);
    return built;
}

Lengths Repeat(std::initializer_list<std::pair<uint32_t, uint32_t>> runs)
{
    Lengths lengths;
    for (auto [count, length] : runs)
        lengths.insert(lengths.end(), count, length);
    return lengths;
}

Lengths FixedLiteralLengths()
{
    return Repeat({{144, 8}, {112, 9}, {24, 7}, {8, 8}});
}

// Lengths of the largest complete codes: 852 literal/length entries at root
// 9 (counts of lengths 1..15: 1 1 1 0 0 0 0 0 0 61 97 41 49 33 2) and 592
// distance entries at root 6 (1 1 1 0 1 0 5 13 1 1 1 1 1 1 2).
Lengths LargestLiteralLengths()
{
    Lengths lengths = Repeat({{61, 10}, {97, 11}, {41, 12}, {49, 13}, {33, 14}, {2, 15}});
    lengths.insert(lengths.begin() + 97, 2);  // 'a'
    lengths.insert(lengths.begin() + 256, 1); // end of block
    lengths.insert(lengths.begin() + 257, 3); // length 3
    return lengths;
}

Lengths LargestDistanceLengths()
{
    return Repeat({{1, 1},
                   {1, 2},
                   {1, 3},
                   {1, 5},
                   {5, 7},
                   {13, 8},
                   {1, 9},
                   {1, 10},
                   {1, 11},
                   {1, 12},
                   {1, 13},
                   {1, 14},
                   {2, 15}});
}

// What symbol s of a table kind means: the bases and extra bits of the
// format (operation 16 + extra bits), with the builder's invalid markers.
CodeEntry Meaning(TableKind kind, uint32_t s)
{
    static const uint32_t lengthBase[31] = {3,  4,   5,   6,   7,   8,   9,   10, 11, 13, 15,
                                            17, 19,  23,  27,  31,  35,  43,  51, 59, 67, 83,
                                            99, 115, 131, 163, 195, 227, 258, 0,  0};
    static const uint32_t lengthOperation[31] = {16, 16, 16, 16, 16, 16, 16, 16, 17, 17, 17,
                                                 17, 18, 18, 18, 18, 19, 19, 19, 19, 20, 20,
                                                 20, 20, 21, 21, 21, 21, 16, 76, 66};
    static const uint32_t distanceBase[32] = {
        1,   2,   3,   4,   5,    7,    9,    13,   17,   25,   33,   49,    65,    97,    129, 193,
        257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 0,   0};
    static const uint32_t distanceOperation[32] = {16, 16, 16, 16, 17, 17, 18, 18, 19, 19, 20,
                                                   20, 21, 21, 22, 22, 23, 23, 24, 24, 25, 25,
                                                   26, 26, 27, 27, 28, 28, 29, 29, 64, 64};
    if (kind == DistanceTable)
        return MakeEntry(distanceOperation[s], 0, distanceBase[s]);
    if (kind == CodeLengthTable || s < 256)
        return MakeEntry(0, 0, s);
    if (s == 256)
        return MakeEntry(96, 0, 0);
    return MakeEntry(lengthOperation[s - 257], 0, lengthBase[s - 257]);
}

// Canonical code values of lengths (RFC 1951, 3.2.2), most significant bit
// first; 0 for a symbol without a code.
std::vector<uint32_t> CanonicalCodes(const Lengths &lengths)
{
    uint32_t count[16] = {}, next[16] = {};
    for (uint32_t n : lengths)
        count[n]++;
    count[0] = 0;
    for (uint32_t bits = 1, code = 0; bits < 16; bits++)
        next[bits] = code = (code + count[bits - 1]) << 1;
    std::vector<uint32_t> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); s++)
        codes[s] = lengths[s] != 0 ? next[lengths[s]]++ : 0;
    return codes;
}

// Looks every code up as the decoder does, bits in stream order, and checks
// that it finds its symbol and uses exactly its length.
void ExpectEveryCodeDecodes(TableKind kind, const Lengths &lengths, const Built &built)
{
    ASSERT_EQ(built.result, 0);
    std::vector<uint32_t> codes = CanonicalCodes(lengths);
    for (uint32_t s = 0; s < lengths.size(); s++) {
        uint32_t n = lengths[s];
        if (n == 0)
            continue;
        uint32_t code = codes[s], stream = 0;
        for (uint32_t i = 0; i < n; i++)
            stream |= ((code >> (n - 1 - i)) & 1) << i;
        CodeEntry entry = built.entries[stream & ((1u << built.rootBits) - 1)];
        uint32_t used = 0;
        if (IsLink(EntryOperation(entry))) {
            EXPECT_EQ(EntryCodeBits(entry), built.rootBits);
            EXPECT_GE(EntryValue(entry), 1u << built.rootBits);
            used = built.rootBits;
            uint32_t index =
                EntryValue(entry) + ((stream >> used) & ((1u << EntryOperation(entry)) - 1));
            ASSERT_LT(index, built.entries.size());
            entry = built.entries[index];
        }
        EXPECT_EQ(used + EntryCodeBits(entry), n) << "symbol " << s;
        EXPECT_EQ(entry - MakeEntry(0, EntryCodeBits(entry), 0), Meaning(kind, s))
            << "symbol " << s;
    }
}

bool AllInvalid(const std::vector<CodeEntry> &entries)
{
    for (CodeEntry e : entries)
        if (EntryOperation(e) != OpInvalid)
            return false;
    return true;
}

TEST(BuildCodeTable, FixedTablesAreWhatTheBuilderMakes)
{
    Built lit = Build(LiteralLengthTable, FixedLiteralLengths(), 9);
    ASSERT_EQ(lit.result, 0);
    ASSERT_EQ(lit.rootBits, 9u);
    ASSERT_EQ(lit.entries.size(), 512u);
    for (size_t i = 0; i < 512; i++) {
        CodeEntry built = lit.entries[i];
        // Symbols 286 and 287: the builder copies the markers 76 and 66,
        // the fixed table carries the plain invalid operation.
        if (EntryOperation(built) == 76 || EntryOperation(built) == 66)
            built = MakeEntry(OpInvalid, EntryCodeBits(built), 0);
        EXPECT_EQ(FixedLiteralTable[i], built) << "entry " << i;
    }

    Built dist = Build(DistanceTable, Lengths(32, 5), 6);
    ASSERT_EQ(dist.result, 0);
    ASSERT_EQ(dist.rootBits, 5u);
    ASSERT_EQ(dist.entries,
              std::vector<CodeEntry>(FixedDistanceTable.entries, FixedDistanceTable.entries + 32));
}

TEST(BuildCodeTable, InvalidSymbolsOfTheFixedCodes)
{
    // 286 and 287 are the 8-bit codes 11000110 and 11000111; distances 30
    // and 31 the 5-bit codes 11110 and 11111 (stream order reversed).
    for (uint32_t stream : {0x63u, 0xE3u})
        EXPECT_EQ(EntryOperation(FixedLiteralTable[stream]), uint32_t(OpInvalid)) << stream;
    for (uint32_t stream : {0x0Fu, 0x1Fu})
        EXPECT_EQ(FixedDistanceTable[stream], MakeEntry(OpInvalid, 5, 0)) << stream;
}

struct ShapeCase {
    const char *name;
    TableKind kind;
    Lengths lengths;
    uint32_t rootAsked;
    uint32_t rootBits; // expected
    size_t entries;    // expected root level + sub-tables
};

TEST(BuildCodeTable, Shapes)
{
    const ShapeCase cases[] = {
        {"longest code 7 bits lowers the root", LiteralLengthTable, Repeat({{128, 7}}), 9, 7, 128},
        {"fixed distances at root 6 give root 5", DistanceTable, Lengths(32, 5), 6, 5, 32},
        {"shortest code above the root raises it", DistanceTable, Repeat({{8, 3}}), 2, 3, 8},
        {"largest literal/length code", LiteralLengthTable, LargestLiteralLengths(), 9, 9, 852},
        {"largest distance code", DistanceTable, LargestDistanceLengths(), 6, 6, 592},
        {"lone 10-bit code below the limit", LiteralLengthTable, Repeat({{256, 0}, {1, 10}}), 9, 10,
         1024},
        {"complete code-length code", CodeLengthTable, Repeat({{16, 5}, {1, 2}, {2, 3}}), 7, 5, 32},
    };
    for (const auto &c : cases) {
        Built built = Build(c.kind, c.lengths, c.rootAsked);
        ASSERT_EQ(built.result, 0) << c.name;
        EXPECT_EQ(built.rootBits, c.rootBits) << c.name;
        EXPECT_EQ(built.entries.size(), c.entries) << c.name;
        if (c.lengths.size() > 1)
            ExpectEveryCodeDecodes(c.kind, c.lengths, built);
    }
}

TEST(BuildCodeTable, LoneCodesLeaveTheRestInvalid)
{
    Built one = Build(DistanceTable, {1}, 6);
    ASSERT_EQ(one.result, 0);
    EXPECT_EQ(one.rootBits, 1u);
    ASSERT_EQ(one.entries.size(), 2u);
    EXPECT_EQ(one.entries[0], MakeEntry(16, 1, 1));
    EXPECT_EQ(EntryOperation(one.entries[1]), uint32_t(OpInvalid));

    Built none = Build(DistanceTable, Lengths(30, 0), 6);
    ASSERT_EQ(none.result, 0);
    EXPECT_EQ(none.rootBits, 6u);
    EXPECT_EQ(none.entries.size(), 64u);
    EXPECT_TRUE(AllInvalid(none.entries));
}

struct RefusedCase {
    const char *name;
    TableKind kind;
    Lengths lengths;
    int32_t result; // 1 for the literal/length limit, 2 for the rest
};

TEST(BuildCodeTable, RefusedLengths)
{
    const RefusedCase cases[] = {
        {"over-subscribed 1 1 2", LiteralLengthTable, {1, 1, 2}, 2},
        {"over-subscribed after the code is full", DistanceTable, {1, 1, 0, 15}, 2},
        {"code-length code all zero", CodeLengthTable, Lengths(19, 0), 2},
        {"lone code-length code", CodeLengthTable, Repeat({{18, 0}, {1, 1}}), 2},
        {"incomplete literal/length 2 2", LiteralLengthTable, Repeat({{2, 2}, {255, 0}}), 2},
        {"literal/length all zero", LiteralLengthTable, Lengths(257, 0), 2},
        {"incomplete distances 1 2", DistanceTable, {1, 2}, 2},
        {"lone 11-bit literal/length code reaches 1286", LiteralLengthTable,
         Repeat({{256, 0}, {1, 11}}), 1},
    };
    for (const auto &c : cases) {
        Built built = Build(c.kind, c.lengths, c.kind == CodeLengthTable ? 7 : 9);
        EXPECT_EQ(built.result, c.result) << c.name;
    }
}

// A table that would not fit in what remains of the space fails before it
// writes past the end; the guard entry of Build shows no write beyond.
TEST(BuildCodeTable, SpaceLimit)
{
    Lengths largest = LargestDistanceLengths();
    EXPECT_EQ(Build(DistanceTable, largest, 6, 592).result, 0);
    EXPECT_NE(Build(DistanceTable, largest, 6, 591).result, 0);
    EXPECT_NE(Build(DistanceTable, largest, 6, 63).result, 0); // not even the root level
    EXPECT_EQ(Build(DistanceTable, Lengths(30, 0), 6, 64).result, 0);
    EXPECT_NE(Build(DistanceTable, Lengths(30, 0), 6, 63).result, 0);
    EXPECT_EQ(Build(LiteralLengthTable, LargestLiteralLengths(), 9, 852).result, 0);
    EXPECT_NE(Build(LiteralLengthTable, LargestLiteralLengths(), 9, 851).result, 0);
    // The space holds both largest tables, one after the other.
    std::vector<CodeEntry> space(TableSpaceEntries);
    CodeEntry *cursor = space.data();
    uint32_t root = 9;
    Lengths lit = LargestLiteralLengths();
    ASSERT_EQ(BuildCodeTable(LiteralLengthTable, lit.data(), 286, &cursor, &root,
                             space.data() + space.size()),
              0);
    root = 6;
    ASSERT_EQ(BuildCodeTable(DistanceTable, largest.data(), 30, &cursor, &root,
                             space.data() + space.size()),
              0);
    EXPECT_EQ(cursor, space.data() + space.size());
}

// Lengths of a random complete code of the given number of symbols: codes
// of a complete set split until every symbol has one.
Lengths RandomCompleteLengths(uint32_t symbols, std::mt19937 &random)
{
    std::vector<uint32_t> codes = {1, 1};
    while (codes.size() < symbols) {
        size_t i = random() % codes.size();
        if (codes[i] < 15) {
            codes[i]++;
            codes.push_back(codes[i]);
        }
    }
    std::shuffle(codes.begin(), codes.end(), random);
    return Lengths(codes.begin(), codes.end());
}

// Random complete codes of every size: each code decodes to its symbol,
// through sub-tables wherever codes are longer than the root.
TEST(BuildCodeTable, RandomCompleteCodesDecode)
{
    std::mt19937 random(1);
    for (int trial = 0; trial < 300; trial++) {
        TableKind kind = trial % 2 ? DistanceTable : LiteralLengthTable;
        uint32_t symbols = kind == DistanceTable ? 2 + random() % 29 : 257 + random() % 30;
        Lengths lengths = RandomCompleteLengths(symbols, random);
        Built built = Build(kind, lengths, kind == DistanceTable ? 6 : 9);
        ExpectEveryCodeDecodes(kind, lengths, built);
        EXPECT_LE(built.entries.size(), kind == DistanceTable ? 592u : 852u);
    }
}

// Deflate64's kinds: every code decodes to Deflate64's meaning (length
// symbol 285 is base 3 with 16 extra bits, distance symbols 30 and 31 are
// 32769 and 49153 with 14 extra bits) wherever the sorting put it, within
// the table space bound for 32 distance symbols.
TEST(BuildCodeTable, Deflate64Meanings)
{
    auto meaning64 = [](TableKind kind, uint32_t s) {
        if (kind == TableKind::Distance64 && s >= 30)
            return MakeEntry(OpBase + 14, 0, s == 30 ? 32769 : 49153);
        if (kind == TableKind::LiteralLength64 && s == 285)
            return MakeEntry(OpLongLength, 0, 3);
        return Meaning(kind == TableKind::Distance64 ? DistanceTable : LiteralLengthTable, s);
    };
    std::mt19937 random(5);
    for (int trial = 0; trial < 300; trial++) {
        TableKind kind = trial % 2 ? TableKind::Distance64 : TableKind::LiteralLength64;
        bool distance = kind == TableKind::Distance64;
        uint32_t symbols = distance ? 29 + random() % 4 : 284 + random() % 3;
        Lengths lengths = RandomCompleteLengths(symbols, random);
        Built built = Build(kind, lengths, distance ? DistanceRootBits : LiteralLengthRootBits);
        ASSERT_EQ(built.result, 0);
        EXPECT_LE(built.entries.size(), distance ? Distance64TableEnough : LiteralTableEnough);
        std::vector<uint32_t> codes = CanonicalCodes(lengths);
        for (uint32_t s = 0; s < symbols; s++) {
            uint32_t n = lengths[s], stream = 0;
            for (uint32_t i = 0; i < n; i++)
                stream |= ((codes[s] >> (n - 1 - i)) & 1) << i;
            CodeEntry entry = built.entries[stream & ((1u << built.rootBits) - 1)];
            if (IsLink(EntryOperation(entry)))
                entry = built.entries[EntryValue(entry) + ((stream >> built.rootBits) &
                                                           ((1u << EntryOperation(entry)) - 1))];
            EXPECT_EQ(entry - MakeEntry(0, EntryCodeBits(entry), 0), meaning64(kind, s))
                << "symbol " << s << " of " << symbols;
        }
    }
}

// Every entry of a built table is written (Build fills the space with
// 0xDEADBEEF first) and every link leads to a sub-table inside it: the
// decoder's scratch is not zero-filled, so an entry left as the heap gave
// it would be read as a code.
TEST(BuildCodeTable, EveryEntryOfABuiltTableIsWritten)
{
    struct Case {
        const char *name;
        TableKind kind;
        Lengths lengths;
    };
    std::vector<Case> cases = {
        {"largest literal/length code", LiteralLengthTable, LargestLiteralLengths()},
        {"largest distance code", DistanceTable, LargestDistanceLengths()},
        {"fixed literal/length code", LiteralLengthTable, FixedLiteralLengths()},
        {"lone 10-bit literal/length code", LiteralLengthTable, Repeat({{256, 0}, {1, 10}})},
        {"lone 3-bit distance code", DistanceTable, Repeat({{7, 0}, {1, 3}})},
        {"no distance code", DistanceTable, Lengths(30, 0)},
        {"complete code-length code", CodeLengthTable, Repeat({{16, 5}, {1, 2}, {2, 3}})},
    };
    std::mt19937 random(2);
    for (int trial = 0; trial < 200; trial++) {
        TableKind kind = trial % 2 ? DistanceTable : LiteralLengthTable;
        cases.push_back(
            {"random complete code", kind,
             RandomCompleteLengths(kind == DistanceTable ? 2 + random() % 29 : 257 + random() % 30,
                                   random)});
    }
    for (const auto &c : cases) {
        const uint32_t roots[] = {c.kind == CodeLengthTable ? CodeLengthRootBits
                                  : c.kind == DistanceTable ? DistanceRootBits
                                                            : LiteralLengthRootBits,
                                  c.kind == DistanceTable ? WideDistanceRootBits
                                                          : WideLiteralRootBits};
        for (uint32_t root : roots) {
            // Complete codes at the wide roots pass the 1286-entry limit; a
            // complete code's table stays within its share of the space.
            Built built = Build(c.kind, c.lengths, root, 4000);
            ASSERT_EQ(built.result, 0) << c.name << " at root " << root;
            bool wide = root == roots[1] && c.kind != CodeLengthTable;
            size_t share = c.kind == DistanceTable
                               ? (wide ? WideDistanceTableEnough : DistanceTableEnough)
                               : (wide ? WideLiteralTableEnough : LiteralTableEnough);
            uint32_t count[MaxCodeBits + 1] = {};
            for (uint32_t n : c.lengths)
                count[n]++;
            if (IsCompleteCode(count)) {
                EXPECT_LE(built.entries.size(), share) << c.name << " at root " << root;
            }
            for (size_t i = 0; i < built.entries.size(); i++) {
                CodeEntry entry = built.entries[i];
                ASSERT_NE(entry, 0xDEADBEEFu) << c.name << " at root " << root << ": entry " << i;
                if (i < (1u << built.rootBits) && IsLink(EntryOperation(entry))) {
                    ASSERT_LE(EntryValue(entry) + (1u << EntryOperation(entry)),
                              built.entries.size())
                        << c.name << " at root " << root << ": link " << i;
                }
            }
        }
    }
}

// ---- Whole streams over the table space ----------------------------------

// One dynamic block of the literal/length lengths lit and distance lengths
// dist (each sent as a plain length, by a code-length code of 4 bits for
// 0..15), then up to codes random codes of it and its end of block, which
// lit must give a code.  The bytes the codes stand for go to out.
void PutDynamicBlock(BitWriter &w, bool last, const Lengths &lit, const Lengths &dist,
                     uint32_t codes, std::mt19937 &random, deflate_test::Bytes &out)
{
    w.Put(last, 1);
    w.Put(2, 2);
    w.Put(static_cast<uint32_t>(lit.size() - 257), 5);
    w.Put(static_cast<uint32_t>(dist.size() - 1), 5);
    w.Put(CodeLengthSymbols - 4, 4);
    for (uint32_t i = 0; i < CodeLengthSymbols; i++)
        w.Put(CodeLengthOrder[i] < 16 ? 4 : 0, 3);
    for (uint32_t n : lit)
        w.PutCode(n, 4);
    for (uint32_t n : dist)
        w.PutCode(n, 4);

    std::vector<uint32_t> litCodes = CanonicalCodes(lit), distCodes = CanonicalCodes(dist);
    std::vector<uint32_t> symbols, distances;
    for (uint32_t s = 0; s < lit.size(); s++)
        if (lit[s] != 0 && s != EndOfBlockSymbol)
            symbols.push_back(s);
    for (uint32_t s = 0; s < dist.size(); s++)
        if (dist[s] != 0)
            distances.push_back(s);
    for (uint32_t n = 0; n < codes && !symbols.empty(); n++) {
        uint32_t s = symbols[random() % symbols.size()];
        if (s < 256) {
            w.PutCode(litCodes[s], lit[s]);
            out.push_back(static_cast<uint8_t>(s));
            continue;
        }
        // A match, with a distance within the output so far.
        std::vector<uint32_t> reach;
        for (uint32_t d : distances)
            if (EntryValue(Meaning(DistanceTable, d)) <= out.size())
                reach.push_back(d);
        if (reach.empty())
            continue;
        uint32_t d = reach[random() % reach.size()];
        CodeEntry length = Meaning(LiteralLengthTable, s), distance = Meaning(DistanceTable, d);
        uint32_t lengthExtra = EntryOperation(length) - OpBase;
        uint32_t distanceExtra = EntryOperation(distance) - OpBase;
        uint32_t lengthAdd = static_cast<uint32_t>(random() & ((1u << lengthExtra) - 1));
        uint32_t distanceAdd = static_cast<uint32_t>((random() & ((1u << distanceExtra) - 1)) %
                                                     (out.size() - EntryValue(distance) + 1));
        w.PutCode(litCodes[s], lit[s]);
        w.Put(lengthAdd, lengthExtra);
        w.PutCode(distCodes[d], dist[d]);
        w.Put(distanceAdd, distanceExtra);
        size_t from = out.size() - (EntryValue(distance) + distanceAdd);
        for (uint32_t i = 0; i < EntryValue(length) + lengthAdd; i++)
            out.push_back(out[from + i]);
    }
    w.PutCode(litCodes[EndOfBlockSymbol], lit[EndOfBlockSymbol]);
}

int32_t Decode(const deflate_test::Bytes &stream, size_t capacity, deflate_test::Bytes *out)
{
    out->assign(capacity, 0);
    return DecodeDeflate({stream.data(), static_cast<uint32_t>(stream.size())},
                         {out->data(), static_cast<uint32_t>(capacity)});
}

// The result of decoding stream into capacity bytes; natively the same
// when every scratch block starts as 0xFF bytes (an entry of 0xFFFFFFFF
// takes 255 bits, a length of 0xFFFFFFFF counts out of bounds: a read of
// either before it is written fails the stream or trips the sanitizers).
int32_t DecodeOverPoison(const deflate_test::Bytes &stream, size_t capacity,
                         deflate_test::Bytes *out)
{
    int32_t result = Decode(stream, capacity, out);
#ifndef _WIN32
    ScratchPoison = 0xFF;
    deflate_test::Bytes poisoned;
    int32_t overPoison = Decode(stream, capacity, &poisoned);
    ScratchPoison = 0;
    EXPECT_EQ(overPoison, result) << "capacity " << capacity;
    EXPECT_TRUE(poisoned == *out) << "capacity " << capacity;
#endif
    return result;
}

// Streams of random complete codes, several blocks each (so tables are
// built again over earlier ones), and the largest codes: each decodes to
// its bytes at exactly their size and fails one byte short.
TEST(DecodeDeflateTables, StreamsOfRandomCodes)
{
    std::mt19937 random(3);
    for (int trial = 0; trial < 60; trial++) {
        BitWriter w;
        deflate_test::Bytes expected;
        uint32_t blocks = 1 + trial % 3;
        for (uint32_t b = 0; b < blocks; b++) {
            Lengths lit = RandomCompleteLengths(257 + random() % 30, random);
            Lengths dist = RandomCompleteLengths(2 + random() % 29, random);
            if (trial == 0 && b == 0)
                lit = LargestLiteralLengths(), dist = LargestDistanceLengths();
            PutDynamicBlock(w, b + 1 == blocks, lit, dist, 50 + random() % 400, random, expected);
        }
        deflate_test::Bytes out;
        ASSERT_EQ(DecodeOverPoison(w.bytes, expected.size(), &out),
                  static_cast<int32_t>(expected.size()))
            << "trial " << trial;
        ASSERT_TRUE(out == expected) << "trial " << trial;
        if (!expected.empty()) {
            EXPECT_EQ(DecodeOverPoison(w.bytes, expected.size() - 1, &out), -2)
                << "trial " << trial;
        }
    }
    // zlib's code-length code sends fewer than 19 lengths: the rest must
    // read as 0 although the scratch was not cleared.
    deflate_test::Bytes out;
    EXPECT_EQ(DecodeOverPoison(deflate_test::MediumStream(), deflate_test::MediumLength, &out),
              deflate_test::MediumLength);
}

// Where a code is incomplete (a lone code, or no distance code) the tables
// take the space as the 9-bit and 6-bit root layout of 1444 entries takes
// it, whatever root widths complete codes are given.
TEST(DecodeDeflateTables, LoneCodesKeepTheSpaceRule)
{
    struct Case {
        const char *name;
        Lengths lit, dist;
        bool fits;
    };
    const Lengths loneEnd10 = Repeat({{256, 0}, {1, 10}});
    const Lengths complete9 = Repeat({{226, 8}, {60, 9}}); // a 512-entry table
    const Case cases[] = {
        {"lone 10-bit end of block, largest distances (592 > 420 left)", loneEnd10,
         LargestDistanceLengths(), false},
        {"lone 10-bit end of block, lone 8-bit distance (256 of 420)", loneEnd10,
         Repeat({{5, 0}, {1, 8}}), true},
        {"lone 10-bit end of block, lone 9-bit distance (512 > 420)", loneEnd10,
         Repeat({{5, 0}, {1, 9}}), false},
        {"lone 11-bit end of block reaches 1286 entries", Repeat({{256, 0}, {1, 11}}),
         Repeat({{1, 1}, {1, 1}}), false},
        {"512 literal/length entries, lone 9-bit distance", complete9, Repeat({{1, 9}}), true},
        {"largest literal/length code, lone 9-bit distance (512 of 592)", LargestLiteralLengths(),
         Repeat({{1, 9}}), true},
        {"lone 10-bit distance never fits beside a complete code", complete9, Repeat({{1, 10}}),
         false},
        {"largest literal/length code, no distance code", LargestLiteralLengths(), Lengths(1, 0),
         true},
    };
    std::mt19937 random(4);
    for (const auto &c : cases) {
        BitWriter w;
        deflate_test::Bytes expected;
        PutDynamicBlock(w, true, c.lit, c.dist, 300, random, expected);
        deflate_test::Bytes out;
        int32_t result = DecodeOverPoison(w.bytes, expected.size(), &out);
        if (c.fits) {
            EXPECT_EQ(result, static_cast<int32_t>(expected.size())) << c.name;
            EXPECT_TRUE(out == expected) << c.name;
        } else {
            EXPECT_EQ(result, -2) << c.name;
        }
    }
}

} // namespace
