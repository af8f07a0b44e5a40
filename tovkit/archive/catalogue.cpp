/*
 * catalogue.cpp - opening an archive held in memory: the end record, the
 * central directory, and the catalogue sorted by folded name, which it
 * also releases.
 */
#include "archive.h"
#include "catalogue_sort.h"
#include "name_index.h"

namespace tov
{

namespace
{

/* The folded name of an entry whose name is empty (never released).  Four
 * bytes, aligned, so that word-at-a-time comparisons stay inside it. */
const char EmptyEntryName[4] __attribute__((aligned(4))) = {0, 0, 0, 0};

/* Lower-cases A-Z and turns "/" into "\", so that lookups compare plain
 * bytes; every other byte, 0x80 and above included, stays. */
void FoldEntryName(char *dest, ByteView name)
{
    for (uint32_t i = 0; i < name.Length(); i++) {
        uint8_t c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<uint8_t>(c + 0x20);
        else if (c == '/')
            c = '\\';
        dest[i] = static_cast<char>(c);
    }
    dest[name.Length()] = 0;
}

/* Reads the central directory header at the directory's position into
 * record and moves past its name, extra field and comment.  A header, or a
 * variable part of one, that would reach past the last archive byte fails
 * like a header without its signature: every failure here is 108, running
 * out of memory for the name included, as the format's table has it. */
[[nodiscard]] uint32_t ReadCentralRecord(ArchiveCursor *directory, EntryRecord *record)
{
    CentralHeader header = directory->TakeStructure<CentralHeaderLength>();
    if (!header.Valid())
        return ErrorDirectoryPastEnd;
    record->header = header;
    if (header.Get<CentralMagic>() != CentralHeaderSignature)
        return ErrorDirectoryPastEnd;
    ByteView name = directory->Take(header.Get<CentralNameLength>());
    if (!name.Valid())
        return ErrorDirectoryPastEnd;
    if (name.Length() > 0) {
        char *folded = static_cast<char *>(tov_AllocMemory(name.Length() + 1));
        if (folded == nullptr)
            return ErrorDirectoryPastEnd;
        FoldEntryName(folded, name);
        record->name = folded;
    } else {
        record->name = EmptyEntryName;
    }
    if (!directory->Skip(header.Get<CentralExtraLength>()) ||
        !directory->Skip(header.Get<CentralCommentLength>()))
        return ErrorDirectoryPastEnd;
    return TOV_OK;
}

/* Reads the central directory that endRecord describes into the handle's
 * catalogue.  What it made stays in the handle on failure too, for
 * ReleaseCatalogue. */
[[nodiscard]] uint32_t BuildCatalogue(tov_Archive *archive, EndRecord endRecord)
{
    uint32_t count = endRecord.Get<EndRecordHeaderCount>();
    uint32_t directorySize = endRecord.Get<EndRecordDirectorySize>();
    uint32_t directoryOffset = endRecord.Get<EndRecordDirectoryOffset>();

    if (count == 0 && directorySize == 0)
        return TOV_ERROR_EMPTY_ARCHIVE;
    if (count == 0 || directorySize == 0)
        return TOV_ERROR_BAD_HEADER;
    ArchiveCursor directory = ArchiveCursor::At(archive, directoryOffset);
    if (!directory.Valid())
        return ErrorDirectoryPastEnd;
    const uint32_t fromDirectory = directory.Remaining();
    /* count < 65536: the block size cannot overflow. */
    auto *catalogue = static_cast<EntryReference *>(tov_AllocMemory(
        count * (sizeof(EntryReference) + sizeof(EntryRecord)) + sizeof(CatalogueTail)));
    if (catalogue == nullptr)
        return TOV_ERROR_NO_MEMORY;
    archive->catalogue = catalogue;
    archive->entryCount = count;
    auto *records = reinterpret_cast<EntryRecord *>(catalogue + count);
    /* Entries whose data, as extraction would read it, does not fit in the
     * archive all together share bytes: one stream named many times over
     * would be decoded as often. */
    uint64_t dataBytes = 0;
    for (uint32_t i = 0; i < count; i++) {
        catalogue[i] = &records[i];
        uint32_t code = ReadCentralRecord(&directory, &records[i]);
        if (code != TOV_OK)
            return code;
        /* The data of an empty entry is never read.  Nor is that of an entry
         * which cannot fit between its local header and the archive's end
         * (a damaged size, a truncated archive): it fails by itself when
         * extracted, and must not cost the others their test. */
        CentralHeader header = records[i].header;
        uint32_t length = EntryDataLength(header);
        if (header.Get<CentralUncompressedSize>() != 0 &&
            uint64_t{header.Get<CentralLocalHeaderOffset>()} + LocalHeaderLength + length <=
                archive->archiveSize)
            dataBytes += length;
    }
    /* Headers beyond the count, or a count beyond the headers, would leave
     * entries untested while the archive looks whole. */
    if (fromDirectory - directory.Remaining() != directorySize)
        return TOV_ERROR_DIRECTORY_MISMATCH;
    if (dataBytes > archive->archiveSize)
        return TOV_ERROR_OVERLAPPING_ENTRIES;
    static_assert(sizeof(EntryReference) == sizeof(CatalogueElement));
    SortCatalogue(reinterpret_cast<CatalogueElement *>(catalogue), count, CompareEntryNames);
    return TOV_OK;
}

/* The end record nearest the end of the archive bytes within the search
 * window, or an invalid structure when there is none.  From 22 bytes before
 * the end on, the whole record lies inside the archive wherever its
 * signature does. */
[[nodiscard]] EndRecord FindEndRecord(const tov_Archive *archive)
{
    for (uint32_t d = EndRecordLength; d <= EndRecordSearchLimit && d <= archive->archiveSize;
         d++) {
        EndRecord endRecord =
            ArchiveCursor::At(archive, archive->archiveSize - d).TakeStructure<EndRecordLength>();
        if (endRecord.Valid() && endRecord.Get<EndRecordMagic>() == EndRecordSignature)
            return endRecord;
    }
    return EndRecord();
}

/* Opens the handle's archive bytes: the end record, then the catalogue. */
[[nodiscard]] uint32_t OpenCatalogue(tov_Archive *archive)
{
    EndRecord endRecord = FindEndRecord(archive);
    if (!endRecord.Valid())
        return TOV_ERROR_NO_ARCHIVE;
    return BuildCatalogue(archive, endRecord);
}

} // namespace

int32_t TOVCALLBACK CompareEntryNames(const void *referenceA, const void *referenceB)
{
    const EntryRecord *a = *static_cast<const EntryReference *>(referenceA);
    const EntryRecord *b = *static_cast<const EntryReference *>(referenceB);
    return TextCompare(a->name, b->name);
}

void ReleaseCatalogue(tov_Archive *archive)
{
    if (archive->catalogue == nullptr)
        return;
    auto *records = reinterpret_cast<EntryRecord *>(archive->catalogue + archive->entryCount);
    /* A build that stopped part-way left the later records without a name
     * (the block is zero-filled); they are skipped. */
    for (uint32_t i = 0; i < archive->entryCount; i++) {
        const char *name = records[i].name;
        if (name != nullptr && name != EmptyEntryName)
            tov_FreeMemory(const_cast<char *>(name));
    }
    ReleaseNameIndex(archive);
    tov_FreeMemory(archive->catalogue);
}

} // namespace tov

using namespace tov;

tov_Archive *TOVAPI tov_vorpOpenMemoryArchive(const void *data, uint32_t size, uint32_t *errorOut)
{
    auto *archive = static_cast<tov_Archive *>(tov_AllocMemory(sizeof(tov_Archive)));
    if (archive == nullptr) {
        if (errorOut != nullptr)
            *errorOut = TOV_ERROR_NO_MEMORY;
        return nullptr;
    }
    archive->signature = ArchiveSignature;
    archive->kind = static_cast<int32_t>(ArchiveKind::Memory);
    archive->archiveData = static_cast<const uint8_t *>(data);
    archive->archiveSize = size;

    uint32_t code = OpenCatalogue(archive);
    if (errorOut != nullptr)
        *errorOut = code;
    if (code != TOV_OK) {
        /* A handle that does not open goes again, with whatever part of the
         * catalogue it holds. */
        ReleaseCatalogue(archive);
        tov_FreeMemory(archive);
        return nullptr;
    }
    archive->lastError = TOV_OK;
    return archive;
}
