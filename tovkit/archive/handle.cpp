/*
 * handle.cpp - validating, querying and closing archive handles.
 */
#include "archive.h"

uint32_t CheckArchiveHandle(const tov_Archive *archive)
{
    if (archive == NULL)
        return TOV_ERROR_NULL_HANDLE;
    if (archive->signature != ARCHIVE_SIGNATURE)
        return TOV_ERROR_BAD_HANDLE_OR_METHOD;
    if (archive->kind < ArchiveKindFile || archive->kind > ArchiveKindMemory)
        return TOV_ERROR_BAD_KIND;
    return TOV_OK;
}

int32_t TOVAPI tov_vorpGetLastError(tov_Archive *archive)
{
    if (CheckArchiveHandle(archive) != TOV_OK)
        return TOV_ERROR_INVALID_HANDLE;
    return (int32_t)archive->lastError;
}

int32_t TOVAPI tov_vorpGetEntryCount(tov_Archive *archive)
{
    if (CheckArchiveHandle(archive) != TOV_OK)
        return -1;
    if (archive->archiveData == NULL) {
        archive->lastError = TOV_ERROR_NO_DATA;
        return -1;
    }
    if (archive->catalogue == NULL) {
        archive->lastError = TOV_ERROR_EMPTY_ARCHIVE;
        return -1;
    }
    archive->lastError = TOV_OK;
    return (int32_t)archive->entryCount;
}

uint32_t TOVAPI tov_vorpCloseArchive(tov_Archive *archive)
{
    uint32_t code = CheckArchiveHandle(archive);

    if (code != TOV_OK)
        return code;
    ForgetCurrentEntry(archive);
    if (archive->catalogue != NULL) {
        EntryRecord *records = (EntryRecord *)(archive->catalogue + archive->entryCount);
        /* A build that stopped part-way left the later records without a
         * name; they are skipped. */
        for (uint32_t i = 0; i < archive->entryCount; i++) {
            const char *name = records[i].name;
            if (name != NULL && name != EmptyEntryName)
                tov_FreeMemory((void *)name);
        }
        tov_FreeMemory(archive->catalogue);
    }
    if (archive->kind == ArchiveKindFile)
        VirtualFree((void *)archive->archiveData, 0, MEM_RELEASE);
    return (uint32_t)tov_FreeMemory(archive);
}
