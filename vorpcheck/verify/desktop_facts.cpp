/*
 * desktop_facts.cpp - what --desktop tells of a file from the verifier's
 * reading of it: the library's own view of why the file did not open, and
 * the names of the directory as the library folds them, sorted once.
 *
 * The library takes the end record nearest the file's end within 4,096
 * bytes, whatever its comment says, and walks the headers it counts from
 * the offset it gives.  The verifier looks further and checks more, so its
 * choice can differ; the library's view is worked out here from the bytes
 * OpenDirectory left: the file's last 65,577 bytes in the workspace's
 * window, and the central directory's bytes.  What lies elsewhere (a
 * directory the verifier refused) is read through the workspace's read
 * buffer, a block at a time.
 */
#include "tovkit/archive/archive.h"
#include "vorpcheck/verify/directory.h"

namespace vorpcheck
{

namespace
{

/* A comment's length is 16 bits: an end record lies this far back at most. */
constexpr uint32_t LongestEndDistance = tov::EndRecordLength + 0xFFFF;
static_assert(LongestEndDistance == tov::EndRecordLongestTail, "the tail FindEndRecord reads");

/* The end record's fields: disk numbers (4, 6), headers on this disk (8)
 * and in all (10), directory size (12) and offset (16), comment length (20). */
constexpr uint32_t EndDisk = 4, EndDirectoryDisk = 6, EndCountHere = 8, EndCount = 10,
                   EndDirectorySize = 12, EndDirectoryOffset = 16, EndCommentLength = 20;
/* A central header's fields the library reads while opening. */
constexpr uint32_t CentralMethodAt = 10, CentralCompressedAt = 20, CentralUncompressedAt = 24,
                   CentralNameAt = 28, CentralExtraAt = 30, CentralCommentAt = 32,
                   CentralLocalOffsetAt = 42;

/* The file's bytes as OpenDirectory left them: every read checked against
 * the size, 0 past the end (as the library's cursor fails there). */
struct FileBytes {
    const Directory *directory;
    uint64_t size;
    tov::ByteView tail; /* the file's last bytes */
    uint64_t tailStart;
    ArchiveFile file;   /* opened on the first read outside what is held */
    BlockReader reader; /* over the workspace's read buffer */
    bool fileOpen;
    bool failed; /* a read failed */

