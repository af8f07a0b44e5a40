// Whole-archive testing in one 32-bit Windows process, run under Wine: the
// shipped tovkit.dll, bound by ordinal, against zlib for i686 (static) behind
// the minimal walker of zip_walk.h.  The archives of a list are read into
// memory once; only those every reader reads whole are kept.  Then, in every
// repetition and in an order rotated from one repetition to the next, each
// part runs once over all of them:
//
//   whole     tovkit.dll: open from memory, every entry by position opened,
//             extracted into its own region (DEFLATE checked against its
//             CRC-32) and closed, archive closed
//   zlib      the walker, malloc(u + 1) per entry, raw inflate or copy,
//             crc32, free
//   zlib-va   the same with the region tovkit gives each entry:
//             VirtualAlloc(u + 1) committed, VirtualFree (like for like)
//   region    the region alone: VirtualAlloc(u + 1), one write per page,
//             VirtualFree, per entry; beside it malloc(u + 1) + free
//   crc       tov_CreateCrc32 of tovkit.dll and zlib's crc32 over every
//             entry's length (the speed depends on lengths, not bytes);
//             and the table path alone, of the library's objects linked in
//             (the DLL's on a processor without carry-less multiplication)
//   decode    DEFLATE entries only, into one reused buffer: DecodeDeflate of
//             the library's own objects linked in (built with the DLL's
//             flags) against raw inflate with inflateReset
//   check     vorpcheck's check of every entry (vorpcheck/check/, compiled
//             against tovkit.dll by dll_check.h): open from memory, every
//             entry opened by position, again by name and by position,
//             extracted and closed
//
//   win32_bench.exe LIST [--reps N] [--parts whole,zlib,zlib-va,region,crc,decode,check]
//
// Prints the medians in a table, with ratios "tovkit / zlib" as speeds
// (above 1: we are faster).  bench/win32_bench.sh builds and runs it.
#include <windows.h>
#include <zlib.h>

#include <cpuid.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dll_check.h"
#include "tovkit/algorithms/crc32.h"
#include "tovkit/deflate/deflate.h"
#include "tovkit/internal.h"
#include "zip_walk.h"
#include "zlib_member.h"

namespace tov
{
}

