/*
 * run.cpp - vorpcheck-cli's run.
 *
 * The main thread walks; workers test; rows come out in walk order.
 *
 *  - One walk of our own serves both passes, with the rules of the
 *    library's search (attributes, names with a leading dot, the length of
 *    a path, every real directory listed once per PATH whatever links lead
 *    to it, with the library's own code for that), but for links: a link
 *    to a directory is followed only with -L, as find follows none.  It
 *    lists "*.*" and matches the pattern itself, without regard to case,
 *    against the name as listed: unchanged.  So every file is opened by
 *    its own name, also beside another that differs only in case.
 *  - Counting pass: the walk counts the matching files for the progress
 *    bar and reports every directory it cannot list and every path too
 *    long to test.  Testing pass: the same walk puts the matching files in
 *    the ring (a file PATH goes straight in).
 *  - The paths go into a ring of slots in walk order.  Workers take the
 *    next untested slot, each with its own archive handles and name
 *    buffer, and store the result in it.  The worker that completes the
 *    oldest unprinted slot prints it and every completed slot after it,
 *    then frees them; the walk waits while the ring is full.  Memory is the
 *    ring's, whatever the size of the tree.
 *  - Ctrl-C sets the interrupt flag.  The walk stops at its next name;
 *    workers stop between entries (their row is incomplete and is not
 *    printed) and take no new slot; the rows printed stay, the summary says
 *    the run was interrupted.  A write to standard output that fails stops
 *    the run the same way, and then only one message says so.
 *  - An archive that runs out of memory (105) while other workers may hold
 *    archives of their own is tested again alone before its row is
 *    printed: no worker takes another archive until the retry is done, and
 *    the retry starts once no archive is in hand.  So the rows do not
 *    depend on -j.
 *
 * Every wait has a time-out of a tenth of a second, in which the main
 * thread redraws the progress display.
 */
#include "cli.h"

#include "tovkit/files/visited_directories.h"
#include "vorpcheck/check/archive_check.h"

namespace vorpcheck
{

namespace
{

constexpr DWORD kProgressInterval = 100; /* milliseconds */
constexpr DWORD kWaitSlice = 100;
constexpr uint32_t kBarWidth = 24;
/* The library's search path (MAX_PATH + 4): what does not fit is passed
 * over, in its walk and in ours. */
constexpr uint32_t kSearchPathSize = MAX_PATH + 4;
constexpr DWORD kSkippedAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY;

/* ---- The interrupt -------------------------------------------------------
 * The control handler runs on a thread of its own and may come at any
 * moment, also after the run has ended: it touches only these globals.
 * interruptFlag stops the walk and the workers, after a Ctrl-C
 * (controlFlag) or a failed write to standard output. */
constinit int32_t interruptFlag = 0;
constinit int32_t controlFlag = 0;

BOOL WINAPI OnControl(DWORD type)
{
    (void)type;
    /* The first Ctrl-C cancels; a second one ends the process at once. */
    if (__atomic_exchange_n(&controlFlag, 1, __ATOMIC_SEQ_CST) != 0)
        return FALSE;
    __atomic_store_n(&interruptFlag, 1, __ATOMIC_SEQ_CST);
    return TRUE;
}

bool Interrupted()
{
    return __atomic_load_n(&interruptFlag, __ATOMIC_SEQ_CST) != 0;
}

bool ControlC()
{
    return __atomic_load_n(&controlFlag, __ATOMIC_SEQ_CST) != 0;
}

/* ---- The run's records ---------------------------------------------------- */

struct Slot {
    char path[kPathSize];
    uint32_t sequence;
    ArchiveResult result;
    bool done;    /* under the ring lock */
    bool retry;   /* under the ring lock: out of memory, to be tested again alone */
    bool retried; /* under the ring lock: result is the retry's */

    /* A large archive whose entries several workers test, in chunks, each
     * worker on a handle of its own over one loaded image.  The image and
     * the chunking are set before the slot is offered and stay; the rest
     * is under the ring lock. */
    bool offered; /* chunks are left to take */
    const void *image;
    uint32_t imageSize;
    int32_t count;
    int32_t chunkLength;
    uint32_t chunkCount;
    uint32_t nextChunk;
    uint32_t users;    /* workers taking part */
    uint32_t maxUsers; /* each builds a catalogue of its own: not more than pays */
    EntriesResult merged;

    /* The failing entries (with -v or --json), in catalogue order, and why
     * a file did not open: the worker's until the slot is done, then the
     * printer's, which releases them.  Empty while the slot is free. */
    FailureList failures;
    Reason reason;
};

struct Run {
    Options options;
    uint32_t jobs;
    uint32_t processors;

    CRITICAL_SECTION ringLock;
    HANDLE workEvent;  /* manual reset: a slot to test, or the walk is over */
    HANDLE spaceEvent; /* manual reset: a slot was freed */
    HANDLE endEvent;   /* manual reset: the last worker is gone */
    HANDLE *threads;   /* jobs handles: the workers, waited for before the run ends */
    Slot *slots;
    uint32_t ringSize;
    uint32_t produced, taken, printed; /* under ringLock, counted from 0 */
    uint32_t workersRunning;           /* under ringLock: workers still taking work */
    uint32_t workersAlive;             /* atomic: workers that may still touch the run */
    uint32_t offeredCount;             /* under ringLock: slots offered */
    bool walkDone;                     /* under ringLock */
    bool printing;                     /* under ringLock: a worker prints */
    uint32_t testedCount;              /* under ringLock */
    uint64_t testedBytes;              /* under ringLock */
    uint32_t inHand;                   /* under ringLock: workers testing an archive */
    uint32_t retriesWaiting;           /* under ringLock: slots with retry set */
    bool retrying;                     /* under ringLock: a worker tests one alone */

