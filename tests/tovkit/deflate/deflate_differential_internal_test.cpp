// DecodeDeflate against a reference decoder written from RFC 1951 alone: a
// bit at a time, canonical codes decoded by counts and symbols, no tables
// and no fast paths, with the library's own acceptance rules (below).  On
// zlib's streams of every stress shape, on hand-built dynamic blocks (15-bit
// codes, lone codes around the table space's limits, no distance codes),
// each at exact, short and long capacities, and on randomized damaged
// copies of them: on success the result and the bytes produced must match,
// on failure only the failure.  At the largest capacity each is also
// decoded as a stream (stream.h), which must agree the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fast_loop_env.h"
#include "support/deflate_fixtures.h"
#include "support/deflate_oracle.h"
#include "support/deflate_shapes.h"
#include "support/deflate_stream_feed.h"
#include "tovkit/internal.h"

namespace
{

using deflate_test::BitWriter;
using deflate_test::Bytes;
using Lengths = std::vector<uint32_t>;

// The i686 build under Wine: the same shapes, half the random cases.
#ifdef _WIN32
constexpr uint32_t RandomScale = 2;
#else
constexpr uint32_t RandomScale = 1;
#endif

/* ---- The reference decoder ------------------------------------------------ */

namespace reference
{

constexpr int32_t Failed = -2;
constexpr uint32_t MaxBits = 15;

constexpr uint32_t LengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                     15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                     67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint32_t LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint32_t DistanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint32_t DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint32_t CodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                          11, 4,  12, 3, 13, 2, 14, 1, 15};

// The library's table layout decides what it accepts: the literal/length
// table at root 9 and the distance table at root 6, one after the other in
// a space of 1444 entries, and a literal/length table may not reach 1286.
// Whatever roots the library builds its tables at, the decision is that of
// this layout.
constexpr uint32_t LiteralRootBits = 9;
constexpr uint32_t DistanceRootBits = 6;
constexpr uint32_t LiteralTableLimit = 1286;
constexpr uint32_t TableSpace = 1444;

// Input bits, first bit lowest; running out is a failure.
struct BitReader {
    const uint8_t *data;
    size_t bits; // the input's size in bits
    size_t at = 0;

