// Whole-archive extraction from memory: every entry of every archive opened
// and extracted, DEFLATE data checked against its CRC-32.  Our reader
// against zlib and libdeflate, each behind the same minimal central
// directory walker.  The archives are the .jar and .zip files of this
// machine (under /usr/share), read once into memory.
//
//   archive_bench [--benchmark_filter=...]
//
// Throughput counts the uncompressed bytes of the entries extracted.
#include <benchmark/benchmark.h>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tovkit/archive/archive.h"

namespace
{

namespace fs = std::filesystem;

constexpr size_t kMostBytes = 256u << 20; // of archives held at once

struct Corpus {
    std::vector<std::string> archives;
    uint64_t entryBytes = 0; // uncompressed, entries that every reader extracts
};

// ---- A minimal walker for the peers --------------------------------------

struct Member {
    const uint8_t *data; // first data byte
    uint16_t method;
    uint32_t crc, compressed, uncompressed;
};

// A field of the ZIP structure at s (the walker checks its own bounds).
template <uint32_t L> uint16_t Get(const uint8_t *s, tov::Field16<L> field)
{
    uint16_t v;
    std::memcpy(&v, s + field.offset, sizeof v);
    return v;
}
template <uint32_t L> uint32_t Get(const uint8_t *s, tov::Field32<L> field)
{
    uint32_t v;
    std::memcpy(&v, s + field.offset, sizeof v);
    return v;
}

// Stored and DEFLATE members whose data lies inside the archive; false when
// the archive is outside what the walker reads.
bool Members(const std::string &archive, std::vector<Member> &out)
{
    using namespace tov;
    auto *bytes = reinterpret_cast<const uint8_t *>(archive.data());
    size_t size = archive.size();
    out.clear();
    if (size < EndRecordLength)
        return false;
    size_t end = size - EndRecordLength;
    size_t limit = size >= EndRecordSearchLimit ? size - EndRecordSearchLimit : 0;
    while (Get(bytes + end, EndRecordMagic) != EndRecordSignature) {
        if (end == limit)
            return false;
        end--;
    }
    uint32_t count = Get(bytes + end, EndRecordHeaderCount);
    size_t at = Get(bytes + end, EndRecordDirectoryOffset);
    for (uint32_t i = 0; i < count; i++) {
        if (at + CentralHeaderLength > size ||
            Get(bytes + at, CentralMagic) != CentralHeaderSignature)
            return false;
        const uint8_t *h = bytes + at;
        size_t local = Get(h, CentralLocalHeaderOffset);
        if (local + LocalHeaderLength > size)
            return false;
        const uint8_t *l = bytes + local;
        size_t data =
            local + LocalHeaderLength + Get(l, LocalNameLength) + Get(l, LocalExtraLength);
        Member m{bytes + data, Get(h, CentralMethod), Get(h, CentralCrc32),
                 Get(h, CentralCompressedSize), Get(h, CentralUncompressedSize)};
        if ((m.method != MethodStored && m.method != MethodDeflate) ||
            (Get(h, CentralFlags) & FlagEncrypted) ||
            data + (m.method == MethodStored ? m.uncompressed : m.compressed) > size)
            return false;
        out.push_back(m);
        at += CentralHeaderLength + Get(h, CentralNameLength) + Get(h, CentralExtraLength) +
              Get(h, CentralCommentLength);
    }
    return true;
}

// ---- Our reader ------------------------------------------------------------

// Every entry by position, extracted; false when anything fails.
bool ExtractAll(const std::string &archive, bool testerSequence)
{
    tov_Archive *handle =
        tov_vorpOpenMemoryArchive(archive.data(), static_cast<uint32_t>(archive.size()), nullptr);
    if (handle == nullptr)
        return false;
    bool ok = true;
    static char name[65536];
    int32_t count = tov_vorpGetEntryCount(handle);
    for (int32_t i = count; i >= 1 && ok; i--) {
        ok = tov_vorpOpenEntryByIndexA(handle, i, testerSequence ? name : nullptr) != 0;
        if (ok && testerSequence) {
            tov_vorpCloseEntry(handle);
            ok = tov_vorpOpenEntryByNameA(handle, name) != 0;
        }
        uint32_t size;
        ok = ok && tov_vorpDecompressEntry(handle, &size) != nullptr;
        tov_vorpCloseEntry(handle);
    }
    tov_vorpCloseArchive(handle);
    return ok;
}

const Corpus &LoadCorpus()
{
    static Corpus corpus = [] {
        tov_AllocInitialization();
        Corpus c;
        std::vector<fs::path> paths;
        std::error_code error;
        for (fs::recursive_directory_iterator
                 it("/usr/share", fs::directory_options::skip_permission_denied, error),
             end;
             it != end; it.increment(error)) {
            if (error)
                break;
            std::string ext = it->path().extension().string();
            if ((ext == ".jar" || ext == ".zip") && it->is_regular_file(error) && !it->is_symlink())
                paths.push_back(it->path());
        }
        std::sort(paths.begin(), paths.end());
        size_t held = 0;
        std::vector<Member> members;
        for (const fs::path &p : paths) {
            std::ifstream in(p, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
            if (held + bytes.size() > kMostBytes)
                break;
            // Only archives that every reader reads whole, so all do the same work.
            if (!Members(bytes, members) || !ExtractAll(bytes, false))
                continue;
            for (const Member &m : members)
                c.entryBytes += m.uncompressed;
            held += bytes.size();
            c.archives.push_back(std::move(bytes));
        }
        return c;
    }();
    return corpus;
}

void Report(benchmark::State &state, const Corpus &corpus)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.entryBytes));
    state.counters["archives"] = static_cast<double>(corpus.archives.size());
    state.counters["output_MB"] = static_cast<double>(corpus.entryBytes) / 1e6;
}