    /* Written by the printing worker only; read once the workers are gone. */
    uint32_t printedCount;
    uint32_t soundCount;
    /* Failures by group, and in each group by code, or by reason for a
     * file that did not open (after the codes). */
    uint32_t groupFailures[kGroupCount];
    uint32_t groupItems[kGroupCount][kCodeCount + 1 + kReasonCount];
    uint64_t printedBytes;

    /* Standard output: rows (printing worker) and the summary (main thread,
     * after the workers).  Standard error: progress and messages, under
     * outputLock, which the printer takes too when it must erase the bar. */
    CRITICAL_SECTION outputLock;
    Output out;
    Output err;
    bool progress;
    uint32_t barLength; /* under outputLock: the characters of the bar shown */
    DWORD lastDraw;     /* main thread */
    bool counting;      /* main thread: which display */
    uint32_t foundCount;
    DWORD startTick, testStartTick;

    bool listFailed; /* a PATH could not be listed */
    bool incomplete; /* main thread: a place below a PATH could not be looked at */
    bool *pathIsDirectory;

    /* The walks (main thread). */
    char walkPath[kSearchPathSize];
    WIN32_FIND_DATAA findData;
    tov::VisitedDirectories visited; /* for one PATH */
};

/* ---- Progress --------------------------------------------------------------- */

void EraseBarLocked(Run *run)
{
    if (run->barLength == 0)
        return;
    OutputChar(&run->err, '\r');
    for (uint32_t i = 0; i < run->barLength; i++)
        OutputChar(&run->err, ' ');
    OutputChar(&run->err, '\r');
    OutputFlush(&run->err);
    run->barLength = 0;
}

void EraseBar(Run *run)
{
    if (!run->progress)
        return;
    EnterCriticalSection(&run->outputLock);
    EraseBarLocked(run);
    LeaveCriticalSection(&run->outputLock);
}

/* Seconds as m:ss. */
void OutputMinutes(Output *output, uint64_t seconds)
{
    OutputNumber(output, seconds / 60u);
    OutputChar(output, ':');
    OutputChar(output, (char)('0' + seconds % 60u / 10u));
    OutputChar(output, (char)('0' + seconds % 10u));
}

/* Draws the display now: the count, or the bar. */
void DrawProgress(Run *run)
{
    uint32_t tested, total = run->foundCount;
    uint64_t bytes;
    DWORD now = GetTickCount();

    EnterCriticalSection(&run->ringLock);
    tested = run->testedCount;
    bytes = run->testedBytes;
    LeaveCriticalSection(&run->ringLock);

    EnterCriticalSection(&run->outputLock);
    Output *err = &run->err;
    uint32_t start = err->used;
    OutputChar(err, '\r');
    if (run->counting) {
        OutputText(err, "Counting files... ");
        OutputNumber(err, total);
    } else {
        uint32_t shown = tested < total ? tested : total;
        uint32_t filled = total == 0 ? kBarWidth : (uint32_t)((uint64_t)shown * kBarWidth / total);
        DWORD elapsed = now - run->testStartTick;
        OutputChar(err, '[');
        for (uint32_t i = 0; i < kBarWidth; i++)
            OutputChar(err, i < filled ? '#' : '.');
        OutputText(err, "] ");
        OutputNumber(err, tested);
        OutputText(err, " of ");
        OutputNumber(err, total);
        if (elapsed > 0) {
            OutputText(err, "  ");
            OutputTenths(err, bytes / ((uint64_t)elapsed * 100u));
            OutputText(err, " MB/s");
        }
        if (tested > 0 && tested < total) {
            OutputText(err, "  ");
            OutputMinutes(err, (uint64_t)elapsed * (total - tested) / tested / 1000u);
            OutputText(err, " left");
        }
    }
    uint32_t length = err->used - start - 1;
    /* Cover what a longer line before left. */
    for (; length < run->barLength; length++)
        OutputChar(err, ' ');
    run->barLength = length;
    OutputFlush(err);
    LeaveCriticalSection(&run->outputLock);
    run->lastDraw = now;
}

/* Main thread: at most ten times a second. */
void TickProgress(Run *run)
{
    if (run->progress && (DWORD)(GetTickCount() - run->lastDraw) >= kProgressInterval)
        DrawProgress(run);
}

/* A message line on standard error, the bar out of its way: what, then
 * path, and name joined to it when there is one. */
void Message(Run *run, const char *what, const char *path, const char *name = nullptr)
{
    EnterCriticalSection(&run->outputLock);
    EraseBarLocked(run);
    OutputText(&run->err, "vorpcheck-cli: ");
    OutputText(&run->err, what);
    OutputChar(&run->err, ' ');
    OutputPath(&run->err, path);
    if (name != nullptr) {
        uint32_t end = TextSize(path);
        if (end > 0 && path[end - 1] != '\\')
            OutputPath(&run->err, "\\");
        OutputPath(&run->err, name);
    }
    OutputChar(&run->err, '\n');
    OutputFlush(&run->err);
    LeaveCriticalSection(&run->outputLock);
}

/* ---- Matching --------------------------------------------------------------- */

char FoldLetter(char c)
{
    return c >= 'A' && c <= 'Z' ? (char)(c + ('a' - 'A')) : c;
}

/* The search's rule without regard to case: "*.*" every file, otherwise the
 * name's tail from its last dot equals the pattern from its dot. */
bool NameMatches(const char *name, const char *pattern)
{
    const char *tail = nullptr;
    if (pattern[2] == '*')
        return true;
    for (const char *c = name; *c != '\0'; c++)
        if (*c == '.')
            tail = c;
    if (tail == nullptr)
        return false;
    for (const char *p = pattern + 1;; p++, tail++) {
        if (FoldLetter(*p) != FoldLetter(*tail))
            return false;
        if (*p == '\0')
            return true;
    }
}

/* ---- The walk ---------------------------------------------------------------- */

bool JoinFits(const char *path, uint32_t end, uint32_t nameLength)
{
    uint32_t separator = end > 0 && path[end - 1] != '\\';
    return end + separator + nameLength < kSearchPathSize;
}

void JoinName(char *path, uint32_t end, const char *name)
{
    if (end > 0 && path[end - 1] != '\\')
        path[end++] = '\\';
    for (uint32_t i = 0;; i++) {
        path[end + i] = name[i];
        if (name[i] == '\0')
            break;
    }
}

bool Enqueue(Run *run, const char *path);

bool HoldsBackslash(const char *name)
{
    for (; *name != '\0'; name++)
        if (*name == '\\')
            return true;
    return false;
}

/* What the walk does with a matching file: counts it (and reports what it
 * cannot look at), or puts it in the ring. */
enum class Visit { kCount, kEnqueue };

/* Lists the directory in walkPath, reached by a name with the attributes
 * reachedBy (0 for a PATH); false when it cannot be listed.  One listed
 * before under this PATH is passed over, as the library's search passes
 * it over.  Ends early once interrupted. */
bool WalkDirectory(Run *run, Visit visit, DWORD reachedBy)
{
    char *path = run->walkPath;
    WIN32_FIND_DATAA *found = &run->findData;
    uint32_t end = TextSize(path);
    bool counting = visit == Visit::kCount;

    if (!JoinFits(path, end, 3))
        return false;
    /* "DIR\." names the directory itself. */
    JoinName(path, end, ".");
    bool enter = tov::EnterDirectory(run->visited, path, reachedBy);
    path[end] = '\0';
    if (!enter)
        return true;
    JoinName(path, end, "*.*");
    HANDLE find = FindFirstFileA(path, found);
    path[end] = '\0';
    if (find == INVALID_HANDLE_VALUE)
        return false;
    do {
        if (Interrupted())
            break;
        DWORD attributes = found->dwFileAttributes;
        if (attributes & kSkippedAttributes)
            continue;
        bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (directory ? found->cFileName[0] == '.' ||
                            ((attributes & tov::ReparsePointAttribute) && !run->options.follow)
                      : !NameMatches(found->cFileName, run->options.pattern))
            continue;
        /* No Windows name holds a "\", but a Linux one seen through Wine
         * may: joined to its folder it would name another file or folder.
         * It is reported, never opened. */
        if (HoldsBackslash(found->cFileName)) {
            if (counting) {
                Message(run,
                        directory ? "cannot list (a backslash in its name)"
                                  : "cannot test (a backslash in its name)",
                        path, found->cFileName);
                run->incomplete = true;
            }
            continue;
        }
        /* A directory needs room for "\*.*" after its name, as in the
         * library's search. */
        if (!JoinFits(path, end, TextSize(found->cFileName) + (directory ? 4 : 0))) {
            if (counting) {
                Message(run, directory ? "path too long to list" : "path too long to test", path,
                        found->cFileName);
                run->incomplete = true;
            }
            continue;
        }
        JoinName(path, end, found->cFileName);
        bool goOn = true;
        if (directory) {
            if (!WalkDirectory(run, visit, attributes) && counting) {
                Message(run, "cannot list", path);
                run->incomplete = true;
            }
        } else if (counting) {
            run->foundCount++;
            TickProgress(run);
        } else {
            goOn = Enqueue(run, path);
        }
        path[end] = '\0';
        if (!goOn)
            break;
    } while (FindNextFileA(find, found));
    FindClose(find);
    return true;
}

/* ---- Testing pass: the walk's side of the ring ------------------------------ */

/* Puts path into the next slot; false once interrupted. */
bool Enqueue(Run *run, const char *path)
{
    EnterCriticalSection(&run->ringLock);
    while (run->produced - run->printed >= run->ringSize) {
        bool noWorker = run->workersRunning == 0;
        ResetEvent(run->spaceEvent);
        LeaveCriticalSection(&run->ringLock);
        if (Interrupted() || noWorker)
            return false;
        WaitForSingleObject(run->spaceEvent, kWaitSlice);
        TickProgress(run);
        EnterCriticalSection(&run->ringLock);
    }
    Slot *slot = &run->slots[run->produced % run->ringSize];
    uint32_t i = 0;
    for (; i + 1 < kPathSize && path[i] != '\0'; i++)
        slot->path[i] = path[i];
    slot->path[i] = '\0';
    slot->done = false;
    slot->retry = false;
    slot->retried = false;
    run->produced++;
    SetEvent(run->workEvent);
    LeaveCriticalSection(&run->ringLock);
    TickProgress(run);
    return !Interrupted();
}

/* ---- Workers and the printer --------------------------------------------------- */

/* Writes the rows gathered in the output; the bar (or the count) makes
 * way for them when both share the terminal, and the main thread draws it
 * again below.  A write that fails stops the run: its rows would be lost. */
void FlushRows(Run *run)
{
    if (run->progress && run->out.terminal) {
        EnterCriticalSection(&run->outputLock);
        EraseBarLocked(run);
        OutputFlush(&run->out);
        LeaveCriticalSection(&run->outputLock);
    } else {
        OutputFlush(&run->out);
    }
    if (run->out.failed)
        __atomic_store_n(&interruptFlag, 1, __ATOMIC_SEQ_CST);
}

/* The summary's groups.  Damage and what is beyond this reader are told
 * by reason where a file did not open; the rest by code. */
void CountFailure(Run *run, const ArchiveResult &result, Reason reason)
{
    bool opened = result.entries >= 0;
    uint32_t group = (uint32_t)GroupOf(result.status, opened, reason);
    uint32_t item = !opened && reason != Reason::kNone && group != (uint32_t)FailureGroup::kOther
                        ? kCodeCount + 1 + (uint32_t)reason
                        : CodeIndex(result.status);
    run->groupFailures[group]++;
    run->groupItems[group][item]++;
}

/* The printing worker: every completed slot from the oldest unprinted one
 * on, in order.  Entered with ringLock held and printing set; leaves with
 * it released and printing cleared.  Standard output is the printer's
 * alone until it clears printing, its last write included. */
void PrintCompleted(Run *run)
{
    bool wrote = false;
    for (;;) {
        Slot *slot = &run->slots[run->printed % run->ringSize];
        if (!slot->done || slot->result.interrupted) {
            if (!wrote)
                break;
            LeaveCriticalSection(&run->ringLock);
            FlushRows(run);
            wrote = false;
            EnterCriticalSection(&run->ringLock);
            continue; /* a slot may have been completed meanwhile */
        }
        ArchiveResult result = slot->result;
        LeaveCriticalSection(&run->ringLock);

        run->printedCount++;
        run->printedBytes += result.bytes;
        if (result.status == 0)
            run->soundCount++;
        else
            CountFailure(run, result, slot->reason);
        if (!run->options.quiet || result.status != 0) {
            RowFacts row = {result.status, result.entries, slot->path, slot->reason,
                            &slot->failures};
            WriteRow(&run->out, run->options.form, row, run->options.verbose);
            wrote = true;
        }
        ReleaseFailures(&slot->failures);
        slot->reason = Reason::kNone;

        EnterCriticalSection(&run->ringLock);
        slot->done = false;
        run->printed++;
        SetEvent(run->spaceEvent);
    }
    run->printing = false;
    LeaveCriticalSection(&run->ringLock);
}

/* Whether a result may be the want of memory that other archives in hand
 * took, rather than this archive's own: the row's code, or that of any
 * failing entry collected. */
bool NeedsRetry(const Slot *slot, const ArchiveResult &result)
{
    if (result.interrupted)
        return false;
    if (result.status == TOV_ERROR_NO_MEMORY)
        return true;
    for (uint32_t i = 0; i < slot->failures.count; i++)
        if (slot->failures.records[i].code == TOV_ERROR_NO_MEMORY)
            return true;
    return false;
}

/* Stores a slot's result and prints what is ready; a result to be tried
 * again alone is kept back for a worker to retry (Worker).  Entered with
 * ringLock held; leaves with it held. */
void CompleteSlot(Run *run, Slot *slot, const ArchiveResult &result)
{
    if (run->jobs > 1 && !slot->retried && NeedsRetry(slot, result)) {
        slot->retry = true;
        run->retriesWaiting++;
        SetEvent(run->workEvent);
        return;
    }
    slot->result = result;
    slot->done = true;
    if (!result.interrupted) {
        run->testedCount++;
        run->testedBytes += result.bytes;
    }
    if (!run->printing && slot->sequence == run->printed) {
        run->printing = true;
        PrintCompleted(run);
        EnterCriticalSection(&run->ringLock);
    }
    /* Idle workers wait for the last rows before they leave. */
    if (run->walkDone)
        SetEvent(run->workEvent);
}

/* Archives from this size on are split when several workers run: one
 * large archive then no longer keeps the others waiting.  Not on Windows:
 * there the helpers of one archive contend for the one process heap while
 * each builds its catalogue (under Wine a run over 100 archives took 19 s
 * split, 5 s unsplit, with 15 workers). */
#ifdef _WIN32
constexpr bool kSplitArchives = false;
#else
constexpr bool kSplitArchives = true;
#endif
constexpr uint32_t kSplitSize = 4u << 20;
/* A worker more for every so many bytes of archive. */
constexpr uint32_t kBytesPerUser = 2u << 20;
/* Chunks per worker: small enough that they even out. */
constexpr uint32_t kChunksPerWorker = 8;

uint32_t FileSize(const char *path)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    DWORD high = 0;
    DWORD size = GetFileSize(file, &high);
    CloseHandle(file);
    return size == INVALID_FILE_SIZE || high != 0 ? 0 : size;
}

/* Whether the run needs the failing entries: their lines, or JSON. */
bool WantsFailures(const Run *run)
{
    return run->options.verbose || run->options.form == RowForm::kJson;
}

/* After a file's test, outside the ring lock: the names of its failing
 * entries as the archive spells them (image: the file, or null to load
 * it), or why it did not open.  A row that is not printed needs neither. */
void LookAtFailure(Run *run, Slot *slot, const ArchiveResult &result, const void *image,
                   uint32_t imageSize)
{
    if (result.interrupted || result.status == 0) {
        ReleaseFailures(&slot->failures);
        return;
    }
    if (result.entries < 0) {
        slot->reason = FindReason(slot->path, result.status);
    } else if (WantsFailures(run)) {
        if (image != nullptr)
            SpellFailureNames(image, imageSize, &slot->failures);
        else
            SpellFailureNamesOfFile(slot->path, &slot->failures);
    }
}

/* Takes chunks of an offered slot on archive (null: none) until none is
 * left; the last worker to leave completes the slot.  Entered and left with
 * ringLock held. */
void TestChunks(Run *run, Slot *slot, tov_Archive *archive, char *name)
{
    while (archive != nullptr && slot->nextChunk < slot->chunkCount && !Interrupted()) {
        uint32_t chunk = slot->nextChunk++;
        if (slot->nextChunk == slot->chunkCount) {
            slot->offered = false;
            run->offeredCount--;
        }
        LeaveCriticalSection(&run->ringLock);
        int32_t first = (int32_t)chunk * slot->chunkLength + 1;
        int32_t last = first + slot->chunkLength - 1 < slot->count ? first + slot->chunkLength - 1
                                                                   : slot->count;
        FailureList partFailures = {};
        EntriesResult part = CheckEntryRange(archive, first, last, name,
                                             WantsFailures(run) ? CollectFailure : nullptr,
                                             &partFailures, &interruptFlag);
        EnterCriticalSection(&run->ringLock);
        /* In any order here; sorted once the last chunk is in. */
        MoveFailures(&slot->failures, &partFailures);
        EntriesResult &merged = slot->merged;
        if (part.firstFailure != 0 &&
            (merged.firstFailure == 0 || part.firstFailure < merged.firstFailure)) {
            merged.firstFailure = part.firstFailure;
            merged.status = part.status;
        }
        merged.bytes += part.bytes;
        merged.interrupted = merged.interrupted || part.interrupted;
    }
    LeaveCriticalSection(&run->ringLock);
    if (archive != nullptr)
        tov_vorpCloseArchive(archive);
    EnterCriticalSection(&run->ringLock);
    if (--slot->users != 0)
        return;
    /* The last one out: every chunk taken has been tested. */
    if (slot->offered) {
        slot->offered = false;
        run->offeredCount--;
    }
    ArchiveResult result = {slot->merged.status, slot->count, slot->merged.bytes,
                            slot->merged.interrupted || slot->nextChunk < slot->chunkCount};
    LeaveCriticalSection(&run->ringLock);
    SortFailures(&slot->failures);
    LookAtFailure(run, slot, result, slot->image, slot->imageSize);
    VirtualFree((void *)slot->image, 0, MEM_RELEASE);
    EnterCriticalSection(&run->ringLock);
    slot->image = nullptr;
    CompleteSlot(run, slot, result);
}

/* Tests the slot's file whole, on one worker, with its failures and the
 * reason it did not open; what an earlier test of it found is dropped. */
ArchiveResult TestWholeFile(Run *run, Slot *slot, char *name)
{
    ReleaseFailures(&slot->failures);
    slot->reason = Reason::kNone;
    ArchiveResult result =
        CheckArchiveFile(slot->path, name, &interruptFlag,
                         WantsFailures(run) ? CollectFailure : nullptr, &slot->failures);
    SortFailures(&slot->failures);
    LookAtFailure(run, slot, result, nullptr, 0);
    return result;
}

/* Tests a slot just taken; a large archive is offered to the other
 * workers.  Entered and left with ringLock held. */
void TestSlot(Run *run, Slot *slot, char *name)
{
    LeaveCriticalSection(&run->ringLock);
    ArchiveResult result;
    /* The slot is ours until it is printed: no lock for its path. */
    if (!kSplitArchives || run->jobs == 1 || FileSize(slot->path) < kSplitSize) {
        result = TestWholeFile(run, slot, name);
        EnterCriticalSection(&run->ringLock);
        CompleteSlot(run, slot, result);
        return;
    }
    /* What tov_vorpOpenFileArchiveA does, with the image kept: 108 when the
     * file does not load, 301 when it is no archive. */
    uint32_t size = 0, code = 0;
    void *image = tov_GetFileContentsA(slot->path, &size);
    tov_Archive *archive =
        image != nullptr ? tov_vorpOpenMemoryArchive(image, size, &code) : nullptr;
    if (archive == nullptr) {
        if (image != nullptr)
            VirtualFree(image, 0, MEM_RELEASE);
        result = {image == nullptr ? (uint32_t)TOV_ERROR_NO_ARCHIVE
                                   : (uint32_t)TOV_ERROR_NOT_AN_ARCHIVE,
                  -1, 0, false};
        LookAtFailure(run, slot, result, nullptr, 0);
        EnterCriticalSection(&run->ringLock);
        CompleteSlot(run, slot, result);
        return;
    }
    int32_t count = tov_vorpGetEntryCount(archive);
    uint32_t chunks = run->jobs * kChunksPerWorker;
    slot->image = image;
    slot->imageSize = size;
    slot->count = count;
    slot->chunkLength = (int32_t)(((uint32_t)count + chunks - 1) / chunks);
    slot->chunkCount =
        ((uint32_t)count + (uint32_t)slot->chunkLength - 1) / (uint32_t)slot->chunkLength;
    slot->nextChunk = 0;
    slot->users = 1;
    slot->maxUsers = 1 + size / kBytesPerUser;
    slot->merged = EntriesResult{0, 0, 0, false};
    EnterCriticalSection(&run->ringLock);
    if (slot->chunkCount > 1) {
        slot->offered = true;
        run->offeredCount++;
        SetEvent(run->workEvent);
    }
    TestChunks(run, slot, archive, name);
}

/* An offered slot in walk order, or null.  Under ringLock. */
Slot *OfferedSlot(Run *run)
{
    if (run->offeredCount == 0)
        return nullptr;
    for (uint32_t sequence = run->printed; sequence != run->taken; sequence++) {
        Slot *slot = &run->slots[sequence % run->ringSize];
        if (slot->offered && slot->users < slot->maxUsers)
            return slot;
    }
    return nullptr;
}

/* The oldest slot kept back for a retry.  Under ringLock, retriesWaiting
 * not 0. */
Slot *RetrySlot(Run *run)
{
    for (uint32_t sequence = run->printed;; sequence++) {
        Slot *slot = &run->slots[sequence % run->ringSize];
        if (slot->retry)
            return slot;
    }
}

/* Waits a slice for workEvent.  Entered and left with ringLock held. */
void WaitForWork(Run *run)
{
    ResetEvent(run->workEvent);
    LeaveCriticalSection(&run->ringLock);
    WaitForSingleObject(run->workEvent, kWaitSlice);
    EnterCriticalSection(&run->ringLock);
}

/* A worker is done with the archive in hand; the last one out lets a
 * waiting retry start.  Under ringLock. */
void PutDown(Run *run)
{
    if (--run->inHand == 0 && run->retriesWaiting != 0)
        SetEvent(run->workEvent);
}

DWORD WINAPI Worker(LPVOID parameter)
{
    Run *run = (Run *)parameter;
    char *name = (char *)tov_AllocMemory(EntryNameSize);

    EnterCriticalSection(&run->ringLock);
    while (name != nullptr && !Interrupted()) {
        /* A retry first, alone: no archive is taken while one waits, and it
         * starts once none is in hand. */
        if (run->retrying || run->retriesWaiting != 0) {
            if (run->retrying || run->inHand != 0) {
                WaitForWork(run);
                continue;
            }
            Slot *slot = RetrySlot(run);
            slot->retry = false;
            slot->retried = true;
            run->retriesWaiting--;
            run->retrying = true;
            LeaveCriticalSection(&run->ringLock);
            /* Unsplit, from the file, as one worker alone tests it. */
            ArchiveResult result = TestWholeFile(run, slot, name);
            EnterCriticalSection(&run->ringLock);
            run->retrying = false;
            SetEvent(run->workEvent);
            CompleteSlot(run, slot, result);
            continue;
        }
        /* Helping with a large archive first: it holds up the rows after it. */
        if (Slot *offered = OfferedSlot(run)) {
            offered->users++;
            run->inHand++;
            LeaveCriticalSection(&run->ringLock);
            uint32_t code;
            tov_Archive *archive =
                tov_vorpOpenMemoryArchive(offered->image, offered->imageSize, &code);
            EnterCriticalSection(&run->ringLock);
            /* Out of memory for another handle: no more helpers for it. */
            if (archive == nullptr)
                offered->maxUsers = offered->users;
            TestChunks(run, offered, archive, name);
            PutDown(run);
            continue;
        }
        if (run->taken == run->produced) {
            /* Until every row is out: a slot in hand may yet be offered. */
            if (run->walkDone && run->printed == run->produced)
                break;
            WaitForWork(run);
            continue;
        }
        Slot *slot = &run->slots[run->taken % run->ringSize];
        slot->sequence = run->taken++;
        run->inHand++;
        TestSlot(run, slot, name);
        PutDown(run);
    }
    run->workersRunning--;
    LeaveCriticalSection(&run->ringLock);
    if (name != nullptr)
        tov_FreeMemory(name);
    /* The run may be gone as soon as the count reaches 0: the event's
     * handle is read before. */
    HANDLE end = run->endEvent;
    if (__atomic_sub_fetch(&run->workersAlive, 1, __ATOMIC_SEQ_CST) == 0)
        SetEvent(end);
    return 0;
}

/* ---- Summary -------------------------------------------------------------------- */

void WriteSummary(Run *run, Output *output, bool interrupted)
{
    DWORD elapsed = GetTickCount() - run->startTick;
    uint32_t failed = run->printedCount - run->soundCount;

    if (interrupted)
        OutputText(output, "Interrupted: the rows above are the files tested so far.\n");
    OutputText(output, "Files tested:     ");
    OutputNumber(output, run->printedCount);
    OutputText(output, "\nArchives sound:   ");
    OutputNumber(output, run->soundCount);
    OutputText(output, "\nFailures:         ");
    OutputNumber(output, failed);
    /* "(3 damaged: 2 x 110 damaged data, 1 x 301 overlapping entries; 1
     * outside this reader: 1 x 301 ZIP64)": each group with its codes, then
     * its reasons. */
    static constexpr const char *groupNames[kGroupCount] = {
        " damaged: ", " outside this reader: ", " other: "};
    bool firstGroup = true;
    for (uint32_t group = 0; group < kGroupCount; group++) {
        if (run->groupFailures[group] == 0)
            continue;
        OutputText(output, firstGroup ? " (" : "; ");
        firstGroup = false;
        OutputNumber(output, run->groupFailures[group]);
        OutputText(output, groupNames[group]);
        bool first = true;
        for (uint32_t item = 0; item < kCodeCount + 1 + kReasonCount; item++) {
            uint32_t count = run->groupItems[group][item];
            if (count == 0)
                continue;
            OutputText(output, first ? "" : ", ");
            first = false;
            OutputNumber(output, count);
            OutputText(output, " x ");
            if (item < kCodeCount) {
                OutputNumber(output, CodeAt(item));
                OutputChar(output, ' ');
                OutputText(output, CodeMeaning(CodeAt(item)));
            } else if (item == kCodeCount) {
                OutputText(output, "other codes");
            } else {
                /* Reasons come only with 301: 108's is an empty file. */
                OutputText(output, "301 ");
                OutputText(output, ReasonText((Reason)(item - kCodeCount - 1)));
            }
        }
    }
    if (!firstGroup)
        OutputChar(output, ')');
    OutputText(output, "\nBytes extracted:  ");
    OutputNumber(output, run->printedBytes);
    OutputText(output, "\nElapsed:          ");
    OutputNumber(output, elapsed / 1000u);
    OutputChar(output, '.');
    OutputNumber(output, elapsed / 100u % 10u);
    OutputNumber(output, elapsed / 10u % 10u);
    OutputText(output, " s");
    if (elapsed > 0) {
        OutputText(output, ", ");
        OutputTenths(output, run->printedBytes / ((uint64_t)elapsed * 100u));
        OutputText(output, " MB/s");
    }
    OutputChar(output, '\n');
    OutputFlush(output);
}

/* ---- The passes ------------------------------------------------------------------- */

/* Roots go to the library with "\" between components. */
bool CopyRoot(Run *run, const char *path)
{
    uint32_t length = TextSize(path);
    if (length >= kSearchPathSize)
        return false;
    for (uint32_t i = 0; i <= length; i++)
        run->walkPath[i] = path[i] == '/' ? '\\' : path[i];
    return true;
}

void CountingPass(Run *run)
{
    run->counting = true;
    for (int i = 0; i < run->options.pathCount && !Interrupted(); i++) {
        const char *path = run->options.paths[i];
        if (!run->pathIsDirectory[i]) {
            run->foundCount++;
            continue;
        }
        bool listed = CopyRoot(run, path) && WalkDirectory(run, Visit::kCount, 0);
        tov::ReleaseVisitedDirectories(run->visited);
        if (!listed) {
            Message(run, "cannot list", path);
            run->listFailed = true;
            run->pathIsDirectory[i] = false;
            run->options.paths[i] = nullptr;
        }
    }
    /* The total, before the bar replaces it (or a row erases it). */
    if (run->progress && !Interrupted())
        DrawProgress(run);
    run->counting = false;
}

/* Waits until every worker thread has ended, not only left the run: the
 * process then ends with no thread of ours still on its way out. */
void JoinWorkers(Run *run)
{
    for (uint32_t i = 0; i < run->jobs; i++) {
        if (run->threads[i] == nullptr)
            continue;
        WaitForSingleObject(run->threads[i], INFINITE);
        CloseHandle(run->threads[i]);
        run->threads[i] = nullptr;
    }
}

/* Starts the workers; false when none could start. */
bool StartWorkers(Run *run)
{
    /* Counted before they start, so that none can see a count of 0 while
     * others are still to come. */
    run->workersRunning = run->jobs;
    __atomic_store_n(&run->workersAlive, run->jobs, __ATOMIC_SEQ_CST);
    for (uint32_t i = 0; i < run->jobs; i++) {
        run->threads[i] = CreateThread(nullptr, 0, Worker, run, 0, nullptr);
        if (run->threads[i] != nullptr)
            continue;
        uint32_t missing = run->jobs - i;
        EnterCriticalSection(&run->ringLock);
        run->workersRunning -= missing;
        LeaveCriticalSection(&run->ringLock);
        if (__atomic_sub_fetch(&run->workersAlive, missing, __ATOMIC_SEQ_CST) == 0)
            SetEvent(run->endEvent);
        return i != 0;
    }
    return true;
}

void TestingPass(Run *run)
{
    run->testStartTick = GetTickCount();
    /* The bar shows from the first moment of the pass, short runs too. */
    if (run->progress && !Interrupted())
        DrawProgress(run);
    for (int i = 0; i < run->options.pathCount && !Interrupted(); i++) {
        const char *path = run->options.paths[i];
        if (path == nullptr)
            continue;
        if (!run->pathIsDirectory[i]) {
            char file[kPathSize];
            uint32_t n = 0;
            for (; path[n] != '\0'; n++)
                file[n] = path[n] == '/' ? '\\' : path[n];
            file[n] = '\0';
            (void)Enqueue(run, file);
            continue;
        }
        /* Listed a moment ago, by the counting pass. */
        if (!(CopyRoot(run, path) && WalkDirectory(run, Visit::kEnqueue, 0))) {
            Message(run, "cannot list", path);
            run->listFailed = true;
        }
        tov::ReleaseVisitedDirectories(run->visited);
    }

    EnterCriticalSection(&run->ringLock);
    run->walkDone = true;
    SetEvent(run->workEvent);
    LeaveCriticalSection(&run->ringLock);
    while (WaitForSingleObject(run->endEvent, kWaitSlice) == WAIT_TIMEOUT)
        TickProgress(run);
}

/* Directory, file, or neither (reported). */
void SortPaths(Run *run)
{
    for (int i = 0; i < run->options.pathCount; i++) {
        const char *path = run->options.paths[i];
        DWORD attributes = TextSize(path) < kPathSize ? GetFileAttributesA(path[0] ? path : ".")
                                                      : INVALID_FILE_ATTRIBUTES;
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            Message(run, "cannot list", path);
            run->listFailed = true;
            run->options.paths[i] = nullptr;
        } else {
            run->pathIsDirectory[i] = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        }
    }
}

