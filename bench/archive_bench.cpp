// Whole-archive extraction from memory: every entry of every archive opened
// and extracted, DEFLATE data checked against its CRC-32.  Our reader
// against zlib and libdeflate, each behind the same minimal central
// directory walker, and against minizip and libzip reading the same archive
// from memory.  The archives are those of the list named by
// TOV_BENCH_ARCHIVE_LIST (one path a line, see select_archives.py), or else
// every .jar and .zip under /usr/share and /usr/lib; only archives that every
// reader reads whole are kept, read once into memory.
//
//   archive_bench [--benchmark_filter=...]
//   bash bench/archive_native.sh          (interleaved repetitions, ratios)
//
// Throughput counts the uncompressed bytes of the entries extracted.
#include <benchmark/benchmark.h>

#include <libdeflate.h>
#include <minizip/unzip.h>
#include <zip.h>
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

#include "tovkit.h"
#include "vorpcheck/check/archive_check.h"
#include "zip_walk.h"
#include "zlib_member.h"

namespace
{

namespace fs = std::filesystem;
using zipwalk::Member;
using zipwalk::Members;

struct Corpus {
    std::vector<std::string> archives;
    uint64_t entryBytes = 0; // uncompressed, entries that every reader extracts
    size_t dropped = 0;      // listed archives a reader failed
};

// ---- Our reader ------------------------------------------------------------

// Every entry by position, extracted; false when anything fails.  With
// testerSequence, the tester's own check of every entry
// (vorpcheck/check/archive_check.cpp) instead.
bool ExtractAll(const std::string &archive, bool testerSequence)
{
    tov_Archive *handle =
        tov_vorpOpenMemoryArchive(archive.data(), static_cast<uint32_t>(archive.size()), nullptr);
    if (handle == nullptr)
        return false;
    int32_t count = tov_vorpGetEntryCount(handle);
    bool ok = true;
    if (testerSequence) {
        static char name[vorpcheck::EntryNameSize];
        vorpcheck::EntriesResult result =
            vorpcheck::CheckArchiveEntries(handle, count, name, nullptr, nullptr, nullptr);
        ok = result.status == 0;
    } else {
        for (int32_t i = count; i >= 1 && ok; i--) {
            uint32_t size;
            ok = tov_vorpOpenEntryByIndexA(handle, i, nullptr) != 0 &&
                 tov_vorpDecompressEntry(handle, &size) != nullptr;
            tov_vorpCloseEntry(handle);
        }
    }
    tov_vorpCloseArchive(handle);
    return ok;
}

// ---- minizip, reading from memory through its I/O hooks ------------------

struct MemoryFile {
    const std::string *archive;
    size_t at;
};

voidpf ZCALLBACK MemOpen(voidpf opaque, const char *, int)
{
    return new MemoryFile{static_cast<const std::string *>(opaque), 0};
}
uLong ZCALLBACK MemRead(voidpf, voidpf stream, void *buf, uLong size)
{
    auto *f = static_cast<MemoryFile *>(stream);
    size_t n = std::min<size_t>(size, f->archive->size() - f->at);
    memcpy(buf, f->archive->data() + f->at, n);
    f->at += n;
    return static_cast<uLong>(n);
}
uLong ZCALLBACK MemWrite(voidpf, voidpf, const void *, uLong)
{
    return 0;
}
long ZCALLBACK MemTell(voidpf, voidpf stream)
{
    return static_cast<long>(static_cast<MemoryFile *>(stream)->at);
}
long ZCALLBACK MemSeek(voidpf, voidpf stream, uLong offset, int origin)
{
    auto *f = static_cast<MemoryFile *>(stream);
    size_t base = origin == ZLIB_FILEFUNC_SEEK_SET   ? 0
                  : origin == ZLIB_FILEFUNC_SEEK_CUR ? f->at
                                                     : f->archive->size();
    if (base + offset > f->archive->size())
        return -1;
    f->at = base + offset;
    return 0;
}
int ZCALLBACK MemClose(voidpf, voidpf stream)
{
    delete static_cast<MemoryFile *>(stream);
    return 0;
}
int ZCALLBACK MemError(voidpf, voidpf)
{
    return 0;
}

// Every entry in directory order into a fresh zero-filled buffer of u + 1
// bytes; unzCloseCurrentFile reports a CRC-32 mismatch of an entry read whole.
bool MinizipExtractAll(const std::string &archive)
{
    zlib_filefunc_def io{MemOpen, MemRead,  MemWrite, MemTell,
                         MemSeek, MemClose, MemError, const_cast<std::string *>(&archive)};
    unzFile z = unzOpen2("memory", &io);
    if (z == nullptr)
        return false;
    bool ok = true;
    for (int r = unzGoToFirstFile(z); r == UNZ_OK && ok; r = unzGoToNextFile(z)) {
        unz_file_info info;
        ok = unzGetCurrentFileInfo(z, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
             unzOpenCurrentFile(z) == UNZ_OK;
        if (!ok)
            break;
        auto *out = static_cast<uint8_t *>(calloc(1, size_t(info.uncompressed_size) + 1));
        ok = unzReadCurrentFile(z, out, static_cast<unsigned>(info.uncompressed_size)) ==
             static_cast<int>(info.uncompressed_size);
        ok = unzCloseCurrentFile(z) == UNZ_OK && ok;
        free(out);
    }
    unzClose(z);
    return ok;
}

// ---- libzip, from a memory source -----------------------------------------

// Every entry by index into a fresh zero-filled buffer of u + 1 bytes;
// libzip checks the CRC-32 when an entry is read to its end.
bool LibzipExtractAll(const std::string &archive)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    zip_t *z = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (z == nullptr) {
        if (source)
            zip_source_free(source);
        return false;
    }
    bool ok = true;
    zip_int64_t count = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < count && ok; i++) {
        zip_stat_t st;
        zip_file_t *f = zip_stat_index(z, i, 0, &st) == 0 ? zip_fopen_index(z, i, 0) : nullptr;
        if (f == nullptr) {
            ok = false;
            break;
        }
        auto *out = static_cast<uint8_t *>(calloc(1, size_t(st.size) + 1));
        // One byte more than the entry holds, so that the read reaches the end
        // and the check runs.
        ok = zip_fread(f, out, st.size + 1) == static_cast<zip_int64_t>(st.size);
        ok = zip_fclose(f) == 0 && ok;
        free(out);
    }
    zip_close(z);
    return ok;
}

