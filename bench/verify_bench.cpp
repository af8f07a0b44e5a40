// vorpcheck-cli's verifier against the library's per-archive sequence, on
// the same files read from disk (in the page cache after the first pass):
// VerifyFile (every entry's data decoded or CRC'd in a fixed workspace)
// and CheckArchiveFile (every archive loaded whole, every entry opened,
// looked up, extracted and checked), and a peer: libdeflate (every archive
// loaded whole, every entry decoded whole into a malloc'd buffer of its
// size and CRC'd with libdeflate's crc32; stored entries CRC'd in place).  The archives are those
// of the list named by TOV_BENCH_ARCHIVE_LIST (one path a line, see select_archives.py), or else
// every .jar and .zip under /usr/share and /usr/lib; only archives both call sound are kept.
//
//   verify_bench [--benchmark_filter=...] [--benchmark_repetitions=N]
//
// Throughput counts the uncompressed bytes of the entries.
#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tovkit.h"
#include "vorpcheck/check/archive_check.h"
#include "vorpcheck/verify/verify.h"
#include "zip_walk.h"

namespace
{

namespace fs = std::filesystem;

char entryName[vorpcheck::EntryNameSize];

struct Corpus {
    std::vector<std::string> archives;
    uint64_t bytes = 0;
    size_t dropped = 0;
};

std::vector<std::string> Listed()
{
    std::vector<std::string> paths;
    if (const char *list = std::getenv("TOV_BENCH_ARCHIVE_LIST")) {
        std::ifstream in(list);
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                paths.push_back(line);
        return paths;
    }
    for (const char *root : {"/usr/share", "/usr/lib"}) {
        std::error_code error;
        for (fs::recursive_directory_iterator
                 it(root, fs::directory_options::skip_permission_denied, error),
             end;
             it != end; it.increment(error)) {
            if (error)
                break;
            const std::string ext = it->path().extension().string();
            if ((ext == ".jar" || ext == ".zip") && it->is_regular_file(error) && !it->is_symlink())
                paths.push_back(it->path().string());
        }
    }
    return paths;
}

const Corpus &TheCorpus()
{
    static const Corpus corpus = [] {
        Corpus c;
        vorpcheck::Workspace *workspace = vorpcheck::OpenWorkspace();
        for (const std::string &path : Listed()) {
            const vorpcheck::VerifyResult verified =
                vorpcheck::VerifyFile(path.c_str(), workspace, nullptr, nullptr, nullptr);
            const vorpcheck::ArchiveResult checked =
                vorpcheck::CheckArchiveFile(path.c_str(), entryName, nullptr);
            if (verified.verdict != vorpcheck::Verdict::Sound || checked.entries < 0 ||
                checked.status != 0 || checked.bytes != verified.bytes) {
                c.dropped++;
                continue;
            }
            c.archives.push_back(path);
            c.bytes += verified.bytes;
        }
        vorpcheck::CloseWorkspace(workspace);
        return c;
    }();
    return corpus;
}

void Report(benchmark::State &state, const Corpus &corpus)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.bytes));
    state.counters["archives"] = static_cast<double>(corpus.archives.size());
    state.counters["dropped"] = static_cast<double>(corpus.dropped);
}

// The verifier, one workspace for the whole run as a worker keeps it.
void BM_Verifier(benchmark::State &state)
{
    const Corpus &corpus = TheCorpus();
    vorpcheck::Workspace *workspace = vorpcheck::OpenWorkspace();
    for (auto _ : state) {
        for (const std::string &path : corpus.archives) {
            vorpcheck::VerifyResult result =
                vorpcheck::VerifyFile(path.c_str(), workspace, nullptr, nullptr, nullptr);
            if (result.verdict != vorpcheck::Verdict::Sound)
                state.SkipWithError(path.c_str());
        }
    }
    vorpcheck::CloseWorkspace(workspace);
    Report(state, corpus);
}
BENCHMARK(BM_Verifier)->Unit(benchmark::kMillisecond)->UseRealTime();

// The directory phase alone (end record, central directory, every local
// header and span): the part of a large archive's test one worker does
// before its entries are split.
void BM_DirectoryOnly(benchmark::State &state)
{
    const Corpus &corpus = TheCorpus();
    vorpcheck::Workspace *workspace = vorpcheck::OpenWorkspace();
    for (auto _ : state) {
        for (const std::string &path : corpus.archives) {
            vorpcheck::Directory *directory =
                vorpcheck::OpenDirectory(path.c_str(), workspace, nullptr, nullptr);
            if (directory == nullptr || !vorpcheck::FactsOf(directory).opened)
                state.SkipWithError(path.c_str());
            vorpcheck::CloseDirectory(directory);
        }
    }
    vorpcheck::CloseWorkspace(workspace);
    Report(state, corpus);
}
BENCHMARK(BM_DirectoryOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The library's sequence, as vorpcheck-cli runs it today.
void BM_LibrarySequence(benchmark::State &state)
{
    const Corpus &corpus = TheCorpus();
    for (auto _ : state) {
        for (const std::string &path : corpus.archives) {
            vorpcheck::ArchiveResult result =
                vorpcheck::CheckArchiveFile(path.c_str(), entryName, nullptr);
            if (result.status != 0)
                state.SkipWithError(path.c_str());
        }
    }
    Report(state, corpus);
}
BENCHMARK(BM_LibrarySequence)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: each file loaded whole (as a tester that maps or reads the
// file would), each entry decoded whole into a buffer of its size, then
// libdeflate's crc32 over it.
void BM_Libdeflate(benchmark::State &state)
{
    const Corpus &corpus = TheCorpus();
    libdeflate_decompressor *decompressor = libdeflate_alloc_decompressor();
    std::vector<zipwalk::Member> members;
    std::string bytes;
    for (auto _ : state) {
        for (const std::string &path : corpus.archives) {
            std::ifstream in(path, std::ios::binary);
            in.seekg(0, std::ios::end);
            bytes.resize(static_cast<size_t>(in.tellg()));
            in.seekg(0);
            in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            if (!zipwalk::Members(bytes, members)) {
                state.SkipWithError(path.c_str());
                continue;
            }
            for (const zipwalk::Member &m : members) {
                uint32_t crc;
                if (m.method == 0) {
                    crc = libdeflate_crc32(0, m.data, m.uncompressed);
                } else {
                    auto *out = static_cast<uint8_t *>(std::malloc(size_t(m.uncompressed) + 1));
                    if (libdeflate_deflate_decompress(decompressor, m.data, m.compressed, out,
                                                      m.uncompressed,
                                                      nullptr) != LIBDEFLATE_SUCCESS)
                        state.SkipWithError(path.c_str());
                    crc = libdeflate_crc32(0, out, m.uncompressed);
                    std::free(out);
                }
                if (crc != m.crc)
                    state.SkipWithError(path.c_str());
            }
        }
    }
    libdeflate_free_decompressor(decompressor);
    Report(state, corpus);
}
BENCHMARK(BM_Libdeflate)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
