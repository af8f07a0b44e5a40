/*
 * failures.h - vorpcheck-cli's record of the failing entries of one
 * archive, collected from the verifier's failure calls (or, with
 * --desktop, from the library sequence's), and the fold of the verifier's
 * failures into a verdict.
 */
#ifndef VORPCHECK_CLI_FAILURES_H
#define VORPCHECK_CLI_FAILURES_H

#include "vorpcheck/check/archive_check.h"
#include "vorpcheck/verify/verify.h"

namespace vorpcheck
{

/* ---- The failing entries of one archive -----------------------------------
 * Two growable heap blocks: the records, and their names one after another
 * (each with its terminator).  Both grow with the failures, so they never
 * hold more than the archive's catalogue does.  A zero-filled list is
 * empty. */

constexpr uint32_t NoName = 0xFFFFFFFFu;

struct FailureRecord {
    uint64_t position; /* 1-based; the verifier's 0: the archive as a whole */
    uint32_t code;
    FailedStep step; /* the library sequence's */
    Check check;     /* the verifier's */
    uint32_t detail; /* the verifier's: Check::Method's method */
    uint32_t name;   /* offset in the list's names, or NoName */
    uint32_t nameLength;
    uint32_t depth; /* the verifier's: 0, or the archives a nested failure is inside */
    uint32_t outer; /* depth names of the entries holding it in the list's names (each a
                       4-byte little-endian length, then its bytes), or NoName */
    uint32_t order; /* the verifier's Failure::order */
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
/* A verifier's Failure: user is a FailureList.  The name is kept whole,
 * whatever bytes it holds (a NUL too). */
void CollectVerifiedFailure(void *user, const Failure &failure);
/* Moves every failure of from to the end of to; from is left empty. */
void MoveFailures(FailureList *to, FailureList *from);
/* Puts the records in ascending position order (catalogue order for the
 * library sequence, directory order for the verifier; at one position by
 * check), whatever order they came in. */
void SortFailures(FailureList *list);
/* Gives record index the name of length bytes (no terminator among them);
 * false, the name unchanged, when memory runs out. */
[[nodiscard]] bool RenameFailure(FailureList *list, uint32_t index, const char *name,
                                 uint32_t length);
/* The record's name, "" when it has none; terminated, but its length is
 * nameLength (a verifier's name may hold a NUL). */
[[nodiscard]] const char *FailureName(const FailureList &list, const FailureRecord &record);
/* Part index (0 to depth - 1) of a nested record's outer names: its
 * bytes, *length of them; null when the record has none. */
[[nodiscard]] const char *FailureOuterName(const FailureList &list, const FailureRecord &record,
                                           uint32_t index, uint32_t *length);
/* Releases both blocks; the list is empty again. */
void ReleaseFailures(FailureList *list);

/* ---- A verifier's verdict ------------------------------------------------
 * The failures of one archive fold into its verdict and status the same
 * whatever order they come in (the ranges of a large archive are tested
 * by several workers): the worst verdict, Unreadable over Damaged over
 * Untested over Sound; its status and check those of the first failure of
 * that verdict in directory order (position, then check).  A zero-filled
 * one is sound. */
struct Decision {
    Verdict verdict;
    Check check;       /* of the failure that gave status */
    uint32_t status;   /* 0, or that failure's code */
    uint64_t position; /* and its position */
    bool noMemory;     /* some failure was Check::Memory (105) */
};

void Decide(Decision *decision, const Failure &failure);
/* Folds what another range decided into decision. */
void MergeDecision(Decision *decision, const Decision &other);

/* A FailureSink's user: the decision, and the failures kept (list may be
 * null: only the verdict is wanted). */
struct VerifiedSink {
    Decision decision;
    FailureList *list;
};
void SinkVerifiedFailure(void *user, const Failure &failure);

} // namespace vorpcheck

#endif