std::vector<fs::path> ArchivePaths()
{
    std::vector<fs::path> paths;
    if (const char *list = getenv("TOV_BENCH_ARCHIVE_LIST")) {
        std::ifstream in(list);
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                paths.emplace_back(line);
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
            std::string ext = it->path().extension().string();
            if ((ext == ".jar" || ext == ".zip") && !it->is_symlink() && it->is_regular_file(error))
                paths.push_back(it->path());
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

const Corpus &LoadCorpus()
{
    static Corpus corpus = [] {
        tov_AllocInitialization();
        Corpus c;
        std::vector<Member> members;
        for (const fs::path &p : ArchivePaths()) {
            std::ifstream in(p, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
            // Only archives that every reader reads whole, so all do the same work.
            if (!Members(bytes, members) || !ExtractAll(bytes, false) ||
                !MinizipExtractAll(bytes) || !LibzipExtractAll(bytes)) {
                c.dropped++;
                continue;
            }
            for (const Member &m : members)
                c.entryBytes += m.uncompressed;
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
    state.counters["dropped"] = static_cast<double>(corpus.dropped);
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
                if (!zlibmember::Extract(z, m, out))
                    state.SkipWithError("zlib extraction failed");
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
                if (m.method == 0)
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

void BM_Minizip(benchmark::State &state)
{
    const Corpus &corpus = LoadCorpus();
    for (auto _ : state)
        for (const std::string &archive : corpus.archives)
            if (!MinizipExtractAll(archive))
                state.SkipWithError("an entry failed");
    Report(state, corpus);
}
BENCHMARK(BM_Minizip)->Unit(benchmark::kMillisecond);

void BM_Libzip(benchmark::State &state)
{
    const Corpus &corpus = LoadCorpus();
    for (auto _ : state)
        for (const std::string &archive : corpus.archives)
            if (!LibzipExtractAll(archive))
                state.SkipWithError("an entry failed");
    Report(state, corpus);
}
BENCHMARK(BM_Libzip)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