    [[nodiscard]] bool Take(uint32_t n, uint32_t *value)
    {
        if (bits - at < n)
            return false;
        uint32_t v = 0;
        for (uint32_t i = 0; i < n; i++, at++)
            v |= ((data[at >> 3] >> (at & 7)) & 1u) << i;
        *value = v;
        return true;
    }
};

// A canonical code: the number of codes of each length and the symbols in
// canonical order (by length, then symbol).
struct Code {
    uint32_t count[MaxBits + 1] = {};
    uint32_t symbol[288] = {};
    uint32_t coded = 0; // symbols with a code
    int32_t unused = 1; // Kraft: codes of 15 bits left over; < 0 over-subscribed
};

Code MakeCode(const uint32_t *lengths, uint32_t n)
{
    Code code;
    for (uint32_t s = 0; s < n; s++)
        code.count[lengths[s]]++;
    code.coded = n - code.count[0];
    code.count[0] = 0;
    for (uint32_t len = 1; len <= MaxBits; len++)
        code.unused = 2 * code.unused - static_cast<int32_t>(code.count[len]);
    uint32_t at = 0;
    for (uint32_t len = 1; len <= MaxBits; len++)
        for (uint32_t s = 0; s < n; s++)
            if (lengths[s] == len)
                code.symbol[at++] = s;
    return code;
}

// One code, a bit at a time: the first `count` codes of each length are
// its symbols, in order.  false for bits no symbol has (an empty or lone
// code leaves some) and when the input ends.
[[nodiscard]] bool DecodeSymbol(BitReader *in, const Code &code, uint32_t *symbol)
{
    int32_t value = 0, first = 0, index = 0;
    for (uint32_t len = 1; len <= MaxBits; len++) {
        uint32_t bit;
        if (!in->Take(1, &bit))
            return false;
        value |= static_cast<int32_t>(bit);
        int32_t count = static_cast<int32_t>(code.count[len]);
        if (value - first < count) {
            *symbol = code.symbol[index + value - first];
            return true;
        }
        index += count;
        first = (first + count) << 1;
        value <<= 1;
    }
    return false;
}

// The entries the library's table of a code takes at the layout above,
// derived from the code itself: the root is the asked width clamped to the
// shortest and the longest length, and each root prefix of longer codes
// has a sub-table as wide as its longest code needs.  (For a complete code
// the builder's rule, widening a sub-table while the codes still to place
// cannot fill it, comes to exactly that; the only incomplete codes it
// accepts are lone codes, whose root is their length.)  A code of no
// symbols is a root level of invalid entries.
uint32_t TableEntries(const uint32_t *lengths, uint32_t n, uint32_t rootAsked)
{
    uint32_t count[MaxBits + 1] = {}, shortest = MaxBits, longest = 0;
    for (uint32_t s = 0; s < n; s++)
        if (lengths[s] != 0) {
            count[lengths[s]]++;
            shortest = std::min(shortest, lengths[s]);
            longest = std::max(longest, lengths[s]);
        }
    if (longest == 0)
        return 1u << rootAsked;
    uint32_t root = std::clamp(rootAsked, shortest, longest);
    uint32_t entries = 1u << root;
    if (longest == root)
        return entries;
    // Canonical codes, most significant bit first (RFC 1951, 3.2.2): the
    // first root bits of a code are its root prefix.
    uint32_t next[MaxBits + 1] = {};
    for (uint32_t len = 1, value = 0; len <= MaxBits; len++)
        next[len] = value = (value + count[len - 1]) << 1;
    std::vector<uint32_t> widest(1u << root, 0);
    for (uint32_t s = 0; s < n; s++) {
        uint32_t len = lengths[s];
        if (len == 0)
            continue;
        uint32_t value = next[len]++;
        if (len > root) {
            uint32_t &w = widest[value >> (len - root)];
            w = std::max(w, len - root);
        }
    }
    for (uint32_t w : widest)
        if (w != 0)
            entries += 1u << w;
    return entries;
}

// A dynamic block's header and code lengths, with the library's rules:
// HLIT above 29 and HDIST above 29 fail; the code-length code must be
// complete; the literal/length code must have a symbol and the distance
// code may have none; either may be incomplete only with exactly one
// symbol; and the two tables must fit the layout.
[[nodiscard]] bool ReadDynamicCodes(BitReader *in, Code *lit, Code *dist)
{
    uint32_t hlit, hdist, hclen;
    if (!in->Take(5, &hlit) || !in->Take(5, &hdist) || !in->Take(4, &hclen))
        return false;
    uint32_t litCount = hlit + 257, distCount = hdist + 1;
    if (litCount > 286 || distCount > 30)
        return false;
    uint32_t lengths[286 + 30] = {};
    for (uint32_t i = 0; i < hclen + 4; i++)
        if (!in->Take(3, &lengths[CodeLengthOrder[i]]))
            return false;
    Code codeLengths = MakeCode(lengths, 19);
    if (codeLengths.coded == 0 || codeLengths.unused != 0)
        return false;

    uint32_t total = litCount + distCount;
    for (uint32_t read = 0; read < total;) {
        uint32_t symbol, times, repeated = 0;
        if (!DecodeSymbol(in, codeLengths, &symbol))
            return false;
        if (symbol < 16) {
            lengths[read++] = symbol;
            continue;
        }
        if (symbol == 16) {
            if (read == 0 || !in->Take(2, &times))
                return false;
            repeated = lengths[read - 1];
            times += 3;
        } else if (symbol == 17) {
            if (!in->Take(3, &times))
                return false;
            times += 3;
        } else {
            if (!in->Take(7, &times))
                return false;
            times += 11;
        }
        if (times > total - read)
            return false;
        while (times-- > 0)
            lengths[read++] = repeated;
    }

    *lit = MakeCode(lengths, litCount);
    *dist = MakeCode(lengths + litCount, distCount);
    if (lit->coded == 0 || lit->unused < 0 || dist->unused < 0)
        return false;
    if ((lit->unused > 0 && lit->coded != 1) || (dist->unused > 0 && dist->coded > 1))
        return false;
    uint32_t litEntries = TableEntries(lengths, litCount, LiteralRootBits);
    uint32_t distEntries = TableEntries(lengths + litCount, distCount, DistanceRootBits);
    return litEntries < LiteralTableLimit && litEntries + distEntries <= TableSpace;
}

// Decodes a whole stream into output[0, capacity): the bytes produced, or
// Failed.  No window: a distance reaches back only to output[0].
int32_t Decode(const uint8_t *input, size_t inputLength, uint8_t *output, size_t capacity)
{
    BitReader in{input, inputLength * 8};
    size_t produced = 0;
    uint32_t last = 0, type;
    while (last == 0) {
        if (!in.Take(1, &last) || !in.Take(2, &type) || type == 3)
            return Failed;
        if (type == 0) {
            in.at = (in.at + 7) & ~size_t{7};
            uint32_t len, nlen;
            if (!in.Take(16, &len) || !in.Take(16, &nlen) || nlen != (~len & 0xFFFF))
                return Failed;
            for (uint32_t i = 0; i < len; i++) {
                uint32_t byte;
                if (!in.Take(8, &byte) || produced == capacity)
                    return Failed;
                output[produced++] = static_cast<uint8_t>(byte);
            }
            continue;
        }
        Code lit, dist;
        if (type == 1) {
            uint32_t lengths[288 + 32];
            for (uint32_t s = 0; s < 288; s++)
                lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
            std::fill(lengths + 288, lengths + 320, 5u);
            lit = MakeCode(lengths, 288);
            dist = MakeCode(lengths + 288, 32);
        } else if (!ReadDynamicCodes(&in, &lit, &dist)) {
            return Failed;
        }
        for (;;) {
            uint32_t symbol;
            if (!DecodeSymbol(&in, lit, &symbol))
                return Failed;
            if (symbol < 256) {
                if (produced == capacity)
                    return Failed;
                output[produced++] = static_cast<uint8_t>(symbol);
                continue;
            }
            if (symbol == 256)
                break;
            if (symbol >= 286) // fixed codes 286 and 287
                return Failed;
            uint32_t extra, d;
            if (!in.Take(LengthExtra[symbol - 257], &extra))
                return Failed;
            uint32_t length = LengthBase[symbol - 257] + extra;
            if (!DecodeSymbol(&in, dist, &d) || d >= 30) // fixed codes 30 and 31
                return Failed;
            if (!in.Take(DistanceExtra[d], &extra))
                return Failed;
            uint32_t distance = DistanceBase[d] + extra;
            if (distance > produced || length > capacity - produced)
                return Failed;
            for (uint32_t i = 0; i < length; i++, produced++)
                output[produced] = output[produced - distance];
        }
    }
    return static_cast<int32_t>(produced);
}

} // namespace reference

/* ---- Running both ---------------------------------------------------------- */

std::string Hex(const Bytes &bytes)
{
    std::string hex;
    char digits[3];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        hex += digits;
    }
    return hex;
}

// The reference's outcome at the largest capacity a stream is tried at.
// Capacity enters only its room checks, so it answers every smaller one: a
// stream that produced n bytes fails below n and gives the same bytes from
// n on; one that failed fails at every smaller capacity too.
struct Expected {
    int32_t result;
    Bytes bytes;
    size_t capacity; // the largest it answers for

    [[nodiscard]] int32_t At(size_t c) const
    {
        return result >= 0 && static_cast<size_t>(result) <= c ? result : reference::Failed;
    }
};

Expected RunReference(const Bytes &stream, size_t capacity)
{
    Bytes output(capacity);
    int32_t result = reference::Decode(stream.data(), stream.size(), output.data(), capacity);
    output.resize(result >= 0 ? static_cast<size_t>(result) : 0);
    return {result, std::move(output), capacity};
}

