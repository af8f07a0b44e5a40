/*
 * spans.cpp - every entry's local header, checked against its central one,
 * and every entry's span (local header to the end of its data and shortest
 * data descriptor) checked against the file, the central directory and
 * every other span.
 *
 * The entries are sorted once by local header offset (a heap sort: n log
 * n, in place, no recursion); the local headers are then read in file
 * order, so a read block holds many, and one walk over the sorted spans
 * finds every overlap exactly: an entry overlaps an earlier one when it
 * starts before the farthest end seen so far, and then both fail.  An
 * overlap bomb (many central headers naming one local header, or one
 * entry's data holding others) is refused here, before anything is decoded.
 *
 * A span counts the shortest data descriptor (12 bytes, no signature), so
 * that a writer's descriptor of any form fits before the next header.  No
 * overlap is tolerated: of the 397 .zip and .jar files on the machine this
 * was written on (/usr, the Python trees, JDK and tool jars among them,
 * 187 with data descriptors), unzip -t passes every one and none has
 * spans that touch, so none needs the few bytes' grace some writers'
 * doubly counted descriptors would ask for.
 */
#include "tovkit/archive/archive.h"
#include "vorpcheck/verify/directory.h"

namespace vorpcheck
{

namespace
{

/* The local flags that must agree with the central ones, the bits unzip
 * compares: bit 3 decides where the CRC-32 and sizes are (unzip treats a
 * disagreement as a damaged layout), bit 11 the names' encoding (unzip
 * warns).  unzip ignores the others (the compression options, and even
 * the encryption bit: the central one decides), and so do we. */
constexpr uint16_t ComparedFlags = tov::FlagDataDescriptor | 0x0800;

/* Byte by byte: under vorpcheck-cli no C runtime's memcmp is there to
 * call (Span's SameBytes would call it). */
[[nodiscard]] bool SameName(tov::ByteView a, tov::ByteView b)
{
    if (a.Length() != b.Length())
        return false;
    for (uint32_t i = 0; i < a.Length(); i++)
        if (a[i] != b[i])
            return false;
    return true;
}

[[nodiscard]] uint64_t SaturatingAdd(uint64_t a, uint64_t b)
{
    return a + b < a ? ~0ull : a + b;
}

/* The local header's sizes: a 32-bit one of all ones is in the local ZIP64
 * block, uncompressed size first. */
void LocalSizes(tov::LocalHeader header, tov::ByteView extra, uint64_t *compressed,
                uint64_t *uncompressed)
{
    const uint32_t narrowCompressed = header.Get<tov::LocalCompressedSize>();
    const uint32_t narrowUncompressed = header.Get<tov::LocalUncompressedSize>();
    *compressed = narrowCompressed;
    *uncompressed = narrowUncompressed;
    tov::ArchiveCursor cursor = tov::ArchiveCursor::Over(extra);
    for (;;) {
        tov::ExtraHeader block = cursor.TakeStructure<tov::ExtraHeaderLength>();
        if (!block.Valid())
            return;
        tov::ByteView data = cursor.Take(block.Get<tov::ExtraDataLength>());
        if (!data.Valid())
            return;
        if (block.Get<tov::ExtraId>() != tov::ExtraZip64Id)
            continue;
        tov::ArchiveCursor values = tov::ArchiveCursor::Over(data);
        if (narrowUncompressed == 0xFFFFFFFFu) {
            tov::Word64 value = values.TakeStructure<8>();
            if (value.Valid())
                *uncompressed = value.Get<tov::Word64Value>();
        }
        if (narrowCompressed == 0xFFFFFFFFu) {
            tov::Word64 value = values.TakeStructure<8>();
            if (value.Valid())
                *compressed = value.Get<tov::Word64Value>();
        }
        return;
    }
}

} // namespace

void CheckLocalHeaderIn(tov::ByteView bytes, uint64_t size, const Directory &directory,
                        Entry *entry)
{
    tov::ArchiveCursor cursor = tov::ArchiveCursor::Over(bytes);
    const tov::LocalHeader header = cursor.TakeStructure<tov::LocalHeaderLength>();
    if (header.Get<tov::LocalMagic>() != tov::LocalHeaderSignature) {
        FailEntry(entry, Check::LocalHeader);
        entry->spanEnd = 0;
        return;
    }
    const tov::ByteView name = cursor.Take(header.Get<tov::LocalNameLength>());
    const tov::ByteView extra = cursor.Take(header.Get<tov::LocalExtraLength>());
    if (!name.Valid() || !extra.Valid()) {
        FailEntry(entry, Check::Outside);
        entry->spanEnd = 0;
        return;
    }
    const uint16_t localFlags = header.Get<tov::LocalFlags>();
    const tov::ByteView centralName(directory.centralBytes + entry->nameOffset, entry->nameLength);
    if (!SameName(name, centralName))
        FailEntry(entry, Check::Name);
    if (header.Get<tov::LocalMethod>() != entry->method ||
        ((localFlags ^ entry->flags) & ComparedFlags) != 0)
        FailEntry(entry, Check::Mismatch);
    if (!(localFlags & tov::FlagDataDescriptor)) {
        uint64_t compressed, uncompressed;
        LocalSizes(header, extra, &compressed, &uncompressed);
        if (header.Get<tov::LocalCrc32>() != entry->crc || compressed != entry->compressedSize ||
            uncompressed != entry->uncompressedSize)
            FailEntry(entry, Check::Mismatch);
    }
    entry->dataOffset =
        entry->localOffset + tov::LocalHeaderLength + name.Length() + extra.Length();
    entry->spanEnd = SaturatingAdd(entry->dataOffset, entry->compressedSize);
    if (entry->flags & tov::FlagDataDescriptor)
        entry->spanEnd = SaturatingAdd(entry->spanEnd, tov::DataDescriptorShortest);
    if (entry->spanEnd > size)
        FailEntry(entry, Check::Outside);
    else if (entry->spanEnd > directory.directoryStart)
        FailEntry(entry, Check::Overlap);
}

bool LocalHeaderOutside(uint64_t size, Entry *entry)
{
    if (entry->localOffset < size && size - entry->localOffset >= tov::LocalHeaderLength)
        return false;
    FailEntry(entry, Check::Outside);
    entry->spanEnd = 0;
    return true;
}

namespace
{

/* Reads the entry's local header and checks it against the central one;
 * sets its data offset and span.  False when the file could not be read. */
[[nodiscard]] bool CheckLocalHeader(BlockReader *reader, const Directory &directory, Entry *entry)
{
    if (LocalHeaderOutside(reader->file->size, entry))
        return true;
    /* The longest local header, so that the next ones come in the same
     * block. */
    tov::ByteView bytes = View(reader, entry->localOffset, LocalHeaderLongest);
    if (!bytes.Valid())
        return false;
    CheckLocalHeaderIn(bytes, reader->file->size, directory, entry);
    return true;
}

[[nodiscard]] bool Before(const Entry *entries, uint32_t a, uint32_t b)
{
    const uint64_t x = entries[a].localOffset, y = entries[b].localOffset;
    return x < y || (x == y && a < b);
}

void SiftDown(const Entry *entries, uint32_t *order, uint32_t root, uint32_t count)
{
    for (;;) {
        uint32_t child = 2 * root + 1;
        if (child >= count)
            return;
        if (child + 1 < count && Before(entries, order[child], order[child + 1]))
            child++;
        if (!Before(entries, order[root], order[child]))
            return;
        const uint32_t swap = order[root];
        order[root] = order[child];
        order[child] = swap;
        root = child;
    }
}

} // namespace

void SortByOffset(const Entry *entries, uint32_t *order, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++)
        order[i] = i;
    for (uint32_t i = count / 2; i-- > 0;)
        SiftDown(entries, order, i, count);
    for (uint32_t end = count; end-- > 1;) {
        const uint32_t swap = order[0];
        order[0] = order[end];
        order[end] = swap;
        SiftDown(entries, order, 0, end);
    }
}

