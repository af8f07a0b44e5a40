// The verifier past 4 GiB, in both builds (the win32 one under Wine): an
// entry of more than 4 GiB of output, and an archive of 6 GiB whose later
// offsets and directory lie past 4 GiB.  The files are written with the
// Win32 calls the verifier reads with, mostly as holes (a hole reads as
// zeros), in the temporary folder, and deleted afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "tovkit.h"
#include "vorpcheck/verify/verify_files.h"

namespace
{

using verify_files::Seen;
using vorpcheck::Check;
using vorpcheck::Verdict;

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
void Put64(std::string &out, uint64_t v)
{
    Put32(out, static_cast<uint32_t>(v));
    Put32(out, static_cast<uint32_t>(v >> 32));
}

// Bits in stream order: values least significant bit first, Huffman codes
// most significant bit first.
struct Bits {
    std::string bytes;
    uint64_t count = 0;
    void Put(uint32_t value, uint32_t n)
    {
        for (uint32_t i = 0; i < n; i++, count++) {
            if (count % 8 == 0)
                bytes += '\0';
            bytes.back() = static_cast<char>(bytes.back() | (((value >> i) & 1) << (count % 8)));
        }
    }
    void Code(uint32_t code, uint32_t length)
    {
        while (length-- > 0)
            Put((code >> length) & 1, 1);
    }
};

// One dynamic block of 1 + 258 * matches zero bytes: a literal 0 and then
// matches of length 258 at distance 1, two bits each.  Literal/length code:
// 285 "0", 0 "10", 256 "11"; one distance code, "0".
std::string ZerosStream(uint64_t matches)
{
    Bits b;
    b.Put(1, 1); // final
    b.Put(2, 2); // dynamic
    b.Put(286 - 257, 5);
    b.Put(1 - 1, 5);
    b.Put(18 - 4, 4);
    // Code length code: 18 "0", 1 "10", 2 "11".
    const uint32_t order[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
    for (uint32_t symbol : order)
        b.Put(symbol == 18 ? 1 : symbol == 1 || symbol == 2 ? 2 : 0, 3);
    auto zeros = [&](uint32_t n) {
        b.Code(0, 1);
        b.Put(n - 11, 7);
    };
    b.Code(3, 2); // literal 0: length 2
    zeros(138);   // 1 ... 255: none
    zeros(117);
    b.Code(3, 2); // 256: length 2
    zeros(28);    // 257 ... 284: none
    b.Code(2, 2); // 285: length 1
    b.Code(2, 2); // distance 0: length 1
    b.Code(2, 2); // the literal 0
    for (uint64_t i = 0; i < matches; i++)
        b.Code(0, 2); // length 258, distance 1
    b.Code(3, 2);     // end of block
    return b.bytes;
}

uint32_t CrcOfZeros(uint64_t count)
{
    static const std::vector<uint8_t> zeros(1 << 20);
    uint32_t crc = 0;
    while (count != 0) {
        const uint32_t n = count < zeros.size() ? static_cast<uint32_t>(count) : 1u << 20;
        crc = tov_CreateCrc32(crc, zeros.data(), n);
        count -= n;
    }
    return crc;
}

// A file written at offsets with the Win32 calls; what is not written is
// a hole.
struct Writer {
    explicit Writer(const std::string &path)
        : file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    ~Writer()
    {
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }
    bool At(uint64_t offset, const std::string &bytes)
    {
        LONG high = static_cast<LONG>(offset >> 32);
        SetLastError(0);
        DWORD low = SetFilePointer(file, static_cast<LONG>(offset), &high, FILE_BEGIN);
        if (low == INVALID_SET_FILE_POINTER && GetLastError() != 0)
            return false;
        DWORD written = 0;
        return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
               written == bytes.size();
    }
    HANDLE file;
};

std::string LocalHeader(const std::string &name, uint16_t method, uint32_t crc,
                        const std::string &extra, uint32_t csize, uint32_t usize)
{
    std::string h;
    Put32(h, 0x04034B50u);
    Put16(h, 45);
    Put16(h, 0);
    Put16(h, method);
    Put32(h, 0);
    Put32(h, crc);
    Put32(h, csize);
    Put32(h, usize);
    Put16(h, static_cast<uint32_t>(name.size()));
    Put16(h, static_cast<uint32_t>(extra.size()));
    return h + name + extra;
}

std::string CentralHeader(const std::string &name, uint16_t method, uint32_t crc,
                          const std::string &extra, uint32_t csize, uint32_t usize, uint32_t offset)
{
    std::string h;
    Put32(h, 0x02014B50u);
    Put16(h, 0x031E);
    Put16(h, 45);
    Put16(h, 0);
    Put16(h, method);
    Put32(h, 0);
    Put32(h, crc);
    Put32(h, csize);
    Put32(h, usize);
    Put16(h, static_cast<uint32_t>(name.size()));
    Put16(h, static_cast<uint32_t>(extra.size()));
    Put16(h, 0);
    Put16(h, 0);
    Put16(h, 0);
    Put32(h, 0);
    Put32(h, offset);
    return h + name + extra;
}

std::string ZIP64Block(std::vector<uint64_t> values)
{
    std::string b;
    Put16(b, 1);
    Put16(b, static_cast<uint32_t>(8 * values.size()));
    for (uint64_t v : values)
        Put64(b, v);
    return b;
}

std::string EndRecord(uint16_t count, uint32_t size, uint32_t offset)
{
    std::string e;
    Put32(e, 0x06054B50u);
    Put32(e, 0);
    Put16(e, count);
    Put16(e, count);
    Put32(e, size);
    Put32(e, offset);
    Put16(e, 0);
    return e;
}

constexpr uint64_t GiB = uint64_t{1} << 30;

// One DEFLATE entry of 4 GiB and 700 KiB of output (a 4 MiB stream), its
// sizes in ZIP64 blocks, under a plain end record.
TEST(VerifyLarge, AnEntryOfMoreThan4GiBOfOutput)
{
    const uint64_t matches = 16650000;
    const uint64_t size = 1 + 258 * matches;
    ASSERT_GT(size, 4 * GiB);
    const std::string stream = ZerosStream(matches);
    const uint32_t crc = CrcOfZeros(size);
    const std::string name = "zeros.bin";
    const uint32_t ones = 0xFFFFFFFFu;
    const std::string local =
        LocalHeader(name, 8, crc, ZIP64Block({size, stream.size()}), ones, ones);
    const std::string central = CentralHeader(name, 8, crc, ZIP64Block({size}),
                                              static_cast<uint32_t>(stream.size()), ones, 0);
    const uint64_t directory = local.size() + stream.size();
    verify_files::TempFile file("verify_large_entry.zip");
    {
        Writer w(file.path);
        ASSERT_TRUE(w.At(0, local + stream + central +
                                EndRecord(1, static_cast<uint32_t>(central.size()),
                                          static_cast<uint32_t>(directory))));
    }
    verify_files::Outcome outcome = verify_files::VerifyPath(file.path);
    EXPECT_EQ(outcome.result.verdict, Verdict::Sound) << verify_files::Describe(outcome.failures);
    EXPECT_EQ(outcome.result.bytes, size);
    EXPECT_EQ(outcome.result.facts.entries, 1u);
}

// Three stored entries of zeros (3 GiB, 3 GiB, 5 bytes): the last local
// header and the directory lie past 6 GiB, so ZIP64 blocks carry the sizes
// and offsets and a ZIP64 end record the directory's place.  Spoilt at the
// last entry's last byte, it shows that data past 4 GiB is really read.
bool Write6GiB(const std::string &path, bool spoilt)
{
    struct Part {
        std::string name;
        uint64_t size;
    };
    const Part parts[] = {{"first", 3 * GiB}, {"second", 3 * GiB}, {"last", 5}};
    const uint32_t ones = 0xFFFFFFFFu;
    Writer w(path);
    std::string tail;
    uint64_t at = 0;
    for (const Part &p : parts) {
        const uint32_t crc = CrcOfZeros(p.size);
        const std::string local =
            LocalHeader(p.name, 0, crc, ZIP64Block({p.size, p.size}), ones, ones);
        if (!w.At(at, local))
            return false;
        tail += CentralHeader(p.name, 0, crc, ZIP64Block({p.size, p.size, at}), ones, ones, ones);
        at += local.size() + p.size;
    }
    if (spoilt && !w.At(at - 1, "x"))
        return false;
    const uint64_t directory = at, directorySize = tail.size();
    Put32(tail, 0x06064B50u); // the ZIP64 end record
    Put64(tail, 44);
    Put16(tail, 0x031E);
    Put16(tail, 45);
    Put32(tail, 0);
    Put32(tail, 0);
    Put64(tail, 3);
    Put64(tail, 3);
    Put64(tail, directorySize);
    Put64(tail, directory);
    Put32(tail, 0x07064B50u); // its locator
    Put32(tail, 0);
    Put64(tail, directory + directorySize);
    Put32(tail, 1);
    Put32(tail, 0x06054B50u); // the end record, all ones
    for (int i = 0; i < 4; i++)
        Put32(tail, ones);
    Put16(tail, 0);
    return w.At(directory, tail);
}

TEST(VerifyLarge, A6GiBZip64Archive)
{
    verify_files::TempFile file("verify_large_archive.zip");
    ASSERT_TRUE(Write6GiB(file.path, false));
    verify_files::Outcome sound = verify_files::VerifyPath(file.path);
    EXPECT_EQ(sound.result.verdict, Verdict::Sound) << verify_files::Describe(sound.failures);
    EXPECT_EQ(sound.result.facts.notes, vorpcheck::NoteZip64);
    EXPECT_EQ(sound.result.facts.entries, 3u);
    EXPECT_EQ(sound.result.bytes, 6 * GiB + 5);
    EXPECT_GT(sound.result.facts.fileSize, 6 * GiB);

    // Spoilt, only the last entry is tested again: its 5 bytes past 6 GiB.
    ASSERT_TRUE(Write6GiB(file.path, true));
    std::vector<Seen> failures;
    vorpcheck::Workspace *workspace = vorpcheck::OpenWorkspace();
    vorpcheck::Directory *directory =
        vorpcheck::OpenDirectory(file.path.c_str(), workspace, verify_files::Keep, &failures);
    ASSERT_NE(directory, nullptr);
    vorpcheck::RangeResult range =
        vorpcheck::TestEntries(directory, 3, 3, workspace, verify_files::Keep, &failures, nullptr);
    vorpcheck::CloseDirectory(directory);
    vorpcheck::CloseWorkspace(workspace);
    EXPECT_EQ(range.bytes, 5u);
    EXPECT_EQ(failures, (std::vector<Seen>{{3, Check::Crc, 0, "last"}}))
        << verify_files::Describe(failures);
}

} // namespace