// The same decoder as a stream (stream.h), in random pieces through the
// smallest window, at the reference's capacity: the reference's bytes where
// it succeeds, a failure (or more output than that) where it fails.
bool StreamAgrees(const Bytes &stream, const Expected &expected, const std::string &what)
{
    static std::mt19937 random(31);
    const deflate_test::Feed feed = {tov::StreamHistoryBytes + tov::StreamOutputReserve, 2000,
                                     tov::StreamHistoryBytes, false};
    deflate_test::StreamResult s = deflate_test::RunStream(stream, feed, random, expected.capacity);
    bool same =
        !s.stuck &&
        (expected.result >= 0 ? s.status == tov::StreamStatus::Finished && s.out == expected.bytes
                              : s.tooLong || s.status == tov::StreamStatus::Failed);
    if (!same)
        ADD_FAILURE() << what << ": as a stream, " << s.out.size() << " bytes"
                      << (s.status == tov::StreamStatus::Finished ? ", finished" : "")
                      << (s.tooLong ? ", past the capacity" : "") << "; reference "
                      << expected.result << ", capacity " << expected.capacity;
    return same;
}

// The library on an exact-size heap copy of the stream into an exact-size
// heap buffer, so that the sanitizers see a read or write past either end.
// Bytes it wrote past its result (up to tov::DecoderOvershoot, inside the
// capacity) are not looked at.  Returns whether it agreed; says why not.
bool Agrees(const Bytes &stream, const Expected &expected, size_t capacity, const std::string &what)
{
    if (capacity > expected.capacity) {
        ADD_FAILURE() << what << ": the reference ran at " << expected.capacity << ", not "
                      << capacity;
        return false;
    }
    std::unique_ptr<uint8_t[]> input(new uint8_t[stream.size()]);
    std::copy(stream.begin(), stream.end(), input.get());
    std::unique_ptr<uint8_t[]> output(new uint8_t[capacity]);
    int32_t result = tov::detail::DecodeDeflate(input.get(), static_cast<int32_t>(stream.size()),
                                                output.get(), static_cast<int32_t>(capacity));
    int32_t want = expected.At(capacity);
    bool same = result < 0 ? want < 0 : result == want;
    if (same && result > 0)
        same = std::equal(output.get(), output.get() + result, expected.bytes.begin());
    if (!same)
        ADD_FAILURE() << what << ": capacity " << capacity << ", library " << result
                      << ", reference " << want << (result == want ? " (bytes differ)" : "")
                      << "; stream of " << stream.size() << " bytes"
                      << (stream.size() <= 400 ? ": " + Hex(stream) : std::string());
    if (same && capacity == expected.capacity)
        same = StreamAgrees(stream, expected, what);
    return same;
}

// The capacities every whole stream is tried at, around the size n it is
// meant to decode to: exact, one short, one over, 300 over, none, half.
constexpr size_t MostRoomOver = 300;
std::vector<size_t> Capacities(size_t n)
{
    std::vector<size_t> c = {n, n + 1, n + MostRoomOver, 0, n / 2};
    if (n > 0)
        c.push_back(n - 1);
    return c;
}

// Checks a stream meant to decode to n bytes at every capacity of
// Capacities(n); returns the reference's result with the most room.
int32_t ExpectAgreementEverywhere(const Bytes &stream, size_t n, const std::string &what)
{
    Expected roomy = RunReference(stream, n + MostRoomOver);
    for (size_t capacity : Capacities(n))
        if (!Agrees(stream, roomy, capacity, what))
            break;
    return roomy.result;
}

/* ---- zlib's streams of the stress shapes ------------------------------------ */

using deflate_test::Settings;
using deflate_test::Shapes;
using deflate_test::Sourced;
using deflate_test::StressStreams;

TEST(DeflateDifferential, ZlibStressShapes)
{
    for (const Sourced &s : StressStreams(SIZE_MAX)) {
        ASSERT_FALSE(s.stream.empty()) << s.what;
        ASSERT_EQ(ExpectAgreementEverywhere(s.stream, s.data.size(), s.what),
                  static_cast<int32_t>(s.data.size()))
            << s.what << ": the reference disagrees with zlib";
        // Bytes after the final block change nothing.
        Bytes padded = s.stream;
        padded.insert(padded.end(), {0x5A, 0xFF, 0x00});
        ExpectAgreementEverywhere(padded, s.data.size(), s.what + " + 3 bytes");
    }
    // A mebibyte of each shape, at one setting of each kind.
    uint32_t seed = 1000;
    for (const deflate_test::Shape &shape : Shapes)
        for (const deflate_test::Setting &setting :
             {Settings[2], Settings[6], Settings[8], Settings[12]}) {
            Bytes data = shape.make(1u << 20, seed++);
            std::string what = std::string(shape.name) + " of 1 MiB, " + setting.name;
            Bytes stream = deflate_test::ZlibCompress(data, setting.level, setting.strategy);
            Expected roomy = RunReference(stream, data.size() + MostRoomOver);
            ASSERT_EQ(roomy.result, static_cast<int32_t>(data.size())) << what;
            ASSERT_TRUE(roomy.bytes == data) << what << ": the reference disagrees with zlib";
            for (size_t capacity : Capacities(data.size()))
                Agrees(stream, roomy, capacity, what);
        }
}

/* ---- Hand-built dynamic blocks ---------------------------------------------- */

// Canonical code values of lengths (RFC 1951, 3.2.2), for lone and
// incomplete codes too.
Lengths CanonicalCodes(const Lengths &lengths)
{
    uint32_t count[16] = {}, next[16] = {};
    for (uint32_t len : lengths)
        count[len]++;
    count[0] = 0;
    for (uint32_t len = 1, code = 0; len <= 15; len++)
        next[len] = code = (code + count[len - 1]) << 1;
    Lengths codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); s++)
        if (lengths[s] != 0)
            codes[s] = next[lengths[s]]++;
    return codes;
}

// A literal (symbol < 256), the end of the block (256), or a match: length
// symbol and distance symbol with their extra bits.
struct Op {
    uint32_t symbol, lengthExtra = 0, distanceSymbol = 0, distanceExtra = 0;
};

// One complete code-length code for every block: 0..12 in 4 bits, 13..18
// in 5 (13/16 + 6/32 = 1).
Lengths StandardCodeLengthCode()
{
    Lengths lengths(19);
    for (uint32_t s = 0; s < 19; s++)
        lengths[s] = s < 13 ? 4 : 5;
    return lengths;
}

