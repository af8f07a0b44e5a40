/*
 * file_archive.cpp - archives opened straight from files.
 *
 * The file is loaded whole and opened as a memory archive; the handle then
 * owns the loaded image and tov_vorpCloseArchive releases it.  The file is
 * not used again, so it may change or go while the handle is open.
 */
#include "tovkit/archive/archive.h"
#include "tovkit/core/scope_exit.h"

using namespace tov;

tov_Archive *TOVAPI tov_vorpOpenFileArchiveA(const char *path, uint32_t *errorOut)
{
    uint32_t code = TOV_ERROR_NO_ARCHIVE;
    tov_Archive *archive = nullptr;
    uint32_t size;
    void *image = tov_GetFileContentsA(path, &size);

    if (image != nullptr) {
        ScopeExit releaseImage{[&] { VirtualFree(image, 0, MEM_RELEASE); }};
        archive = tov_vorpOpenMemoryArchive(image, size, &code);
        if (archive == nullptr) {
            /* Whatever the reason, the caller learns only that the bytes
             * were no archive. */
            code = TOV_ERROR_NOT_AN_ARCHIVE;
        } else {
            archive->kind = static_cast<int32_t>(ArchiveKind::File);
            releaseImage.Dismiss();
        }
    }
    if (errorOut != nullptr)
        *errorOut = code;
    return archive;
}
