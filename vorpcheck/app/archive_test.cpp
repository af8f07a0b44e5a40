/*
 * archive_test.cpp - the per-archive test sequence.
 *
 * For each position: open the entry by position (which gives its name),
 * close it and open it again by that name; then open it by position once
 * more and extract that entry's own data.  The lookup by name still fails
 * an archive whose name cannot be found again (113), and the extraction
 * after the second open by position reaches every entry, also when two
 * entries fold to the same name and the lookup finds only one of them.
 * Each step that opens an entry checks its local header as the first open
 * did, so an archive without such duplicates gives the codes it always did.
 */
#include "archive_test.h"

namespace vorpcheck
{

EntriesResult TestEntryRange(tov_Archive *archive, int32_t first, int32_t last, char *nameBuffer,
                             EntryFailure onFailure, void *user, const int32_t *stop)
{
    EntriesResult result = {0, 0, 0, false};

    /* From the last position down, so that the status ends as the code of
     * the first failing entry in catalogue order. */
    for (int32_t position = last; position >= first; position--) {
        if (stop != nullptr && __atomic_load_n(stop, __ATOMIC_RELAXED) != 0) {
            result.interrupted = true;
            break;
        }
        uint32_t size = 0;
        bool sound = false;
        if (tov_vorpOpenEntryByIndexA(archive, position, nameBuffer)) {
            tov_vorpCloseEntry(archive);
            if (tov_vorpOpenEntryByNameA(archive, nameBuffer)) {
                tov_vorpCloseEntry(archive);
                if (tov_vorpOpenEntryByIndexA(archive, position, nullptr) &&
                    tov_vorpDecompressEntry(archive, &size) != nullptr) {
                    result.bytes += size;
                    sound = true;
                }
            }
        }
        if (!sound) {
            result.status = (uint32_t)tov_vorpGetLastError(archive);
            result.firstFailure = position;
            if (onFailure != nullptr)
                onFailure(user, result.status);
        }
        tov_vorpCloseEntry(archive);
    }
    return result;
}

ArchiveResult TestArchiveFile(const char *path, char *nameBuffer, const int32_t *stop)
{
    ArchiveResult result = {0, -1, 0, false};
    tov_Archive *archive = tov_vorpOpenFileArchiveA(path, &result.status);

    if (archive == nullptr)
        return result;
    result.entries = tov_vorpGetEntryCount(archive);
    EntriesResult entries =
        TestArchiveEntries(archive, result.entries, nameBuffer, nullptr, nullptr, stop);
    result.status = entries.status;
    result.bytes = entries.bytes;
    result.interrupted = entries.interrupted;
    tov_vorpCloseArchive(archive);
    return result;
}

} // namespace vorpcheck
