// The verifier on damage shapes: each row an archive spoilt in one way (or
// a sound one the old reader could not reach), the verdict it must get,
// and every failing entry with its position, name and check.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/zip_builder.h"
#include "tovkit.h"
#include "vorpcheck/verify/verify_files.h"

namespace
{

namespace zb = zip_builder;
using verify_files::Seen;
using vorpcheck::Check;
using vorpcheck::Verdict;
using zb::Stored;

// Six small stored entries, a to f.
zb::Archive Six()
{
    zb::Archive a;
    for (char c = 'a'; c <= 'f'; c++)
        a.entries.push_back(Stored(std::string(1, c), std::string(100, c)));
    return a;
}

// n bytes of a pattern that repeats only past a window's length.
std::string Pattern(size_t n)
{
    std::string out(n, 0);
    uint32_t x = 12345;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        out[i] = static_cast<char>('a' + (x >> 16) % 26);
    }
    return out;
}

// 900 bytes of text and the raw DEFLATE stream zlib makes of them (level
// 9, one block of fixed codes): a stream of codes, not stored blocks.
std::string Fox()
{
    std::string out;
    for (int i = 0; i < 20; i++)
        out += "the quick brown fox jumps over the lazy dog; ";
    return out;
}
const std::string
    FoxDeflated("\x2b\xc9\x48\x55\x28\x2c\xcd\x4c\xce\x56\x48\x2a\xca\x2f\xcf\x53\x48\xcb\xaf\x50"
                "\xc8\x2a\xcd\x2d\x28\x56\xc8\x2f\x4b\x2d\x52\x28\x01\x4a\xe7\x24\x56\x55\x2a\xa4"
                "\xe4\xa7\x5b\x83\x79\xa3\x8a\x47\x15\x8f\x2a\xa6\xaa\x62\x00",
                55);

void FoxEntry(zb::Entry &e)
{
    e.method = 8;
    e.plain = Fox();
    e.stored = FoxDeflated;
}

// Six() with a second entry of Fox() and a third of 3,000 stored bytes:
// more than the decoder's input reserve follows the second one.
zb::Archive FoxSix()
{
    zb::Archive a = Six();
    FoxEntry(a.entries[1]);
    a.entries[2].plain = Pattern(3000);
    return a;
}

// a changed, then built.
std::string With(zb::Archive a, void (*change)(zb::Archive &))
{
    change(a);
    return zb::Build(a);
}

// An archive's bytes spoilt at the byte level.
std::string Spoilt(std::string bytes, void (*spoil)(std::string &))
{
    spoil(bytes);
    return bytes;
}

size_t Find(const std::string &bytes, uint32_t signature, int nth = 0)
{
    char sig[4];
    std::memcpy(sig, &signature, 4);
    size_t at = bytes.find(std::string(sig, 4));
    while (nth-- > 0 && at != std::string::npos)
        at = bytes.find(std::string(sig, 4), at + 1);
    return at;
}

struct Row {
    const char *fault;
    std::string bytes;
    Verdict verdict;
    std::vector<Seen> failures;
    uint64_t entries;
    uint32_t notes = 0;
};

void Expect(const Row &row)
{
    verify_files::Outcome outcome = verify_files::VerifyBytes(row.bytes);
    EXPECT_EQ(outcome.result.verdict, row.verdict)
        << row.fault << ": " << verify_files::Describe(outcome.failures);
    EXPECT_EQ(outcome.failures, row.failures)
        << row.fault << ": " << verify_files::Describe(outcome.failures);
    EXPECT_EQ(outcome.result.facts.entries, row.entries) << row.fault;
    EXPECT_EQ(outcome.result.facts.notes, row.notes) << row.fault;
    if (row.failures.empty())
        EXPECT_EQ(outcome.result.status, 0u) << row.fault;
    else
        EXPECT_NE(outcome.result.status, 0u) << row.fault;
}

