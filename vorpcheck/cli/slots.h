/*
 * slots.h - how a worker tests a slot, shared by the worker loop
 * (workers.cpp), the completion and printing of slots (completion.cpp),
 * and the two kinds of test: the verifier's (verified_slots.cpp, the
 * default) and the library sequence's (desktop_slots.cpp, --desktop).
 */
#ifndef VORPCHECK_CLI_SLOTS_H
#define VORPCHECK_CLI_SLOTS_H

#include "workers.h"

namespace vorpcheck
{

/* What one worker tests with, opened once: the library sequence's name
 * buffer, or the verifier's workspace. */
struct WorkerTools {
    char *name;
    Workspace *workspace;
};

/* Archives from this size on are split when several workers run: one
 * large archive then no longer keeps the others waiting. */
constexpr uint64_t SplitSize = 4u << 20;
/* A worker more for every so many bytes of archive. */
constexpr uint32_t BytesPerUser = 2u << 20;
/* Chunks per worker: small enough that they even out. */
constexpr uint32_t ChunksPerWorker = 8;

/* Whether the run needs the failing entries: their lines, or JSON. */
[[nodiscard]] bool WantsFailures(const Options &options);
/* The file's size, 0 when it cannot be opened. */
[[nodiscard]] uint64_t FileSize(const char *path);

/* Stores a slot's result and prints what is ready; a result to be tried
 * again alone is kept back for a worker to retry. */
void CompleteSlot(Workers &workers, Locked &locked, Slot &slot, const ArchiveResult &result);

/* Divides a slot's count entries into chunks, ChunksPerWorker for each
 * worker, to be tested by at most maxUsers workers at once (the one that
 * took it the first). */
void SplitSlot(const Workers &workers, Slot &slot, uint64_t count, uint32_t maxUsers);
/* After a slot was taken: completes it with result when it was not split
 * (false), or offers its chunks to the other workers when there are
 * several (true: this worker goes on to test chunks). */
[[nodiscard]] bool OfferSlot(Workers &workers, Locked &locked, Slot &slot, bool split,
                             const ArchiveResult &result);

/* A slot just taken: tested, or its entries offered to the other workers
 * in chunks. */
void TestDesktopSlot(Workers &workers, Locked &locked, Slot &slot, char *name);
void TestVerifiedSlot(Workers &workers, Locked &locked, Slot &slot, Workspace *workspace);
/* Chunks of an offered slot, taken until none is left. */
void HelpDesktopSlot(Workers &workers, Locked &locked, Slot &slot, char *name);
void HelpVerifiedSlot(Workers &workers, Locked &locked, Slot &slot, Workspace *workspace);
/* The slot's file tested whole, on this worker alone (a retry); outside
 * the lock. */
[[nodiscard]] ArchiveResult TestDesktopFile(const Workers &workers, Slot &slot, char *name);
[[nodiscard]] ArchiveResult TestVerifiedFile(const Workers &workers, Slot &slot,
                                             Workspace *workspace);

} // namespace vorpcheck

#endif
