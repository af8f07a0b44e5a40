// The archive reader through its exports: opening and cataloguing, lookup by
// position and by name, extraction, the open entry's states, and bounds on
// hostile archives.  Fixtures come from tests/support/zip_builder.h.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/zip_builder.h"
#include "tovkit.h"
#include "vorpcheck/check/archive_check.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace
{

namespace zb = zip_builder;

// Archive bytes in an allocation of exactly their size, so that a read past
// the last byte is seen by AddressSanitizer.
class Bytes
{
  public:
    explicit Bytes(const std::string &s)
        : size_(s.size()), data_(new uint8_t[s.size() ? s.size() : 1])
    {
        if (!s.empty())
            std::memcpy(data_.get(), s.data(), s.size());
    }
    const uint8_t *data() const { return size_ ? data_.get() : nullptr; }
    uint32_t size() const { return static_cast<uint32_t>(size_); }

  private:
    size_t size_;
    std::unique_ptr<uint8_t[]> data_;
};

// An archive opened from memory, closed when it goes out of scope.
class Opened
{
  public:
    explicit Opened(const std::string &bytes) : bytes_(bytes)
    {
        code_ = 0xDEADBEEF;
        archive_ = tov_vorpOpenMemoryArchive(bytes_.data(), bytes_.size(), &code_);
    }
    ~Opened()
    {
        if (archive_ != nullptr) {
            EXPECT_NE(tov_vorpCloseArchive(archive_), 0u);
        }
    }
    Opened(const Opened &) = delete;
    Opened &operator=(const Opened &) = delete;
    tov_Archive *get() const { return archive_; }
    uint32_t code() const { return code_; }

  private:
    Bytes bytes_;
    tov_Archive *archive_;
    uint32_t code_;
};

uint32_t OpenCode(const std::string &bytes)
{
    Opened opened(bytes);
    EXPECT_EQ(opened.get() == nullptr, opened.code() != 0);
    return opened.code();
}

using zb::Stored;

zb::Entry Deflated(const std::string &name, const std::string &plain,
                   const std::string &stream = "")
{
    zb::Entry e = Stored(name, plain);
    e.method = 8;
    e.stored = stream.empty() ? zb::DeflateStoredBlocks(plain) : stream;
    return e;
}

// Raw DEFLATE streams from zlib (level 9): a fixed-Huffman block and a
// dynamic-Huffman block, with the texts they hold.
const std::string kHelloText = "hello hello hello hello\n";
const std::string kHelloFixed("\xcb\x48\xcd\xc9\xc9\x57\xc8\x40\x27\xb9\x00", 11);

std::string LinesText()
{
    std::string text;
    for (int i = 0; i < 60; i++)
        text += "line " + std::to_string(i) + " of the test text\n";
    return text;
}
const std::string kLinesDynamic(
    "\x75\xd4\xb9\x0d\x02\x41\x0c\x40\xd1\x9c\x2a\xb6\x04\x7c\x71\x14\xb4\x08\x24\x04\x01\x1b\x50"
    "\x3e\x90\xf3\x92\x09\x7e\xf6\x64\x7b\xee\xb7\xc7\xba\xec\x97\xe7\x65\xd9\xae\xeb\xb2\xad\xaf"
    "\xed\xfb\xbc\xb7\xdd\xfd\xd7\x03\x3d\xd1\x0b\xbd\xd1\x07\xfd\x80\x7e\x44\x3f\xa1\x9f\xe5\x22"
    "\x58\xe2\x10\x39\x64\x0e\xa1\x43\xea\x10\x3b\xe4\x0e\xc1\x43\xf2\x94\x3c\x39\x6b\xc9\x53\xf2"
    "\x94\x3c\x25\x4f\xc9\x53\xf2\x94\x3c\x25\x2f\xc9\x4b\xf2\xe2\x9a\x4b\x5e\x92\x97\xe4\x25\x79"
    "\x49\x5e\x92\x97\xe4\x2d\x79\x4b\xde\x92\x37\x2f\x5c\xf2\x96\xbc\x25\x6f\xc9\x5b\xf2\x96\x7c"
    "\x24\x1f\xc9\x47\xf2\x91\x7c\xf8\xb9\x49\x3e\x92\x8f\xe4\x23\xf9\xfc\x91\x7f\x00",
    158);

zb::Archive ThreeEntries()
{
    zb::Archive a;
    a.entries = {Stored("one.txt", "first"), Deflated("two.txt", kHelloText, kHelloFixed),
                 Deflated("three.txt", "third entry")};
    return a;
}

// ---- Opening -------------------------------------------------------------

std::string EndRecordOnly(const std::string &comment = "")
{
    zb::Archive a;
    a.comment = comment;
    return zb::Build(a);
}

TEST(ArchiveOpen, TooFewBytesHaveNoEndRecord)
{
    // Every prefix of a complete end record, the signature included.
    std::string end = EndRecordOnly();
    ASSERT_EQ(end.size(), 22u);
    for (size_t n = 0; n < 22; n++)
        EXPECT_EQ(OpenCode(end.substr(0, n)), 108u) << n << " bytes";
}

TEST(ArchiveOpen, FailuresReportTheirCode)
{
    struct Case {
        const char *what;
        std::string bytes;
        uint32_t code;
    };
    auto with = [](auto change) {
        zb::Archive a = ThreeEntries();
        change(a);
        return zb::Build(a);
    };
    std::string valid = zb::Build(ThreeEntries());
    std::string fakeEnd = EndRecordOnly(); // 0 headers, size 0
    std::vector<Case> cases = {
        {"a sound archive", valid, 0},
        {"only an end record", EndRecordOnly(), 115},
        // An empty archive tells a found end record (115) from none (108).
        {"end record 4096 bytes before the end", EndRecordOnly(std::string(4074, 'c')), 115},
        {"end record 4097 bytes before the end", EndRecordOnly(std::string(4075, 'c')), 108},
        {"no signature at all", std::string(300, 'x'), 108},
        {"comment holding an end record: nearest the end wins",
         with([&](zb::Archive &a) { a.comment = fakeEnd + "tail"; }), 115},
        {"signature in the comment's last 21 bytes is too near the end",
         with([&](zb::Archive &a) { a.comment = "PK\x05\x06" + std::string(17, '\0'); }), 0},
        {"3 headers, directory size 0", with([](zb::Archive &a) { a.directorySize = 0; }), 109},
        {"0 headers, directory size 46",
         [] {
             zb::Archive a;
             a.directorySize = 46;
             return zb::Build(a);
         }(),
         109},
        {"second of three headers without its signature",
         with([](zb::Archive &a) { a.entries[1].centralSignature = 0x02014B51; }), 108},
        {"more headers announced than present", with([](zb::Archive &a) { a.headerCount = 4; }),
         108},
        {"directory offset past the end", with([](zb::Archive &a) { a.directoryOffset = 100000; }),
         108},
        {"directory offset just past the last byte",
         with([&](zb::Archive &a) { a.directoryOffset = static_cast<uint32_t>(valid.size() + 1); }),
         108},
        {"header cut by the end of the archive", with([&](zb::Archive &a) {
             a.directoryOffset = static_cast<uint32_t>(valid.size() - 20);
         }),
         108},
        {"name reaching past the end",
         with([](zb::Archive &a) { a.entries[2].centralNameLength = 0xFFFF; }), 108},
        {"extra field reaching past the end",
         with([](zb::Archive &a) { a.entries[2].centralExtraLength = 0xFFFF; }), 108},
        {"comment reaching past the end",
         with([](zb::Archive &a) { a.entries[2].centralCommentLength = 0xFFFF; }), 108},
        {"ZIP64-style counts are taken as they stand (0xFFFF headers)",
         with([](zb::Archive &a) { a.headerCount = 0xFFFF; }), 108},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OpenCode(c.bytes), c.code) << c.what;
}

TEST(ArchiveOpen, LeavesTheCallersBytesAlone)
{
    std::string bytes = zb::Build(ThreeEntries());
    std::vector<uint8_t> mine(bytes.begin(), bytes.end());
    tov_Archive *archive =
        tov_vorpOpenMemoryArchive(mine.data(), static_cast<uint32_t>(mine.size()), nullptr);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(tov_vorpGetEntryCount(archive), 3);
    EXPECT_EQ(tov_vorpGetLastError(archive), 0);
    for (int i = 3; i >= 1; i--) {
        ASSERT_EQ(tov_vorpOpenEntryByIndexA(archive, i, nullptr), 1u);
        ASSERT_NE(tov_vorpDecompressEntry(archive, nullptr), nullptr);
        tov_vorpCloseEntry(archive);
    }
    EXPECT_NE(tov_vorpCloseArchive(archive), 0u);
    EXPECT_EQ(std::string(mine.begin(), mine.end()), bytes);
}

// ---- Catalogue -----------------------------------------------------------

std::string DataFor(const std::string &name)
{
    return "data of [" + name + "]";
}

// The catalogue's folding: A-Z lower-cased, "/" turned into "\".
std::string Fold(const std::string &name)
{
    std::string folded;
    for (char ch : name)
        folded += ch == '/' ? '\\' : (ch >= 'A' && ch <= 'Z') ? char(ch + 32) : ch;
    return folded;
}

TEST(ArchiveCatalogue, PositionsFollowTheFoldedNameOrder)
{
    struct Case {
        std::vector<std::string> names;  // as stored, central directory order
        std::vector<std::string> sorted; // folded, position 1 first
    };
    std::vector<Case> cases = {
        {{"b", "C", "a"}, {"a", "b", "c"}},
        {{"ab", "abc", "a"}, {"a", "ab", "abc"}},
        {{"Docs/README.TXT", "docs/readme.txt", "Docs/Index.html"},
         {"docs\\index.html", "docs\\readme.txt", "docs\\readme.txt"}},
        {{"\xC4\x42"}, {"\xC4\x62"}},
        {{"", "x", ""}, {"", "", "x"}},
        {{"ZZ", "[", "@"}, {"@", "[", "zz"}}, // 0x40 and 0x5B are not letters
        // The wrapped difference: 0xE9 sorts before "a" and after "z".
        {{"a", "\xE9"}, {"\xE9", "a"}},
        {{"\xE9", "z"}, {"z", "\xE9"}},
    };
    for (const Case &c : cases) {
        zb::Archive a;
        for (const std::string &name : c.names)
            a.entries.push_back(Stored(name, DataFor(name)));
        Opened opened(zb::Build(a));
        ASSERT_NE(opened.get(), nullptr) << c.names[0];
        ASSERT_EQ(tov_vorpGetEntryCount(opened.get()), static_cast<int32_t>(c.names.size()));
        EXPECT_EQ(tov_vorpGetLastError(opened.get()), 0);
        for (size_t i = 0; i < c.sorted.size(); i++) {
            char name[256] = "junk";
            ASSERT_EQ(tov_vorpOpenEntryByIndexA(opened.get(), static_cast<int32_t>(i + 1), name),
                      1u);
            EXPECT_EQ(std::string(name), c.sorted[i]) << "position " << i + 1;
            // The record points at its own header: the data belongs to a
            // stored name that folds to the reported one.
            uint32_t size = 0;
            auto *data = static_cast<const char *>(tov_vorpDecompressEntry(opened.get(), &size));
            ASSERT_NE(data, nullptr);
            bool matches = false;
            for (const std::string &stored : c.names)
                matches |=
                    Fold(stored) == c.sorted[i] && std::string(data, size) == DataFor(stored);
            EXPECT_TRUE(matches) << std::string(data, size);
            tov_vorpCloseEntry(opened.get());
        }
    }
}

// ---- Lookup by name ------------------------------------------------------

TEST(ArchiveLookup, NamesAreFoldedInPlaceAndUseBackslashes)
{
    zb::Archive a;
    a.entries = {Stored("Docs/Read.Me", "read me"), Stored("other", "x")};
    Opened opened(zb::Build(a));
    ASSERT_NE(opened.get(), nullptr);
    char name[64];
    ASSERT_EQ(tov_vorpOpenEntryByIndexA(opened.get(), 1, name), 1u);
    EXPECT_STREQ(name, "docs\\read.me");

    char upper[] = "DOCS\\READ.ME";
    EXPECT_EQ(tov_vorpOpenEntryByNameA(opened.get(), upper), 1u);
    EXPECT_STREQ(upper, "docs\\read.me");
    uint32_t size = 0;
    auto *data = static_cast<const char *>(tov_vorpDecompressEntry(opened.get(), &size));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(data, size), "read me");
    tov_vorpCloseEntry(opened.get());

    char slashes[] = "docs/read.me";
    EXPECT_EQ(tov_vorpOpenEntryByNameA(opened.get(), slashes), 0u);
    EXPECT_EQ(tov_vorpGetLastError(opened.get()), 113);
    char absent[] = "nothing";
    EXPECT_EQ(tov_vorpOpenEntryByNameA(opened.get(), absent), 0u);
    EXPECT_EQ(tov_vorpGetLastError(opened.get()), 113);
}

