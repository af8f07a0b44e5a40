/*
 * archive_check.h - the check of one archive, the one sequence every caller
 * runs (the desktop program, the console program, the fuzzer, the
 * benchmarks and the tests): every entry is opened by position and its own
 * data extracted and checked, and the name the position reported is looked
 * up again.
 */
#ifndef VORPCHECK_ARCHIVE_CHECK_H
#define VORPCHECK_ARCHIVE_CHECK_H

#include <atomic>

#include "tovkit.h"

namespace vorpcheck
{

/* The longest name a central directory can record, and its terminator. */
constexpr uint32_t EntryNameSize = 65536;

/* The step of an entry's test that failed.  Every 109 is the local
 * header's, whichever open checked it. */
enum class FailedStep : uint8_t { OpenByPosition, LookupByName, LocalHeader, Extraction };

[[nodiscard]] const char *StepText(FailedStep step);

struct FailedEntry {
    int32_t position; /* 1-based, in catalogue (folded name) order */
    const char *name; /* folded, as the open by position gave it; null when that open failed */
    uint32_t code;    /* the archive's last error */
    FailedStep step;
};

/* Called for every failing entry, in the order the entries are tested
 * (positions down: the last call is the row's status). */
using EntryFailure = void (*)(void *user, const FailedEntry &failure);

struct EntriesResult {
    uint32_t status;      /* 0, or the code of the last failing entry tested */
    int32_t firstFailure; /* that entry's position (the lowest failing one), or 0 */
    uint64_t bytes;       /* bytes extracted */
    bool interrupted;     /* stopped before the last position */
};

/* Checks positions last down to first of an open archive.  Each entry's
 * check stands alone, so the ranges of one archive may be checked on several
 * handles at once; the archive's status is then that of the range with the
 * lowest firstFailure.  nameBuffer holds EntryNameSize bytes.  stop, when
 * not null, is read before every entry; once it is nonzero the test ends
 * with interrupted set.  Another thread may set it. */
[[nodiscard]] EntriesResult CheckEntryRange(tov_Archive *archive, int32_t first, int32_t last,
                                            char *nameBuffer, EntryFailure onFailure, void *user,
                                            const std::atomic<int32_t> *stop);

/* Every entry: positions count down to 1. */
[[nodiscard]] inline EntriesResult CheckArchiveEntries(tov_Archive *archive, int32_t count,
                                                       char *nameBuffer, EntryFailure onFailure,
                                                       void *user, const std::atomic<int32_t> *stop)
{
    return CheckEntryRange(archive, 1, count, nameBuffer, onFailure, user, stop);
}

struct ArchiveResult {
    uint32_t status;  /* the open's code, or the entries' status */
    int32_t entries;  /* -1 when the archive did not open */
    uint64_t bytes;   /* bytes extracted */
    bool interrupted; /* the entries' test was stopped part way */
};

/* Opens path as an archive, checks every entry and closes it; onFailure, when
 * not null, is called as CheckEntryRange calls it. */
[[nodiscard]] ArchiveResult CheckArchiveFile(const char *path, char *nameBuffer,
                                             const std::atomic<int32_t> *stop,
                                             EntryFailure onFailure = nullptr,
                                             void *user = nullptr);

} // namespace vorpcheck

#endif
