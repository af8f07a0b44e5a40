// CRC-32: tovkit's export (carry-less multiplication where the processor
// has it), and each of its two paths alone, against zlib and libdeflate,
// over one 64 MiB buffer and over the entry sizes of real archives (the ZIP
// and JAR files under /usr/share/java, or the folder named by
// TOV_BENCH_ARCHIVES); Short, over single short lengths, is where the export
// changes paths.
// Throughput does not depend on the bytes, only on the lengths, so each
// entry size is taken from one buffer of random bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <libdeflate.h>
#include <zlib.h>

#include "tovkit.h"
#include "tovkit/algorithms/crc32.h"

namespace
{

const size_t kLarge = 64u << 20;

const std::vector<uint8_t> &Bytes()
{
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(kLarge);
        std::mt19937 random(1);
        for (auto &x : b)
            x = static_cast<uint8_t>(random());
        return b;
    }();
    return bytes;
}

uint32_t Le(const uint8_t *p, int n)
{
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; i--)
        v = v << 8 | p[i];
    return v;
}

// Uncompressed sizes from the central directories of one archive.
void AddEntrySizes(const std::filesystem::path &path, std::vector<uint32_t> &sizes)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> a((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (a.size() < 22)
        return;
    for (size_t at = a.size() - 22;; at--) {
        if (Le(&a[at], 4) == 0x06054B50u) {
            size_t p = Le(&a[at + 16], 4);
            uint32_t count = Le(&a[at + 10], 2);
            for (uint32_t i = 0; i < count && p + 46 <= a.size(); i++) {
                if (Le(&a[p], 4) != 0x02014B50u)
                    return;
                sizes.push_back(Le(&a[p + 24], 4));
                p += 46 + Le(&a[p + 28], 2) + Le(&a[p + 30], 2) + Le(&a[p + 32], 2);
            }
            return;
        }
        if (at == 0 || a.size() - at > 65557)
            return;
    }
}

const std::vector<uint32_t> &EntrySizes()
{
    static const std::vector<uint32_t> sizes = [] {
        std::vector<uint32_t> s;
        const char *folder = std::getenv("TOV_BENCH_ARCHIVES");
        std::error_code error;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(
                 folder ? folder : "/usr/share/java", error)) {
            std::string ext = entry.path().extension().string();
            if (entry.is_regular_file() && (ext == ".zip" || ext == ".jar"))
                AddEntrySizes(entry.path(), s);
        }
        for (auto &size : s)
            size = static_cast<uint32_t>(std::min<size_t>(size, kLarge));
        return s;
    }();
    return sizes;
}

uint32_t Tovkit(uint32_t crc, const uint8_t *p, size_t n)
{
    return tov_CreateCrc32(crc, p, static_cast<uint32_t>(n));
}
uint32_t Tables(uint32_t crc, const uint8_t *p, size_t n)
{
    return tov::detail::Crc32ByTables(crc, p, static_cast<uint32_t>(n));
}
uint32_t Carryless(uint32_t crc, const uint8_t *p, size_t n)
{
    return tov::detail::Crc32ByCarryless(crc, p, static_cast<uint32_t>(n));
}
uint32_t Zlib(uint32_t crc, const uint8_t *p, size_t n)
{
    return static_cast<uint32_t>(crc32(crc, p, static_cast<uInt>(n)));
}
uint32_t Libdeflate(uint32_t crc, const uint8_t *p, size_t n)
{
    return libdeflate_crc32(crc, p, n);
}

// The carry-less path alone where the processor lacks it: nothing to time.
template <uint32_t (*Crc)(uint32_t, const uint8_t *, size_t)> bool Runs(benchmark::State &state)
{
    if (Crc == Carryless && !tov::detail::Crc32HasCarryless()) {
        state.SkipWithError("no carry-less multiplication on this processor");
        return false;
    }
    return true;
}

template <uint32_t (*Crc)(uint32_t, const uint8_t *, size_t)> void Large(benchmark::State &state)
{
    if (!Runs<Crc>(state))
        return;
    const auto &bytes = Bytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc(0, bytes.data(), bytes.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

template <uint32_t (*Crc)(uint32_t, const uint8_t *, size_t)> void Entries(benchmark::State &state)
{
    const auto &bytes = Bytes();
    const auto &sizes = EntrySizes();
    if (!Runs<Crc>(state))
        return;
    if (sizes.empty()) {
        state.SkipWithError("no archives found");
        return;
    }
    uint64_t total = 0;
    for (uint32_t s : sizes)
        total += s;
    for (auto _ : state)
        for (uint32_t s : sizes)
            benchmark::DoNotOptimize(Crc(0, bytes.data(), s));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
    state.counters["entries"] = static_cast<double>(sizes.size());
    state.counters["mean_size"] = static_cast<double>(total) / sizes.size();
}

// One length, 32 times over consecutive offsets (so that no single
// alignment decides).
template <uint32_t (*Crc)(uint32_t, const uint8_t *, size_t)> void Short(benchmark::State &state)
{
    if (!Runs<Crc>(state))
        return;
    const auto &bytes = Bytes();
    const size_t n = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        uint32_t crc = 0;
        for (size_t offset = 0; offset < 32; offset++)
            crc = Crc(crc, bytes.data() + offset, n);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 32 * n));
}

BENCHMARK_TEMPLATE(Large, Tovkit)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Large, Tables)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Large, Carryless)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Large, Zlib)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Large, Libdeflate)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Entries, Tovkit)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Entries, Tables)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Entries, Carryless)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Entries, Zlib)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Entries, Libdeflate)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Short, Tables)->Arg(32)->Arg(48)->Arg(64)->Arg(80)->Arg(96)->Arg(128)->Arg(256);
BENCHMARK_TEMPLATE(Short, Carryless)->Arg(64)->Arg(80)->Arg(96)->Arg(128)->Arg(256);
BENCHMARK_TEMPLATE(Short, Zlib)->Arg(32)->Arg(64)->Arg(128)->Arg(256);

// The processor's name, printed with the figures.
std::string CpuModel()
{
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2);
    return "unknown";
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::AddCustomContext("cpu_model", CpuModel());
    benchmark::AddCustomContext("carryless", tov::detail::Crc32HasCarryless() ? "yes" : "no");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