// The name order is a wrapped 8-bit difference: with bytes of 0x80 and above
// it is not a consistent order (0x62 and 0xE2 each sort before the other),
// and a plain binary search over the sorted catalogue misses some names.
// Every entry must still be found by the name its position reports.
TEST(ArchiveLookup, EveryEntryIsFoundByItsOwnName)
{
    std::vector<std::vector<std::string>> sets = {
        {"b.txt", "\xE2\x82\xAC.txt"}, // "b" and the euro sign: 0x62 against 0xE2
        {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "_.txt", "0.txt", "\xC3\xB1.txt"},
        {"\xC3\xA5.txt", "\xC3\xA9.txt", "m.txt", "\xE2\x82\xAC.txt", "z.txt", "a.txt", "_.txt"},
        {"lib/a.class", "lib/b.class", "META-INF/MANIFEST.MF", "readme", "z/z/z"},
    };
    for (const auto &names : sets) {
        zb::Archive a;
        for (const std::string &name : names)
            a.entries.push_back(Stored(name, DataFor(Fold(name))));
        Opened opened(zb::Build(a));
        ASSERT_NE(opened.get(), nullptr);
        for (int i = static_cast<int>(names.size()); i >= 1; i--) {
            char name[64];
            ASSERT_EQ(tov_vorpOpenEntryByIndexA(opened.get(), i, name), 1u);
            ASSERT_EQ(tov_vorpCloseEntry(opened.get()), 0u);
            std::string reported = name;
            bool found = tov_vorpOpenEntryByNameA(opened.get(), name) == 1;
            EXPECT_TRUE(found) << reported << ": " << tov_vorpGetLastError(opened.get());
            if (!found)
                continue;
            uint32_t size = 0;
            auto *data = static_cast<const char *>(tov_vorpDecompressEntry(opened.get(), &size));
            ASSERT_NE(data, nullptr) << reported;
            EXPECT_EQ(std::string(data, size), DataFor(reported)) << reported;
            tov_vorpCloseEntry(opened.get());
        }
        char absent[] = "\xE2\x82\xAD.txt";
        EXPECT_EQ(tov_vorpOpenEntryByNameA(opened.get(), absent), 0u);
        EXPECT_EQ(tov_vorpGetLastError(opened.get()), 113);
    }
}

