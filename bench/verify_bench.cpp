// vorpcheck-cli's verifier against the library's per-archive sequence, on
// the same files read from disk (in the page cache after the first pass):
// VerifyFile (every entry's data decoded or CRC'd in a fixed workspace)
// and CheckArchiveFile (every archive loaded whole, every entry opened,
// looked up, extracted and checked).  The archives are those of the list
// named by TOV_BENCH_ARCHIVE_LIST (one path a line, see select_archives.py),
// or else every .jar and .zip under /usr/share and /usr/lib; only archives
// both call sound are kept.
//
//   verify_bench [--benchmark_filter=...] [--benchmark_repetitions=N]
//
// Throughput counts the uncompressed bytes of the entries.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tovkit.h"
#include "vorpcheck/check/archive_check.h"
#include "vorpcheck/verify/verify.h"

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

} // namespace

BENCHMARK_MAIN();