bool CheckSpans(BlockReader *reader, Directory *directory)
{
    const uint64_t count = directory->facts.entries;
    if (count == 0)
        return true;
    if (count > 0x3FFFFFFFu)
        return false;
    auto *order = static_cast<uint32_t *>(tov_AllocMemory(static_cast<uint32_t>(count * 4)));
    if (order == nullptr)
        return false;
    Entry *entries = directory->entries;
    const uint32_t n = static_cast<uint32_t>(count);
    SortByOffset(entries, order, n);

    /* A central header whose ZIP64 block is damaged gives no offset to
     * trust: it has no span. */
    bool read = true;
    for (uint32_t i = 0; i < n && read; i++) {
        Entry *entry = &entries[order[i]];
        entry->spanEnd = 0;
        if (entry->state != EntryState::Failed)
            read = CheckLocalHeader(reader, *directory, entry);
    }

    /* An entry without a local header has no span to overlap. */
    uint64_t farthest = 0;
    uint32_t owner = 0;
    bool any = false;
    for (uint32_t i = 0; i < n && read; i++) {
        Entry *entry = &entries[order[i]];
        if (entry->spanEnd == 0)
            continue;
        if (any && entry->localOffset < farthest) {
            FailEntry(entry, Check::Overlap);
            FailEntry(&entries[owner], Check::Overlap);
        }
        if (!any || entry->spanEnd > farthest) {
            farthest = entry->spanEnd;
            owner = order[i];
            any = true;
        }
    }
    tov_FreeMemory(order);
    if (!read)
        FailArchive(directory, Check::Read);
    return true;
}

} // namespace vorpcheck
