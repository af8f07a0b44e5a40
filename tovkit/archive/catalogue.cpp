/*
 * catalogue.cpp - opening an archive held in memory: the end record, the
 * central directory, and the catalogue sorted by folded name.
 */
#include "archive.h"

const char EmptyEntryName[4] __attribute__((aligned(4))) = {0, 0, 0, 0};

/* Lower-cases A-Z and turns "/" into "\", so that lookups compare plain
 * bytes; every other byte, 0x80 and above included, stays. */
static void FoldEntryName(char *dest, const uint8_t *name, uint32_t length)
{
    for (uint32_t i = 0; i < length; i++) {
        uint8_t c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = (uint8_t)(c + 0x20);
        else if (c == '/')
            c = '\\';
        dest[i] = (char)c;
    }
    dest[length] = 0;
}

int32_t TOVCALLBACK CompareEntryNames(const void *referenceA, const void *referenceB)
{
    const EntryRecord *a = *(const EntryReference *)referenceA;
    const EntryRecord *b = *(const EntryReference *)referenceB;
    return tov::TextCompare(a->name, b->name);
}

/* Reads the central directory header at readPosition into record and moves
 * past its name, extra field and comment.  A header, or a variable part of
 * one, that would reach past the last archive byte fails like a header
 * without its signature. */
static int ReadCentralRecord(EntryRecord *record, tov_Archive *archive)
{
    const uint8_t *header;
    const uint8_t *name;
    uint32_t nameLength;
    char *folded;

    /* Every failure below, reaching past the end included, is 108. */
    archive->lastError = ERROR_DIRECTORY_PAST_END;
    header = ArchiveTake(archive, CENTRAL_HEADER_LENGTH);
    if (header == NULL)
        return 0;
    record->header = header;
    if (ReadLe32(header) != CENTRAL_HEADER_SIGNATURE)
        return 0;
    nameLength = ReadLe16(header + CENTRAL_NAME_LENGTH);
    name = ArchiveTake(archive, nameLength);
    if (name == NULL)
        return 0;
    if (nameLength > 0) {
        folded = (char *)tov_AllocMemory(nameLength + 1);
        if (folded == NULL)
            return 0; /* 108, as the format's table has it */
        FoldEntryName(folded, name, nameLength);
        record->name = folded;
    } else {
        record->name = EmptyEntryName;
    }
    if (ArchiveTake(archive, ReadLe16(header + CENTRAL_EXTRA_LENGTH)) == NULL ||
        ArchiveTake(archive, ReadLe16(header + CENTRAL_COMMENT_LENGTH)) == NULL)
        return 0;
    archive->lastError = TOV_OK;
    return 1;
}

static int BuildCatalogue(tov_Archive *archive)
{
    const uint8_t *endRecord;
    uint32_t count, directorySize, directoryOffset;
    EntryReference *catalogue;
    EntryRecord *records;

    /* The end record search proved the 22 bytes are there. */
    archive->readPosition = archive->archiveSize - (uint32_t)-archive->endRecordOffset;
    endRecord = ArchiveTake(archive, END_RECORD_LENGTH);
    count = ReadLe16(endRecord + END_RECORD_HEADER_COUNT);
    directorySize = ReadLe32(endRecord + END_RECORD_DIRECTORY_SIZE);
    directoryOffset = ReadLe32(endRecord + END_RECORD_DIRECTORY_OFFSET);
    archive->readPosition = 0;

    if (count == 0 && directorySize == 0) {
        archive->lastError = TOV_ERROR_EMPTY_ARCHIVE;
        return 0;
    }
    if (count == 0 || directorySize == 0) {
        archive->lastError = TOV_ERROR_BAD_HEADER;
        return 0;
    }
    if (!ArchiveSeek(archive, directoryOffset)) {
        archive->lastError = ERROR_DIRECTORY_PAST_END;
        return 0;
    }
    /* count < 65536: the block size cannot overflow. */
    catalogue =
        (EntryReference *)tov_AllocMemory(count * (sizeof(EntryReference) + sizeof(EntryRecord)));
    if (catalogue == NULL) {
        archive->lastError = TOV_ERROR_NO_MEMORY;
        return 0;
    }
    archive->catalogue = catalogue;
    archive->entryCount = count;
    records = (EntryRecord *)(catalogue + count);
    for (uint32_t i = 0; i < count; i++) {
        catalogue[i] = &records[i];
        if (!ReadCentralRecord(&records[i], archive))
            return 0;
    }
    archive->lastError = TOV_OK;
    tov_QuickSort(catalogue, count, CompareEntryNames);
    return 1;
}

/* The end record nearest the end of the archive bytes within the search
 * window: its distance d from the end, or 0 when there is none. */
static uint32_t FindEndRecord(tov_Archive *archive)
{
    for (uint32_t d = END_RECORD_LENGTH; d <= END_RECORD_SEARCH_LIMIT && d <= archive->archiveSize;
         d++) {
        const uint8_t *signature;
        archive->readPosition = archive->archiveSize - d;
        signature = ArchiveTake(archive, 4);
        if (ReadLe32(signature) == END_RECORD_SIGNATURE)
            return d;
    }
    return 0;
}

tov_Archive *TOVAPI tov_vorpOpenMemoryArchive(const void *data, uint32_t size, uint32_t *errorOut)
{
    tov_Archive *archive = (tov_Archive *)tov_AllocMemory(sizeof(tov_Archive));
    uint32_t distance;
    uint32_t code;

    if (archive == NULL) {
        if (errorOut != NULL)
            *errorOut = TOV_ERROR_NO_MEMORY;
        return NULL;
    }
    archive->signature = ARCHIVE_SIGNATURE;
    archive->kind = ArchiveKindMemory;
    archive->archiveData = (const uint8_t *)data;
    archive->archiveSize = size;
    archive->lastError = TOV_ERROR_NO_ARCHIVE;

    distance = FindEndRecord(archive);
    if (distance != 0) {
        archive->endRecordOffset = -(int32_t)distance;
        if (BuildCatalogue(archive)) {
            if (errorOut != NULL)
                *errorOut = archive->lastError;
            return archive;
        }
    }
    code = archive->lastError;
    tov_vorpCloseArchive(archive);
    if (errorOut != NULL)
        *errorOut = code;
    return NULL;
}
