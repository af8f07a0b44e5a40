// One pass of whole-archive testing through the public interface, for
// instruction counts: every archive of a list is read into memory and, with
// callgrind's instrumentation on, opened from memory, every entry opened by
// position and extracted (DEFLATE data checked against its CRC-32), and the
// archive closed.  Archives our reader fails are dropped before the pass.
//
//   tester_pass LIST        (one path a line, see select_archives.py)
//
// Prints "archives N entries N output_bytes N".  Built and run by
// callgrind_archive.sh against a build's libtovkit.so; it uses tovkit.h
// alone, so it builds against every version of the library.
#include <valgrind/callgrind.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tovkit.h"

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

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: tester_pass LIST\n");
        return 2;
    }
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
        if (TestArchive(bytes, e, b))
            archives.push_back(std::move(bytes));
        else
            dropped++;
    }
    uint64_t entries = 0, bytes = 0;
    bool ok = true;
    CALLGRIND_START_INSTRUMENTATION;
    for (const std::string &a : archives)
        ok = TestArchive(a, entries, bytes) && ok;
    CALLGRIND_STOP_INSTRUMENTATION;
    std::printf("archives %zu entries %llu output_bytes %llu dropped %zu\n", archives.size(),
                static_cast<unsigned long long>(entries), static_cast<unsigned long long>(bytes),
                dropped);
    return ok ? 0 : 1;
}
