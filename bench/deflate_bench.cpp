// DEFLATE decoding: DecodeDeflate against zlib's inflate and libdeflate on
// the same streams, in one run.  Inputs are real files of this machine
// (text, C headers, a large binary, a log, already-compressed files), each
// compressed by zlib at levels 1, 6 and 9.  Throughput counts output bytes.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tovkit/deflate/deflate.h"
#include "tovkit/internal.h"

namespace
{

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr size_t InputLimit = 8 << 20;

void Append(Bytes &data, const fs::path &path, size_t limit)
{
    std::ifstream file(path, std::ios::binary);
    size_t at = data.size();
    data.resize(std::min(limit, at + 64 * 1024 * 1024));
    file.read(reinterpret_cast<char *>(data.data() + at),
              static_cast<std::streamsize>(data.size() - at));
    data.resize(at + static_cast<size_t>(file.gcount()));
}

// Files under root (sorted, so every run reads the same) whose names match.
Bytes Gather(const char *root, bool (*wanted)(const fs::path &), size_t limit)
{
    std::vector<fs::path> paths;
    std::error_code error;
    for (fs::recursive_directory_iterator
             it(root, fs::directory_options::skip_permission_denied, error),
         end;
         it != end; it.increment(error)) {
        if (!error && it->is_regular_file(error) && wanted(it->path()))
            paths.push_back(it->path());
    }
    std::sort(paths.begin(), paths.end());
    Bytes data;
    for (const auto &path : paths) {
        if (data.size() >= limit)
            break;
        Append(data, path, limit);
    }
    return data;
}

Bytes FirstFile(std::initializer_list<const char *> paths, size_t limit)
{
    for (const char *path : paths) {
        Bytes data;
        Append(data, path, limit);
        if (!data.empty())
            return data;
    }
    return {};
}

Bytes Compress(const Bytes &data, int level)
{
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, data.size()));
    z.next_in = const_cast<uint8_t *>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct Case {
    std::string name;
    Bytes original;
    Bytes stream;
};

std::vector<Case> &Cases()
{
    static std::vector<Case> cases;
    return cases;
}

void SetUp()
{
    struct Input {
        const char *name;
        Bytes data;
    } inputs[] = {
        {"text", Gather(
                     "/usr/share/doc",
                     [](const fs::path &p) { return p.filename() == "copyright"; }, 4 << 20)},
        {"source",
         Gather(
             "/usr/include", [](const fs::path &p) { return p.extension() == ".h"; }, InputLimit)},
        {"binary", FirstFile({"/usr/bin/node", "/usr/bin/cmake", "/proc/self/exe"}, InputLimit)},
        {"log", FirstFile({"/var/log/dpkg.log", "/var/log/alternatives.log"}, InputLimit)},
        {"compressed",
         Gather(
             "/usr/share/doc", [](const fs::path &p) { return p.extension() == ".gz"; }, 4 << 20)},
    };
    for (auto &input : inputs) {
        if (input.data.empty())
            continue;
        for (int level : {1, 6, 9})
            Cases().push_back({std::string(input.name) + "/" + std::to_string(level), input.data,
                               Compress(input.data, level)});
    }
}

void Report(benchmark::State &state, const Case &c)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.original.size()));
    state.counters["MB"] = static_cast<double>(c.original.size()) / 1e6;
    state.counters["ratio"] =
        static_cast<double>(c.stream.size()) / static_cast<double>(c.original.size());
}

void Ours(benchmark::State &state, const Case *c)
{
    Bytes out(c->original.size());
    for (auto _ : state) {
        int32_t n = tov::DecodeDeflate({c->stream.data(), static_cast<uint32_t>(c->stream.size())},
                                       {out.data(), static_cast<uint32_t>(out.size())});
        if (n != static_cast<int32_t>(out.size()))
            state.SkipWithError("DecodeDeflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    if (out != c->original)
        state.SkipWithError("DecodeDeflate gave other bytes");
    Report(state, *c);
}

/* The same with the plain fast loop forced, beside the one CPUID chose
 * (a BMI2 processor runs the BMI2 loop in Ours). */
void OursPlain(benchmark::State &state, const Case *c)
{
    (void)tov::ChooseFastLoop(tov::FastLoopKind::Plain);
    Ours(state, c);
    (void)tov::ChooseFastLoop(tov::FastLoopKind::Automatic);
}

void Zlib(benchmark::State &state, const Case *c)
{
    Bytes out(c->original.size());
    z_stream z{};
    inflateInit2(&z, -15);
    for (auto _ : state) {
        inflateReset(&z);
        z.next_in = const_cast<uint8_t *>(c->stream.data());
        z.avail_in = static_cast<uInt>(c->stream.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        if (inflate(&z, Z_FINISH) != Z_STREAM_END)
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    inflateEnd(&z);
    Report(state, *c);
}

void Libdeflate(benchmark::State &state, const Case *c)
{
    Bytes out(c->original.size());
    libdeflate_decompressor *d = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        if (libdeflate_deflate_decompress(d, c->stream.data(), c->stream.size(), out.data(),
                                          out.size(), nullptr) != LIBDEFLATE_SUCCESS)
            state.SkipWithError("libdeflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    libdeflate_free_decompressor(d);
    Report(state, *c);
}

} // namespace

int main(int argc, char **argv)
{
    SetUp();
    for (const Case &c : Cases()) {
        benchmark::RegisterBenchmark(("DecodeDeflate/" + c.name).c_str(), Ours, &c)->MinTime(0.3);
        benchmark::RegisterBenchmark(("DecodeDeflatePlain/" + c.name).c_str(), OursPlain, &c)
            ->MinTime(0.3);
        benchmark::RegisterBenchmark(("zlib/" + c.name).c_str(), Zlib, &c)->MinTime(0.3);
        benchmark::RegisterBenchmark(("libdeflate/" + c.name).c_str(), Libdeflate, &c)
            ->MinTime(0.3);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
