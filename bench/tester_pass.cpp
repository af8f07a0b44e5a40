// One pass of whole-archive testing through the public interface, for
// instruction counts: every archive of a list is read into memory and, with
// callgrind's instrumentation on, opened from memory, every entry opened by
// position and extracted (DEFLATE data checked against its CRC-32), and the
// archive closed.  Archives our reader fails are dropped before the pass.
// With "zlib", the pass is instead zip_walk.h's walker with raw inflate and
// crc32 into a fresh zero-filled buffer per entry, as in archive_bench.
// With "check", it is the tester's own check of every entry
// (vorpcheck/check/archive_check.cpp: open by position, close, open by
// name, close, open by position, extract, close).
//
//   tester_pass LIST [zlib|check]  (one path a line, see select_archives.py)
//
// Prints "archives N entries N output_bytes N".  Built and run by
// callgrind_archive.sh against a build's libtovkit.so, with the check's
// source compiled in; both use tovkit.h alone, so it builds against every
// version of the library.
#include <valgrind/callgrind.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tovkit.h"
#include "vorpcheck/check/archive_check.h"
#include "zip_walk.h"
#include "zlib_member.h"

namespace
{

// Every entry by position, extracted; false when anything fails.
bool TestArchive(const std::string &archive, uint64_t &entries, uint64_t &bytes)
{
    tov_Archive *handle =
        tov_vorpOpenMemoryArchive(archive.data(), static_cast<uint32_t>(archive.size()), nullptr);
    if (handle == nullptr)
        return false;
    bool ok = true;
    int32_t count = tov_vorpGetEntryCount(handle);
    for (int32_t i = count; i >= 1 && ok; i--) {
        uint32_t size = 0;
        ok = tov_vorpOpenEntryByIndexA(handle, i, nullptr) != 0 &&
             tov_vorpDecompressEntry(handle, &size) != nullptr;
        tov_vorpCloseEntry(handle);
        entries++;
        bytes += size;
    }
    tov_vorpCloseArchive(handle);
    return ok;
}

// The tester's check of every entry; false when an entry fails it.
bool CheckArchive(const std::string &archive, uint64_t &entries, uint64_t &bytes)
{
    static char name[vorpcheck::EntryNameSize];
    tov_Archive *handle =
        tov_vorpOpenMemoryArchive(archive.data(), static_cast<uint32_t>(archive.size()), nullptr);
    if (handle == nullptr)
        return false;
    int32_t count = tov_vorpGetEntryCount(handle);
    vorpcheck::EntriesResult result =
        vorpcheck::CheckArchiveEntries(handle, count, name, nullptr, nullptr, nullptr);
    tov_vorpCloseArchive(handle);
    entries += static_cast<uint64_t>(count);
    bytes += result.bytes;
    return result.status == 0;
}

// The peer: every member inflated (or copied) and checked, false on a mismatch.
bool ZlibArchive(const std::string &archive, uint64_t &entries, uint64_t &bytes)
{
    static std::vector<zipwalk::Member> members;
    static z_stream z;
    static bool started = inflateInit2(&z, -MAX_WBITS) == Z_OK;
    if (!started || !zipwalk::Members(archive, members))
        return false;
    bool ok = true;
    for (const zipwalk::Member &m : members) {
        auto *out = static_cast<uint8_t *>(calloc(1, size_t(m.uncompressed) + 1));
        ok = zlibmember::Extract(z, m, out) && ok;
        free(out);
        entries++;
        bytes += m.uncompressed;
    }
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    bool zlib = argc == 3 && std::strcmp(argv[2], "zlib") == 0;
    bool check = argc == 3 && std::strcmp(argv[2], "check") == 0;
    if (argc != 2 && !zlib && !check) {
        std::fprintf(stderr, "usage: tester_pass LIST [zlib|check]\n");
        return 2;
    }
    auto pass = zlib ? ZlibArchive : check ? CheckArchive : TestArchive;
    tov_AllocInitialization();
    std::ifstream list(argv[1]);
    std::vector<std::string> archives;
    std::string path;
    size_t dropped = 0;
    while (std::getline(list, path)) {
        if (path.empty())
            continue;
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        uint64_t e = 0, b = 0;
        if (TestArchive(bytes, e, b) && ZlibArchive(bytes, e, b) &&
            (!check || CheckArchive(bytes, e, b)))
            archives.push_back(std::move(bytes));
        else
            dropped++;
    }
    uint64_t entries = 0, bytes = 0;
    bool ok = true;
    CALLGRIND_START_INSTRUMENTATION;
    for (const std::string &a : archives)
        ok = pass(a, entries, bytes) && ok;
    CALLGRIND_STOP_INSTRUMENTATION;
    std::printf("archives %zu entries %llu output_bytes %llu dropped %zu\n", archives.size(),
                static_cast<unsigned long long>(entries), static_cast<unsigned long long>(bytes),
                dropped);
    return ok ? 0 : 1;
}
