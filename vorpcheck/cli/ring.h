/*
 * ring.h - vorpcheck-cli's ring of slots: the paths in walk order, each
 * tested by a worker and printed in turn.
 *
 * The ring's counters and every slot's fields marked "under the lock" are
 * reached only through a Locked guard: a function that needs the lock
 * takes the guard by reference, and one that works without it for a while
 * opens an Unlocked scope, after which the lock is held again.
 */
#ifndef VORPCHECK_CLI_RING_H
#define VORPCHECK_CLI_RING_H

#include "cli.h"
#include "progress.h"

namespace vorpcheck
{

struct Slot {
    char path[PathSize];
    uint32_t sequence;
    ArchiveResult result;
    bool done;    /* under the lock */
    bool retry;   /* under the lock: out of memory, to be tested again alone */
    bool retried; /* under the lock: result is the retry's */

    /* A large archive whose entries several workers test, in chunks: with
     * --desktop each worker on a handle of its own over one loaded image,
     * else on the one directory the verifier read, each with its own
     * handle and workspace.  The image or directory and the chunking are
     * set before the slot is offered and stay; the rest is under the
     * lock. */
    bool offered; /* chunks are left to take */
    const void *image;
    uint32_t imageSize;
    Directory *directory;
    uint64_t count;
    uint64_t chunkLength;
    uint32_t chunkCount;
    uint32_t nextChunk;
    uint32_t users;       /* workers taking part */
    uint32_t maxUsers;    /* not more than pays */
    EntriesResult merged; /* --desktop's; the verifier's bytes and interruption */

    /* The verifier's row: its decision is folded as ranges come in. */
    VerifiedRow verified;

    /* The failing entries (with -v or --json), in position order, and (with
     * --desktop) why a file did not open: the worker's until the slot is done, then the
     * printer's, which releases them.  Empty while the slot is free. */
    FailureList failures;
    Reason reason;
};

/* The ring's state under its lock. */
struct RingCounts {
    uint32_t produced, taken, printed; /* counted from 0 */
    uint32_t workersRunning;           /* workers still taking work */
    uint32_t offeredCount;             /* slots offered */
    bool walkDone;
    bool printing;           /* a worker prints */
    uint32_t inHand;         /* workers testing an archive */
    uint32_t retriesWaiting; /* slots with retry set */
    bool retrying;           /* a worker tests one alone */
};

class Ring
{
  public:
    HANDLE workEvent;  /* manual reset: a slot to test, or the walk is over */
    HANDLE spaceEvent; /* manual reset: a slot was freed */
    Slot *slots;
    uint32_t size;

  private:
    friend class Locked;
    friend class Unlocked;
    friend bool OpenRing(Ring &ring, uint32_t jobs);
    friend void CloseRing(Ring &ring);
    CRITICAL_SECTION section;
    RingCounts counts;
};

/* The ring's lock, held for the guard's life. */
class Locked
{
  public:
    explicit Locked(Ring &ring) : ring_(ring) { EnterCriticalSection(&ring_.section); }
    ~Locked() { LeaveCriticalSection(&ring_.section); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;

    RingCounts *operator->() const { return &ring_.counts; }
    Ring &ring() const { return ring_; }
    Slot &SlotAt(uint32_t sequence) const { return ring_.slots[sequence % ring_.size]; }

  private:
    friend class Unlocked;
    Ring &ring_;
};

/* The lock let go for the scope's life, held again after it. */
class Unlocked
{
  public:
    explicit Unlocked(const Locked &locked) : ring_(locked.ring_)
    {
        LeaveCriticalSection(&ring_.section);
    }
    ~Unlocked() { EnterCriticalSection(&ring_.section); }
    Unlocked(const Unlocked &) = delete;
    Unlocked &operator=(const Unlocked &) = delete;

  private:
    Ring &ring_;
};

/* Sixteen slots, or four a worker; false when a block or an event is
 * missing (CloseRing releases what there is). */
[[nodiscard]] bool OpenRing(Ring &ring, uint32_t jobs);
void CloseRing(Ring &ring);

/* The walk's side: puts path into the next slot, waiting while the ring is
 * full (and drawing the progress meanwhile); false once interrupted, or
 * when no worker is left to make room. */
[[nodiscard]] bool Enqueue(Ring &ring, Progress &progress, const char *path);
/* The walk is over: idle workers leave once every row is out. */
void EndWalk(Ring &ring);

/* Waits a slice for work. */
void WaitForWork(Locked &locked);
/* An offered slot in walk order, or null. */
[[nodiscard]] Slot *OfferedSlot(const Locked &locked);
/* The oldest slot kept back for a retry; retriesWaiting is not 0. */
[[nodiscard]] Slot &RetrySlot(const Locked &locked);

/* A wait's time-out: the main thread redraws the progress display in it. */
constexpr DWORD WaitSlice = 100;

} // namespace vorpcheck

#endif
