/*
 * handle.cpp - validating, querying and closing archive handles, and
 * forgetting the open entry.
 */
#include "archive.h"

namespace tov
{

uint32_t CheckArchiveHandle(const tov_Archive *archive)
{
    if (archive == nullptr)
        return TOV_ERROR_NULL_HANDLE;
    if (archive->signature != ArchiveSignature)
        return TOV_ERROR_BAD_HANDLE_OR_METHOD;
    if (archive->kind < static_cast<int32_t>(ArchiveKind::File) ||
        archive->kind > static_cast<int32_t>(ArchiveKind::Memory))
        return TOV_ERROR_BAD_KIND;
    return TOV_OK;
}

void ForgetCurrentEntry(tov_Archive *archive)
{
    if (archive->extractedData != nullptr)
        VirtualFree(archive->extractedData, 0, MEM_RELEASE);
    archive->extractedData = nullptr;
    archive->currentHeader = CentralHeader();
    archive->currentName = nullptr;
}

} // namespace tov

using namespace tov;

int32_t TOVAPI tov_vorpGetLastError(tov_Archive *archive)
{
    if (CheckArchiveHandle(archive) != TOV_OK)
        return TOV_ERROR_INVALID_HANDLE;
    return static_cast<int32_t>(archive->lastError);
}

int32_t TOVAPI tov_vorpGetEntryCount(tov_Archive *archive)
{
    if (CheckArchiveHandle(archive) != TOV_OK)
        return -1;
    if (archive->archiveData == nullptr) {
        archive->lastError = TOV_ERROR_NO_DATA;
        return -1;
    }
    if (archive->catalogue == nullptr) {
        archive->lastError = TOV_ERROR_EMPTY_ARCHIVE;
        return -1;
    }
    archive->lastError = TOV_OK;
    return static_cast<int32_t>(archive->entryCount);
}

uint32_t TOVAPI tov_vorpCloseArchive(tov_Archive *archive)
{
    uint32_t code = CheckArchiveHandle(archive);

    if (code != TOV_OK)
        return code;
    ForgetCurrentEntry(archive);
    ReleaseCatalogue(archive);
    if (archive->kind == static_cast<int32_t>(ArchiveKind::File))
        VirtualFree(const_cast<uint8_t *>(archive->archiveData), 0, MEM_RELEASE);
    return static_cast<uint32_t>(tov_FreeMemory(archive));
}
