/*
 * progress.h - vorpcheck-cli's standard error: the progress display (the
 * count of files found while the walk goes on, then the bar) and the messages that make way for
 * it.
 */
#ifndef VORPCHECK_CLI_PROGRESS_H
#define VORPCHECK_CLI_PROGRESS_H

#include "cli.h"

namespace vorpcheck
{

/* Standard error is written under lock, which the printing worker takes
 * too when it must erase the bar for its rows. */
struct Progress {
    CRITICAL_SECTION lock;
    Output err;
    bool shown;           /* standard error is a terminal and --no-progress is not given */
    uint32_t barLength;   /* under lock: the characters of the bar shown */
    uint32_t tested;      /* under lock: files tested, from the workers */
    uint64_t testedBytes; /* under lock */

    /* The main thread's. */
    bool counting; /* which display: the count, or the bar */
    bool finding;  /* the default walk: the files found so far, tested meanwhile */
    uint32_t found;
    DWORD lastDraw;
    DWORD testStart;
};

/* Standard error is opened before the options are read (their errors go
 * there); the lock once the run is set up. */
void OpenProgress(Progress &progress, bool wanted);
void CloseProgress(Progress &progress);

/* Main thread: draws the display now, or at most ten times a second. */
void DrawProgress(Progress &progress);
void TickProgress(Progress &progress);
/* Main thread: the counting display, then the bar from the first moment
 * of the testing pass, short runs too. */
void BeginCounting(Progress &progress);
void EndCounting(Progress &progress);
void BeginTesting(Progress &progress);
/* Main thread, the default walk: "Found N..." while it goes on, then the
 * bar once the total is known. */
void BeginFinding(Progress &progress);
void EndFinding(Progress &progress);
void EraseBar(Progress &progress);

/* Any worker: one more file tested, of bytes extracted. */
void CountTested(Progress &progress, uint64_t bytes);

/* A message line on standard error, the bar out of its way: what, then
 * path, and name joined to it when there is one. */
void Message(Progress &progress, const char *what, const char *path, const char *name = nullptr);

/* Writes the rows gathered in out; the bar (or the count) makes way for
 * them when both share the terminal, and the main thread draws it again
 * below.  A write that fails stops the run: its rows would be lost. */
void FlushRows(Progress &progress, Output &out);

} // namespace vorpcheck

#endif
