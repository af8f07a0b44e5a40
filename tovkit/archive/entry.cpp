/*
 * entry.cpp - opening one entry, by position in name order or by name, and
 * checking its local file header.
 */
#include "archive.h"

/* Compares the caller's folded text with a catalogue entry's name, in the
 * order the catalogue was sorted by. */
static int32_t TOVCALLBACK CompareNameWithEntry(const void *name, const void *reference)
{
    return tov::TextCompare((const char *)name, (*(const EntryReference *)reference)->name);
}

/* Validates and skips the local file header at readPosition.  A header,
 * name or extra field reaching past the last archive byte is rejected like
 * a header that disagrees with the central one. */
static int CheckLocalHeader(tov_Archive *archive, const uint8_t *header)
{
    const uint8_t *local = ArchiveTake(archive, LOCAL_HEADER_LENGTH);

    if (local == NULL || ReadLe32(local) != LOCAL_HEADER_SIGNATURE)
        return 0;
    /* A data descriptor, or a local CRC-32 of 0, excuses any difference. */
    if (__builtin_memcmp(local + LOCAL_COMPARED_FIELDS, header + CENTRAL_COMPARED_FIELDS,
                         LOCAL_COMPARED_LENGTH) != 0 &&
        !(ReadLe16(local + LOCAL_FLAGS) & FLAG_DATA_DESCRIPTOR) &&
        ReadLe32(local + LOCAL_CRC32) != 0)
        return 0;
    return ArchiveTake(archive, ReadLe16(local + LOCAL_NAME_LENGTH)) != NULL &&
           ArchiveTake(archive, ReadLe16(local + LOCAL_EXTRA_LENGTH)) != NULL;
}

uint32_t PrepareEntry(tov_Archive *archive, const uint8_t *header)
{
    uint32_t code = TOV_OK;

    if (!ArchiveSeek(archive, ReadLe32(header + CENTRAL_LOCAL_HEADER_OFFSET)) ||
        !CheckLocalHeader(archive, header))
        code = TOV_ERROR_BAD_HEADER; /* 109, reaching past the end included */
    else if (ReadLe16(header + CENTRAL_FLAGS) & FLAG_ENCRYPTED)
        code = TOV_ERROR_ENCRYPTED;
    else if (ReadLe16(header + CENTRAL_METHOD) != METHOD_STORED &&
             ReadLe16(header + CENTRAL_METHOD) != METHOD_DEFLATE)
        code = TOV_ERROR_BAD_HANDLE_OR_METHOD;
    archive->lastError = code;
    return code;
}

/* Records the entry as the open one, failed or not, and prepares it. */
static uint32_t OpenEntry(tov_Archive *archive, const EntryRecord *entry)
{
    archive->currentHeader = entry->header;
    archive->currentName = entry->name;
    return PrepareEntry(archive, entry->header);
}

uint32_t TOVAPI tov_vorpOpenEntryByIndexA(tov_Archive *archive, int32_t position, char *nameOut)
{
    const EntryRecord *entry;

    if (CheckArchiveHandle(archive) != TOV_OK)
        return 0;
    if (archive->extractedData != NULL) {
        archive->lastError = TOV_ERROR_ENTRY_HELD;
        return 0;
    }
    if (position < 1 || (uint32_t)position > archive->entryCount) {
        archive->lastError = TOV_ERROR_BAD_POSITION;
        return 0;
    }
    entry = archive->catalogue[position - 1];
    if (OpenEntry(archive, entry) != TOV_OK)
        return 0;
    if (nameOut != NULL)
        tov::TextCopy(nameOut, entry->name);
    return 1;
}

uint32_t TOVAPI tov_vorpOpenEntryByNameA(tov_Archive *archive, char *name)
{
    const EntryReference *found;

    if (CheckArchiveHandle(archive) != TOV_OK)
        return 0;
    if (archive->extractedData != NULL) {
        archive->lastError = TOV_ERROR_ENTRY_HELD;
        return 0;
    }
    tov::TextFoldCase(name);
    found = (const EntryReference *)tov_BinarySearch(name, archive->catalogue,
                                                     (int32_t)archive->entryCount,
                                                     sizeof(EntryReference), CompareNameWithEntry);
    /* The name order is not transitive once names hold bytes of 0x80 and
     * above (the wrapped difference), so the binary search can miss a name
     * that is there.  Only an exact scan can say that no entry has it. */
    if (found == NULL)
        found = (const EntryReference *)tov_LinearSearch(
            name, archive->catalogue, archive->entryCount * (uint32_t)sizeof(EntryReference),
            sizeof(EntryReference), CompareNameWithEntry);
    if (found == NULL) {
        archive->lastError = TOV_ERROR_NAME_NOT_FOUND;
        return 0;
    }
    return OpenEntry(archive, *found) == TOV_OK;
}

void ForgetCurrentEntry(tov_Archive *archive)
{
    if (archive->extractedData != NULL)
        VirtualFree(archive->extractedData, 0, MEM_RELEASE);
    archive->extractedData = NULL;
    archive->currentHeader = NULL;
    archive->currentName = NULL;
}

uint32_t TOVAPI tov_vorpCloseEntry(tov_Archive *archive)
{
    uint32_t code = CheckArchiveHandle(archive);

    if (code != TOV_OK)
        return code;
    ForgetCurrentEntry(archive);
    return TOV_OK;
}