TEST(VerifyDamage, EveryShapeGetsItsVerdictAndItsFailingEntries)
{
    const Row rows[] = {
        {"six sound stored entries", zb::Build(Six()), Verdict::Sound, {}, 6},
        {"a stored entry with a flipped byte: its CRC-32 is checked too",
         Spoilt(zb::Build(Six()), [](std::string &b) { b[30 + 1 + 50] ^= 1; }),
         Verdict::Damaged,
         {{1, Check::Crc, 0, "a"}},
         6},
        {"stored sizes raised so that the data runs into the next header",
         With(Six(),
              [](zb::Archive &a) {
                  a.entries[1].compressedSize = a.entries[1].uncompressedSize = 140;
                  a.entries[1].localCompressedSize = a.entries[1].localUncompressedSize = 140;
              }),
         Verdict::Damaged,
         {{2, Check::Overlap, 0, "b"}, {3, Check::Overlap, 0, "c"}},
         6},
        {"a compressed size 20 bytes too large swallows the next local header",
         With(Six(),
              [](zb::Archive &a) {
                  a.entries[2].method = 8;
                  a.entries[2].dataDescriptor = false;
                  a.entries[2].compressedSize = 100 + 5 + 20;
                  a.entries[2].localCompressedSize = 100 + 5 + 20;
              }),
         Verdict::Damaged,
         {{3, Check::Overlap, 0, "c"}, {4, Check::Overlap, 0, "d"}},
         6},
        {"a local header whose name differs from the central one",
         Spoilt(zb::Build(Six()), [](std::string &b) { b[Find(b, 0x04034B50u, 3) + 30] = 'x'; }),
         Verdict::Damaged,
         {{4, Check::Name, 0, "d"}},
         6},
        {"a local header whose method differs from the central one",
         With(Six(), [](zb::Archive &a) { a.entries[4].localMethod = 8; }),
         Verdict::Damaged,
         {{5, Check::Mismatch, 0, "e"}},
         6},
        {"a local CRC-32 that differs (no data descriptor)",
         With(Six(), [](zb::Archive &a) { a.entries[0].localCrc = 1; }),
         Verdict::Damaged,
         {{1, Check::Mismatch, 0, "a"}},
         6},
        {"no local header where the central one says",
         With(Six(), [](zb::Archive &a) { a.entries[5].localSignature = 0x04034B51u; }),
         Verdict::Damaged,
         {{6, Check::LocalHeader, 0, "f"}},
         6},
        {"two central headers sharing one local header",
         With(Six(),
              [](zb::Archive &a) {
                  a.entries.push_back(a.entries[0]);
                  a.entries.back().localOffset = 0;
                  a.entries.back().centralOnly = true;
              }),
         Verdict::Damaged,
         {{1, Check::Overlap, 0, "a"}, {7, Check::Overlap, 0, "a"}},
         7},
        {"an end record whose count on this disk alone was lowered",
         With(Six(), [](zb::Archive &a) { a.diskHeaderCount = 5; }),
         Verdict::Damaged,
         {{0, Check::Directory, 0, ""}},
         6},
        {"an end record whose directory size is off by one",
         With(Six(), [](zb::Archive &a) { a.directorySize = 6 * 47 - 1; }),
         Verdict::Damaged,
         {{0, Check::Directory, 0, ""}},
         6},
        // The data of the last entry in file order runs into the central
        // directory; the other five are tested and sound.
        {"a central compressed size raised by 1,024 that still ends inside the file",
         With(Six(),
              [](zb::Archive &a) {
                  a.entries[5].dataDescriptor = true;
                  a.entries[5].compressedSize = 100 + 1024;
                  a.comment = std::string(2000, 'c');
              }),
         Verdict::Damaged,
         {{6, Check::Overlap, 0, "f"}},
         6},
        {"a compressed size that reaches past the file's end",
         With(Six(),
              [](zb::Archive &a) {
                  a.entries[5].dataDescriptor = true;
                  a.entries[5].compressedSize = 100000;
              }),
         Verdict::Damaged,
         {{6, Check::Outside, 0, "f"}},
         6},
        // unzip -t tests the entries before the damaged header and reports
        // the directory; so do we.
        {"a central directory damaged part way: the entries before it are tested",
         Spoilt(zb::Build(Six()),
                [](std::string &b) {
                    b[131 + 31 + 3] ^= 1; // entry b's data
                    b[Find(b, 0x02014B50u, 3) + 1] = 'X';
                }),
         Verdict::Damaged,
         {{0, Check::Directory, 0, ""}, {2, Check::Crc, 0, "b"}},
         3},
        {"a prefixed archive: offsets counted from the archive's start",
         std::string(1000, 'p') + zb::Build(Six()),
         Verdict::Sound,
         {},
         6,
         vorpcheck::NotePrefixed},
        {"a prefix that the records count themselves",
         With(Six(), [](zb::Archive &a) { a.prefix = std::string(777, 'p'); }),
         Verdict::Sound,
         {},
         6},
        {"a comment of 60,000 bytes",
         With(Six(), [](zb::Archive &a) { a.comment = std::string(60000, 'c'); }),
         Verdict::Sound,
         {},
         6},
        {"an end record signature inside a long comment",
         With(Six(),
              [](zb::Archive &a) {
                  a.comment = std::string(3000, 'c') + std::string("PK\x05\x06", 4) +
                              std::string(30, '\0') + std::string(3000, 'c');
              }),
         Verdict::Sound,
         {},
         6},
        // unzip -t passes bytes after the end record that its comment
        // length does not count, and so do we.
        {"5,000 bytes after the end record, not counted as a comment",
         zb::Build(Six()) + std::string(5000, 'x'),
         Verdict::Sound,
         {},
         6},
        {"the 22-byte empty archive", zb::Build(zb::Archive{}), Verdict::Sound, {}, 0},
        {"an empty archive after a prefix",
         std::string(100, 'p') + zb::Build(zb::Archive{}),
         Verdict::Sound,
         {},
         0,
         vorpcheck::NotePrefixed},
        {"a ZIP64 archive: sizes and offsets in 0x0001 blocks, ZIP64 end records",
         With(Six(), [](zb::Archive &a) { a.zip64 = true; }),
         Verdict::Sound,
         {},
         6,
         vorpcheck::NoteZip64},
        {"a ZIP64 archive after a prefix",
         std::string(300, 'p') + With(Six(), [](zb::Archive &a) { a.zip64 = true; }),
         Verdict::Sound,
         {},
         6,
         vorpcheck::NoteZip64 | vorpcheck::NotePrefixed},
        {"a ZIP64 archive whose ZIP64 count disagrees",
         With(Six(),
              [](zb::Archive &a) {
                  a.zip64 = true;
                  a.headerCount = 5;
              }),
         Verdict::Damaged,
         {{0, Check::Directory, 0, ""}},
         6,
         vorpcheck::NoteZip64},
        {"a ZIP64 central header without its 0x0001 block",
         Spoilt(With(Six(), [](zb::Archive &a) { a.zip64 = true; }),
                [](std::string &b) { b[Find(b, 0x02014B50u, 1) + 46 + 1] = 9; }),
         Verdict::Damaged,
         {{2, Check::Directory, 0, "b"}},
         6,
         vorpcheck::NoteZip64},
        {"a spanned archive's last volume",
         With(Six(), [](zb::Archive &a) { a.disk = 2; }),
         Verdict::Untested,
         {{0, Check::Spanned, 0, ""}},
         0},
        {"an encrypted entry",
         With(Six(), [](zb::Archive &a) { a.entries[2].flags = 1; }),
         Verdict::Untested,
         {{3, Check::Encrypted, 0, "c"}},
         6},
        {"a method 12 entry and a method 14 entry",
         With(Six(),
              [](zb::Archive &a) {
                  a.entries[1].method = 12;
                  a.entries[3].method = 14;
              }),
         Verdict::Untested,
         {{2, Check::Method, 12, "b"}, {4, Check::Method, 14, "d"}},
         6},
        {"an untested entry beside a damaged one: damaged",
         With(Six(),
              [](zb::Archive &a) {
                  a.entries[1].method = 12;
                  a.entries[3].crc = 5;
                  a.entries[3].localCrc = 5;
              }),
         Verdict::Damaged,
         {{2, Check::Method, 12, "b"}, {4, Check::Crc, 0, "d"}},
         6},
        {"data descriptors with signature and 32-bit sizes",
         With(Six(),
              [](zb::Archive &a) {
                  for (auto &e : a.entries)
                      e.dataDescriptor = true;
              }),
         Verdict::Sound,
         {},
         6},
        {"data descriptors without signature",
         With(Six(),
              [](zb::Archive &a) {
                  for (auto &e : a.entries) {
                      e.dataDescriptor = true;
                      e.descriptorSignature = false;
                  }
              }),
         Verdict::Sound,
         {},
         6},
        {"data descriptors with 64-bit sizes, with and without signature",
         With(Six(),
              [](zb::Archive &a) {
                  for (auto &e : a.entries) {
                      e.dataDescriptor = true;
                      e.descriptor64 = true;
                      e.descriptorSignature = e.name[0] % 2 == 0;
                  }
              }),
         Verdict::Sound,
         {},
         6},
        {"a ZIP64 archive with 64-bit data descriptors",
         With(Six(),
              [](zb::Archive &a) {
                  a.zip64 = true;
                  for (auto &e : a.entries) {
                      e.dataDescriptor = true;
                      e.descriptor64 = true;
                  }
              }),
         Verdict::Sound,
         {},
         6,
         vorpcheck::NoteZip64},
        {"a data descriptor that disagrees with the central header",
         With(Six(),
              [](zb::Archive &a) {
                  a.entries[3].dataDescriptor = true;
                  a.entries[3].descriptorCrc = 7;
              }),
         Verdict::Damaged,
         {{4, Check::Descriptor, 0, "d"}},
         6},
        {"a local flag bit 3 that the central header lacks",
         With(Six(), [](zb::Archive &a) { a.entries[0].localFlags = 8; }),
         Verdict::Damaged,
         {{1, Check::Mismatch, 0, "a"}},
         6},
        {"local flag bits unzip does not compare (compression options)",
         With(Six(), [](zb::Archive &a) { a.entries[0].localFlags = 6; }),
         Verdict::Sound,
         {},
         6},
        {"a stored entry whose two sizes differ",
         With(Six(),
              [](zb::Archive &a) {
                  a.entries[2].uncompressedSize = 99;
                  a.entries[2].localUncompressedSize = 99;
              }),
         Verdict::Damaged,
         {{3, Check::Size, 0, "c"}},
         6},
        {"DEFLATE entries, one streamed with a data descriptor, one of many blocks",
         With(Six(),
              [](zb::Archive &a) {
                  a.entries[0].method = a.entries[1].method = 8;
                  a.entries[1].dataDescriptor = true;
                  a.entries[1].plain = Pattern(300000);
              }),
         Verdict::Sound,
         {},
         6},
        {"a DEFLATE stream that ends short of its uncompressed size",
         With(Six(),
              [](zb::Archive &a) {
                  a.entries[1].method = 8;
                  a.entries[1].uncompressedSize = a.entries[1].localUncompressedSize = 150;
              }),
         Verdict::Damaged,
         {{2, Check::Size, 0, "b"}},
         6},
        {"a DEFLATE stream that gives more than its uncompressed size",
         With(Six(),
              [](zb::Archive &a) {
                  a.entries[1].method = 8;
                  a.entries[1].plain = Pattern(300000);
                  a.entries[1].uncompressedSize = a.entries[1].localUncompressedSize = 70000;
              }),
         Verdict::Damaged,
         {{2, Check::Size, 0, "b"}},
         6},
        {"bytes left after a DEFLATE stream's end, inside its compressed size",
         With(Six(),
              [](zb::Archive &a) {
                  a.entries[2].method = 8;
                  a.entries[2].stored = zb::DeflateStoredBlocks(a.entries[2].plain) + "xyz";
              }),
         Verdict::Damaged,
         {{3, Check::Trailing, 0, "c"}},
         6},
        {"a DEFLATE stream that needs more than its compressed size",
         With(Six(),
              [](zb::Archive &a) {
                  a.entries[3].method = 8;
                  a.entries[3].stored = zb::DeflateStoredBlocks(a.entries[3].plain);
                  a.entries[3].stored.resize(a.entries[3].stored.size() - 10);
              }),
         Verdict::Damaged,
         {{4, Check::Data, 0, "d"}},
         6},
        /* The decoder is given the bytes after an entry's data as if its
         * stream went on (entry_data.cpp): what they hold must never count. */
        {"coded DEFLATE streams ending right before the next header, and the last one before "
         "the central directory",
         With(FoxSix(), [](zb::Archive &a) { FoxEntry(a.entries[5]); }),
         Verdict::Sound,
         {},
         6},
        {"a coded DEFLATE stream whose compressed size ends 2 bytes short, its last bytes "
         "right after it in the file",
         With(FoxSix(),
              [](zb::Archive &a) {
                  a.entries[1].compressedSize = a.entries[1].localCompressedSize = 53;
              }),
         Verdict::Damaged,
         {{2, Check::Data, 0, "b"}},
         6},
        {"a coded DEFLATE stream that gives more than its size only through the bytes after it",
         With(FoxSix(),
              [](zb::Archive &a) {
                  a.entries[1].compressedSize = a.entries[1].localCompressedSize = 40;
                  a.entries[1].uncompressedSize = a.entries[1].localUncompressedSize = 600;
              }),
         Verdict::Damaged,
         {{2, Check::Data, 0, "b"}},
         6},
        {"a DEFLATE stream of the reserved block type",
         With(Six(),
              [](zb::Archive &a) {
                  a.entries[4].method = 8;
                  a.entries[4].stored = std::string(1, '\x07') + std::string(40, '\0');
              }),
         Verdict::Damaged,
         {{5, Check::Data, 0, "e"}},
         6},
        {"a Deflate64 entry is decoded as Deflate64 (stored blocks read alike)",
         With(Six(),
              [](zb::Archive &a) {
                  a.entries[5].method = 9;
                  a.entries[5].stored = zb::DeflateStoredBlocks(a.entries[5].plain);
              }),
         Verdict::Sound,
         {},
         6},
        {"a file cut in its last entry's data",
         zb::Build(Six()).substr(0, 4 * 131 + 50),
         Verdict::Damaged,
         {{0, Check::EndRecord, 0, ""}},
         0},
        {"a file that is not a ZIP archive",
         std::string(5000, 'n'),
         Verdict::Damaged,
         {{0, Check::EndRecord, 0, ""}},
         0},
        {"an empty file", std::string(), Verdict::Damaged, {{0, Check::EndRecord, 0, ""}}, 0},
    };
    for (const Row &row : rows)
        Expect(row);
}