TEST(ArchiveLookup, EqualFoldedNamesAreBothReachable)
{
    zb::Archive a;
    a.entries = {Stored("Docs/README.TXT", "upper"), Stored("docs/readme.txt", "lower")};
    Opened opened(zb::Build(a));
    ASSERT_NE(opened.get(), nullptr);
    std::vector<std::string> seen;
    for (int i = 1; i <= 2; i++) {
        char name[64];
        ASSERT_EQ(tov_vorpOpenEntryByIndexA(opened.get(), i, name), 1u);
        EXPECT_STREQ(name, "docs\\readme.txt");
        uint32_t size;
        auto *data = static_cast<const char *>(tov_vorpDecompressEntry(opened.get(), &size));
        ASSERT_NE(data, nullptr);
        seen.emplace_back(data, size);
        tov_vorpCloseEntry(opened.get());
    }
    EXPECT_NE(seen[0], seen[1]);
    char name[] = "docs\\readme.txt";
    EXPECT_EQ(tov_vorpOpenEntryByNameA(opened.get(), name), 1u);
}

// ---- Opening and extracting one entry -------------------------------------

TEST(ArchiveEntry, OpenAndExtract)
{
    struct Case {
        const char *what;
        zb::Entry entry;
        uint32_t openCode;    // from both open operations
        uint32_t extractCode; // when the open succeeded
        std::string expected; // extracted bytes when extractCode is 0
        bool sizeReported;    // sizeOut holds u after the extraction
    };
    auto change = [](zb::Entry e, auto f) {
        f(e);
        return e;
    };
    std::string big;
    for (int i = 0; i < 70000; i++)
        big += static_cast<char>(i * 7 + i / 256);
    zb::Entry stored = Stored("entry", "stored bytes");
    zb::Entry deflated = Deflated("entry", kHelloText, kHelloFixed);
    auto layout = [](const zb::Entry &e) {
        zb::Archive a;
        a.entries = {Stored("before", "b"), e, Stored("z-after", "a")};
        return a;
    };
    // The size of the archive around e (its sizes are fixed-width fields).
    auto archiveSize = [&](const zb::Entry &e) {
        return static_cast<uint32_t>(zb::Build(layout(e)).size());
    };
    std::vector<Case> cases = {
        {"stored", stored, 0, 0, "stored bytes", true},
        {"DEFLATE, fixed codes", deflated, 0, 0, kHelloText, true},
        {"DEFLATE, dynamic codes", Deflated("entry", LinesText(), kLinesDynamic), 0, 0, LinesText(),
         true},
        {"DEFLATE, two stored blocks", Deflated("entry", big), 0, 0, big, true},
        {"stored, size 0", Stored("entry", ""), 0, 0, "", true},
        {"DEFLATE, size 0: no data is read",
         change(Deflated("entry", ""), [](zb::Entry &e) { e.compressedSize = 0xFFFF0000u; }), 0, 0,
         "", true},
        {"stored with a data descriptor",
         change(stored, [](zb::Entry &e) { e.dataDescriptor = true; }), 0, 0, "stored bytes", true},
        {"DEFLATE with a data descriptor",
         change(deflated, [](zb::Entry &e) { e.dataDescriptor = true; }), 0, 0, kHelloText, true},
        {"local CRC-32 0 excuses different local sizes",
         change(deflated,
                [](zb::Entry &e) {
                    e.localCrc = 0;
                    e.localCompressedSize = 1;
                    e.localUncompressedSize = 2;
                }),
         0, 0, kHelloText, true},
        {"local extra field longer than the central one",
         change(stored,
                [](zb::Entry &e) {
                    e.localExtra = std::string(40, 'L');
                    e.centralExtra = "CC";
                    e.comment = "entry comment";
                }),
         0, 0, "stored bytes", true},
        {"local header without its signature",
         change(stored, [](zb::Entry &e) { e.localSignature = 0x04034B51; }), 109, 0, "", false},
        {"local method differs", change(stored, [](zb::Entry &e) { e.localMethod = 8; }), 109, 0,
         "", false},
        {"local header offset past the end",
         change(stored, [](zb::Entry &e) { e.localOffset = 0x7FFFFFFF; }), 109, 0, "", false},
        {"local header offset of 0xFFFFFFFF",
         change(stored, [](zb::Entry &e) { e.localOffset = 0xFFFFFFFF; }), 109, 0, "", false},
        {"local name reaching past the end",
         change(stored,
                [](zb::Entry &e) {
                    e.dataDescriptor = true; // lets the differing name length through
                    e.localNameLength = 0xFFFF;
                }),
         109, 0, "", false},
        {"encrypted", change(stored, [](zb::Entry &e) { e.flags = 1; }), 112, 0, "", false},
        {"method 12", change(stored, [](zb::Entry &e) { e.method = 12; }), 107, 0, "", false},
        {"encrypted and method 12: encryption is tested first",
         change(stored,
                [](zb::Entry &e) {
                    e.flags = 1;
                    e.method = 12;
                }),
         112, 0, "", false},
        {"encrypted with a bad local header: the local header is tested first",
         change(stored,
                [](zb::Entry &e) {
                    e.flags = 1;
                    e.localSignature = 0;
                }),
         109, 0, "", false},
        {"damaged stored data is not tested",
         change(stored, [](zb::Entry &e) { e.stored = "stored bytEs"; }), 0, 0, "stored bytEs",
         true},
        {"damaged DEFLATE data fails its CRC-32",
         change(
             deflated,
             [](zb::Entry &e) { e.stored = zb::DeflateStoredBlocks("hello hello hellO hello\n"); }),
         0, 110, "", true},
        {"DEFLATE stream the decoder rejects (block type 3)",
         change(deflated, [](zb::Entry &e) { e.stored = std::string("\x07\x00\x00\x00", 4); }), 0,
         110, "", true},
        {"DEFLATE stream cut short",
         change(deflated, [](zb::Entry &e) { e.stored = kHelloFixed.substr(0, 6); }), 0, 110, "",
         true},
        // Sizes that reach past the end while all the entries' data still
        // adds up to no more than the archive (else the open refuses it).
        {"stored data reaching past the end",
         change(stored, [&](zb::Entry &e) { e.uncompressedSize = archiveSize(e) - 2; }), 0, 110, "",
         false},
        {"DEFLATE data reaching past the end",
         change(deflated, [&](zb::Entry &e) { e.compressedSize = archiveSize(e) - 2; }), 0, 110, "",
         false},
        {"DEFLATE size 0xFFFFFFFF: no buffer of u + 1 bytes",
         change(deflated, [](zb::Entry &e) { e.uncompressedSize = 0xFFFFFFFF; }), 0, 105, "",
         false},
    };
    for (const Case &c : cases) {
        Opened opened(zb::Build(layout(c.entry)));
        ASSERT_NE(opened.get(), nullptr) << c.what;
        tov_Archive *archive = opened.get();
        char name[16];
        EXPECT_EQ(tov_vorpOpenEntryByIndexA(archive, 2, name), c.openCode == 0 ? 1u : 0u) << c.what;
        EXPECT_EQ(tov_vorpGetLastError(archive), static_cast<int32_t>(c.openCode)) << c.what;
        tov_vorpCloseEntry(archive);
        char byName[] = "ENTRY";
        EXPECT_EQ(tov_vorpOpenEntryByNameA(archive, byName), c.openCode == 0 ? 1u : 0u) << c.what;
        EXPECT_EQ(tov_vorpGetLastError(archive), static_cast<int32_t>(c.openCode)) << c.what;
        if (c.openCode != 0)
            continue;
        uint32_t size = 0x12345678;
        auto *data = static_cast<const char *>(tov_vorpDecompressEntry(archive, &size));
        EXPECT_EQ(tov_vorpGetLastError(archive), static_cast<int32_t>(c.extractCode)) << c.what;
        uint32_t u = c.entry.uncompressedSize.value_or(static_cast<uint32_t>(c.entry.plain.size()));
        EXPECT_EQ(size, c.sizeReported ? u : 0x12345678u) << c.what;
        if (c.extractCode != 0) {
            EXPECT_EQ(data, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(data, nullptr) << c.what;
        EXPECT_EQ(std::string(data, size), c.expected) << c.what;
        EXPECT_EQ(data[size], 0) << c.what << ": the byte after the data";
    }
}

// A stream that ends short of the recorded size: the bytes after the data
// stay zero, although the decoder copies long matches a word at a time.
TEST(ArchiveEntry, BufferPastAShortStreamStaysZero)
{
    // One fixed-code block: the literals "abcdefgh", then 40 matches of
    // length 10 at distance 8, then the end of the block.
    std::string stream;
    uint32_t bits = 0;
    int held = 0;
    auto put = [&](uint32_t value, int count) { // value's bits, lowest first
        bits |= value << held;
        held += count;
        for (; held >= 8; held -= 8, bits >>= 8)
            stream += static_cast<char>(bits & 0xFF);
    };
    auto code = [&](uint32_t value, int length) { // Huffman codes go highest bit first
        for (int i = length - 1; i >= 0; i--)
            put((value >> i) & 1, 1);
    };
    put(1, 1); // final block
    put(1, 2); // fixed codes
    std::string plain = "abcdefgh";
    for (char c : plain)
        code(0x30 + static_cast<uint8_t>(c), 8);
    for (int i = 0; i < 40; i++) {
        code(264 - 256, 7); // length 10
        code(5, 5);         // distances 7 and 8 ...
        put(1, 1);          // ... extra bit 1: 8
        plain += plain.substr(plain.size() - 8, 8) + plain.substr(plain.size() - 8, 2);
    }
    code(0, 7);                       // end of block
    put(0, 7);                        // flush
    stream += std::string(8, '\x55'); // after the block: keeps the fast loop going to its end
    zb::Entry entry = Deflated("short.bin", plain, stream);
    const uint32_t recorded = static_cast<uint32_t>(plain.size()) + 300; // the fast loop to the end
    entry.uncompressedSize = recorded;
    entry.localUncompressedSize = recorded;
    zb::Archive a;
    a.entries = {entry};
    std::string bytes = zb::Build(a);

    uint32_t code0 = 1;
    tov_Archive *archive =
        tov_vorpOpenMemoryArchive(bytes.data(), static_cast<uint32_t>(bytes.size()), &code0);
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(tov_vorpOpenEntryByIndexA(archive, 1, nullptr), 1u);
    uint32_t size = 0;
    auto *data = static_cast<const uint8_t *>(tov_vorpDecompressEntry(archive, &size));
    ASSERT_NE(data, nullptr) << tov_vorpGetLastError(archive);
    EXPECT_EQ(size, recorded);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(data), plain.size()), plain);
    for (uint32_t i = static_cast<uint32_t>(plain.size()); i <= recorded; i++)
        ASSERT_EQ(data[i], 0) << "byte " << i << " past the data";
    tov_vorpCloseArchive(archive);
}