namespace
{

using namespace tov; // DecodeDeflate, wherever the library declares it
using zipwalk::Member;

// ---- tovkit.dll, by ordinal (tovkit/core/tovkit.def) ----------------------

struct Dll {
    uint32_t(__stdcall *AllocInitialization)();
    uint32_t(__stdcall *CloseArchive)(tov_Archive *);
    tov_Archive *(__stdcall *OpenMemoryArchive)(const void *, uint32_t, uint32_t *);
    int32_t(__stdcall *GetEntryCount)(tov_Archive *);
    uint32_t(__stdcall *CloseEntry)(tov_Archive *);
    uint32_t(__stdcall *OpenEntryByIndexA)(tov_Archive *, int32_t, char *);
    void *(__stdcall *DecompressEntry)(tov_Archive *, uint32_t *);
    uint32_t(__stdcall *CreateCrc32)(uint32_t, const void *, uint32_t);
};

template <typename F> bool Bind(HMODULE dll, int ordinal, F &f)
{
    f = reinterpret_cast<F>(
        reinterpret_cast<void *>(GetProcAddress(dll, MAKEINTRESOURCEA(ordinal))));
    return f != nullptr;
}

bool LoadDll(Dll &d)
{
    HMODULE h = LoadLibraryA("tovkit.dll");
    return h != nullptr && Bind(h, 1, d.AllocInitialization) && Bind(h, 21, d.CloseArchive) &&
           Bind(h, 23, d.OpenMemoryArchive) && Bind(h, 24, d.GetEntryCount) &&
           Bind(h, 25, d.CloseEntry) && Bind(h, 26, d.OpenEntryByIndexA) &&
           Bind(h, 28, d.DecompressEntry) && Bind(h, 31, d.CreateCrc32) &&
           Bind(h, 20, dllcheck::tov_vorpGetLastError) &&
           Bind(h, 21, dllcheck::tov_vorpCloseArchive) &&
           Bind(h, 22, dllcheck::tov_vorpOpenFileArchiveA) &&
           Bind(h, 24, dllcheck::tov_vorpGetEntryCount) &&
           Bind(h, 25, dllcheck::tov_vorpCloseEntry) &&
           Bind(h, 26, dllcheck::tov_vorpOpenEntryByIndexA) &&
           Bind(h, 27, dllcheck::tov_vorpOpenEntryByNameA) &&
           Bind(h, 28, dllcheck::tov_vorpDecompressEntry);
}

Dll dll;

// ---- The corpus -------------------------------------------------------------

struct Archive {
    std::string bytes;
    std::vector<Member> members;
};

std::vector<Archive> archives;
uint64_t outputBytes = 0, deflateBytes = 0;
size_t entryCount = 0, storedCount = 0;
uint32_t largest = 0;
std::vector<uint8_t> randomBytes; // for the CRC-32 part, the largest entry long
uint8_t *decodeBuffer = nullptr;  // the largest entry + 1

bool ReadWhole(const std::string &listed, std::string &out)
{
    std::string path = listed;
    if (!path.empty() && path[0] == '/') { // a Linux path: Wine's drive Z:
        std::replace(path.begin(), path.end(), '/', '\\');
        path = "Z:" + path;
    }
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    char chunk[1 << 16];
    size_t n;
    out.clear();
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        out.append(chunk, n);
    fclose(f);
    return true;
}

bool DllExtractAll(const std::string &a)
{
    tov_Archive *h = dll.OpenMemoryArchive(a.data(), static_cast<uint32_t>(a.size()), nullptr);
    if (h == nullptr)
        return false;
    bool ok = true;
    for (int32_t i = dll.GetEntryCount(h); i >= 1 && ok; i--) {
        uint32_t size;
        ok = dll.OpenEntryByIndexA(h, i, nullptr) != 0 && dll.DecompressEntry(h, &size) != nullptr;
        dll.CloseEntry(h);
    }
    dll.CloseArchive(h);
    return ok;
}

// The check of every entry, through the DLL; false when an entry fails it.
bool DllCheckAll(const std::string &a)
{
    static char name[dllcheck::vorpcheck::EntryNameSize];
    tov_Archive *h = dll.OpenMemoryArchive(a.data(), static_cast<uint32_t>(a.size()), nullptr);
    if (h == nullptr)
        return false;
    dllcheck::vorpcheck::EntriesResult result = dllcheck::vorpcheck::CheckArchiveEntries(
        h, dll.GetEntryCount(h), name, nullptr, nullptr, nullptr);
    dll.CloseArchive(h);
    return result.status == 0;
}

z_stream inflater;

bool LoadCorpus(const char *listPath, size_t &dropped)
{
    FILE *list = fopen(listPath, "r");
    if (list == nullptr)
        return false;
    char line[4096];
    while (fgets(line, sizeof line, list)) {
        line[strcspn(line, "\r\n")] = 0;
        if (line[0] == 0)
            continue;
        Archive a;
        bool ok = ReadWhole(line, a.bytes) && zipwalk::Members(a.bytes, a.members) &&
                  DllExtractAll(a.bytes);
        for (size_t i = 0; ok && i < a.members.size(); i++) {
            const Member &m = a.members[i];
            std::vector<uint8_t> out(size_t(m.uncompressed) + 1);
            ok = zlibmember::Extract(inflater, m, out.data()) &&
                 (m.method == 0 ||
                  DecodeDeflate({m.data, m.compressed}, {out.data(), m.uncompressed}) ==
                      static_cast<int32_t>(m.uncompressed));
        }
        if (!ok) {
            dropped++;
            continue;
        }
        for (const Member &m : a.members) {
            outputBytes += m.uncompressed;
            entryCount++;
            if (m.method == 0)
                storedCount++;
            else
                deflateBytes += m.uncompressed;
            largest = std::max(largest, m.uncompressed);
        }
        archives.push_back(std::move(a));
    }
    fclose(list);
    randomBytes.resize(size_t(largest) + 1);
    uint32_t x = 1;
    for (uint8_t &b : randomBytes)
        b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    decodeBuffer = static_cast<uint8_t *>(
        VirtualAlloc(nullptr, size_t(largest) + 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    return decodeBuffer != nullptr;
}

// ---- The parts ----------------------------------------------------------------

bool failed = false;
void Check(bool ok, const char *what)
{
    if (!ok && !failed) {
        fprintf(stderr, "win32_bench: %s failed\n", what);
        failed = true;
    }
}

void Whole()
{
    for (const Archive &a : archives)
        Check(DllExtractAll(a.bytes), "tovkit.dll extraction");
}

void CheckOurs()
{
    for (const Archive &a : archives)
        Check(DllCheckAll(a.bytes), "vorpcheck's check on tovkit.dll");
}

void ZlibMalloc()
{
    std::vector<Member> members;
    for (const Archive &a : archives) {
        zipwalk::Members(a.bytes, members);
        for (const Member &m : members) {
            auto *out = static_cast<uint8_t *>(malloc(size_t(m.uncompressed) + 1));
            Check(zlibmember::Extract(inflater, m, out), "zlib extraction");
            free(out);
        }
    }
}

void ZlibRegion()
{
    std::vector<Member> members;
    for (const Archive &a : archives) {
        zipwalk::Members(a.bytes, members);
        for (const Member &m : members) {
            auto *out = static_cast<uint8_t *>(VirtualAlloc(
                nullptr, size_t(m.uncompressed) + 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
            Check(zlibmember::Extract(inflater, m, out), "zlib extraction");
            VirtualFree(out, 0, MEM_RELEASE);
        }
    }
}

volatile uint8_t sink;

void Region()
{
    for (const Archive &a : archives)
        for (const Member &m : a.members) {
            size_t n = size_t(m.uncompressed) + 1;
            auto *out = static_cast<volatile uint8_t *>(
                VirtualAlloc(nullptr, n, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
            for (size_t at = 0; at < n; at += 4096)
                out[at] = 1;
            VirtualFree(const_cast<uint8_t *>(out), 0, MEM_RELEASE);
        }
}

void Malloc()
{
    for (const Archive &a : archives)
        for (const Member &m : a.members) {
            auto *out = static_cast<volatile uint8_t *>(malloc(size_t(m.uncompressed) + 1));
            out[0] = 1;
            free(const_cast<uint8_t *>(out));
        }
}

void CrcOurs()
{
    uint32_t all = 0;
    for (const Archive &a : archives)
        for (const Member &m : a.members)
            all ^= dll.CreateCrc32(0, randomBytes.data(), m.uncompressed);
    sink = static_cast<uint8_t>(all);
}

void CrcZlib()
{
    uint32_t all = 0;
    for (const Archive &a : archives)
        for (const Member &m : a.members)
            all ^= static_cast<uint32_t>(crc32(0, randomBytes.data(), m.uncompressed));
    sink = static_cast<uint8_t>(all);
}

void CrcTables()
{
    uint32_t all = 0;
    for (const Archive &a : archives)
        for (const Member &m : a.members)
            all ^= tov::detail::Crc32ByTables(0, randomBytes.data(), m.uncompressed);
    sink = static_cast<uint8_t>(all);
}

// The processor's name (CPUID's brand string), printed with the figures.
std::string CpuModel()
{
    uint32_t words[12] = {};
    uint32_t top = 0, b, c, d;
    if (!__get_cpuid(0x80000000u, &top, &b, &c, &d) || top < 0x80000004u)
        return "unknown";
    for (uint32_t leaf = 0; leaf < 3; leaf++) {
        uint32_t *w = words + 4 * leaf;
        __get_cpuid(0x80000002u + leaf, &w[0], &w[1], &w[2], &w[3]);
    }
    std::string name(reinterpret_cast<const char *>(words), sizeof words);
    name.erase(name.find_last_not_of(std::string(" \0", 2)) + 1);
    name.erase(0, name.find_first_not_of(' '));
    return name;
}

void DecodeOurs()
{
    for (const Archive &a : archives)
        for (const Member &m : a.members)
            if (m.method == 8)
                Check(DecodeDeflate({m.data, m.compressed}, {decodeBuffer, m.uncompressed}) ==
                          static_cast<int32_t>(m.uncompressed),
                      "DecodeDeflate");
}

/* The same on the plain fast loop, beside the one CPUID chose. */
void DecodeOursPlain()
{
    (void)ChooseFastLoop(FastLoopKind::Plain);
    DecodeOurs();
    (void)ChooseFastLoop(FastLoopKind::Automatic);
}

void DecodeZlib()
{
    for (const Archive &a : archives)
        for (const Member &m : a.members)
            if (m.method == 8)
                Check(zlibmember::Inflate(inflater, m, decodeBuffer), "inflate");
}

struct Timed {
    const char *part; // for --parts
    void (*run)();
    std::vector<double> seconds;
};

Timed timed[] = {
    {"whole", Whole, {}},     {"zlib", ZlibMalloc, {}},   {"zlib-va", ZlibRegion, {}},
    {"region", Region, {}},   {"region", Malloc, {}},     {"crc", CrcOurs, {}},
    {"crc", CrcZlib, {}},     {"decode", DecodeOurs, {}}, {"decode", DecodeZlib, {}},
    {"check", CheckOurs, {}}, {"crc", CrcTables, {}},     {"decode", DecodeOursPlain, {}},
};
enum Index {
    kWhole,
    kZlib,
    kZlibRegion,
    kRegion,
    kMalloc,
    kCrcOurs,
    kCrcZlib,
    kDecOurs,
    kDecZlib,
    kCheck,
    kCrcTables,
    kDecPlain
};

double Now()
{
    static LARGE_INTEGER frequency;
    if (frequency.QuadPart == 0)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool Wanted(const std::string &parts, const char *part)
{
    if (parts.empty())
        return true;
    std::string list = "," + parts + ",";
    return list.find("," + std::string(part) + ",") != std::string::npos;
}

void Row(const char *label, Index ours, Index peer, uint64_t bytes, const char *note = "")
{
    if (timed[ours].seconds.empty() || timed[peer].seconds.empty())
        return;
    double a = Median(timed[ours].seconds), b = Median(timed[peer].seconds);
    printf("| %-40s | %8.3f s %7.0f MB/s | %8.3f s %7.0f MB/s | %5.2f |%s\n", label, a,
           bytes / a / 1e6, b, bytes / b / 1e6, b / a, note);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: win32_bench LIST [--reps N] [--parts a,b,...]\n");
        return 2;
    }
    int reps = 5;
    std::string parts;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--reps") == 0)
            reps = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--parts") == 0)
            parts = argv[i + 1];
    }
    if (!LoadDll(dll)) {
        fprintf(stderr, "win32_bench: tovkit.dll or one of its ordinals is missing\n");
        return 1;
    }
    dll.AllocInitialization();
    tov_AllocInitialization(); // the linked-in copy's heap, for DecodeDeflate
    inflateInit2(&inflater, -MAX_WBITS);
    size_t dropped = 0;
    if (!LoadCorpus(argv[1], dropped)) {
        fprintf(stderr, "win32_bench: cannot read the list %s\n", argv[1]);
        return 1;
    }
    constexpr size_t kParts = sizeof timed / sizeof timed[0];
    for (int r = 0; r < reps; r++)
        for (size_t k = 0; k < kParts; k++) {
            Timed &t = timed[(k + size_t(r) * 2) % kParts]; // rotated
            if (!Wanted(parts, t.part))
                continue;
            double start = Now();
            t.run();
            t.seconds.push_back(Now() - start);
        }
    printf("%zu archives (%zu dropped), %zu entries (%zu stored), %.1f MB of output (%.1f MB "
           "DEFLATE); %d interleaved repetitions, medians\n\n",
           archives.size(), dropped, entryCount, storedCount, outputBytes / 1e6, deflateBytes / 1e6,
           reps);
    printf("CPU: %s; carry-less multiplication: %s\n\n", CpuModel().c_str(),
           tov::detail::Crc32HasCarryless() ? "yes" : "no");
    printf("| %-40s | %-26s | %-26s | ratio |\n", "part", "tovkit", "zlib " ZLIB_VERSION " i686");
    printf("|%s|%s|%s|------:|\n", std::string(42, '-').c_str(), std::string(28, '-').c_str(),
           std::string(28, '-').c_str());
    Row("whole pass (zlib: malloc per entry)", kWhole, kZlib, outputBytes);
    Row("whole pass (zlib: same region per entry)", kWhole, kZlibRegion, outputBytes);
    if (!timed[kRegion].seconds.empty()) {
        double a = Median(timed[kRegion].seconds), b = Median(timed[kMalloc].seconds);
        printf("| %-40s | %8.3f s %7.2f us/entry | %8.3f s %7.2f us/entry | (malloc) |\n",
               "buffer per entry: region / malloc", a, a / double(entryCount) * 1e6, b,
               b / double(entryCount) * 1e6);
    }
    Row("CRC-32 (tov_CreateCrc32 / crc32)", kCrcOurs, kCrcZlib, outputBytes);
    Row("CRC-32, the table path alone / crc32", kCrcTables, kCrcZlib, outputBytes);
    Row("decoding alone (DecodeDeflate / inflate)", kDecOurs, kDecZlib, deflateBytes,
        ChosenFastLoop() == DecodeFast ? " (plain loop)" : " (BMI2 loop)");
    Row("decoding alone, plain loop / inflate", kDecPlain, kDecZlib, deflateBytes);
    Row("vorpcheck's check (zlib: same region)", kCheck, kZlibRegion, outputBytes);
    if (!timed[kWhole].seconds.empty() && !timed[kRegion].seconds.empty() &&
        !timed[kCrcOurs].seconds.empty()) {
        double rest = Median(timed[kWhole].seconds) - Median(timed[kRegion].seconds) -
                      Median(timed[kCrcOurs].seconds);
        printf("\nwhole pass minus region and CRC-32 (decoding, reader): %.3f s\n", rest);
    }
    return failed ? 1 : 0;
}