// A code-length symbol and the extra bits of its repeat count.
struct LengthSymbol {
    uint32_t symbol, extra = 0;
};

constexpr uint32_t RepeatExtraBits(uint32_t symbol)
{
    return symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0;
}

// The literal/length lengths followed by the distance ones, as code-length
// symbols; with repeats, runs become 16, 17 and 18 (crossing from the one
// list into the other where a run does).
std::vector<LengthSymbol> RunLengths(const Lengths &lit, const Lengths &dist, bool repeats)
{
    Lengths all = lit;
    all.insert(all.end(), dist.begin(), dist.end());
    std::vector<LengthSymbol> symbols;
    for (size_t i = 0; i < all.size();) {
        uint32_t run = 1;
        while (i + run < all.size() && all[i + run] == all[i])
            run++;
        if (repeats && all[i] == 0 && run >= 3) {
            uint32_t r = std::min(run, 138u);
            symbols.push_back(r >= 11 ? LengthSymbol{18, r - 11} : LengthSymbol{17, r - 3});
            i += r;
        } else if (repeats && all[i] != 0 && run >= 4) {
            uint32_t r = std::min(run - 1, 6u);
            symbols.push_back({all[i]});
            symbols.push_back({16, r - 3});
            i += 1 + r;
        } else {
            symbols.push_back({all[i]});
            i++;
        }
    }
    return symbols;
}

// What a dynamic block sends before its codes.
struct DynamicHeader {
    uint32_t litCount, distCount; // HLIT + 257, HDIST + 1
    Lengths codeLengthCode;       // 19 lengths by symbol
    uint32_t codeLengthCount;     // HCLEN + 4: how many of them are sent
    std::vector<LengthSymbol> symbols;
};

DynamicHeader MakeHeader(const Lengths &lit, const Lengths &dist, bool repeats)
{
    return {static_cast<uint32_t>(lit.size()), static_cast<uint32_t>(dist.size()),
            StandardCodeLengthCode(), 19, RunLengths(lit, dist, repeats)};
}

void PutHeader(BitWriter *w, bool final, const DynamicHeader &h)
{
    w->Put(final, 1);
    w->Put(2, 2);
    w->Put(h.litCount - 257, 5);
    w->Put(h.distCount - 1, 5);
    w->Put(h.codeLengthCount - 4, 4);
    for (uint32_t i = 0; i < h.codeLengthCount; i++)
        w->Put(h.codeLengthCode[reference::CodeLengthOrder[i]], 3);
    Lengths codes = CanonicalCodes(h.codeLengthCode);
    for (const LengthSymbol &s : h.symbols) {
        w->PutCode(codes[s.symbol], h.codeLengthCode[s.symbol]);
        w->Put(s.extra, RepeatExtraBits(s.symbol));
    }
}

// The codes of a block, ending with 256 where the block is to end.
void PutOps(BitWriter *w, const Lengths &lit, const Lengths &dist, const std::vector<Op> &ops)
{
    Lengths litCodes = CanonicalCodes(lit), distCodes = CanonicalCodes(dist);
    for (const Op &op : ops) {
        w->PutCode(litCodes[op.symbol], lit[op.symbol]);
        if (op.symbol <= 256)
            continue;
        w->Put(op.lengthExtra, reference::LengthExtra[op.symbol - 257]);
        w->PutCode(distCodes[op.distanceSymbol], dist[op.distanceSymbol]);
        w->Put(op.distanceExtra, reference::DistanceExtra[op.distanceSymbol]);
    }
}

void PutDynamicBlock(BitWriter *w, bool final, const Lengths &lit, const Lengths &dist,
                     const std::vector<Op> &ops, bool repeats)
{
    PutHeader(w, final, MakeHeader(lit, dist, repeats));
    PutOps(w, lit, dist, ops);
}

// Lengths of a complete code of k >= 2 codes of at most 15 bits, skewed to
// long codes: the code split next is drawn with a weight growing with its
// length (by a factor of 1 to 8 a bit, drawn per code), so that chains run
// down to 15 bits and the tables need sub-tables of every width.
Lengths CompleteShape(size_t k, std::mt19937 &random)
{
    const double skew = 1 + random() % 8;
    double power[15];
    for (uint32_t len = 1; len < 15; len++)
        power[len] = std::pow(skew, len);
    uint32_t count[16] = {0, 2}; // codes of each length
    for (size_t codes = 2; codes < k; codes++) {
        double weight[15], total = 0;
        for (uint32_t len = 1; len < 15; len++)
            weight[len] = total += count[len] * power[len];
        double pick = total * (random() / 4294967296.0);
        uint32_t len = 1;
        while (len < 14 && (weight[len] <= pick || count[len] == 0))
            len++;
        while (count[len] == 0) // only where rounding picked the very end
            len--;
        count[len]--;
        count[len + 1] += 2;
    }
    Lengths shape;
    for (uint32_t len = 1; len <= 15; len++)
        shape.insert(shape.end(), count[len], len);
    std::shuffle(shape.begin(), shape.end(), random);
    return shape;
}

// Lengths for an alphabet of n symbols giving a code to the symbols of
// `coded` (a lone code when there is one, of lone bits).
Lengths AssignCode(size_t n, const std::vector<uint32_t> &coded, uint32_t lone,
                   std::mt19937 &random)
{
    Lengths lengths(n, 0);
    if (coded.size() == 1) {
        lengths[coded[0]] = lone;
        return lengths;
    }
    Lengths shape = CompleteShape(coded.size(), random);
    for (size_t i = 0; i < coded.size(); i++)
        lengths[coded[i]] = shape[i];
    return lengths;
}

std::vector<uint32_t> RandomSubset(uint32_t n, size_t k, std::mt19937 &random)
{
    std::vector<uint32_t> all(n);
    for (uint32_t s = 0; s < n; s++)
        all[s] = s;
    std::shuffle(all.begin(), all.end(), random);
    all.resize(std::min<size_t>(k, n));
    return all;
}