TEST(ArchiveEntry, EveryComparedLocalByteMatters)
{
    // Local bytes 4 to 27 (version needed to name length) must equal the
    // central ones unless bit 3 is set or the local CRC-32 is 0.
    zb::Archive a;
    a.entries = {Deflated("entry", kHelloText, kHelloFixed)};
    const std::string sound = zb::Build(a);
    for (size_t offset = 4; offset < 28; offset++) {
        std::string bytes = sound;
        bytes[offset] = static_cast<char>(bytes[offset] ^ 0x01);
        Opened opened(bytes);
        ASSERT_NE(opened.get(), nullptr);
        EXPECT_EQ(tov_vorpOpenEntryByIndexA(opened.get(), 1, nullptr), 0u) << offset;
        EXPECT_EQ(tov_vorpGetLastError(opened.get()), 109) << offset;
    }
}

// ---- States of the open entry ---------------------------------------------

enum class Op { OpenIndex, OpenName, Extract, CloseEntry };
struct Step {
    Op op;
    int arg;          // position, or index into kStateNames
    uint32_t result;  // open: 1 or 0; extract: 1 for a buffer; close: its result
    int32_t code;     // lastError afterwards
    const char *data; // extract: the expected bytes
    bool sameBuffer;  // extract: the buffer of the previous extraction
};

