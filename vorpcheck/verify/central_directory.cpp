/*
 * central_directory.cpp - the central headers, read into compact entry
 * records: what the data test needs (sizes, CRC-32, offsets with the
 * prefix added, method, flags) and where the name lies in the directory's
 * bytes, which stay in memory for the names.  The directory's memory is
 * its own size and some 72 bytes an entry, never the entries' sizes.
 *
 * Headers are read while the central signature follows, as unzip reads
 * them; when the count read differs from the end record's, the directory
 * is damaged part way (Check::Directory) and, as unzip -t does, the entries
 * read before the damage are still tested.
 */
#include "tovkit/archive/archive.h"
#include "vorpcheck/verify/directory.h"

namespace vorpcheck
{

namespace
{

constexpr uint32_t AllOnes32 = 0xFFFFFFFFu;
constexpr uint16_t AllOnes16 = 0xFFFFu;

struct RawHeader {
    tov::CentralHeader header;
    tov::ByteView name;
    tov::ByteView extra;
    uint32_t offset; /* of the header, into the directory's bytes */
};

enum class Next : uint8_t { Header, End, Damaged };

/* The header at the cursor, or the end of the headers, or a header cut by
 * the directory's end. */
[[nodiscard]] Next NextHeader(tov::ArchiveCursor *cursor, RawHeader *raw)
{
    tov::ArchiveCursor look = *cursor;
    tov::Word32 magic = look.TakeStructure<4>();
    if (!magic.Valid() || magic.Get<tov::Word32Value>() != tov::CentralHeaderSignature)
        return Next::End;
    raw->header = cursor->TakeStructure<tov::CentralHeaderLength>();
    if (!raw->header.Valid())
        return Next::Damaged;
    raw->name = cursor->Take(raw->header.Get<tov::CentralNameLength>());
    raw->extra = cursor->Take(raw->header.Get<tov::CentralExtraLength>());
    if (!raw->name.Valid() || !raw->extra.Valid() ||
        !cursor->Skip(raw->header.Get<tov::CentralCommentLength>()))
        return Next::Damaged;
    return Next::Header;
}

/* The ZIP64 block of an extra field, or an invalid view (a block that
 * reaches past the field's end ends the search: nothing past it can be
 * trusted). */
[[nodiscard]] tov::ByteView Zip64Block(tov::ByteView extra)
{
    tov::ArchiveCursor cursor = tov::ArchiveCursor::Over(extra);
    for (;;) {
        tov::ExtraHeader header = cursor.TakeStructure<tov::ExtraHeaderLength>();
        if (!header.Valid())
            return tov::ByteView();
        tov::ByteView data = cursor.Take(header.Get<tov::ExtraDataLength>());
        if (!data.Valid())
            return tov::ByteView();
        if (header.Get<tov::ExtraId>() == tov::ExtraZip64Id)
            return data;
    }
}

/* Replaces a 32-bit value of all ones by the block's next 64-bit one;
 * false when the block has none left. */
[[nodiscard]] bool Widen(tov::ArchiveCursor *block, uint32_t narrow, uint64_t *value)
{
    *value = narrow;
    if (narrow != AllOnes32)
        return true;
    tov::Word64 wide = block->TakeStructure<8>();
    if (!wide.Valid())
        return false;
    *value = wide.Get<tov::Word64Value>();
    return true;
}

/* Fills entry from one central header. */
void ReadEntry(const RawHeader &raw, uint64_t prefix, Entry *entry)
{
    const tov::CentralHeader header = raw.header;
    entry->crc = header.Get<tov::CentralCrc32>();
    entry->method = header.Get<tov::CentralMethod>();
    entry->flags = header.Get<tov::CentralFlags>();
    entry->nameOffset = raw.offset + tov::CentralHeaderLength;
    entry->nameLength = header.Get<tov::CentralNameLength>();
    entry->state = EntryState::Testable;

    tov::ArchiveCursor block = tov::ArchiveCursor::Over(Zip64Block(raw.extra));
    uint64_t localOffset = 0;
    bool whole =
        Widen(&block, header.Get<tov::CentralUncompressedSize>(), &entry->uncompressedSize) &&
        Widen(&block, header.Get<tov::CentralCompressedSize>(), &entry->compressedSize) &&
        Widen(&block, header.Get<tov::CentralLocalHeaderOffset>(), &localOffset);
    uint32_t disk = header.Get<tov::CentralDiskStart>();
    if (whole && disk == AllOnes16) {
        tov::Word32 wide = block.TakeStructure<4>();
        whole = wide.Valid();
        disk = whole ? wide.Get<tov::Word32Value>() : 0;
    }
    /* A sum past the 64-bit range cannot be an offset in the file. */
    entry->localOffset = localOffset + prefix;
    if (!whole || entry->localOffset < localOffset || disk != 0)
        FailEntry(entry, Check::Directory);
    else if (entry->flags & tov::FlagEncrypted)
        FailEntry(entry, Check::Encrypted);
    else if (entry->method != tov::MethodStored && entry->method != tov::MethodDeflate &&
             entry->method != tov::MethodDeflate64)
        FailEntry(entry, Check::Method, entry->method);
}

} // namespace

bool ReadCentralDirectory(BlockReader *reader, const EndFacts &end, Directory *directory)
{
    directory->directoryStart = end.directoryStart;
    directory->directoryEnd = end.directoryEnd;
    const uint64_t length = end.directoryEnd - end.directoryStart;
    if (length > 0x7FFFFFFFu)
        return false;
    directory->centralBytes =
        static_cast<uint8_t *>(tov_AllocMemory(length ? static_cast<uint32_t>(length) : 1));
    if (directory->centralBytes == nullptr)
        return false;
    const tov::MutableByteView bytes(directory->centralBytes, static_cast<uint32_t>(length));
    if (!ReadAt(reader->file, end.directoryStart, bytes)) {
        FailArchive(directory, Check::Read);
        return true;
    }

    /* Counted first, so that the records are one block of the right size. */
    uint64_t count = 0;
    RawHeader raw;
    tov::ArchiveCursor cursor = tov::ArchiveCursor::Over(bytes);
    Next next;
    while ((next = NextHeader(&cursor, &raw)) == Next::Header)
        count++;
    const uint32_t consumed = bytes.Length() - cursor.Remaining();
    const bool damaged = next == Next::Damaged;

    if (count != 0) {
        const uint64_t recordBytes = count * sizeof(Entry);
        if (recordBytes > 0x7FFFFFFFu)
            return false;
        directory->entries =
            static_cast<Entry *>(tov_AllocMemory(static_cast<uint32_t>(recordBytes)));
        if (directory->entries == nullptr)
            return false;
    }
    cursor = tov::ArchiveCursor::Over(bytes);
    for (uint64_t i = 0; i < count; i++) {
        raw.offset = bytes.Length() - cursor.Remaining();
        if (NextHeader(&cursor, &raw) != Next::Header)
            break;
        ReadEntry(raw, end.prefix, &directory->entries[i]);
    }
    directory->facts.entries = count;

    /* Without ZIP64 records the counts are 16-bit: an archive of more
     * entries written without them is counted modulo 65,536, as unzip
     * counts it. */
    const uint64_t mask = end.zip64 ? ~0ull : 0xFFFFu;
    if (damaged || (count & mask) != end.headerCount || (count & mask) != end.diskHeaderCount ||
        consumed != end.directorySize)
        FailArchive(directory, Check::Directory);
    return true;
}

} // namespace vorpcheck
