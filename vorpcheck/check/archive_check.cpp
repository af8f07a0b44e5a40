/*
 * archive_check.cpp - the per-archive check sequence.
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
#include "archive_check.h"

namespace vorpcheck
{

const char *StepText(FailedStep step)
{
    switch (step) {
    case FailedStep::OpenByPosition:
        return "open by position";
    case FailedStep::LookupByName:
        return "lookup by name";
    case FailedStep::LocalHeader:
        return "local header";
    case FailedStep::Extraction:
        return "extraction";
    }
    return "";
}

EntriesResult CheckEntryRange(tov_Archive *archive, int32_t first, int32_t last, char *nameBuffer,
                              EntryFailure onFailure, void *user, const std::atomic<int32_t> *stop)
{
    EntriesResult result = {0, 0, 0, false};

    /* From the last position down, so that the status ends as the code of
     * the first failing entry in catalogue order. */
    for (int32_t position = last; position >= first; position--) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed) != 0) {
            result.interrupted = true;
            break;
        }
        uint32_t size = 0;
        bool named = false;
        FailedStep step = FailedStep::OpenByPosition;
        if (tov_vorpOpenEntryByIndexA(archive, position, nameBuffer)) {
            named = true;
            tov_vorpCloseEntry(archive);
            step = FailedStep::LookupByName;
            if (tov_vorpOpenEntryByNameA(archive, nameBuffer)) {
                tov_vorpCloseEntry(archive);
                step = FailedStep::OpenByPosition;
                if (tov_vorpOpenEntryByIndexA(archive, position, nullptr)) {
                    step = FailedStep::Extraction;
                    if (tov_vorpDecompressEntry(archive, &size) != nullptr) {
                        result.bytes += size;
                        tov_vorpCloseEntry(archive);
                        continue;
                    }
                }
            }
        }
        result.status = (uint32_t)tov_vorpGetLastError(archive);
        result.firstFailure = position;
        if (result.status == TOV_ERROR_BAD_HEADER)
            step = FailedStep::LocalHeader;
        if (onFailure != nullptr)
            onFailure(user,
                      FailedEntry{position, named ? nameBuffer : nullptr, result.status, step});
        tov_vorpCloseEntry(archive);
    }
    return result;
}

ArchiveResult CheckArchiveFile(const char *path, char *nameBuffer, const std::atomic<int32_t> *stop,
                               EntryFailure onFailure, void *user)
{
    ArchiveResult result = {0, -1, 0, false};
    tov_Archive *archive = tov_vorpOpenFileArchiveA(path, &result.status);

    if (archive == nullptr)
        return result;
    result.entries = tov_vorpGetEntryCount(archive);
    EntriesResult entries =
        CheckArchiveEntries(archive, result.entries, nameBuffer, onFailure, user, stop);
    result.status = entries.status;
    result.bytes = entries.bytes;
    result.interrupted = entries.interrupted;
    tov_vorpCloseArchive(archive);
    return result;
}

} // namespace vorpcheck