// Positions: 1 alpha (stored), 2 bravo (DEFLATE), 3 crypt (encrypted),
// 4 damaged (DEFLATE, bad CRC-32), 5 empty.
const char *const kStateNames[] = {"alpha", "bravo", "crypt", "damaged", "empty", "none"};

std::string StateArchive()
{
    zb::Archive a;
    zb::Entry crypt = Stored("crypt", "secret");
    crypt.flags = 1;
    zb::Entry damaged = Deflated("damaged", "damaged");
    damaged.crc = 1;
    a.entries = {Deflated("bravo", kHelloText, kHelloFixed), Stored("alpha", "alpha data"), crypt,
                 damaged, Stored("empty", "")};
    return zb::Build(a);
}

TEST(ArchiveEntry, StateTransitions)
{
    const std::string hello = kHelloText;
    struct Scenario {
        const char *what;
        std::vector<Step> steps;
    };
    std::vector<Scenario> scenarios = {
        {"nothing open",
         {{Op::Extract, 0, 0, 306, nullptr, false},
          {Op::CloseEntry, 0, 0, 306, nullptr, false}}}, // closing keeps lastError
        {"a second open replaces the first",
         {{Op::OpenIndex, 1, 1, 0, nullptr, false},
          {Op::OpenIndex, 2, 1, 0, nullptr, false},
          {Op::Extract, 0, 1, 0, hello.c_str(), false}}},
        {"extracted: every open is refused until the entry is closed",
         {{Op::OpenName, 1, 1, 0, nullptr, false},
          {Op::Extract, 0, 1, 0, hello.c_str(), false},
          {Op::OpenIndex, 2, 0, 303, nullptr, false},
          {Op::OpenName, 1, 0, 303, nullptr, false},
          {Op::OpenIndex, 99, 0, 303, nullptr, false},
          {Op::CloseEntry, 0, 0, 303, nullptr, false},
          {Op::OpenIndex, 1, 1, 0, nullptr, false},
          {Op::Extract, 0, 1, 0, "alpha data", false}}},
        {"a second extraction gives the held buffer again",
         {{Op::OpenIndex, 2, 1, 0, nullptr, false},
          {Op::Extract, 0, 1, 0, hello.c_str(), false},
          {Op::Extract, 0, 1, 0, hello.c_str(), true},
          {Op::Extract, 0, 1, 0, hello.c_str(), true}}},
        {"bad positions and unknown names leave the open entry",
         {{Op::OpenIndex, 2, 1, 0, nullptr, false},
          {Op::OpenIndex, 0, 0, 305, nullptr, false},
          {Op::OpenIndex, -1, 0, 305, nullptr, false},
          {Op::OpenIndex, 6, 0, 305, nullptr, false},
          {Op::OpenName, 5, 0, 113, nullptr, false},
          {Op::Extract, 0, 1, 0, hello.c_str(), false}}},
        {"a failed open stays recorded; its extraction fails with the open's code",
         {{Op::OpenIndex, 1, 1, 0, nullptr, false},
          {Op::OpenIndex, 3, 0, 112, nullptr, false},
          {Op::Extract, 0, 0, 112, nullptr, false},
          {Op::OpenName, 2, 0, 112, nullptr, false},
          {Op::Extract, 0, 0, 112, nullptr, false},
          {Op::OpenIndex, 1, 1, 0, nullptr, false}}},
        {"a failed extraction leaves the entry open and holds nothing",
         {{Op::OpenIndex, 4, 1, 0, nullptr, false},
          {Op::Extract, 0, 0, 110, nullptr, false},
          {Op::Extract, 0, 0, 110, nullptr, false},
          {Op::OpenIndex, 1, 1, 0, nullptr, false},
          {Op::Extract, 0, 1, 0, "alpha data", false}}},
        {"an empty entry is extracted and held like any other",
         {{Op::OpenIndex, 5, 1, 0, nullptr, false},
          {Op::Extract, 0, 1, 0, "", false},
          {Op::OpenIndex, 5, 0, 303, nullptr, false},
          {Op::CloseEntry, 0, 0, 303, nullptr, false},
          {Op::OpenIndex, 5, 1, 0, nullptr, false}}},
        {"closing the archive with an entry extracted",
         {{Op::OpenIndex, 1, 1, 0, nullptr, false}, {Op::Extract, 0, 1, 0, "alpha data", false}}},
    };
    for (const Scenario &s : scenarios) {
        Opened opened(StateArchive());
        ASSERT_NE(opened.get(), nullptr);
        tov_Archive *archive = opened.get();
        void *previous = nullptr;
        for (size_t i = 0; i < s.steps.size(); i++) {
            const Step &step = s.steps[i];
            std::string where = std::string(s.what) + ", step " + std::to_string(i + 1);
            uint32_t result = 0;
            switch (step.op) {
            case Op::OpenIndex:
                result = tov_vorpOpenEntryByIndexA(archive, step.arg, nullptr);
                break;
            case Op::OpenName: {
                std::string name = kStateNames[step.arg];
                result = tov_vorpOpenEntryByNameA(archive, &name[0]);
                break;
            }
            case Op::Extract: {
                uint32_t size = 0;
                void *data = tov_vorpDecompressEntry(archive, &size);
                result = data != nullptr;
                if (data != nullptr && step.data != nullptr) {
                    EXPECT_EQ(std::string(static_cast<char *>(data), size), step.data) << where;
                }
                if (step.sameBuffer) {
                    EXPECT_EQ(data, previous) << where;
                }
                previous = data;
                break;
            }
            case Op::CloseEntry:
                result = tov_vorpCloseEntry(archive);
                break;
            }
            EXPECT_EQ(result, step.result) << where;
            EXPECT_EQ(tov_vorpGetLastError(archive), step.code) << where;
        }
    }
}