// Random ops for a block of these codes, applied to produced: literals and
// matches of any coded symbol, each distance within the bytes produced.
std::vector<Op> RandomOps(const Lengths &lit, const Lengths &dist, size_t count,
                          std::mt19937 &random, Bytes *produced)
{
    std::vector<uint32_t> literals, lengthSymbols, distanceSymbols;
    for (uint32_t s = 0; s < lit.size(); s++)
        if (lit[s] != 0 && s != 256)
            (s < 256 ? literals : lengthSymbols).push_back(s);
    std::vector<Op> ops;
    for (size_t i = 0; i < count; i++) {
        distanceSymbols.clear();
        for (uint32_t d = 0; d < dist.size(); d++)
            if (dist[d] != 0 && reference::DistanceBase[d] <= produced->size())
                distanceSymbols.push_back(d);
        if (!lengthSymbols.empty() && !distanceSymbols.empty() &&
            (literals.empty() || random() % 3 == 0)) {
            Op op{lengthSymbols[random() % lengthSymbols.size()]};
            op.lengthExtra = random() % (1u << reference::LengthExtra[op.symbol - 257]);
            op.distanceSymbol = distanceSymbols[random() % distanceSymbols.size()];
            uint32_t base = reference::DistanceBase[op.distanceSymbol];
            uint32_t span = std::min<uint32_t>(1u << reference::DistanceExtra[op.distanceSymbol],
                                               static_cast<uint32_t>(produced->size()) - base + 1);
            op.distanceExtra = random() % span;
            uint32_t length = reference::LengthBase[op.symbol - 257] + op.lengthExtra;
            size_t from = produced->size() - (base + op.distanceExtra);
            for (uint32_t j = 0; j < length; j++)
                produced->push_back((*produced)[from + j]);
            ops.push_back(op);
        } else if (!literals.empty()) {
            Op op{literals[random() % literals.size()]};
            produced->push_back(static_cast<uint8_t>(op.symbol));
            ops.push_back(op);
        }
    }
    return ops;
}

struct Built {
    Bytes stream;
    Bytes data; // what it decodes to, unless its header was bent
};

// Bends one thing in a sound block's header: a literal/length or distance
// length, a length of the code-length code, or a repeat count.  Most such
// headers are refused; the rest decode to something else.
void BendHeader(DynamicHeader *h, Lengths *lit, Lengths *dist, std::mt19937 &random)
{
    switch (random() % 4) {
    case 0:
        (*lit)[random() % lit->size()] = random() % 16;
        break;
    case 1:
        (*dist)[random() % dist->size()] = random() % 16;
        break;
    case 2:
        h->codeLengthCode[random() % 19] = random() % 8;
        return;
    default:
        for (LengthSymbol &s : h->symbols)
            if (s.symbol >= 16 && random() % 4 == 0) {
                s.extra ^= 1u << random() % RepeatExtraBits(s.symbol);
                return;
            }
        return;
    }
    h->symbols = RunLengths(*lit, *dist, true);
}

// One to three dynamic blocks of random codes skewed to 15 bits, over
// random subsets of the symbols, some with lone distance codes and some
// with none, each ending with 256.  With bend, one header is bent (and the
// codes written by what it says).
Built RandomDynamicStream(std::mt19937 &random, bool bend = false)
{
    Built built;
    BitWriter w;
    uint32_t blocks = 1 + random() % 3, bent = random() % blocks;
    for (uint32_t b = 0; b < blocks; b++) {
        uint32_t litCount = 257 + random() % 30, distCount = 1 + random() % 30;
        std::vector<uint32_t> coded = RandomSubset(litCount, 2 + random() % litCount, random);
        if (std::find(coded.begin(), coded.end(), 256u) == coded.end())
            coded.back() = 256;
        Lengths lit = AssignCode(litCount, coded, 0, random);
        size_t distCoded = random() % 4 == 0 ? random() % 2 : 2 + random() % distCount;
        Lengths dist = AssignCode(distCount, RandomSubset(distCount, distCoded, random),
                                  1 + random() % 15, random);
        std::vector<Op> ops = RandomOps(lit, dist, random() % 400, random, &built.data);
        ops.push_back({256});
        DynamicHeader header = MakeHeader(lit, dist, random() % 4 != 0);
        if (bend && b == bent)
            BendHeader(&header, &lit, &dist, random);
        PutHeader(&w, b + 1 == blocks, header);
        PutOps(&w, lit, dist, ops);
    }
    built.stream = std::move(w.bytes);
    return built;
}

TEST(DeflateDifferential, HandBuiltDynamicBlocks)
{
    const uint32_t seed = 20;
    std::mt19937 random(seed);
    for (uint32_t i = 0; i < 3000 / RandomScale; i++) {
        bool bent = i % 3 == 2;
        Built built = RandomDynamicStream(random, bent);
        std::string what = std::string(bent ? "bent" : "random") + " dynamic stream " +
                           std::to_string(i) + " of seed " + std::to_string(seed);
        Expected roomy = RunReference(built.stream, built.data.size() + MostRoomOver);
        // An unbent stream is valid unless its tables overflow the space.
        if (!bent && roomy.result >= 0) {
            ASSERT_TRUE(roomy.bytes == built.data) << what << ": the reference misdecodes";
        }
        for (size_t capacity : Capacities(built.data.size()))
            if (!Agrees(built.stream, roomy, capacity, what))
                break;
    }
}

/* ---- Lone codes and the table space --------------------------------------- */

std::vector<uint32_t> AllSymbols(uint32_t n)
{
    std::vector<uint32_t> all(n);
    for (uint32_t s = 0; s < n; s++)
        all[s] = s;
    return all;
}

