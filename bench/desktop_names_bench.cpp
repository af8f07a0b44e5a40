// --desktop's names of failing entries as the archive spells them: the
// directory read once (OpenDirectory), its names folded and sorted
// (SortFoldedNames), and each failure's folded name looked up in turn
// (TakeSpelling), for 65,535 failing entries: names all different, and all
// folding to one name (duplicates in turn).
//
//   desktop_names_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "vorpcheck/verify/verify.h"

namespace
{

constexpr uint32_t Entries = 65535;

void Put16(std::string &out, uint32_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string &out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

std::string Spelling(uint32_t i, bool alike)
{
    if (alike)
        return (i % 2 ? "Folder/SAME.TXT" : "folder\\same.txt");
    char name[32];
    std::snprintf(name, sizeof name, "Folder/Entry%05u.TXT", i);
    return name;
}

std::string Folded(std::string name)
{
    for (char &c : name)
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c == '/' ? '\\' : c;
    return name;
}

// Empty stored entries with a CRC-32 that is not 0: every one fails.
std::string Archive(bool alike)
{
    std::string out, central;
    for (uint32_t i = 0; i < Entries; i++) {
        const std::string name = Spelling(i, alike);
        const uint32_t offset = static_cast<uint32_t>(out.size());
        Put32(out, 0x04034B50u);
        Put16(out, 10);
        Put16(out, 0);
        Put16(out, 0);
        Put32(out, 0);
        Put32(out, 1);
        Put32(out, 0);
        Put32(out, 0);
        Put16(out, static_cast<uint32_t>(name.size()));
        Put16(out, 0);
        out += name;
        Put32(central, 0x02014B50u);
        Put16(central, 20);
        Put16(central, 10);
        Put16(central, 0);
        Put16(central, 0);
        Put32(central, 0);
        Put32(central, 1);
        Put32(central, 0);
        Put32(central, 0);
        Put16(central, static_cast<uint32_t>(name.size()));
        Put32(central, 0); // extra field and comment lengths
        Put32(central, 0); // disk, internal attributes
        Put32(central, 0); // external attributes
        Put32(central, offset);
        central += name;
    }
    const uint32_t start = static_cast<uint32_t>(out.size());
    out += central;
    Put32(out, 0x06054B50u);
    Put32(out, 0);
    Put16(out, Entries);
    Put16(out, Entries);
    Put32(out, static_cast<uint32_t>(central.size()));
    Put32(out, start);
    Put16(out, 0);
    return out;
}

void NameFailures(benchmark::State &state, bool alike)
{
    const std::string path =
        (std::filesystem::temp_directory_path() / "desktop_names_bench.zip").string();
    {
        const std::string bytes = Archive(alike);
        FILE *f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // The failures' names as the library gives them: folded, in catalogue
    // (folded name) order.
    std::vector<std::string> failures;
    for (uint32_t i = 0; i < Entries; i++)
        failures.push_back(Folded(Spelling(i, alike)));
    std::sort(failures.begin(), failures.end());
    vorpcheck::Workspace *workspace = vorpcheck::OpenWorkspace();
    uint64_t spelled = 0;
    for (auto _ : state) {
        vorpcheck::Directory *directory =
            vorpcheck::OpenDirectory(path.c_str(), workspace, nullptr, nullptr);
        vorpcheck::FoldedNames *names = vorpcheck::SortFoldedNames(directory);
        for (const std::string &folded : failures) {
            const uint8_t *name;
            uint32_t length;
            spelled += vorpcheck::TakeSpelling(
                names, folded.c_str(), static_cast<uint32_t>(folded.size()), &name, &length);
        }
        vorpcheck::ReleaseFoldedNames(names);
        vorpcheck::CloseDirectory(directory);
    }
    vorpcheck::CloseWorkspace(workspace);
    std::filesystem::remove(path);
    if (spelled != uint64_t{Entries} * state.iterations())
        state.SkipWithError("a failure was not spelled");
    state.SetItemsProcessed(static_cast<int64_t>(Entries) * state.iterations());
}

void BM_NamesApart(benchmark::State &state)
{
    NameFailures(state, false);
}
void BM_NamesAlike(benchmark::State &state)
{
    NameFailures(state, true);
}
BENCHMARK(BM_NamesApart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NamesAlike)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
