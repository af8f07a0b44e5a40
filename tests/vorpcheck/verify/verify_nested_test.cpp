// Archives inside archives: each row an archive holding others, the
// verdict it must get, and every failure with the path of names that leads
// to it through the archives.  The rows that need real compression (a
// 42.zip-style bomb, a quine) are made with zlib, natively.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/zip_builder.h"
#include "tovkit.h"
#include "vorpcheck/verify/verify_files.h"

#ifndef _WIN32
#include <zlib.h>
#endif

namespace
{

namespace zb = zip_builder;
using vorpcheck::Check;
using vorpcheck::Verdict;

// A failure as a line: "position check[ limit] path", the path's names
// joined by "!"; kept with its order at its position.
struct Line {
    uint64_t position;
    uint32_t order;
    std::string text;
};

void KeepLine(void *user, const vorpcheck::Failure &failure)
{
    std::string line = std::to_string(failure.position) + " " + vorpcheck::CheckWord(failure.check);
    if (failure.check == Check::Limit)
        line += std::string(" ") + vorpcheck::LimitWord(failure.detail);
    line += " ";
    for (uint32_t i = 0; i < failure.depth; i++)
        line += std::string(reinterpret_cast<const char *>(failure.outer[i].name),
                            failure.outer[i].length) +
                "!";
    if (failure.name != nullptr)
        line += std::string(reinterpret_cast<const char *>(failure.name), failure.nameLength);
    static_cast<std::vector<Line> *>(user)->push_back({failure.position, failure.order, line});
}

// The lines in the order they are shown: an entry's Check::Nested arrives
// after its archive's failures, and its order puts it before them.
std::vector<std::string> Shown(std::vector<Line> lines)
{
    std::stable_sort(lines.begin(), lines.end(), [](const Line &a, const Line &b) {
        return a.position != b.position ? a.position < b.position : a.order < b.order;
    });
    std::vector<std::string> texts;
    for (const Line &line : lines)
        texts.push_back(line.text);
    return texts;
}

uint32_t Crc(const std::string &bytes)
{
    return tov_CreateCrc32(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// An entry of these bytes as they are (stored, or deflated already), its
// CRC-32 and size given, so that large ones are not CRC'd bit by bit.
zb::Entry Raw(const std::string &name, const std::string &data, uint16_t method = 0,
              uint32_t crc = 0, uint64_t size = 0)
{
    zb::Entry e;
    e.name = name;
    e.stored = data;
    e.method = method;
    e.crc = method == 0 ? Crc(data) : crc;
    e.uncompressedSize = static_cast<uint32_t>(method == 0 ? data.size() : size);
    return e;
}

// An archive of these entries.
std::string Zip(std::vector<zb::Entry> entries)
{
    zb::Archive a;
    a.entries = std::move(entries);
    return zb::Build(a);
}

// An entry holding data deflated as stored blocks (method 8, no zlib).
zb::Entry Deflated(const std::string &name, const std::string &data)
{
    return Raw(name, zb::DeflateStoredBlocks(data), 8, Crc(data), data.size());
}

#ifndef _WIN32
// data deflated by zlib, raw.
std::string Compress(const std::string &data)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

zb::Entry Squeezed(const std::string &name, const std::string &data)
{
    return Raw(name, Compress(data), 8, Crc(data), data.size());
}

// 42.zip's shape: 16 copies of a 16-entry archive, nested 5 deep, each
// leaf 4,080 MiB of zeros.  The leaf is 255 copies of the stream of 16 MiB
// of zeros after a full flush (which starts afresh), then a last empty
// block; its CRC-32 is combined from the pieces'.
std::string FortyTwo()
{
    const uint32_t piece = 16u << 20, pieces = 255;
    std::string zeros(piece, '\0');
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string block(deflateBound(&z, piece) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(zeros.data());
    z.avail_in = piece;
    z.next_out = reinterpret_cast<Bytef *>(block.data());
    z.avail_out = static_cast<uInt>(block.size());
    deflate(&z, Z_FULL_FLUSH);
    block.resize(z.total_out);
    deflateEnd(&z);
    std::string leaf;
    for (uint32_t i = 0; i < pieces; i++)
        leaf += block;
    leaf += std::string("\x03\x00", 2); // a last fixed block that ends at once
    const uLong pieceCrc = crc32(0, reinterpret_cast<const Bytef *>(zeros.data()), piece);
    uLong crc = 0;
    for (uint32_t i = 0; i < pieces; i++)
        crc = crc32_combine(crc, pieceCrc, piece);
    std::vector<zb::Entry> leaves;
    for (int i = 0; i < 16; i++)
        leaves.push_back(Raw(std::to_string(i) + ".dll", leaf, 8, static_cast<uint32_t>(crc),
                             static_cast<uint64_t>(piece) * pieces));
    std::string level = Zip(leaves);
    for (int depth = 4; depth >= 1; depth--) {
        const zb::Entry copy = Squeezed("lib " + std::to_string(depth) + ".zip", level);
        std::vector<zb::Entry> copies;
        for (int i = 0; i < 16; i++) {
            copies.push_back(copy);
            copies.back().name = "lib " + std::string(1, static_cast<char>('a' + i)) + ".zip";
        }
        level = Zip(copies);
    }
    return level;
}

// The 4 bytes that, written over bytes[at, at + 4), give bytes the CRC-32
// target: the CRC-32 is affine in those bits, so 32 probes and an
// elimination over GF(2) find them.
void ForceCrc(std::string &bytes, size_t at, uint32_t target)
{
    auto with = [&](uint32_t x) {
        for (int i = 0; i < 4; i++)
            bytes[at + i] = static_cast<char>(x >> (8 * i));
        return Crc(bytes);
    };
    const uint32_t base = with(0);
    uint32_t columns[32];
    for (int k = 0; k < 32; k++)
        columns[k] = with(1u << k) ^ base;
    // Solve sum of x_k columns[k] = target ^ base.
    uint32_t values = target ^ base, solution = 0;
    uint32_t basis[32] = {}, combo[32] = {};
    for (int k = 0; k < 32; k++) {
        uint32_t v = columns[k], c = 1u << k;
        for (int bit = 31; bit >= 0; bit--) {
            if (((v >> bit) & 1) == 0)
                continue;
            if (basis[bit] == 0) {
                basis[bit] = v;
                combo[bit] = c;
                break;
            }
            v ^= basis[bit];
            c ^= combo[bit];
        }
    }
    for (int bit = 31; bit >= 0; bit--)
        if (((values >> bit) & 1) != 0 && basis[bit] != 0) {
            values ^= basis[bit];
            solution ^= combo[bit];
        }
    with(solution);
}

// An archive that holds, deflated, an archive of its own size and CRC-32:
// to the verifier the same archive again, as a quine's copy of itself is.
std::string Quine()
{
    const std::string copy = Zip({Raw("z", std::string(60000, '\0'))});
    zb::Archive a;
    a.entries.push_back(Squeezed("copy.zip", copy));
    const size_t bare = zb::Build(a).size();
    a.comment = std::string(copy.size() - bare, '\0');
    std::string self = zb::Build(a);
    ForceCrc(self, self.size() - 4, Crc(copy));
    return Zip({Squeezed("self.zip", self)});
}
#endif

// A stored jar with one byte of its class changed, in a deflated war, in a
// stored ear.
std::string DamagedEar()
{
    std::string jar = Zip({Raw("com/a/B.class", std::string(300, 'b')), Raw("META-INF/x", "x")});
    jar[jar.find("bbbb")] ^= 1;
    const std::string war = Zip({Raw("index.html", "<p>"), Deflated("WEB-INF/lib/x.jar", jar)});
    return Zip({Raw("app.war", war)});
}

// An archive of 100 MB stored in another, one byte of its last entry
// changed (the outer CRC-32 made to agree): only a test of the inner
// archive in place finds it.
std::string LargeStored()
{
    std::string big(100u << 20, '\0');
    for (size_t i = 0; i < big.size(); i += 4096)
        big[i] = static_cast<char>(i >> 12);
    std::string inner = Zip({Raw("first", "1"), Raw("big.bin", big)});
    inner[inner.size() - 200] ^= 0x40;
    return Zip({Raw("readme", "r"), Raw("inner.zip", inner)});
}

// An overlap bomb (two central headers naming one entry's data) stored in
// another archive: refused from its directory, as at the top.
std::string InnerOverlap()
{
    zb::Archive bomb;
    for (int i = 0; i < 2; i++) {
        zb::Entry e = zb::Stored("y", std::string(400, 's'));
        e.localOffset = 0;
        e.centralOnly = i > 0;
        bomb.entries.push_back(e);
    }
    return Zip({Raw("bomb.zip", zb::Build(bomb))});
}

struct Row {
    const char *fault; // what a wrong verifier would do with it
    std::string (*make)();
    vorpcheck::NestedLimits limits;
    Verdict verdict;
    std::vector<std::string> failures;
};

vorpcheck::NestedLimits NoNesting()
{
    vorpcheck::NestedLimits limits = vorpcheck::DefaultNestedLimits;
    limits.enabled = false;
    return limits;
}

vorpcheck::NestedLimits Depth(uint32_t depth)
{
    vorpcheck::NestedLimits limits = vorpcheck::DefaultNestedLimits;
    limits.maxDepth = depth;
    return limits;
}

std::string ZipZipZip()
{
    const std::string c = Zip({Deflated("c.txt", std::string(5000, 'c'))});
    const std::string b = Zip({Deflated("c.zip", c), Raw("b.txt", "b")});
    return Zip({Raw("b.zip", b)});
}

TEST(VerifyNested, ArchivesInsideArchivesAreTestedAndNamedByTheirPath)
{
    const vorpcheck::NestedLimits on = vorpcheck::DefaultNestedLimits;
    const std::vector<Row> rows = {
        {"a damaged jar in a war in an ear called sound (only CRC-checked)",
         DamagedEar,
         on,
         Verdict::Damaged,
         {"1 nested app.war", "1 nested app.war!WEB-INF/lib/x.jar",
          "1 crc app.war!WEB-INF/lib/x.jar!com/a/B.class"}},
        {"--no-nested changes today's verdict", DamagedEar, NoNesting(), Verdict::Sound, {}},
        {"an overlap bomb inside an archive decoded",
         InnerOverlap,
         on,
         Verdict::Damaged,
         {"1 nested bomb.zip", "1 overlap bomb.zip!y", "1 overlap bomb.zip!y"}},
        {"a sound zip in a zip in a zip called damaged", ZipZipZip, on, Verdict::Sound, {}},
        {"the depth limit not kept, or kept as sound",
         ZipZipZip,
         Depth(1),
         Verdict::Untested,
         {"1 limit depth b.zip!c.zip"}},
        {"a stored inner archive of 100 MB copied or not tested",
         LargeStored,
         on,
         Verdict::Damaged,
         {"2 nested inner.zip", "2 crc inner.zip!big.bin"}},
        {"a deflated inner archive over the budget left untested (or decoded into more memory)",
         [] {
             const std::string inner =
                 Zip({Raw("large.bin", std::string(vorpcheck::NestedMemoryBudget, 'L'))});
             return Zip({Deflated("large.zip", inner)});
         },
         on,
         Verdict::Sound,
         {}},
#ifndef _WIN32
        {"a 42.zip-style bomb decoded to its end", FortyTwo, on, Verdict::Untested, {}},
        {"a quine tested again and again",
         Quine,
         on,
         Verdict::Untested,
         {"1 limit quine self.zip!copy.zip"}},
#endif
    };
    for (const Row &row : rows) {
        verify_files::TempFile file("verify_nested_test.zip");
        file.Write(row.make());
        vorpcheck::Workspace *workspace = vorpcheck::OpenWorkspace();
        ASSERT_NE(workspace, nullptr);
        vorpcheck::SetNestedLimits(workspace, row.limits);
        std::vector<Line> lines;
        const vorpcheck::VerifyResult result =
            vorpcheck::VerifyFile(file.path.c_str(), workspace, KeepLine, &lines, nullptr);
        const std::vector<std::string> failures = Shown(lines);
        vorpcheck::CloseWorkspace(workspace);
        EXPECT_EQ(result.verdict, row.verdict) << row.fault;
#ifndef _WIN32
        if (row.make == FortyTwo) {
            // Every failure a limit; the leaves never decoded.
            EXPECT_FALSE(failures.empty()) << row.fault;
            for (const std::string &line : failures)
                EXPECT_NE(line.find(" limit "), std::string::npos) << row.fault << ": " << line;
            EXPECT_EQ(result.status, vorpcheck::CheckCode(Check::Limit)) << row.fault;
            continue;
        }
#endif
        EXPECT_EQ(failures, row.failures) << row.fault;
    }
}

// ---- Two roads -----------------------------------------------------------------
// A deflated archive that fits the budget is decoded into memory and tested
// from there (the first road); one that does not is decoded twice and
// tested from the stream (the second road).  memoryBudget makes the budget
// small, so that the same archive takes the second road: it must give the
// same verdict and the same failures, in the same order.

// The failures of one verification as shown, and its verdict.
struct Seen {
    Verdict verdict;
    std::vector<std::string> failures;
    uint32_t status;
};

Seen VerifyWith(const std::string &bytes, const vorpcheck::NestedLimits &limits)
{
    verify_files::TempFile file("verify_nested_roads.zip");
    file.Write(bytes);
    vorpcheck::Workspace *workspace = vorpcheck::OpenWorkspace();
    vorpcheck::SetNestedLimits(workspace, limits);
    std::vector<Line> lines;
    const vorpcheck::VerifyResult result =
        vorpcheck::VerifyFile(file.path.c_str(), workspace, KeepLine, &lines, nullptr);
    vorpcheck::CloseWorkspace(workspace);
    return Seen{result.verdict, Shown(lines), result.status};
}

vorpcheck::NestedLimits SmallBudget()
{
    vorpcheck::NestedLimits limits = vorpcheck::DefaultNestedLimits;
    limits.memoryBudget = 1024;
    return limits;
}

// An archive of a few entries of every kind: stored, deflated, with a data
// descriptor.
std::vector<zb::Entry> Several()
{
    zb::Entry described = Deflated("described.txt", std::string(3000, 'd'));
    described.dataDescriptor = true;
    return {Raw("readme.txt", "stored text"), Deflated("a/deflated.bin", std::string(5000, 'a')),
            described, Raw("empty", "")};
}

// inner deflated (as stored blocks: no zlib needed) in an archive of its own.
std::string Holding(const std::string &inner, const std::string &name = "inner.zip")
{
    return Zip({Raw("first.txt", "1"), Deflated(name, inner)});
}

std::string SoundInner()
{
    return Holding(Zip(Several()));
}

std::string DamagedInnerByte()
{
    std::string inner = Zip(Several());
    inner[inner.find("stored text")] ^= 1;
    return Holding(inner);
}

std::string InnerHeaderDisagrees()
{
    std::vector<zb::Entry> entries = Several();
    entries[1].localCrc = 0x12345678u;
    return Holding(Zip(entries));
}

// Two failures of two phases: the data of the first entry, the local
// header of the second; the structure's are reported first.
std::string TwoPhases()
{
    std::vector<zb::Entry> entries = Several();
    entries[3].localFlags = 0x0800;
    std::string inner = Zip(entries);
    inner[inner.find("stored text")] ^= 1;
    return Holding(inner);
}

std::string DeflatedOverlap()
{
    zb::Archive bomb;
    for (int i = 0; i < 3; i++) {
        zb::Entry e = zb::Stored(std::string(1, static_cast<char>('x' + i)), std::string(400, 's'));
        if (i > 0) {
            e.localOffset = 0;
            e.centralOnly = true;
            e.name = "x";
        }
        bomb.entries.push_back(e);
    }
    bomb.entries.push_back(Raw("after", "after"));
    return Holding(zb::Build(bomb), "bomb.zip");
}

std::string TruncatedInner()
{
    const std::string inner = Zip(Several());
    return Holding(inner.substr(0, inner.size() - 30));
}

// A self-extractor's stub before an archive whose offsets do not count it:
// deflated it is known by its end record only.
std::string Prefixed()
{
    const std::string sfx = "MZ" + std::string(5000, '\x90') + Zip(Several());
    return Zip({Deflated("setup.exe", sfx), Raw("stored-setup.exe", sfx)});
}

std::string PrefixedDamaged()
{
    std::string sfx = "MZ" + std::string(5000, '\x90') + Zip(Several());
    sfx[sfx.find("stored text")] ^= 1;
    return Zip({Deflated("setup.exe", sfx)});
}

// A zip in a zip in a zip: the second level deflated, held by a stored one
// (it takes the second road from a range of the file), and holding a
// deflated third with a damaged entry.
std::string ThreeLevels()
{
    std::string c = Zip(Several());
    c[c.find("stored text")] ^= 1;
    const std::string b = Zip({Deflated("c.zip", c), Raw("b.txt", "b")});
    const std::string a = Zip({Raw("a.txt", "a"), Deflated("b.zip", b)});
    return Zip({Raw("a.zip", a)});
}

// Data the verifier must read byte by byte: a pattern no run repeats soon.
std::string Pattern(size_t size)
{
    std::string data(size, '\0');
    uint32_t x = 2463534242u;
    for (size_t i = 0; i < size; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[i] = static_cast<char>('a' + (x >> 28));
    }
    return data;
}

// An inner archive of about 20 MB, over the budget of 8 MiB whatever it is
// set to; damaged: one byte of its stored entry changed.
std::string Large(bool damaged)
{
    std::string inner = Zip({Raw("big.bin", Pattern(12u << 20)),
                             Deflated("more.bin", Pattern(8u << 20)), Raw("last.txt", "last")});
    if (damaged)
        inner[6u << 20] ^= 1;
#ifndef _WIN32
    return Zip({Raw("first.txt", "1"), Squeezed("large.zip", inner)});
#else
    return Holding(inner, "large.zip");
#endif
}

// Local headers 30 bytes apart, each naming 65,535 + 65,535 bytes that
// are the next ones: every header read from the stream overlaps the next
// (each entry fails on its name first).  So many headers held at once
// must neither be lost nor be moved for each (a copy per header made such
// an archive cost seconds).
constexpr int ChainLength = 6000;
std::string Chain()
{
    std::string inner;
    auto put = [](std::string &out, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; i++)
            out += static_cast<char>(value >> (8 * i));
    };
    for (int i = 0; i < ChainLength; i++) {
        put(inner, 0x04034B50u, 4);
        put(inner, 20, 2);
        for (int k = 0; k < 4; k++)
            put(inner, 0, 2);
        for (int k = 0; k < 3; k++)
            put(inner, 0, 4);
        put(inner, 65535, 2);
        put(inner, 65535, 2);
    }
    inner += std::string(140000, '\0');
    const uint32_t directory = static_cast<uint32_t>(inner.size());
    for (int i = 0; i < ChainLength; i++) {
        put(inner, 0x02014B50u, 4);
        put(inner, 20, 2);
        put(inner, 20, 2);
        for (int k = 0; k < 4; k++)
            put(inner, 0, 2);
        for (int k = 0; k < 3; k++)
            put(inner, 0, 4);
        put(inner, 1, 2);
        for (int k = 0; k < 4; k++)
            put(inner, 0, 2);
        put(inner, 0, 4);
        put(inner, static_cast<uint32_t>(30 * i), 4);
        inner += "a";
    }
    const uint32_t size = static_cast<uint32_t>(inner.size()) - directory;
    put(inner, 0x06054B50u, 4);
    put(inner, 0, 4);
    put(inner, ChainLength, 2);
    put(inner, ChainLength, 2);
    put(inner, size, 4);
    put(inner, directory, 4);
    put(inner, 0, 2);
    return Holding(inner, "chain.zip");
}

std::vector<std::string> ChainFailures()
{
    std::vector<std::string> lines{"2 nested chain.zip"};
    for (int i = 0; i < ChainLength; i++)
        lines.push_back("2 name chain.zip!a");
    return lines;
}

struct RoadRow {
    const char *fault; // what a second road that differs from the first would do
    std::string (*make)();
    Verdict verdict;
    std::vector<std::string> failures;
};

TEST(VerifyNested, BothRoadsGiveTheSameVerdictAndFailures)
{
    const std::vector<RoadRow> rows = {
        {"a sound deflated archive called damaged or untested on the second road",
         SoundInner,
         Verdict::Sound,
         {}},
        {"a damaged byte in an inner entry not found from the stream",
         DamagedInnerByte,
         Verdict::Damaged,
         {"2 nested inner.zip", "2 crc inner.zip!readme.txt"}},
        {"a local header that disagrees with its central one not read from the stream",
         InnerHeaderDisagrees,
         Verdict::Damaged,
         {"2 nested inner.zip", "2 mismatch inner.zip!a/deflated.bin"}},
        {"the structure's failures reported after the data's, or one lost",
         TwoPhases,
         Verdict::Damaged,
         {"2 nested inner.zip", "2 mismatch inner.zip!empty", "2 crc inner.zip!readme.txt"}},
        {"overlapping spans tested as entries, or an entry's test not ended by a later header",
         DeflatedOverlap,
         Verdict::Damaged,
         {"2 nested bomb.zip", "2 overlap bomb.zip!x", "2 overlap bomb.zip!x",
          "2 overlap bomb.zip!x"}},
        {"a truncated inner archive called sound",
         TruncatedInner,
         Verdict::Damaged,
         {"2 nested inner.zip", "2 end-record inner.zip!"}},
        {"an archive with a prefix known only by its end record left untested",
         Prefixed,
         Verdict::Sound,
         {}},
        {"an archive with a prefix tested only by its CRC-32",
         PrefixedDamaged,
         Verdict::Damaged,
         {"1 nested setup.exe", "1 crc setup.exe!readme.txt"}},
        {"a zip in a zip in a zip: the third level not tested from the second's stream",
         ThreeLevels,
         Verdict::Damaged,
         {"1 nested a.zip", "1 nested a.zip!b.zip", "1 nested a.zip!b.zip!c.zip",
          "1 crc a.zip!b.zip!c.zip!readme.txt"}},
        {"headers held in the stream at once lost, or overlapping ones not refused", Chain,
         Verdict::Damaged, ChainFailures()},
        {"a deflated archive of 20 MB over the budget left untested",
         [] { return Large(false); },
         Verdict::Sound,
         {}},
        {"a damaged byte in a deflated archive of 20 MB over the budget not found",
         [] { return Large(true); },
         Verdict::Damaged,
         {"2 nested large.zip", "2 crc large.zip!big.bin"}},
    };
    for (const RoadRow &row : rows) {
        const std::string bytes = row.make();
        const Seen first = VerifyWith(bytes, vorpcheck::DefaultNestedLimits);
        const Seen second = VerifyWith(bytes, SmallBudget());
        EXPECT_EQ(first.verdict, row.verdict) << row.fault << " (first road)";
        EXPECT_EQ(first.failures, row.failures) << row.fault << " (first road)";
        EXPECT_EQ(second.verdict, row.verdict) << row.fault << " (second road)";
        EXPECT_EQ(second.failures, row.failures) << row.fault << " (second road)";
        EXPECT_EQ(second.status, first.status) << row.fault;
    }
}

// What only the second road meets: its own limits, never sound.
TEST(VerifyNested, TheSecondRoadKeepsItsLimits)
{
    // Pass 2 decodes the archive again: those bytes count as nested ones,
    // so a limit the first road keeps is reached.
    {
        const std::string inner = Zip({Deflated("a.bin", std::string(4000, 'a'))});
        const std::string bytes = Zip({Deflated("inner.zip", inner)});
        vorpcheck::NestedLimits limits = SmallBudget();
        limits.maxBytes = inner.size() + 3999;
        EXPECT_EQ(VerifyWith(bytes, limits).failures,
                  std::vector<std::string>{"1 limit bytes inner.zip!a.bin"})
            << "the second decoding not counted against the nested bytes";
        limits.maxBytes = inner.size() + 4000;
        EXPECT_EQ(VerifyWith(bytes, limits).verdict, Verdict::Sound);
    }
    // An archive kept whole that takes most of the budget leaves too little
    // for a second road inside it: untested, never sound.
    {
        const std::string deep = Zip({Raw("zeros", std::string(1200000, '\0'))});
        const std::string inner =
            Zip({Raw("pad.bin", Pattern(6500000)), Deflated("deep.zip", deep)});
        const Seen seen =
            VerifyWith(Zip({Deflated("inner.zip", inner)}), vorpcheck::DefaultNestedLimits);
        EXPECT_EQ(seen.verdict, Verdict::Untested);
        EXPECT_EQ(seen.failures, std::vector<std::string>{"1 limit memory inner.zip!deep.zip"});
    }
#ifndef _WIN32
    // A directory larger than the tail the budget leaves (an archive kept
    // whole takes most of it): the archive is not tested, never sound.
    {
        std::vector<zb::Entry> many;
        for (int i = 0; i < 30000; i++) {
            char name[8];
            std::snprintf(name, sizeof name, "e%05d", i);
            many.push_back(Raw(name, ""));
        }
        const std::string deep = Zip(many);
        const std::string inner =
            Zip({Raw("pad.bin", Pattern(6900000)), Squeezed("deep.zip", deep)});
        const Seen seen =
            VerifyWith(Zip({Deflated("inner.zip", inner)}), vorpcheck::DefaultNestedLimits);
        EXPECT_EQ(seen.verdict, Verdict::Untested);
        EXPECT_EQ(seen.failures, std::vector<std::string>{"1 limit memory inner.zip!deep.zip"});
    }
    // A 42.zip-style bomb on the second road too: every copy a limit.
    {
        const Seen seen = VerifyWith(FortyTwo(), SmallBudget());
        EXPECT_EQ(seen.verdict, Verdict::Untested);
        EXPECT_FALSE(seen.failures.empty());
        for (const std::string &line : seen.failures)
            EXPECT_NE(line.find(" limit "), std::string::npos) << line;
    }
#endif
}

} // namespace