TEST(VerifyDamage, AnUnreadablePathIsUnreadable)
{
    verify_files::Outcome outcome = verify_files::VerifyPath("no such folder/no such archive.zip");
    EXPECT_EQ(outcome.result.verdict, Verdict::Unreadable);
    EXPECT_EQ(outcome.result.status, static_cast<uint32_t>(TOV_ERROR_NO_ARCHIVE));
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0].check, Check::Read);
    EXPECT_FALSE(outcome.result.facts.opened);
}

// Ranges tested on several workers report in any order: the status is
// still that of the lowest position among the failures of the verdict.
TEST(VerifyCount, TheStatusIsTheLowestDecidingFailureWhateverTheOrder)
{
    auto failure = [](uint64_t position, Check check) {
        return vorpcheck::Failure{
            position, check, vorpcheck::CheckCode(check), 0, nullptr, 0, 0, nullptr, position, 0};
    };
    vorpcheck::VerifyResult result{};
    vorpcheck::CountFailure(&result, failure(7, Check::Method));
    EXPECT_EQ(result.verdict, Verdict::Untested);
    vorpcheck::CountFailure(&result, failure(9, Check::Crc));
    vorpcheck::CountFailure(&result, failure(4, Check::Name));
    vorpcheck::CountFailure(&result, failure(2, Check::Encrypted));
    vorpcheck::CountFailure(&result, failure(6, Check::Overlap));
    EXPECT_EQ(result.verdict, Verdict::Damaged);
    EXPECT_EQ(result.status, static_cast<uint32_t>(TOV_ERROR_BAD_HEADER));
    EXPECT_EQ(result.statusPosition, 4u);
    vorpcheck::CountFailure(&result, failure(0, Check::Directory));
    EXPECT_EQ(result.status, static_cast<uint32_t>(TOV_ERROR_DIRECTORY_MISMATCH));
    vorpcheck::CountFailure(&result, failure(8, Check::Read));
    EXPECT_EQ(result.verdict, Verdict::Unreadable);
    EXPECT_EQ(result.status, static_cast<uint32_t>(TOV_ERROR_NO_ARCHIVE));
}