// Codes that put the table space's rules to the test: a lone code takes
// 2^length entries, so a lone literal/length code of 11 bits reaches 1286,
// one of 10 bits (1024) leaves 420 for the distances, and a lone distance
// code of 10 bits leaves 420 for the literal/length table.
TEST(DeflateDifferential, LoneCodesAndTheTableSpace)
{
    std::mt19937 random(1286);
    struct Sides {
        uint32_t accepted = 0, refused = 0;
        void Count(int32_t result) { (result >= 0 ? accepted : refused)++; }
    } loneLiteral10, loneDistance10;

    // A first block of data, then a block whose only literal/length code is
    // its end, with no distance codes, a lone one of 1..15 bits, or complete
    // ones of any shape.
    for (uint32_t litBits = 1; litBits <= 15; litBits++)
        for (uint32_t kind = 0; kind < 30; kind++) {
            Built built;
            BitWriter w;
            Lengths firstLit = AssignCode(286, AllSymbols(286), 0, random);
            Lengths firstDist = AssignCode(30, AllSymbols(30), 0, random);
            std::vector<Op> ops = RandomOps(firstLit, firstDist, 50, random, &built.data);
            ops.push_back({256});
            PutDynamicBlock(&w, false, firstLit, firstDist, ops, true);

            Lengths lit(257 + random() % 30, 0);
            lit[256] = litBits;
            Lengths dist(1 + random() % 30, 0);
            std::string distWhat = "no distance codes";
            if (kind >= 1 && kind <= 15) {
                dist[random() % dist.size()] = kind;
                distWhat = "a lone distance code of " + std::to_string(kind) + " bits";
            } else if (kind > 15) {
                size_t n = 2 + random() % 29;
                dist = AssignCode(30, RandomSubset(30, n, random), 0, random);
                distWhat = "a complete distance code of " + std::to_string(n) + " codes";
            }
            PutDynamicBlock(&w, true, lit, dist, {{256}}, random() % 2);
            std::string what =
                "lone end of block of " + std::to_string(litBits) + " bits, " + distWhat;
            int32_t result = ExpectAgreementEverywhere(w.bytes, built.data.size(), what);
            if (litBits == 10 && kind > 15)
                loneLiteral10.Count(result);
            // Well inside the limits it must be accepted.
            if (litBits < 10 && kind < 10) {
                EXPECT_EQ(result, static_cast<int32_t>(built.data.size())) << what;
            }
        }

    // Complete literal/length codes of every shape, from four codes to 286,
    // with a lone distance code of 1..15 bits (distance 1) used by every
    // match.
    for (uint32_t distBits = 1; distBits <= 15; distBits++)
        for (int trial = 0; trial < 20; trial++) {
            Built built;
            BitWriter w;
            uint32_t litCount = 258 + random() % 29;
            std::vector<uint32_t> coded = {
                256, 'a', 'b', static_cast<uint32_t>(257 + random() % (litCount - 257))};
            for (uint32_t more = trial % 2 ? random() % litCount : 0; more > 0; more--)
                coded.push_back(random() % litCount);
            std::sort(coded.begin(), coded.end());
            coded.erase(std::unique(coded.begin(), coded.end()), coded.end());
            Lengths lit = AssignCode(litCount, coded, 0, random);
            Lengths dist(1 + random() % 30, 0);
            dist[0] = distBits;
            std::vector<Op> ops = RandomOps(lit, dist, 1 + random() % 300, random, &built.data);
            ops.push_back({256});
            PutDynamicBlock(&w, true, lit, dist, ops, random() % 2);
            std::string what = "lone distance code of " + std::to_string(distBits) + " bits, " +
                               std::to_string(coded.size()) + " literal/length codes";
            int32_t result = ExpectAgreementEverywhere(w.bytes, built.data.size(), what);
            if (distBits == 10)
                loneDistance10.Count(result);
        }

    // A lone literal code: its block can never end.
    for (uint32_t litBits = 1; litBits <= 15; litBits++) {
        BitWriter w;
        Lengths lit(257, 0);
        lit['a'] = litBits;
        PutDynamicBlock(&w, true, lit, Lengths(1, 0), std::vector<Op>(400, Op{'a'}), true);
        ExpectAgreementEverywhere(w.bytes, 400,
                                  "lone literal code of " + std::to_string(litBits) + " bits");
    }

    // The generators reached both sides of the space limit.
    EXPECT_GT(loneLiteral10.accepted, 0u);
    EXPECT_GT(loneLiteral10.refused, 0u);
    EXPECT_GT(loneDistance10.accepted, 0u);
    EXPECT_GT(loneDistance10.refused, 0u);
}

// Lengths for symbols 0, 1, ... from the number of codes of each length
// 1..15.
Lengths FromCounts(std::initializer_list<uint32_t> counts)
{
    Lengths lengths;
    uint32_t len = 1;
    for (uint32_t n : counts)
        lengths.insert(lengths.end(), n, len++);
    return lengths;
}

Lengths Lone(size_t symbols, uint32_t symbol, uint32_t bits)
{
    Lengths lengths(symbols, 0);
    lengths[symbol] = bits;
    return lengths;
}

// The largest complete codes: 852 literal/length entries ('a' in 2 bits,
// the end in 1, length 3 in 3, the rest in 10..15) and 592 distance ones.
Lengths LargestLiteralLengths()
{
    Lengths lengths = FromCounts({0, 0, 0, 0, 0, 0, 0, 0, 0, 61, 97, 41, 49, 33, 2});
    lengths.insert(lengths.begin() + 'a', 2);
    lengths.insert(lengths.begin() + 256, 1);
    lengths.insert(lengths.begin() + 257, 3);
    return lengths;
}

struct SpaceCase {
    const char *what;
    Lengths lit, dist;
    bool accepted;
};

