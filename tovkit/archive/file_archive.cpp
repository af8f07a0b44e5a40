/*
 * file_archive.cpp - archives opened straight from files.
 *
 * The file is loaded whole and opened as a memory archive; the handle then
 * owns the loaded image and tov_vorpCloseArchive releases it.  The file is
 * not used again, so it may change or go while the handle is open.
 */
#include "tovkit/archive/archive.h"

tov_Archive *TOVAPI tov_vorpOpenFileArchiveA(const char *path, uint32_t *errorOut)
{
    uint32_t code = TOV_ERROR_NO_ARCHIVE;
    tov_Archive *archive = NULL;
    uint32_t size;
    void *image = tov_GetFileContentsA(path, &size);

    if (image != NULL) {
        archive = tov_vorpOpenMemoryArchive(image, size, &code);
        if (archive == NULL) {
            /* Whatever the reason, the caller learns only that the bytes
             * were no archive. */
            code = TOV_ERROR_NOT_AN_ARCHIVE;
            VirtualFree(image, 0, MEM_RELEASE);
        } else {
            archive->kind = ArchiveKindFile;
        }
    }
    if (errorOut != NULL)
        *errorOut = code;
    return archive;
}