// A stop seen before an entry ends the range there, untested, unreported.
TEST(VerifyCount, AStopEndsTheTestWithNothingReported)
{
    zb::Archive a = Six();
    a.entries[3].crc = a.entries[3].localCrc = 1;
    verify_files::TempFile file("verify_stop_test.zip");
    file.Write(zb::Build(a));
    std::vector<Seen> failures;
    vorpcheck::Workspace *workspace = vorpcheck::OpenWorkspace();
    std::atomic<int32_t> stop{1};
    vorpcheck::VerifyResult result =
        vorpcheck::VerifyFile(file.path.c_str(), workspace, verify_files::Keep, &failures, &stop);
    vorpcheck::CloseWorkspace(workspace);
    EXPECT_TRUE(result.interrupted);
    EXPECT_EQ(result.bytes, 0u);
    EXPECT_TRUE(failures.empty()) << verify_files::Describe(failures);
}

// Overlap bombs are refused from the directory alone: every entry of them
// fails Overlap and nothing is decoded (no byte produced).
TEST(VerifyHostile, OverlapBombsAreRefusedBeforeAnythingIsDecoded)
{
    // count central headers that all name the first entry's data.
    auto shared = [](zb::Entry entry, size_t count) {
        zb::Archive a;
        for (size_t i = 0; i < count; i++) {
            zb::Entry e = entry;
            e.localOffset = 0;
            e.centralOnly = i > 0;
            a.entries.push_back(e);
        }
        return zb::Build(a);
    };
    zb::Entry deflated = Stored("x", std::string(600, 'z'));
    deflated.method = 8;
    // One entry whose data holds the five after it (a local header quoted
    // inside another's data).
    zb::Archive quoted = Six();
    quoted.entries[0].method = 8;
    quoted.entries[0].compressedSize = quoted.entries[0].localCompressedSize = 105 + 5 * 131;
    struct Case {
        const char *what;
        std::string bytes;
        uint64_t entries;
    };
    const Case cases[] = {
        {"20,000 headers naming one DEFLATE stream", shared(deflated, 20000), 20000},
        {"two headers naming one stored entry", shared(Stored("y", std::string(400, 's')), 2), 2},
        {"a first entry whose data holds the five after it", zb::Build(quoted), 6},
    };
    for (const Case &c : cases) {
        verify_files::Outcome outcome = verify_files::VerifyBytes(c.bytes);
        EXPECT_EQ(outcome.result.verdict, Verdict::Damaged) << c.what;
        EXPECT_EQ(outcome.result.status, static_cast<uint32_t>(TOV_ERROR_OVERLAPPING_ENTRIES))
            << c.what;
        EXPECT_EQ(outcome.result.bytes, 0u) << c.what;
        ASSERT_EQ(outcome.failures.size(), c.entries) << c.what;
        for (size_t i = 0; i < c.entries; i++) {
            EXPECT_EQ(outcome.failures[i].position, i + 1) << c.what;
            EXPECT_EQ(outcome.failures[i].check, Check::Overlap) << c.what;
        }
    }
}

