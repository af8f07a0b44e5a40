/*
 * catalogue.cpp - opening an archive held in memory: the end record, the
 * central directory, and the catalogue sorted by folded name.
 */
#include "archive.h"
#include "catalogue_sort.h"
#include "tovkit/core/scope_exit.h"

namespace tov
{

const char EmptyEntryName[4] __attribute__((aligned(4))) = {0, 0, 0, 0};

namespace
{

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

/* Reads the central directory header at readPosition into record and moves
 * past its name, extra field and comment.  A header, or a variable part of
 * one, that would reach past the last archive byte fails like a header
 * without its signature. */
[[nodiscard]] bool ReadCentralRecord(EntryRecord *record, tov_Archive *archive)
{
    ArchiveCursor cursor(archive);

    /* Every failure below, reaching past the end included, is 108. */
    archive->lastError = ErrorDirectoryPastEnd;
    CentralHeader header = cursor.TakeStructure<CentralHeaderLength>();
    if (!header.Valid())
        return false;
    record->header = header.Address();
    if (header.Get<CentralMagic>() != CentralHeaderSignature)
        return false;
    ByteView name = cursor.Take(header.Get<CentralNameLength>());
    if (!name.Valid())
        return false;
    if (name.Length() > 0) {
        char *folded = static_cast<char *>(tov_AllocMemory(name.Length() + 1));
        if (folded == nullptr)
            return false; /* 108, as the format's table has it */
        FoldEntryName(folded, name);
        record->name = folded;
    } else {
        record->name = EmptyEntryName;
    }
    if (!cursor.Skip(header.Get<CentralExtraLength>()) ||
        !cursor.Skip(header.Get<CentralCommentLength>()))
        return false;
    archive->lastError = TOV_OK;
    return true;
}

[[nodiscard]] bool BuildCatalogue(tov_Archive *archive)
{
    ArchiveCursor cursor(archive);

    /* The end record search proved the 22 bytes are there. */
    EndRecord endRecord = cursor.TakeStructureAt<EndRecordLength>(
        archive->archiveSize - static_cast<uint32_t>(-archive->endRecordOffset));
    if (!endRecord.Valid()) {
        archive->lastError = ErrorDirectoryPastEnd;
        return false;
    }
    uint32_t count = endRecord.Get<EndRecordHeaderCount>();
    uint32_t directorySize = endRecord.Get<EndRecordDirectorySize>();
    uint32_t directoryOffset = endRecord.Get<EndRecordDirectoryOffset>();

    if (count == 0 && directorySize == 0) {
        archive->lastError = TOV_ERROR_EMPTY_ARCHIVE;
        return false;
    }
    if (count == 0 || directorySize == 0) {
        archive->lastError = TOV_ERROR_BAD_HEADER;
        return false;
    }
    if (!cursor.Seek(directoryOffset)) {
        archive->lastError = ErrorDirectoryPastEnd;
        return false;
    }
    /* count < 65536: the block size cannot overflow. */
    auto *catalogue = static_cast<EntryReference *>(tov_AllocMemory(
        count * (sizeof(EntryReference) + sizeof(EntryRecord)) + sizeof(CatalogueTail)));
    if (catalogue == nullptr) {
        archive->lastError = TOV_ERROR_NO_MEMORY;
        return false;
    }
    archive->catalogue = catalogue;
    archive->entryCount = count;
    auto *records = reinterpret_cast<EntryRecord *>(catalogue + count);
    /* Entries whose data, as extraction would read it, does not fit in the
     * archive all together share bytes: one stream named many times over
     * would be decoded as often. */
    uint64_t dataBytes = 0;
    for (uint32_t i = 0; i < count; i++) {
        catalogue[i] = &records[i];
        if (!ReadCentralRecord(&records[i], archive))
            return false;
        /* The data of an empty entry is never read.  Nor is that of an entry
         * which cannot fit between its local header and the archive's end
         * (a damaged size, a truncated archive): it fails by itself when
         * extracted, and must not cost the others their test. */
        CentralHeader header = CentralHeader::Proven(records[i].header);
        uint32_t length = EntryDataLength(header);
        if (header.Get<CentralUncompressedSize>() != 0 &&
            uint64_t{header.Get<CentralLocalHeaderOffset>()} + LocalHeaderLength + length <=
                archive->archiveSize)
            dataBytes += length;
    }
    /* Headers beyond the count, or a count beyond the headers, would leave
     * entries untested while the archive looks whole. */
    if (archive->readPosition - directoryOffset != directorySize) {
        archive->lastError = TOV_ERROR_DIRECTORY_MISMATCH;
        return false;
    }
    if (dataBytes > archive->archiveSize) {
        archive->lastError = TOV_ERROR_OVERLAPPING_ENTRIES;
        return false;
    }
    archive->lastError = TOV_OK;
    static_assert(sizeof(EntryReference) == sizeof(CatalogueElement));
    SortCatalogue(reinterpret_cast<CatalogueElement *>(catalogue), count, CompareEntryNames);
    return true;
}

/* The end record nearest the end of the archive bytes within the search
 * window: its distance d from the end, or 0 when there is none. */
[[nodiscard]] uint32_t FindEndRecord(tov_Archive *archive)
{
    ArchiveCursor cursor(archive);

    for (uint32_t d = EndRecordLength; d <= EndRecordSearchLimit && d <= archive->archiveSize;
         d++) {
        Signature signature = cursor.TakeStructureAt<SignatureLength>(archive->archiveSize - d);
        if (signature.Valid() && signature.Get<SignatureMagic>() == EndRecordSignature)
            return d;
    }
    return 0;
}

} // namespace

int32_t TOVCALLBACK CompareEntryNames(const void *referenceA, const void *referenceB)
{
    const EntryRecord *a = *static_cast<const EntryReference *>(referenceA);
    const EntryRecord *b = *static_cast<const EntryReference *>(referenceB);
    return TextCompare(a->name, b->name);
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
    archive->lastError = TOV_ERROR_NO_ARCHIVE;

    /* A handle that does not open is closed again, with whatever part of
     * the catalogue it holds; the caller learns the code. */
    ScopeExit closeHalfBuilt{[&] {
        uint32_t code = archive->lastError;
        tov_vorpCloseArchive(archive);
        if (errorOut != nullptr)
            *errorOut = code;
    }};
    uint32_t distance = FindEndRecord(archive);
    if (distance == 0)
        return nullptr;
    archive->endRecordOffset = -static_cast<int32_t>(distance);
    if (!BuildCatalogue(archive))
        return nullptr;
    closeHalfBuilt.Dismiss();
    if (errorOut != nullptr)
        *errorOut = archive->lastError;
    return archive;
}
