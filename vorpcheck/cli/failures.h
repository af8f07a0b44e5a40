/*
 * failures.h - vorpcheck-cli's record of the failing entries of one
 * archive, collected from the per-archive test's failure calls.
 */
#ifndef VORPCHECK_CLI_FAILURES_H
#define VORPCHECK_CLI_FAILURES_H

#include "vorpcheck/check/archive_check.h"

namespace vorpcheck
{

/* ---- The failing entries of one archive -----------------------------------
 * Two growable heap blocks: the records, and their names one after another
 * (each with its terminator).  Both grow with the failures, so they never
 * hold more than the archive's catalogue does.  A zero-filled list is
 * empty. */

constexpr uint32_t NoName = 0xFFFFFFFFu;

struct FailureRecord {
    int32_t position;
    uint32_t code;
    FailedStep step;
    uint32_t name; /* offset in the list's names, or NoName */
};

struct FailureList {
    FailureRecord *records;
    uint32_t count, capacity;
    char *names;
    uint32_t namesUsed, namesCapacity;
    bool incomplete; /* out of memory: failures or names are missing */
};

/* An EntryFailure: user is a FailureList. */
void CollectFailure(void *user, const FailedEntry &failure);
/* Moves every failure of from to the end of to; from is left empty. */
void MoveFailures(FailureList *to, FailureList *from);
/* Puts the records in ascending position (catalogue) order. */
void SortFailures(FailureList *list);
/* Gives record index the name of length bytes (no terminator among them);
 * false, the name unchanged, when memory runs out. */
[[nodiscard]] bool RenameFailure(FailureList *list, uint32_t index, const char *name,
                                 uint32_t length);
/* The record's name, "" when it has none. */
[[nodiscard]] const char *FailureName(const FailureList &list, const FailureRecord &record);
/* Releases both blocks; the list is empty again. */
void ReleaseFailures(FailureList *list);

} // namespace vorpcheck

#endif