#ifndef _WIN32
// Archives of the field's own writers, made at test time (natively: the
// writers are Linux programs).
struct PeerRow {
    const char *what;
    const char *command; // run in the folder; writes peer.zip
    Verdict verdict;
    std::vector<Seen> failures;
    uint32_t notes = 0;
};

std::string ReadWhole(const std::string &path)
{
    std::string bytes;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return bytes;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

TEST(VerifyPeers, ArchivesOfZipZipfileAnd7z)
{
    if (std::system("command -v zip >/dev/null && command -v 7z >/dev/null") != 0)
        GTEST_SKIP() << "zip and 7z are installed by tools/setup.sh";
    const std::string folder =
        (std::filesystem::temp_directory_path() / "verify_peers_test").string();
    std::filesystem::create_directories(folder);
    // Text whose matches reach past 32 KiB and run longer than 258 bytes.
    {
        std::string text = Pattern(50000);
        text = text + text + std::string(5000, 'r') + text;
        FILE *f = std::fopen((folder + "/long.txt").c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    const PeerRow rows[] = {
        {"Info-ZIP zip from a pipe: ZIP64 local headers, a data descriptor",
         "echo x | zip -q - - > peer.zip",
         Verdict::Sound,
         {}},
        {"Info-ZIP zip of a file", "zip -q peer.zip long.txt", Verdict::Sound, {}},
        {"zipfile with force_zip64: ZIP64 blocks in both headers",
         "python3 -c \"import zipfile\n"
         "with zipfile.ZipFile('peer.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
         "    with z.open('a.txt', 'w', force_zip64=True) as f: f.write(open('long.txt', "
         "'rb').read())\n"
         "    z.writestr('b.txt', 'bee' * 1000)\"",
         Verdict::Sound,
         {}},
        {"7z Deflate64",
         "7z a -tzip -mm=Deflate64 peer.zip long.txt >/dev/null",
         Verdict::Sound,
         {}},
        {"7z Deflate", "7z a -tzip -mm=Deflate peer.zip long.txt >/dev/null", Verdict::Sound, {}},
        {"zip -P: an encrypted entry",
         "zip -q -P secret peer.zip long.txt",
         Verdict::Untested,
         {{1, Check::Encrypted, 0, "long.txt"}}},
    };
    for (const PeerRow &row : rows) {
        std::filesystem::remove(folder + "/peer.zip");
        ASSERT_EQ(std::system(("cd '" + folder + "' && " + row.command).c_str()), 0) << row.what;
        verify_files::Outcome outcome = verify_files::VerifyPath(folder + "/peer.zip");
        EXPECT_EQ(outcome.result.verdict, row.verdict)
            << row.what << ": " << verify_files::Describe(outcome.failures);
        EXPECT_EQ(outcome.failures, row.failures) << row.what;
    }

    // The Deflate64 entry damaged in the middle of its stream: damaged,
    // whichever check sees it first.
    std::filesystem::remove(folder + "/peer.zip");
    ASSERT_EQ(
        std::system(("cd '" + folder + "' && 7z a -tzip -mm=Deflate64 peer.zip long.txt >/dev/null")
                        .c_str()),
        0);
    std::string bytes = ReadWhole(folder + "/peer.zip");
    ASSERT_GT(bytes.size(), 20000u);
    bytes[bytes.size() / 2] ^= 0x55;
    verify_files::Outcome damaged = verify_files::VerifyBytes(bytes, "verify_peers_damaged.zip");
    EXPECT_EQ(damaged.result.verdict, Verdict::Damaged);
    ASSERT_EQ(damaged.failures.size(), 1u);
    EXPECT_EQ(damaged.failures[0].position, 1u);
    EXPECT_TRUE(
        damaged.failures[0].check == Check::Data || damaged.failures[0].check == Check::Crc ||
        damaged.failures[0].check == Check::Size || damaged.failures[0].check == Check::Trailing)
        << verify_files::Describe(damaged.failures);
    std::filesystem::remove_all(folder);
}
#endif

} // namespace