// ---- Invalid handles -----------------------------------------------------

TEST(ArchiveHandle, InvalidHandlesAreNeverWritten)
{
    Opened opened(zb::Build(ThreeEntries()));
    ASSERT_NE(opened.get(), nullptr);
    tov_Archive *archive = opened.get();
    ASSERT_EQ(tov_vorpOpenEntryByIndexA(archive, 1, nullptr), 1u);
    auto *words = reinterpret_cast<uint32_t *>(archive);
    struct Case {
        const char *what;
        int word; // 0 signature, 1 kind
        uint32_t value;
        uint32_t code;
    };
    const Case cases[] = {
        {"signature", 0, 0x01000001u, 107},
        {"signature 0", 0, 0, 107},
        {"kind 0", 1, 0, 304},
        {"kind 3", 1, 3, 304},
        {"kind -1", 1, 0xFFFFFFFFu, 304},
    };
    for (const Case &c : cases) {
        uint32_t saved = words[c.word];
        words[c.word] = c.value;
        uint8_t before[48];
        std::memcpy(before, archive, sizeof before);
        char name[] = "ONE.TXT";
        uint32_t size = 7;
        EXPECT_EQ(tov_vorpGetLastError(archive), -106) << c.what;
        EXPECT_EQ(tov_vorpGetEntryCount(archive), -1) << c.what;
        EXPECT_EQ(tov_vorpOpenEntryByIndexA(archive, 1, nullptr), 0u) << c.what;
        EXPECT_EQ(tov_vorpOpenEntryByNameA(archive, name), 0u) << c.what;
        EXPECT_STREQ(name, "ONE.TXT") << c.what;
        EXPECT_EQ(tov_vorpDecompressEntry(archive, &size), nullptr) << c.what;
        EXPECT_EQ(size, 7u) << c.what;
        EXPECT_EQ(tov_vorpCloseEntry(archive), c.code) << c.what;
        EXPECT_EQ(tov_vorpCloseArchive(archive), c.code) << c.what;
        EXPECT_EQ(std::memcmp(before, archive, sizeof before), 0) << c.what;
        words[c.word] = saved;
    }
    EXPECT_EQ(tov_vorpGetLastError(archive), 0);
    EXPECT_NE(tov_vorpDecompressEntry(archive, nullptr), nullptr);

    EXPECT_EQ(tov_vorpGetLastError(nullptr), -106);
    EXPECT_EQ(tov_vorpGetEntryCount(nullptr), -1);
    EXPECT_EQ(tov_vorpCloseArchive(nullptr), 300u);
    EXPECT_EQ(tov_vorpCloseEntry(nullptr), 300u);
    EXPECT_EQ(tov_vorpOpenEntryByIndexA(nullptr, 1, nullptr), 0u);
    EXPECT_EQ(tov_vorpDecompressEntry(nullptr, nullptr), nullptr);
}