void BM_Tovkit(benchmark::State &state)
{
    const Corpus &corpus = LoadCorpus();
    bool sequence = state.range(0) != 0;
    for (auto _ : state)
        for (const std::string &archive : corpus.archives)
            if (!ExtractAll(archive, sequence))
                state.SkipWithError("an entry failed");
    Report(state, corpus);
}
BENCHMARK(BM_Tovkit)->ArgName("tester_sequence")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The catalogue alone: open (end record, directory, folded names, sort) and
// close every archive.
void BM_TovkitCatalogue(benchmark::State &state)
{
    const Corpus &corpus = LoadCorpus();
    size_t entries = 0;
    for (auto _ : state) {
        for (const std::string &archive : corpus.archives) {
            tov_Archive *handle = tov_vorpOpenMemoryArchive(
                archive.data(), static_cast<uint32_t>(archive.size()), nullptr);
            entries += static_cast<size_t>(tov_vorpGetEntryCount(handle));
            tov_vorpCloseArchive(handle);
        }
    }
    state.counters["entries"] =
        benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TovkitCatalogue)->Unit(benchmark::kMillisecond);

void BM_Zlib(benchmark::State &state)
{
    const Corpus &corpus = LoadCorpus();
    std::vector<Member> members;
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    for (auto _ : state) {
        for (const std::string &archive : corpus.archives) {
            Members(archive, members);
            for (const Member &m : members) {
                auto *out = static_cast<uint8_t *>(calloc(1, size_t(m.uncompressed) + 1));
                if (m.method == tov::MethodStored) {
                    memcpy(out, m.data, m.uncompressed);
                } else {
                    inflateReset(&z);
                    z.next_in = const_cast<Bytef *>(m.data);
                    z.avail_in = m.compressed;
                    z.next_out = out;
                    z.avail_out = m.uncompressed;
                    inflate(&z, Z_FINISH);
                }
                if (crc32(0, out, m.uncompressed) != m.crc)
                    state.SkipWithError("CRC-32 mismatch");
                free(out);
            }
        }
    }
    inflateEnd(&z);
    Report(state, corpus);
}
BENCHMARK(BM_Zlib)->Unit(benchmark::kMillisecond);

void BM_Libdeflate(benchmark::State &state)
{
    const Corpus &corpus = LoadCorpus();
    std::vector<Member> members;
    libdeflate_decompressor *d = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        for (const std::string &archive : corpus.archives) {
            Members(archive, members);
            for (const Member &m : members) {
                auto *out = static_cast<uint8_t *>(calloc(1, size_t(m.uncompressed) + 1));
                if (m.method == tov::MethodStored)
                    memcpy(out, m.data, m.uncompressed);
                else
                    libdeflate_deflate_decompress(d, m.data, m.compressed, out, m.uncompressed,
                                                  nullptr);
                if (libdeflate_crc32(0, out, m.uncompressed) != m.crc)
                    state.SkipWithError("CRC-32 mismatch");
                free(out);
            }
        }
    }
    libdeflate_free_decompressor(d);
    Report(state, corpus);
}
BENCHMARK(BM_Libdeflate)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
