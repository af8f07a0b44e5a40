// Damaged archives through the exports: an entry whose data cannot be in
// the archive fails by itself while every other entry is tested, and a
// central directory that does not match its end record (so that entries
// would go untested) refuses the whole archive (117).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/zip_builder.h"
#include "tovkit.h"

namespace
{

namespace zb = zip_builder;

using zb::Stored;

// A jar-like entry: DEFLATE (stored blocks), sizes in a data descriptor.
zb::Entry Streamed(const std::string &name, const std::string &plain)
{
    zb::Entry e = Stored(name, plain);
    e.method = 8;
    e.dataDescriptor = true;
    return e;
}

// n small entries e0000 ... with text of their own.
zb::Archive Many(int n)
{
    zb::Archive a;
    for (int i = 0; i < n; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "e%04d", i);
        a.entries.push_back(Streamed(name, std::string("text of ") + name));
    }
    return a;
}

uint32_t Get32(const std::string &bytes, size_t at)
{
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// a's bytes cut keep bytes into its last entry's data, the central
// directory and end record written again after the cut, as a repair tool
// leaves a truncated archive: the last entry claims data that is not there.
std::string CutInLastEntry(const zb::Archive &a, uint32_t keep)
{
    std::string full = zb::Build(a);
    size_t end = full.size() - 22 - a.comment.size();
    uint32_t directory = Get32(full, end + 16);
    const zb::Entry &last = a.entries.back();
    size_t lastLocal = directory - 30 - last.name.size() - last.localExtra.size() -
                       (last.stored.empty() ? last.plain.size() : last.stored.size());
    size_t cut = lastLocal + 30 + last.name.size() + last.localExtra.size() + keep;
    std::string bytes =
        full.substr(0, cut) + full.substr(directory, end - directory) + full.substr(end, 16);
    uint32_t moved = static_cast<uint32_t>(cut);
    bytes.append(reinterpret_cast<const char *>(&moved), 4);
    return bytes + full.substr(end + 20);
}

// Archive bytes in an allocation of exactly their size (AddressSanitizer
// sees a read past the last byte).
struct Held {
    explicit Held(const std::string &s) : size(s.size()), data(new uint8_t[s.size()])
    {
        std::memcpy(data.get(), s.data(), s.size());
    }
    size_t size;
    std::unique_ptr<uint8_t[]> data;
};

// Drives every position as the tester does (open by position, close, open
// by the reported name, extract): for each position, 0 and the bytes, or
// the code of the step that failed.
struct Outcome {
    uint32_t code;
    std::string data;
};
std::vector<Outcome> TestEveryEntry(tov_Archive *archive)
{
    std::vector<Outcome> outcomes;
    std::vector<char> name(65536);
    for (int32_t i = 1; i <= tov_vorpGetEntryCount(archive); i++) {
        uint32_t size = 0;
        void *data = nullptr;
        if (tov_vorpOpenEntryByIndexA(archive, i, name.data())) {
            tov_vorpCloseEntry(archive);
            if (tov_vorpOpenEntryByNameA(archive, name.data()))
                data = tov_vorpDecompressEntry(archive, &size);
        }
        if (data == nullptr)
            outcomes.push_back({static_cast<uint32_t>(tov_vorpGetLastError(archive)), ""});
        else
            outcomes.push_back({0, std::string(static_cast<char *>(data), size)});
        tov_vorpCloseEntry(archive);
    }
    return outcomes;
}

TEST(ArchiveSalvage, AnEntryWhoseDataCannotBeThereFailsAlone)
{
    struct Case {
        const char *what;
        zb::Archive archive;
        std::string bytes; // empty: Build(archive)
        std::string damaged;
        uint32_t code; // of the damaged entry; every other one extracts
    };
    auto with = [](zb::Archive a, auto change) {
        change(a);
        return a;
    };
    zb::Archive cutLast = Many(5);
    cutLast.entries.push_back(Stored("last.bin", std::string(20000, 'L')));
    std::vector<Case> cases = {
        {"a compressed size damaged to 0x7FFFFF00 among 1,000 sound entries",
         with(Many(1000), [](zb::Archive &a) { a.entries[500].compressedSize = 0x7FFFFF00u; }), "",
         "e0500", TOV_ERROR_BAD_DATA},
        {"a truncated last entry, the directory rebuilt after the cut", cutLast,
         CutInLastEntry(cutLast, 100), "last.bin", TOV_ERROR_BAD_DATA},
        {"a stored entry claiming more bytes than the file has",
         with(Many(8),
              [](zb::Archive &a) {
                  a.entries[3] = Stored("e0003", "short");
                  a.entries[3].uncompressedSize = 100000;
              }),
         "", "e0003", TOV_ERROR_BAD_DATA},
        {"a stored entry claiming 0xFFFFFFFF bytes",
         with(Many(8),
              [](zb::Archive &a) {
                  a.entries[3] = Stored("e0003", "short");
                  a.entries[3].uncompressedSize = 0xFFFFFFFFu;
              }),
         "", "e0003", TOV_ERROR_BAD_DATA},
        // A split archive's last volume: offsets count from the first volume.
        {"a local header past the end",
         with(Many(8), [](zb::Archive &a) { a.entries[6].localOffset = 0x10000000u; }), "", "e0006",
         TOV_ERROR_BAD_HEADER},
    };
    for (const Case &c : cases) {
        Held held(c.bytes.empty() ? zb::Build(c.archive) : c.bytes);
        uint32_t code = 0xDEADBEEF;
        tov_Archive *archive =
            tov_vorpOpenMemoryArchive(held.data.get(), static_cast<uint32_t>(held.size), &code);
        if (archive == nullptr) {
            ADD_FAILURE() << c.what << ": " << code;
            continue;
        }
        std::vector<Outcome> outcomes = TestEveryEntry(archive);
        EXPECT_NE(tov_vorpCloseArchive(archive), 0u);
        // Positions count in name order; these names are already folded.
        std::vector<zb::Entry> sorted = c.archive.entries;
        std::sort(sorted.begin(), sorted.end(),
                  [](const zb::Entry &x, const zb::Entry &y) { return x.name < y.name; });
        EXPECT_EQ(outcomes.size(), sorted.size()) << c.what;
        for (size_t i = 0; i < sorted.size() && i < outcomes.size(); i++) {
            const std::string &name = sorted[i].name;
            if (name == c.damaged) {
                EXPECT_EQ(outcomes[i].code, c.code) << c.what;
                continue;
            }
            EXPECT_EQ(outcomes[i].code, 0u) << c.what << ": " << name;
            EXPECT_EQ(outcomes[i].data, sorted[i].plain) << c.what << ": " << name;
        }
    }
}

TEST(ArchiveDirectory, HeadersMustTakeTheEndRecordsDirectorySizeExactly)
{
    auto with = [](zb::Archive a, auto change) {
        change(a);
        return zb::Build(a);
    };
    auto three = [] {
        zb::Archive a;
        a.entries = {Stored("one", "1"), Streamed("two", "22"), Stored("three", "333")};
        return a;
    }();
    const uint32_t headers = 3 * 46 + 3 + 3 + 5;
    std::string shared;
    {
        zb::Archive a;
        for (int i = 0; i < 4; i++) {
            zb::Entry e = Stored("s", std::string(400, 's'));
            e.localOffset = 0;
            e.centralOnly = i > 0;
            a.entries.push_back(e);
        }
        a.headerCount = 3;
        shared = zb::Build(a);
    }
    struct Case {
        const char *what;
        std::string bytes;
        uint32_t code;
    };
    std::vector<Case> cases = {
        {"a sound archive", zb::Build(three), 0},
        {"the count damaged to 1: more headers than counted",
         with(three, [](zb::Archive &a) { a.headerCount = 1; }), TOV_ERROR_DIRECTORY_MISMATCH},
        {"a size covering 2 of 3 headers: fewer than counted",
         with(three, [&](zb::Archive &a) { a.directorySize = headers - 46 - 5; }),
         TOV_ERROR_DIRECTORY_MISMATCH},
        {"a size 1 byte larger than the headers",
         with(three, [&](zb::Archive &a) { a.directorySize = headers + 1; }),
         TOV_ERROR_DIRECTORY_MISMATCH},
        {"a size of 0xFFFFFFFF", with(three, [](zb::Archive &a) { a.directorySize = 0xFFFFFFFFu; }),
         TOV_ERROR_DIRECTORY_MISMATCH},
        // ZIP64 writers put 65,535 in the 16-bit count.
        {"70,000 entries, the end record says 65,535",
         with(Many(70000), [](zb::Archive &a) { a.headerCount = 0xFFFF; }),
         TOV_ERROR_DIRECTORY_MISMATCH},
        {"70,000 entries, the count wrapped to 4,464", zb::Build(Many(70000)),
         TOV_ERROR_DIRECTORY_MISMATCH},
        {"65,535 entries, all counted", zb::Build(Many(65535)), 0},
        {"the directory size is tested before the overlap sum", shared,
         TOV_ERROR_DIRECTORY_MISMATCH},
        {"a header without its signature is found first",
         with(three,
              [](zb::Archive &a) {
                  a.headerCount = 2;
                  a.entries[1].centralSignature = 0;
              }),
         TOV_ERROR_NO_ARCHIVE},
    };
    for (const Case &c : cases) {
        Held held(c.bytes);
        uint32_t code = 0xDEADBEEF;
        tov_Archive *archive =
            tov_vorpOpenMemoryArchive(held.data.get(), static_cast<uint32_t>(held.size), &code);
        EXPECT_EQ(code, c.code) << c.what;
        EXPECT_EQ(archive == nullptr, code != 0) << c.what;
        if (archive != nullptr)
            tov_vorpCloseArchive(archive);
    }
}

} // namespace
