// Instruction counts of the i686 decoder and CRC-32, which timings under Wine
// are too noisy to settle: the library's decoder and CRC-32 sources are
// compiled for 32-bit x86 Linux with the DLL's options (callgrind_i686.sh),
// and this driver runs, with callgrind's instrumentation on, DecodeDeflate
// and tov_CreateCrc32 over every entry of a list of archives.  The code gcc
// makes for i686 Linux without PIC is the code it makes for i686 Windows up
// to the calling of the heap.
//
//   i686_pass LIST
//
// Prints "entries N deflate_bytes N output_bytes N".
#include <valgrind/callgrind.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tovkit/internal.h"
#include "zip_walk.h"

namespace tov
{
}

// The decoder's scratch blocks: zero-filled, as the library's own, or left
// as the heap gives them, as AllocScratch leaves them.
extern "C" void *TOVAPI tov_AllocMemory(uint32_t size)
{
    return calloc(1, size ? size : 1);
}
void *tov::AllocScratch(uint32_t size)
{
    return malloc(size ? size : 1);
}
extern "C" uintptr_t TOVAPI tov_FreeMemory(void *block)
{
    free(block);
    return 0;
}

namespace
{

using namespace tov; // DecodeDeflate, wherever the library declares it

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: i686_pass LIST\n");
        return 2;
    }
    std::ifstream list(argv[1]);
    std::vector<std::string> archives;
    std::vector<zipwalk::Member> all, members;
    uint32_t largest = 0;
    for (std::string path; std::getline(list, path);) {
        std::ifstream in(path, std::ios::binary);
        archives.emplace_back((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
        if (!zipwalk::Members(archives.back(), members))
            continue;
        for (const zipwalk::Member &m : members) {
            all.push_back(m);
            largest = m.uncompressed > largest ? m.uncompressed : largest;
        }
    }
    std::vector<uint8_t> out(size_t(largest) + 1);
    uint64_t deflateBytes = 0, outputBytes = 0;
    bool ok = true;
    CALLGRIND_START_INSTRUMENTATION;
    for (const zipwalk::Member &m : all) {
        const uint8_t *data = m.data;
        if (m.method == 8) {
            ok = DecodeDeflate({m.data, m.compressed}, {out.data(), m.uncompressed}) ==
                     static_cast<int32_t>(m.uncompressed) &&
                 ok;
            data = out.data();
            deflateBytes += m.uncompressed;
        }
        ok = tov_CreateCrc32(0, data, m.uncompressed) == m.crc && ok;
        outputBytes += m.uncompressed;
    }
    CALLGRIND_STOP_INSTRUMENTATION;
    std::printf("entries %zu deflate_bytes %llu output_bytes %llu\n", all.size(),
                static_cast<unsigned long long>(deflateBytes),
                static_cast<unsigned long long>(outputBytes));
    if (!ok)
        std::fprintf(stderr, "i686_pass: an entry failed\n");
    return ok ? 0 : 1;
}