int ExitStatus(const Run *run, bool interrupted)
{
    if (run->out.failed)
        return kExitOutputFailed;
    if (interrupted)
        return kExitInterrupted;
    if (run->listFailed)
        return kExitUsage;
    if (run->printedCount != run->soundCount)
        return kExitFailures;
    return run->incomplete ? kExitIncomplete : kExitSound;
}

constinit char currentDirectory[] = "";
constinit char *currentDirectoryOnly[] = {currentDirectory};

int Execute(Run *run)
{
    if (run->options.pathCount == 0) {
        run->options.paths = currentDirectoryOnly;
        run->options.pathCount = 1;
    }
    run->pathIsDirectory = (bool *)tov_AllocMemory((uint32_t)run->options.pathCount);
    run->ringSize = run->jobs * 4 < 16 ? 16 : run->jobs * 4;
    run->slots = (Slot *)tov_AllocMemory(run->ringSize * (uint32_t)sizeof(Slot));
    run->threads = (HANDLE *)tov_AllocMemory(run->jobs * (uint32_t)sizeof(HANDLE));
    run->workEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    run->spaceEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    run->endEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    int status = kExitUsage;

    if (run->pathIsDirectory != nullptr && run->slots != nullptr && run->threads != nullptr &&
        run->workEvent != nullptr && run->spaceEvent != nullptr && run->endEvent != nullptr) {
        run->startTick = GetTickCount();
        SortPaths(run);
        CountingPass(run);
        bool started = true;
        if (!Interrupted()) {
            WriteRowHeader(&run->out, run->options.form);
            FlushRows(run);
            started = StartWorkers(run);
            if (started)
                TestingPass(run);
            else
                Message(run, "cannot start a worker for", "the tests");
            JoinWorkers(run);
        }
        bool interrupted = ControlC();
        EraseBar(run);
        if (!run->out.failed && !Interrupted() && run->printedCount == 0)
            Message(run, "no file tested: none found matches", run->options.pattern);
        /* After a failed write the one message below is all. */
        if (!run->out.failed)
            WriteSummary(run, run->options.form == RowForm::kAligned ? &run->out : &run->err,
                         interrupted);
        if (run->out.failed)
            Message(run, "cannot write to", "standard output");
        status = started ? ExitStatus(run, interrupted) : kExitUsage;
    } else {
        Message(run, "out of memory for", "the run");
    }

    const HANDLE events[] = {run->workEvent, run->spaceEvent, run->endEvent};
    for (HANDLE event : events)
        if (event != nullptr)
            CloseHandle(event);
    if (run->slots != nullptr)
        tov_FreeMemory(run->slots);
    if (run->threads != nullptr)
        tov_FreeMemory(run->threads);
    if (run->pathIsDirectory != nullptr)
        tov_FreeMemory(run->pathIsDirectory);
    return status;
}

} // namespace

