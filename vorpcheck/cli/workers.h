/*
 * workers.h - vorpcheck-cli's workers: each takes the next untested slot,
 * with its own workspace (the verifier's) or archive handles and name
 * buffer (--desktop), and stores the result in it; the worker that
 * completes the oldest unprinted slot prints it and every completed slot
 * after it, then frees them.
 *
 *  - A large archive is split: its entries are tested in chunks by several
 *    workers, each on a handle of its own: on the one directory the
 *    verifier read, or (--desktop, natively) over one loaded image.
 *  - An archive that runs out of memory (105) while other workers may hold
 *    archives of their own is tested again alone before its row is
 *    printed: no worker takes another archive until the retry is done, and
 *    the retry starts once no archive is in hand.  So the rows do not
 *    depend on -j.
 *  - Once interrupted, workers stop between entries (their row is
 *    incomplete and is not printed) and take no new slot.
 */
#ifndef VORPCHECK_CLI_WORKERS_H
#define VORPCHECK_CLI_WORKERS_H

#include <atomic>

#include "cli.h"
#include "progress.h"
#include "ring.h"
#include "summary.h"

namespace vorpcheck
{

struct Workers {
    const Options *options;
    uint32_t jobs;
    Ring *ring;
    Progress *progress;
    /* Rows: standard output is the printing worker's alone until it clears
     * printing, its last write included. */
    Output *out;
    Tally tally;                   /* the printing worker's; read once the workers are gone */
    HANDLE endEvent;               /* manual reset: the last worker is gone */
    HANDLE *threads;               /* jobs handles, waited for before the run ends */
    std::atomic<uint32_t> alive;   /* workers that may still touch the run */
    std::atomic<uint32_t> unready; /* workers that found no memory for their tools */
};

/* The thread handles and the end event; false when one is missing
 * (CloseWorkers releases what there is). */
[[nodiscard]] bool OpenWorkers(Workers &workers);
void CloseWorkers(Workers &workers);

/* Starts the workers; false when none could start. */
[[nodiscard]] bool StartWorkers(Workers &workers);
/* Waits a slice for the last worker to leave; false on the time-out. */
[[nodiscard]] bool WaitForWorkers(Workers &workers);
/* Waits until every worker thread has ended, not only left the run: the
 * process then ends with no thread of ours still on its way out. */
void JoinWorkers(Workers &workers);

} // namespace vorpcheck

#endif
