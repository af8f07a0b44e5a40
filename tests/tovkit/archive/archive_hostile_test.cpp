// Hostile archives through the exports: entries that share their data are
// refused when the archive opens (116), entries whose data cannot be there
// at all are left to fail alone, and a claimed size far beyond the data
// costs neither time nor memory at extraction.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/zip_builder.h"
#include "tovkit.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace
{

namespace zb = zip_builder;

using zb::Stored;

uint32_t OpenCode(const std::string &bytes)
{
    uint32_t code = 0xDEADBEEF;
    tov_Archive *archive =
        tov_vorpOpenMemoryArchive(bytes.data(), static_cast<uint32_t>(bytes.size()), &code);
    EXPECT_EQ(archive == nullptr, code != 0);
    if (archive != nullptr)
        tov_vorpCloseArchive(archive);
    return code;
}

// count central headers that all name the first entry's data.
std::string SharedData(const zb::Entry &entry, int count)
{
    zb::Archive a;
    for (int i = 0; i < count; i++) {
        zb::Entry e = entry;
        e.localOffset = 0;
        e.centralOnly = i > 0;
        a.entries.push_back(e);
    }
    return zb::Build(a);
}

// n central headers naming one stored entry of l bytes, each fitting in the
// archive, chosen so that n * l passes 2^32 by less than the archive's size:
// a 32-bit sum would wrap to a total that looks sound.
std::string SumWrappingPast32Bits()
{
    constexpr uint32_t n = 9000;
    constexpr uint32_t l = static_cast<uint32_t>((uint64_t{1} << 32) / n + 1);
    zb::Archive a;
    a.entries.push_back(Stored("w", std::string(l, 'w')));
    zb::Entry shared = Stored("w", "");
    shared.uncompressedSize = l;
    shared.crc = zb::Crc32(a.entries[0].plain);
    shared.localOffset = 0;
    shared.centralOnly = true;
    a.entries.resize(n, shared);
    std::string bytes = zb::Build(a);
    EXPECT_LE(static_cast<uint32_t>(n * l), bytes.size()) << "the 32-bit sum must look sound";
    return bytes;
}

TEST(ArchiveOverlap, EntriesWhoseDataCannotAllFitAreRefused)
{
    zb::Entry deflated = Stored("x", std::string(1000, 'z'));
    deflated.method = 8;
    zb::Entry stored = Stored("y", std::string(400, 's'));
    auto build = [](auto change) {
        zb::Archive a;
        a.entries = {Stored("a", "alpha"), Stored("b", "beta")};
        change(a);
        return zb::Build(a);
    };
    struct Case {
        const char *what;
        std::string bytes;
        uint32_t code;
    };
    std::vector<Case> cases = {
        {"entries side by side", build([](zb::Archive &) {}), 0},
        {"twenty headers naming one DEFLATE stream", SharedData(deflated, 20), 116},
        {"two headers naming one stored entry", SharedData(stored, 2), 116},
        {"one header: its data is its own", SharedData(stored, 1), 0},
        // Data that cannot fit between its local header and the end shares
        // nothing: such an entry is left out of the sum and fails alone.
        {"a stored size beyond the archive",
         build([](zb::Archive &a) { a.entries[1].uncompressedSize = 100000; }), 0},
        {"a stored size of 0xFFFFFFFF",
         build([](zb::Archive &a) { a.entries[1].uncompressedSize = 0xFFFFFFFF; }), 0},
        {"compressed sizes beyond the archive whose 32-bit sum wraps to 3",
         build([](zb::Archive &a) {
             a.entries[0].method = a.entries[1].method = 8;
             a.entries[0].compressedSize = 0x80000001u;
             a.entries[1].compressedSize = 0x80000002u;
         }),
         0},
        {"a damaged size beside shared data does not hide it",
         [&] {
             zb::Archive a;
             for (int i = 0; i < 20; i++) {
                 zb::Entry e = deflated;
                 e.localOffset = 0;
                 e.centralOnly = i > 0;
                 a.entries.push_back(e);
             }
             a.entries.push_back(Stored("d", "damaged"));
             a.entries.back().uncompressedSize = 0x7FFFFF00u;
             return zb::Build(a);
         }(),
         116},
        {"shared data whose sum wraps the 32 bits to below the archive's size",
         SumWrappingPast32Bits(), 116},
        {"a stored entry is counted by its uncompressed size",
         build([](zb::Archive &a) { a.entries[1].compressedSize = 0xFFFFFFFF; }), 0},
        {"empty entries are read for nothing, whatever they claim", build([](zb::Archive &a) {
             a.entries.push_back(Stored("c", ""));
             a.entries.back().method = 8;
             a.entries.back().compressedSize = 0xFFFF0000u;
             a.entries.push_back(a.entries.back());
         }),
         0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OpenCode(c.bytes), c.code) << c.what;
}

TEST(ArchiveOverlap, FromAFileTheCallerLearnsOnlyNoArchive)
{
    std::string bytes = SharedData(Stored("y", std::string(400, 's')), 3);
    const char *path = "archive_overlap_test.zip";
    FILE *f = std::fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    uint32_t code = 0;
    EXPECT_EQ(tov_vorpOpenFileArchiveA(path, &code), nullptr);
    EXPECT_EQ(code, static_cast<uint32_t>(TOV_ERROR_NOT_AN_ARCHIVE));
    std::remove(path);
}

#ifndef _WIN32
size_t ResidentBytes()
{
    FILE *f = std::fopen("/proc/self/statm", "r");
    unsigned long size = 0, resident = 0;
    if (f != nullptr) {
        if (std::fscanf(f, "%lu %lu", &size, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}
#endif

// A 4-byte stream in a DEFLATE entry that claims 0xFFFFFFFE bytes: its CRC-32
// is that of the 4 bytes, so the entry extracts as before (the rest of the
// buffer zero), but only the pages written are touched.
TEST(ArchiveClaimedSize, ExtractionTouchesOnlyTheBytesProduced)
{
    zb::Entry e = Stored("h", "tiny");
    e.method = 8;
    e.stored = std::string("\x2b\xc9\xcc\xab\x04\x00", 6); // raw DEFLATE of "tiny"
    e.uncompressedSize = 0xFFFFFFFEu;
    e.localUncompressedSize = 0xFFFFFFFEu;
    zb::Archive a;
    a.entries = {e};
    std::string bytes = zb::Build(a);
    ASSERT_LT(bytes.size(), 120u);
    tov_Archive *archive =
        tov_vorpOpenMemoryArchive(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr);
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(tov_vorpOpenEntryByIndexA(archive, 1, nullptr), 1u);
    uint32_t size = 0;
#ifdef _WIN32
    // No region of 4 GiB exists in a 32-bit process.
    EXPECT_EQ(tov_vorpDecompressEntry(archive, &size), nullptr);
    EXPECT_EQ(tov_vorpGetLastError(archive), TOV_ERROR_NO_MEMORY);
#else
    size_t before = ResidentBytes();
    auto *data = static_cast<const uint8_t *>(tov_vorpDecompressEntry(archive, &size));
    size_t grown = ResidentBytes() - before;
    ASSERT_NE(data, nullptr) << tov_vorpGetLastError(archive);
    EXPECT_EQ(size, 0xFFFFFFFEu);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(data), 4), "tiny");
    for (uint32_t i = 4; i < 64; i++)
        ASSERT_EQ(data[i], 0) << i;
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's calloc fills what it hands out, so a 4 GiB region is
    // resident there whatever the library touches.
    (void)grown;
#else
    EXPECT_LT(grown, size_t{16} << 20) << "resident growth of the extraction";
#endif
#endif
    tov_vorpCloseArchive(archive);
}

} // namespace