int RunCli(int argc, char **argv)
{
    Run *run = (Run *)tov_AllocMemory(sizeof(Run));
    SYSTEM_INFO system;
    int status;

    if (run == nullptr)
        return kExitUsage;
    OutputOpen(&run->out, STD_OUTPUT_HANDLE);
    OutputOpen(&run->err, STD_ERROR_HANDLE);
    GetSystemInfo(&system);
    run->processors = system.dwNumberOfProcessors == 0 ? 1 : system.dwNumberOfProcessors;
    if (run->processors > kMaxJobs)
        run->processors = kMaxJobs;

    if (ParseOptions(argc, argv, &run->options) != ParseResult::kRun) {
        tov_FreeMemory(run);
        return kExitUsage;
    }
    if (run->options.help || run->options.version) {
        if (run->options.help)
            WriteHelp(&run->out, run->processors);
        else
            WriteVersion(&run->out);
        OutputFlush(&run->out);
        status = run->out.failed ? kExitOutputFailed : kExitSound;
        if (run->out.failed) {
            OutputText(&run->err, "vorpcheck-cli: cannot write to standard output\n");
            OutputFlush(&run->err);
        }
        tov_FreeMemory(run);
        return status;
    }
    run->jobs = run->options.jobs != 0 ? run->options.jobs : run->processors;
    run->progress = run->err.terminal && !run->options.noProgress;

    InitializeCriticalSection(&run->ringLock);
    InitializeCriticalSection(&run->outputLock);
    /* Without a handler Ctrl-C still ends the process, only less politely. */
    bool handler = SetConsoleCtrlHandler(OnControl, TRUE) != FALSE;
    status = Execute(run);
    if (handler)
        SetConsoleCtrlHandler(OnControl, FALSE);
    DeleteCriticalSection(&run->outputLock);
    DeleteCriticalSection(&run->ringLock);
    tov_FreeMemory(run);
    return status;
}

} // namespace vorpcheck