// A handle whose kind is 1 (as opening from a file makes it) owns its bytes:
// closing releases them as one region.  LeakSanitizer checks the release
// natively, where regions come from the C heap.
TEST(ArchiveHandle, FileBackedHandleReleasesItsBytes)
{
    std::string bytes = zb::Build(ThreeEntries());
#ifdef _WIN32
    void *region = VirtualAlloc(nullptr, bytes.size(), MEM_COMMIT, PAGE_READWRITE);
#else
    void *region = std::calloc(1, bytes.size());
#endif
    ASSERT_NE(region, nullptr);
    std::memcpy(region, bytes.data(), bytes.size());
    tov_Archive *archive =
        tov_vorpOpenMemoryArchive(region, static_cast<uint32_t>(bytes.size()), nullptr);
    ASSERT_NE(archive, nullptr);
    reinterpret_cast<int32_t *>(archive)[1] = 1;
    ASSERT_EQ(tov_vorpOpenEntryByIndexA(archive, 1, nullptr), 1u);
    EXPECT_NE(tov_vorpDecompressEntry(archive, nullptr), nullptr);
    EXPECT_NE(tov_vorpCloseArchive(archive), 0u);
}

// ---- Hostile archives ----------------------------------------------------

// What the tester does with every archive: its own check of every entry
// (vorpcheck/check/), then every entry extracted once more by position, its
// buffer terminated.
void TesterSequence(const Bytes &bytes)
{
    uint32_t code = 0;
    tov_Archive *archive = tov_vorpOpenMemoryArchive(bytes.data(), bytes.size(), &code);
    if (archive == nullptr)
        return;
    int32_t count = tov_vorpGetEntryCount(archive);
    std::vector<char> name(vorpcheck::EntryNameSize);
    (void)vorpcheck::CheckArchiveEntries(archive, count, name.data(), nullptr, nullptr, nullptr);
    for (int32_t i = count; i >= 1; i--) {
        if (tov_vorpOpenEntryByIndexA(archive, i, nullptr)) {
            uint32_t size = 0;
            auto *data = static_cast<const uint8_t *>(tov_vorpDecompressEntry(archive, &size));
            if (data != nullptr) {
                EXPECT_EQ(data[size], 0);
            }
        }
        tov_vorpCloseEntry(archive);
    }
    EXPECT_NE(tov_vorpCloseArchive(archive), 0u);
}