// Each row one side of a limit, with the entries its tables take.
TEST(DeflateDifferential, TableSpaceLimits)
{
    const Lengths largestDistance = FromCounts({1, 1, 1, 0, 1, 0, 5, 13, 1, 1, 1, 1, 1, 1, 2});
    // Complete distance codes whose longest code is 14 bits (330 entries)
    // and 15 bits (576): nothing lies between.
    const Lengths distance330 = FromCounts({1, 1, 1, 1, 0, 3, 0, 3, 1, 1, 1, 0, 3, 2});
    const Lengths distance576 = FromCounts({1, 1, 0, 1, 5, 1, 1, 1, 1, 0, 2, 1, 3, 1, 10});
    const Lengths loneEnd10 = Lone(257, 256, 10);
    const SpaceCase cases[] = {
        {"lone end of 10 bits, no distance codes: 1024 + 64", loneEnd10, Lengths(1, 0), true},
        {"lone end of 10 bits, lone distance of 8: 1024 + 256", loneEnd10, Lone(30, 0, 8), true},
        {"lone end of 10 bits, lone distance of 9: 1024 + 512", loneEnd10, Lone(30, 0, 9), false},
        {"lone end of 10 bits, distances to 14 bits: 1024 + 330", loneEnd10, distance330, true},
        {"lone end of 10 bits, distances to 15 bits: 1024 + 576", loneEnd10, distance576, false},
        {"lone end of 11 bits: 2048 reaches 1286", Lone(257, 256, 11), Lone(30, 0, 1), false},
        {"lone end of 15 bits, lone distance of 15", Lone(257, 256, 15), Lone(30, 0, 15), false},
        {"lone end of 1 bit, lone distance of 1: 2 + 2", Lone(257, 256, 1), Lone(30, 0, 1), true},
        {"largest codes: 852 + 592 fill the space", LargestLiteralLengths(), largestDistance, true},
        {"largest literal/length code, lone distance of 9: 852 + 512", LargestLiteralLengths(),
         Lone(30, 0, 9), true},
        {"largest literal/length code, lone distance of 10: 852 + 1024", LargestLiteralLengths(),
         Lone(30, 0, 10), false},
    };
    for (const auto &c : cases) {
        // 'a', then a match of 3 at distance 1 where the codes have them.
        std::vector<Op> ops;
        Bytes data;
        if (c.lit['a'] != 0) {
            ops.push_back({'a'});
            data.push_back('a');
            if (c.lit[257] != 0 && c.dist[0] != 0) {
                ops.push_back({257, 0, 0, 0});
                data.insert(data.end(), 3, 'a');
            }
        }
        ops.push_back({256});
        BitWriter w;
        PutDynamicBlock(&w, true, c.lit, c.dist, ops, true);
        int32_t result = ExpectAgreementEverywhere(w.bytes, data.size(), c.what);
        EXPECT_EQ(result, c.accepted ? static_cast<int32_t>(data.size()) : reference::Failed)
            << c.what;
    }
}

// 'a', 'b', the end and length 3 in 2 bits each, in an alphabet of n.
Lengths SmallLiteralCode(size_t n)
{
    Lengths lengths(n, 0);
    lengths['a'] = lengths['b'] = lengths[256] = lengths[257] = 2;
    return lengths;
}

Lengths Pad(Lengths lengths, size_t n)
{
    lengths.resize(n, 0);
    return lengths;
}

Lengths With(Lengths lengths, uint32_t symbol, uint32_t bits)
{
    lengths[symbol] = bits;
    return lengths;
}

struct HeaderCase {
    const char *what;
    Lengths lit, dist;
    void (*tweak)(DynamicHeader &); // or nullptr
    bool accepted;
};

// The rules of a dynamic block's header, each row one side of one rule.
// Apart from what a row breaks, its block is sound: "ab", a match of 3
// where a distance code reaches back, the end.
TEST(DeflateDifferential, DynamicHeaderRules)
{
    const Lengths lit = SmallLiteralCode(258);
    const HeaderCase cases[] = {
        {"HLIT 0, HDIST 1", lit, {1, 1}, nullptr, true},
        {"HLIT 29: 286 lengths", SmallLiteralCode(286), {1, 1}, nullptr, true},
        {"HLIT 30: 287 lengths", SmallLiteralCode(287), {1, 1}, nullptr, false},
        {"HLIT 31: 288 lengths", SmallLiteralCode(288), {1, 1}, nullptr, false},
        {"HDIST 29: 30 lengths", lit, Pad({1, 1}, 30), nullptr, true},
        {"HDIST 30: 31 lengths", lit, Pad({1, 1}, 31), nullptr, false},
        {"HDIST 31: 32 lengths", lit, Pad({1, 1}, 32), nullptr, false},
        {"a code-length code of the symbols used, sent in part",
         lit,
         {1, 1},
         [](DynamicHeader &h) {
             // A chain 1, 2, 3, ... over the symbols used, and only as many
             // lengths as reach the last of them in the sending order.
             h.codeLengthCode.assign(19, 0);
             std::vector<uint32_t> used;
             for (const LengthSymbol &s : h.symbols)
                 if (std::find(used.begin(), used.end(), s.symbol) == used.end())
                     used.push_back(s.symbol);
             for (size_t i = 0; i < used.size(); i++)
                 h.codeLengthCode[used[i]] =
                     static_cast<uint32_t>(std::min(i + 1, used.size() - 1));
             h.codeLengthCount = 4;
             for (uint32_t i = 0; i < 19; i++)
                 if (h.codeLengthCode[reference::CodeLengthOrder[i]] != 0)
                     h.codeLengthCount = std::max(h.codeLengthCount, i + 1);
         },
         true},
        {"incomplete code-length code (none for 15)",
         lit,
         {1, 1},
         [](DynamicHeader &h) { h.codeLengthCode[15] = 0; },
         false},
        {"over-subscribed code-length code",
         lit,
         {1, 1},
         [](DynamicHeader &h) { h.codeLengthCode[15] = 1; },
         false},
        {"lone code-length code",
         lit,
         {1, 1},
         [](DynamicHeader &h) {
             h.codeLengthCode.assign(19, 0);
             h.codeLengthCode[2] = 1;
         },
         false},
        {"code-length code of no codes",
         lit,
         {1, 1},
         [](DynamicHeader &h) { h.codeLengthCode.assign(19, 0); },
         false},
        {"16 before any length",
         lit,
         {1, 1},
         [](DynamicHeader &h) {
             h.symbols.insert(h.symbols.begin(), {16, 0});
         },
         false},
        {"16 repeats the last literal/length length into the distances",
         lit,
         {2, 2, 2, 2},
         nullptr,
         true},
        {"17 runs from literal/length zeros into distance ones",
         SmallLiteralCode(260),
         {0, 1, 1},
         nullptr,
         true},
        {"18 runs from literal/length zeros into distance ones",
         SmallLiteralCode(270),
         {0, 0, 1, 1},
         nullptr,
         true},
        {"17 runs one past the last length",
         lit,
         {1, 1, 0, 0, 0},
         [](DynamicHeader &h) { h.symbols.back().extra++; },
         false},
        {"18 runs one past the last length", lit, Pad({1, 1}, 13),
         [](DynamicHeader &h) { h.symbols.back().extra++; }, false},
        {"16 runs one past the last length",
         lit,
         {2, 2, 2, 2},
         [](DynamicHeader &h) { h.symbols.back().extra++; },
         false},
        {"over-subscribed literal/length code", With(lit, 'a', 1), {1, 1}, nullptr, false},
        {"incomplete literal/length code of 3 codes", With(lit, 257, 0), {1, 1}, nullptr, false},
        {"incomplete distance code of 2 codes", lit, {1, 2}, nullptr, false},
        {"over-subscribed distance code", lit, {1, 1, 1}, nullptr, false},
        {"lone distance code of 2 bits", lit, {2, 0}, nullptr, true},
    };
    for (const auto &c : cases) {
        std::vector<Op> ops = {{'a'}, {'b'}};
        Bytes data = {'a', 'b'};
        for (uint32_t d = 0; d < 2 && d < c.dist.size(); d++)
            if (c.lit[257] != 0 && c.dist[d] != 0) {
                ops.push_back({257, 0, d, 0});
                for (int i = 0; i < 3; i++)
                    data.push_back(data[data.size() - 1 - d]);
                break;
            }
        ops.push_back({256});
        DynamicHeader header = MakeHeader(c.lit, c.dist, true);
        if (c.tweak)
            c.tweak(header);
        BitWriter w;
        PutHeader(&w, true, header);
        PutOps(&w, c.lit, c.dist, ops);
        int32_t result = ExpectAgreementEverywhere(w.bytes, data.size(), c.what);
        EXPECT_EQ(result, c.accepted ? static_cast<int32_t>(data.size()) : reference::Failed)
            << c.what;
    }
}

