// zip_builder.h - writes small ZIP archives byte by byte for the archive
// reader's tests, with a knob for every defect the reader must notice.
//
// Every field is written explicitly (little-endian), so a test can spoil
// exactly one of them.  Nothing here depends on the library or on zlib.
#ifndef TOV_TESTS_ZIP_BUILDER_H
#define TOV_TESTS_ZIP_BUILDER_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zip_builder
{

inline uint32_t Crc32(const std::string &data)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A raw DEFLATE stream of stored blocks holding data (valid input for any
// inflater; blocks of at most 65,535 bytes).
inline std::string DeflateStoredBlocks(const std::string &data)
{
    std::string out;
    size_t at = 0;
    do {
        size_t n = data.size() - at < 65535 ? data.size() - at : 65535;
        bool last = at + n == data.size();
        out += static_cast<char>(last ? 1 : 0);
        out += static_cast<char>(n & 0xFF);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(~n & 0xFF);
        out += static_cast<char>((~n >> 8) & 0xFF);
        out.append(data, at, n);
        at += n;
    } while (at < data.size());
    return out;
}

struct Entry {
    std::string name;   // name bytes as stored (central and local)
    std::string plain;  // the uncompressed bytes
    std::string stored; // the bytes written as data; empty: plain (method 0)
                        // or DeflateStoredBlocks(plain) (method 8)
    uint16_t method = 0;
    uint16_t flags = 0;
    uint16_t versionNeeded = 20;
    uint16_t time = 0x6000, date = 0x5A21;
    std::string centralExtra, localExtra, comment;
    bool dataDescriptor = false; // local bit 3, local CRC-32 and sizes 0, descriptor after data
    bool centralOnly = false;    // no local header and data: with localOffset, the central
                                 // header names another entry's data
    // The data descriptor's form (with dataDescriptor): its signature, 64-bit
    // sizes, and a CRC-32 of its own.
    bool descriptorSignature = true;
    bool descriptor64 = false;
    std::optional<uint32_t> descriptorCrc;

    // Knobs: central values (default: computed).
    std::optional<uint32_t> crc, compressedSize, uncompressedSize, localOffset;
    uint32_t centralSignature = 0x02014B50u;
    std::optional<uint16_t> centralNameLength, centralExtraLength, centralCommentLength;
    // Knobs: the local header.
    uint32_t localSignature = 0x04034B50u;
    std::optional<uint16_t> localFlags, localMethod, localNameLength;
    std::optional<uint32_t> localCrc, localCompressedSize, localUncompressedSize;
};

// A stored entry of these bytes under this name.
inline Entry Stored(const std::string &name, const std::string &plain)
{
    Entry e;
    e.name = name;
    e.plain = plain;
    return e;
}

struct Archive {
    std::vector<Entry> entries;
    std::string comment; // archive comment after the end record
    std::string prefix;  // bytes before the first local header
    // Knobs: the end record (default: computed).
    std::optional<uint16_t> headerCount;
    std::optional<uint32_t> directorySize, directoryOffset;
    std::optional<uint16_t> commentLength;
    uint32_t endSignature = 0x06054B50u;
    std::optional<uint16_t> diskHeaderCount; // the end record's count on this disk
    uint16_t disk = 0;                       // the end record's disk numbers
    // ZIP64: every size and offset all ones, its values in 0x0001 extra
    // blocks (local: both sizes; central: sizes and offset), and a ZIP64 end
    // record and locator before an end record of all ones.
    bool zip64 = false;
};

namespace detail
{
inline void Put16(std::string &out, uint32_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string &out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
inline void Put64(std::string &out, uint64_t v)
{
    Put32(out, static_cast<uint32_t>(v));
    Put32(out, static_cast<uint32_t>(v >> 32));
}
inline std::string Data(const Entry &e)
{
    if (!e.stored.empty() || e.plain.empty())
        return e.stored;
    return e.method == 8 ? DeflateStoredBlocks(e.plain) : e.plain;
}
} // namespace detail

inline std::string Build(const Archive &a)
{
    using detail::Put16;
    using detail::Put32;
    using detail::Put64;
    const uint32_t ones = 0xFFFFFFFFu;
    std::string out = a.prefix;
    std::vector<uint32_t> offsets;
    for (const Entry &e : a.entries) {
        std::string data = detail::Data(e);
        uint32_t crc = e.crc.value_or(Crc32(e.plain));
        uint32_t csize = e.compressedSize.value_or(static_cast<uint32_t>(data.size()));
        uint32_t usize = e.uncompressedSize.value_or(static_cast<uint32_t>(e.plain.size()));
        offsets.push_back(static_cast<uint32_t>(out.size()));
        if (e.centralOnly)
            continue;
        Put32(out, e.localSignature);
        Put16(out, e.versionNeeded);
        Put16(out, e.localFlags.value_or(e.flags | (e.dataDescriptor ? 8 : 0)));
        Put16(out, e.localMethod.value_or(e.method));
        Put16(out, e.time);
        Put16(out, e.date);
        std::string localExtra = e.localExtra;
        if (a.zip64) {
            std::string block;
            Put16(block, 1);
            Put16(block, 16);
            Put64(block, e.dataDescriptor ? 0 : usize);
            Put64(block, e.dataDescriptor ? 0 : csize);
            localExtra = block + localExtra;
        }
        Put32(out, e.localCrc.value_or(e.dataDescriptor ? 0 : crc));
        Put32(out, e.localCompressedSize.value_or(a.zip64 ? ones : e.dataDescriptor ? 0 : csize));
        Put32(out, e.localUncompressedSize.value_or(a.zip64 ? ones : e.dataDescriptor ? 0 : usize));
        Put16(out, e.localNameLength.value_or(static_cast<uint16_t>(e.name.size())));
        Put16(out, static_cast<uint32_t>(localExtra.size()));
        out += e.name;
        out += localExtra;
        out += data;
        if (e.dataDescriptor) {
            if (e.descriptorSignature)
                Put32(out, 0x08074B50u);
            Put32(out, e.descriptorCrc.value_or(crc));
            if (e.descriptor64) {
                Put64(out, csize);
                Put64(out, usize);
            } else {
                Put32(out, csize);
                Put32(out, usize);
            }
        }
    }
    uint32_t directoryStart = static_cast<uint32_t>(out.size());
    for (size_t i = 0; i < a.entries.size(); i++) {
        const Entry &e = a.entries[i];
        std::string data = detail::Data(e);
        Put32(out, e.centralSignature);
        Put16(out, 0x031E); // made by
        Put16(out, e.versionNeeded);
        Put16(out, e.flags | (e.dataDescriptor ? 8 : 0));
        Put16(out, e.method);
        Put16(out, e.time);
        Put16(out, e.date);
        uint32_t csize = e.compressedSize.value_or(static_cast<uint32_t>(data.size()));
        uint32_t usize = e.uncompressedSize.value_or(static_cast<uint32_t>(e.plain.size()));
        uint32_t offset = e.localOffset.value_or(offsets[i]);
        std::string centralExtra = e.centralExtra;
        if (a.zip64) {
            std::string block;
            Put16(block, 1);
            Put16(block, 24);
            Put64(block, usize);
            Put64(block, csize);
            Put64(block, offset);
            centralExtra = block + centralExtra;
        }
        Put32(out, e.crc.value_or(Crc32(e.plain)));
        Put32(out, a.zip64 ? ones : csize);
        Put32(out, a.zip64 ? ones : usize);
        Put16(out, e.centralNameLength.value_or(static_cast<uint16_t>(e.name.size())));
        Put16(out, e.centralExtraLength.value_or(static_cast<uint16_t>(centralExtra.size())));
        Put16(out, e.centralCommentLength.value_or(static_cast<uint16_t>(e.comment.size())));
        Put16(out, 0); // disk
        Put16(out, 0); // internal attributes
        Put32(out, 0); // external attributes
        Put32(out, a.zip64 ? ones : offset);
        out += e.name;
        out += centralExtra;
        out += e.comment;
    }
    uint32_t directoryEnd = static_cast<uint32_t>(out.size());
    uint16_t count = static_cast<uint16_t>(a.entries.size());
    if (a.zip64) {
        Put32(out, 0x06064B50u);
        Put64(out, 44);
        Put16(out, 0x031E);
        Put16(out, 45);
        Put32(out, a.disk);
        Put32(out, a.disk);
        Put64(out, a.diskHeaderCount.value_or(a.headerCount.value_or(a.entries.size())));
        Put64(out, a.headerCount.value_or(a.entries.size()));
        Put64(out, a.directorySize.value_or(directoryEnd - directoryStart));
        Put64(out, a.directoryOffset.value_or(directoryStart));
        Put32(out, 0x07064B50u);
        Put32(out, a.disk);
        Put64(out, directoryEnd);
        Put32(out, a.disk + 1u);
    }
    Put32(out, a.endSignature);
    Put16(out, a.zip64 ? 0xFFFF : a.disk);
    Put16(out, a.zip64 ? 0xFFFF : a.disk);
    Put16(out, a.zip64 ? 0xFFFF : a.diskHeaderCount.value_or(a.headerCount.value_or(count)));
    Put16(out, a.zip64 ? 0xFFFF : a.headerCount.value_or(count));
    Put32(out, a.zip64 ? ones : a.directorySize.value_or(directoryEnd - directoryStart));
    Put32(out, a.zip64 ? ones : a.directoryOffset.value_or(directoryStart));
    Put16(out, a.commentLength.value_or(static_cast<uint16_t>(a.comment.size())));
    out += a.comment;
    return out;
}

} // namespace zip_builder

#endif