TEST(ArchiveRobustness, EveryTruncationFailsCleanly)
{
    std::string bytes = zb::Build(ThreeEntries());
    for (size_t n = 0; n < bytes.size(); n++) {
        Bytes cut(bytes.substr(0, n));
        EXPECT_EQ(OpenCode(bytes.substr(0, n)), 108u) << n;
        TesterSequence(cut);
    }
}

TEST(ArchiveRobustness, OffsetsAndSizesAnywhereStayInside)
{
    // The central directory comes last, so entry data cut off by the end of
    // the archive is what a wrong offset or size makes the reader reach for.
    zb::Archive base = ThreeEntries();
    size_t size = zb::Build(base).size();
    std::vector<uint32_t> values;
    for (uint32_t v = 0; v <= size + 2; v++)
        values.push_back(v);
    for (uint32_t v : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu})
        values.push_back(v);
    for (size_t e = 0; e < base.entries.size(); e++) {
        for (uint32_t v : values) {
            for (int field = 0; field < 4; field++) {
                zb::Archive a = base;
                zb::Entry &entry = a.entries[e];
                switch (field) {
                case 0:
                    entry.localOffset = v;
                    break;
                case 1:
                    entry.compressedSize = v;
                    entry.localCrc = 0;
                    break;
                case 2:
                    entry.uncompressedSize = v;
                    entry.localCrc = 0;
                    break;
                case 3:
                    a.directoryOffset = v;
                    break;
                }
                TesterSequence(Bytes(zb::Build(a)));
            }
        }
    }
}

} // namespace