// A block without distance codes: literals only decode, a length code
// fails wherever it is met.
TEST(DeflateDifferential, NoDistanceCodes)
{
    std::mt19937 random(30);
    for (int trial = 0; trial < 200; trial++) {
        Built built;
        BitWriter w;
        uint32_t litCount = 258 + random() % 29;
        std::vector<uint32_t> coded = RandomSubset(256, 2 + random() % 254, random);
        coded.push_back(256);
        bool lengthCode = trial % 2;
        if (lengthCode)
            coded.push_back(static_cast<uint32_t>(257 + random() % (litCount - 257)));
        Lengths lit = AssignCode(litCount, coded, 0, random);
        Lengths dist(1 + random() % 30, 0);
        std::vector<Op> ops = RandomOps(lit, dist, random() % 2000, random, &built.data);
        if (lengthCode) // no distance code can follow it
            ops.insert(ops.begin() + random() % (ops.size() + 1), Op{coded.back()});
        ops.push_back({256});
        PutDynamicBlock(&w, true, lit, dist, ops, random() % 2);
        std::string what = "no distance codes, trial " + std::to_string(trial);
        int32_t result = ExpectAgreementEverywhere(w.bytes, built.data.size(), what);
        EXPECT_EQ(result, lengthCode ? reference::Failed : static_cast<int32_t>(built.data.size()))
            << what;
    }
}

/* ---- Damaged streams --------------------------------------------------------- */

enum class Damage { FlipBits, OverwriteBytes, Truncate, Splice };
const char *const damageNames[] = {"flipped bits", "overwritten bytes", "truncated",
                                   "spliced bytes"};

Bytes Damaged(const Bytes &stream, Damage damage, std::mt19937 &random)
{
    Bytes d = stream;
    switch (damage) {
    case Damage::FlipBits:
        for (uint32_t n = 1 + random() % 8; n > 0 && !d.empty(); n--)
            d[random() % d.size()] ^= static_cast<uint8_t>(1u << random() % 8);
        break;
    case Damage::OverwriteBytes:
        for (uint32_t n = 1 + random() % 4; n > 0 && !d.empty(); n--)
            d[random() % d.size()] = static_cast<uint8_t>(random());
        break;
    case Damage::Truncate:
        d.resize(random() % (d.size() + 1));
        break;
    case Damage::Splice: {
        Bytes noise = deflate_test::RandomBytes(1 + random() % 16, random());
        d.insert(d.begin() + random() % (d.size() + 1), noise.begin(), noise.end());
        break;
    }
    }
    return d;
}

// TOV_DIFFERENTIAL_CASES and TOV_DIFFERENTIAL_SEED run DamagedStreams
// longer or on other cases (a long run outside ctest); unset, the cases
// are always the same.
uint32_t FromEnvironment(const char *name, uint32_t otherwise)
{
    const char *value = std::getenv(name);
    return value != nullptr && *value != '\0'
               ? static_cast<uint32_t>(std::strtoul(value, nullptr, 10))
               : otherwise;
}

TEST(DeflateDifferential, DamagedStreams)
{
    const uint32_t seed = FromEnvironment("TOV_DIFFERENTIAL_SEED", 1951);
    std::mt19937 random(seed);
    std::vector<Sourced> sources = StressStreams(1024);
    for (int i = 0; i < 200; i++) {
        Built built = RandomDynamicStream(random);
        sources.push_back({"random dynamic stream " + std::to_string(i), built.stream, built.data});
    }
    uint32_t succeeded = 0, failed = 0, mismatches = 0;
    const uint32_t cases = FromEnvironment("TOV_DIFFERENTIAL_CASES", 40000 / RandomScale);
    for (uint32_t i = 0; i < cases && mismatches < 10; i++) {
        const Sourced &source = sources[random() % sources.size()];
        auto damage = static_cast<Damage>(random() % 4);
        Bytes stream = Damaged(source.stream, damage, random);
        // The room the intact stream needs, a little more, much more, or
        // any less.
        size_t n = source.data.size();
        const size_t capacities[] = {n, n + 1, n + MostRoomOver, random() % (n + 1)};
        size_t capacity = capacities[random() % 4];
        std::string what = "seed " + std::to_string(seed) + " case " + std::to_string(i) + ": " +
                           source.what + ", " + damageNames[static_cast<int>(damage)];
        Expected expected = RunReference(stream, capacity);
        if (!Agrees(stream, expected, capacity, what))
            mismatches++;
        (expected.result >= 0 ? succeeded : failed)++;
    }
    // The bytes were compared often enough to mean something.
    EXPECT_GT(succeeded, cases / 50);
    EXPECT_GT(failed, cases / 2);
}

} // namespace