    /* length bytes from at, or null: outside the file or not readable. */
    [[nodiscard]] const uint8_t *Bytes(uint64_t at, uint32_t length)
    {
        if (at > size || length > size - at)
            return nullptr;
        if (at >= tailStart)
            return tail.Data() + (at - tailStart);
        const uint64_t start = directory->directoryStart;
        const uint64_t held = directory->directoryEnd - start;
        if (directory->centralBytes != nullptr && at >= start && at - start <= held &&
            length <= held - (at - start))
            return directory->centralBytes + (at - start);
        if (!fileOpen) {
            if (failed || !OpenArchiveFile(directory->path, &file)) {
                failed = true;
                return nullptr;
            }
            fileOpen = true;
            reader.file = &file;
        }
        const tov::ByteView view = View(&reader, at, length);
        if (!view.Valid() || view.Length() < length) {
            failed = true;
            return nullptr;
        }
        return view.Data();
    }
    [[nodiscard]] bool Has(uint64_t at, uint64_t length) const
    {
        return at <= size && length <= size - at;
    }
    [[nodiscard]] uint32_t U16(uint64_t at)
    {
        const uint8_t *b = Bytes(at, 2);
        return b == nullptr ? 0 : static_cast<uint32_t>(b[0] | b[1] << 8);
    }
    [[nodiscard]] uint32_t U32(uint64_t at)
    {
        const uint8_t *b = Bytes(at, 4);
        return b == nullptr
                   ? 0
                   : static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                         static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    }
};

/* The library's end record: the signature nearest the end, from 22 bytes
 * back to 4,096; 0 when there is none. */
[[nodiscard]] uint32_t LibraryEndDistance(FileBytes &bytes)
{
    for (uint32_t back = tov::EndRecordLength;
         back <= tov::EndRecordSearchLimit && back <= bytes.size; back++)
        if (bytes.U32(bytes.size - back) == tov::EndRecordSignature)
            return back;
    return 0;
}

/* Beyond the library's reach: an end record whose comment runs exactly to
 * the end of the file. */
[[nodiscard]] bool LongCommentRecord(FileBytes &bytes)
{
    for (uint32_t back = tov::EndRecordSearchLimit + 1;
         back <= LongestEndDistance && back <= bytes.size; back++) {
        const uint64_t at = bytes.size - back;
        if (bytes.U32(at) == tov::EndRecordSignature &&
            bytes.U16(at + EndCommentLength) == back - tov::EndRecordLength)
            return true;
    }
    return false;
}

struct LibraryEnd {
    uint64_t at;
    uint32_t count, directorySize, directoryOffset;
};

/* What the library's open gives from its end record on (catalogue.cpp,
 * BuildCatalogue), short of memory: 115, 109, 108 (the directory past the
 * archive's end, or a header that does not fit), 117, 116, or TOV_OK. */
[[nodiscard]] uint32_t LibraryOpenCode(FileBytes &bytes, const LibraryEnd &end)
{
    if (end.count == 0 && end.directorySize == 0)
        return TOV_ERROR_EMPTY_ARCHIVE;
    if (end.count == 0 || end.directorySize == 0)
        return TOV_ERROR_BAD_HEADER;
    if (end.directoryOffset > bytes.size)
        return tov::ErrorDirectoryPastEnd;
    uint64_t at = end.directoryOffset;
    uint64_t dataBytes = 0;
    for (uint32_t i = 0; i < end.count; i++) {
        if (!bytes.Has(at, tov::CentralHeaderLength) ||
            bytes.U32(at) != tov::CentralHeaderSignature)
            return tov::ErrorDirectoryPastEnd;
        const uint64_t variable =
            tov::CentralHeaderLength + uint64_t{bytes.U16(at + CentralNameAt)};
        if (!bytes.Has(at, variable))
            return tov::ErrorDirectoryPastEnd;
        const uint64_t withExtra = variable + bytes.U16(at + CentralExtraAt);
        if (!bytes.Has(at, withExtra))
            return tov::ErrorDirectoryPastEnd;
        const uint64_t whole = withExtra + bytes.U16(at + CentralCommentAt);
        if (!bytes.Has(at, whole))
            return tov::ErrorDirectoryPastEnd;
        /* The data as extraction would read it (EntryDataLength), counted
         * when it fits between the local header and the end. */
        const uint32_t uncompressed = bytes.U32(at + CentralUncompressedAt);
        const uint32_t length = bytes.U16(at + CentralMethodAt) == tov::MethodStored
                                    ? uncompressed
                                    : bytes.U32(at + CentralCompressedAt);
        if (uncompressed != 0 &&
            uint64_t{bytes.U32(at + CentralLocalOffsetAt)} + tov::LocalHeaderLength + length <=
                bytes.size)
            dataBytes += length;
        at += whole;
    }
    if (at - end.directoryOffset != end.directorySize)
        return TOV_ERROR_DIRECTORY_MISMATCH;
    if (dataBytes > bytes.size)
        return TOV_ERROR_OVERLAPPING_ENTRIES;
    return TOV_OK;
}

/* The end record's count of central headers, read from its offset: they
 * must take exactly its size. */
[[nodiscard]] DesktopWalk WalkLibraryDirectory(FileBytes &bytes, const LibraryEnd &end)
{
    uint64_t at = end.directoryOffset;
    const uint64_t limit = uint64_t{end.directoryOffset} + end.directorySize;
    for (uint32_t i = 0; i < end.count; i++) {
        if (bytes.U32(at) != tov::CentralHeaderSignature ||
            !bytes.Has(at, tov::CentralHeaderLength))
            return at == limit ? DesktopWalk::Mismatch : DesktopWalk::Damaged;
        at += tov::CentralHeaderLength + bytes.U16(at + CentralNameAt) +
              bytes.U16(at + CentralExtraAt) + bytes.U16(at + CentralCommentAt);
    }
    return at == limit ? DesktopWalk::Consistent : DesktopWalk::Mismatch;
}

/* The library's end record at endDistance, and what follows from it. */
void ReadLibraryEnd(FileBytes &bytes, DesktopFacts *facts)
{
    const uint64_t at = bytes.size - facts->endDistance;
    const LibraryEnd end{at, bytes.U16(at + EndCount), bytes.U32(at + EndDirectorySize),
                         bytes.U32(at + EndDirectoryOffset)};
    const uint32_t countHere = bytes.U16(at + EndCountHere);
    facts->zip64 = (at >= tov::Zip64LocatorLength &&
                    bytes.U32(at - tov::Zip64LocatorLength) == tov::Zip64LocatorSignature) ||
                   end.count == 0xFFFF || countHere == 0xFFFF || end.directorySize == 0xFFFFFFFF ||
                   end.directoryOffset == 0xFFFFFFFF;
    facts->spanned = bytes.U16(at + EndDisk) != 0 || bytes.U16(at + EndDirectoryDisk) != 0;
    if (!facts->zip64 && !facts->spanned) {
        facts->openCode = LibraryOpenCode(bytes, end);
        /* Offsets that count from the archive's start, with bytes before
         * it: no central header where the end record says, but one where a
         * directory of its size would end right before the end record. */
        if (end.directorySize <= at) {
            const uint64_t expected = at - end.directorySize;
            facts->prefixed = expected > end.directoryOffset &&
                              bytes.U32(expected) == tov::CentralHeaderSignature &&
                              bytes.U32(end.directoryOffset) != tov::CentralHeaderSignature;
        }
        facts->walk = WalkLibraryDirectory(bytes, end);
    }
}

/* ---- Folded names ----------------------------------------------------------- */

/* The library's fold (catalogue.cpp, FoldEntryName): A-Z to a-z and "/" to
 * "\", every other byte as it is. */
constexpr uint8_t Fold(uint8_t c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 0x20) : c == '/' ? '\\' : c;
}
static_assert(Fold('A') == 'a' && Fold('Z') == 'z' && Fold('/') == '\\' && Fold('a') == 'a' &&
                  Fold(0xC4) == 0xC4 && Fold('@') == '@' && Fold('[') == '[',
              "the library's fold");

/* Folded a against folded b, byte by byte, a shorter one first. */
[[nodiscard]] int32_t CompareFolded(const uint8_t *a, uint32_t aLength, const uint8_t *b,
                                    uint32_t bLength)
{
    const uint32_t common = aLength < bLength ? aLength : bLength;
    for (uint32_t i = 0; i < common; i++) {
        const uint8_t x = Fold(a[i]), y = Fold(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return aLength == bLength ? 0 : aLength < bLength ? -1 : 1;
}

} // namespace

struct FoldedNames {
    const Directory *directory;
    uint32_t count;
    uint32_t *order; /* entry indices by folded name, then by position */
    uint32_t *taken; /* at the first index of a run of equal names: how many were given */
};

namespace
{

/* Entry a before entry b: by folded name, then in directory order, so no
 * two keys are equal. */
[[nodiscard]] bool Before(const FoldedNames &names, uint32_t a, uint32_t b)
{
    const Entry &x = names.directory->entries[a];
    const Entry &y = names.directory->entries[b];
    const int32_t order = CompareFolded(names.directory->centralBytes + x.nameOffset, x.nameLength,
                                        names.directory->centralBytes + y.nameOffset, y.nameLength);
    return order != 0 ? order < 0 : a < b;
}

void SiftDown(const FoldedNames &names, uint32_t root, uint32_t count)
{
    uint32_t *order = names.order;
    for (;;) {
        uint32_t child = 2 * root + 1;
        if (child >= count)
            return;
        if (child + 1 < count && Before(names, order[child], order[child + 1]))
            child++;
        if (!Before(names, order[root], order[child]))
            return;
        const uint32_t t = order[root];
        order[root] = order[child];
        order[child] = t;
        root = child;
    }
}

/* Heapsort: never more than about 2 n log2 n comparisons, whatever the
 * names (65,535 alike take no longer than 65,535 apart). */
void SortNames(const FoldedNames &names)
{
    const uint32_t count = names.count;
    for (uint32_t root = count / 2; root-- > 0;)
        SiftDown(names, root, count);
    for (uint32_t end = count; end-- > 1;) {
        const uint32_t t = names.order[0];
        names.order[0] = names.order[end];
        names.order[end] = t;
        SiftDown(names, 0, end);
    }
}

/* The first index of order whose name folds to no less than folded. */
[[nodiscard]] uint32_t LowerBound(const FoldedNames &names, const uint8_t *folded, uint32_t length)
{
    uint32_t low = 0, high = names.count;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        const Entry &entry = names.directory->entries[names.order[middle]];
        if (CompareFolded(names.directory->centralBytes + entry.nameOffset, entry.nameLength,
                          folded, length) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

} // namespace

DesktopFacts DesktopFactsOf(const Directory *directory, Workspace *workspace)
{
    DesktopFacts facts{};
    if (directory == nullptr)
        return facts;
    for (uint32_t i = 0; i < directory->archiveFailureCount; i++)
        if (directory->archiveFailures[i] == Check::Read)
            return facts; /* not opened, or not read: nothing is known */
    facts.opened = true;
    facts.fileSize = directory->facts.fileSize;
    facts.read = true;
    if (facts.fileSize < tov::EndRecordLength)
        return facts; /* FindEndRecord read nothing: nothing to find either */

    /* FindEndRecord's tail, still in the window: nothing tests entries on
     * this workspace between OpenDirectory and here. */
    const uint32_t longest = tov::EndRecordLongestTail + tov::Zip64LocatorLength;
    const uint32_t tailLength =
        facts.fileSize < longest ? static_cast<uint32_t>(facts.fileSize) : longest;
    FileBytes bytes{};
    bytes.directory = directory;
    bytes.size = facts.fileSize;
    bytes.tail = tov::ByteView(workspace->window, tailLength);
    bytes.tailStart = facts.fileSize - tailLength;
    bytes.reader = ReaderOver(nullptr, tov::MutableByteView(workspace->read, ReadBufferSize));

    facts.endDistance = LibraryEndDistance(bytes);
    if (facts.endDistance == 0)
        facts.longComment = LongCommentRecord(bytes);
    else
        ReadLibraryEnd(bytes, &facts);
    if (bytes.fileOpen)
        CloseArchiveFile(&bytes.file);
    facts.read = !bytes.failed;
    return facts;
}

FoldedNames *SortFoldedNames(const Directory *directory)
{
    if (directory == nullptr || directory->entries == nullptr || directory->facts.entries == 0 ||
        directory->facts.entries > 0x0FFFFFFFu)
        return nullptr;
    const uint32_t count = static_cast<uint32_t>(directory->facts.entries);
    auto *names = static_cast<FoldedNames *>(
        tov_AllocMemory(static_cast<uint32_t>(sizeof(FoldedNames)) + 8 * count));
    if (names == nullptr)
        return nullptr;
    names->directory = directory;
    names->count = count;
    names->order = reinterpret_cast<uint32_t *>(names + 1);
    names->taken = names->order + count;
    for (uint32_t i = 0; i < count; i++)
        names->order[i] = i;
    SortNames(*names);
    return names;
}

bool TakeSpelling(FoldedNames *names, const char *folded, uint32_t length, const uint8_t **name,
                  uint32_t *nameLength)
{
    const auto *key = reinterpret_cast<const uint8_t *>(folded);
    const uint32_t first = LowerBound(*names, key, length);
    if (first == names->count)
        return false;
    const uint32_t at = first + names->taken[first];
    if (at >= names->count)
        return false;
    const Entry &entry = names->directory->entries[names->order[at]];
    const uint8_t *raw = names->directory->centralBytes + entry.nameOffset;
    if (CompareFolded(raw, entry.nameLength, key, length) != 0)
        return false;
    names->taken[first]++;
    *name = raw;
    *nameLength = entry.nameLength;
    return true;
}

void ReleaseFoldedNames(FoldedNames *names)
{
    tov_FreeMemory(names);
}

} // namespace vorpcheck
