/*
 * workers.cpp - vorpcheck-cli's workers, the printer, the splitting of
 * large archives and the retry of one that ran out of memory.
 */
#include "workers.h"

#include "interrupt.h"

namespace vorpcheck
{

namespace
{

/* Archives from this size on are split when several workers run: one
 * large archive then no longer keeps the others waiting.  Not on Windows:
 * there the helpers of one archive contend for the one process heap while
 * each builds its catalogue (under Wine a run over 100 archives took 19 s
 * split, 5 s unsplit, with 15 workers). */
#ifdef _WIN32
constexpr bool SplitArchives = false;
#else
constexpr bool SplitArchives = true;
#endif
constexpr uint32_t SplitSize = 4u << 20;
/* A worker more for every so many bytes of archive. */
constexpr uint32_t BytesPerUser = 2u << 20;
/* Chunks per worker: small enough that they even out. */
constexpr uint32_t ChunksPerWorker = 8;

/* The printing worker: every completed slot from the oldest unprinted one
 * on, in order; printing is set, and cleared when it returns. */
void PrintCompleted(Workers &workers, Locked &locked)
{
    const Options &options = *workers.options;
    bool wrote = false;
    for (;;) {
        Slot &slot = locked.SlotAt(locked->printed);
        if (!slot.done || slot.result.interrupted) {
            if (!wrote)
                break;
            {
                Unlocked open{locked};
                FlushRows(*workers.progress, *workers.out);
            }
            wrote = false;
            continue; /* a slot may have been completed meanwhile */
        }
        ArchiveResult result = slot.result;
        {
            Unlocked open{locked};
            CountRow(workers.tally, result, slot.reason);
            if (!options.quiet || result.status != 0) {
                RowFacts row = {result.status, result.entries, slot.path, slot.reason,
                                &slot.failures};
                WriteRow(workers.out, options.form, row, options.verbose);
                wrote = true;
            }
            ReleaseFailures(&slot.failures);
            slot.reason = Reason::None;
        }
        slot.done = false;
        locked->printed++;
        SetEvent(locked.ring().spaceEvent);
    }
    locked->printing = false;
}

/* Whether a result may be the want of memory that other archives in hand
 * took, rather than this archive's own: the row's code, or that of any
 * failing entry collected. */
bool NeedsRetry(const Slot &slot, const ArchiveResult &result)
{
    if (result.interrupted)
        return false;
    if (result.status == TOV_ERROR_NO_MEMORY)
        return true;
    for (uint32_t i = 0; i < slot.failures.count; i++)
        if (slot.failures.records[i].code == TOV_ERROR_NO_MEMORY)
            return true;
    return false;
}

/* Stores a slot's result and prints what is ready; a result to be tried
 * again alone is kept back for a worker to retry (Worker). */
void CompleteSlot(Workers &workers, Locked &locked, Slot &slot, const ArchiveResult &result)
{
    Ring &ring = locked.ring();
    if (workers.jobs > 1 && !slot.retried && NeedsRetry(slot, result)) {
        slot.retry = true;
        locked->retriesWaiting++;
        SetEvent(ring.workEvent);
        return;
    }
    slot.result = result;
    slot.done = true;
    if (!result.interrupted)
        CountTested(*workers.progress, result.bytes);
    if (!locked->printing && slot.sequence == locked->printed) {
        locked->printing = true;
        PrintCompleted(workers, locked);
    }
    /* Idle workers wait for the last rows before they leave. */
    if (locked->walkDone)
        SetEvent(ring.workEvent);
}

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
bool WantsFailures(const Options &options)
{
    return options.verbose || options.form == RowForm::Json;
}

/* After a file's test, outside the lock: the names of its failing entries
 * as the archive spells them (image: the file, or null to load it), or why
 * it did not open.  A row that is not printed needs neither. */
void LookAtFailure(const Workers &workers, Slot &slot, const ArchiveResult &result,
                   const void *image, uint32_t imageSize)
{
    if (result.interrupted || result.status == 0) {
        ReleaseFailures(&slot.failures);
        return;
    }
    if (result.entries < 0) {
        slot.reason = FindReason(slot.path, result.status);
    } else if (WantsFailures(*workers.options)) {
        if (image != nullptr)
            SpellFailureNames(image, imageSize, &slot.failures);
        else
            SpellFailureNamesOfFile(slot.path, &slot.failures);
    }
}

/* Takes chunks of an offered slot on archive (null: none) until none is
 * left; the last worker to leave completes the slot. */
void TestChunks(Workers &workers, Locked &locked, Slot &slot, tov_Archive *archive, char *name)
{
    const bool wantsFailures = WantsFailures(*workers.options);
    while (archive != nullptr && slot.nextChunk < slot.chunkCount && !Interrupted()) {
        uint32_t chunk = slot.nextChunk++;
        if (slot.nextChunk == slot.chunkCount) {
            slot.offered = false;
            locked->offeredCount--;
        }
        FailureList partFailures = {};
        EntriesResult part;
        {
            Unlocked open{locked};
            int32_t first = (int32_t)chunk * slot.chunkLength + 1;
            int32_t last = first + slot.chunkLength - 1 < slot.count ? first + slot.chunkLength - 1
                                                                     : slot.count;
            part = CheckEntryRange(archive, first, last, name,
                                   wantsFailures ? CollectFailure : nullptr, &partFailures,
                                   InterruptWord());
        }
        /* In any order here; sorted once the last chunk is in. */
        MoveFailures(&slot.failures, &partFailures);
        EntriesResult &merged = slot.merged;
        if (part.firstFailure != 0 &&
            (merged.firstFailure == 0 || part.firstFailure < merged.firstFailure)) {
            merged.firstFailure = part.firstFailure;
            merged.status = part.status;
        }
        merged.bytes += part.bytes;
        merged.interrupted = merged.interrupted || part.interrupted;
    }
    {
        Unlocked open{locked};
        if (archive != nullptr)
            tov_vorpCloseArchive(archive);
    }
    if (--slot.users != 0)
        return;
    /* The last one out: every chunk taken has been tested. */
    if (slot.offered) {
        slot.offered = false;
        locked->offeredCount--;
    }
    ArchiveResult result = {slot.merged.status, slot.count, slot.merged.bytes,
                            slot.merged.interrupted || slot.nextChunk < slot.chunkCount};
    {
        Unlocked open{locked};
        SortFailures(&slot.failures);
        LookAtFailure(workers, slot, result, slot.image, slot.imageSize);
        VirtualFree((void *)slot.image, 0, MEM_RELEASE);
    }
    slot.image = nullptr;
    CompleteSlot(workers, locked, slot, result);
}

/* Tests the slot's file whole, on one worker, with its failures and the
 * reason it did not open; what an earlier test of it found is dropped. */
ArchiveResult TestWholeFile(const Workers &workers, Slot &slot, char *name)
{
    ReleaseFailures(&slot.failures);
    slot.reason = Reason::None;
    ArchiveResult result = CheckArchiveFile(
        slot.path, name, InterruptWord(),
        WantsFailures(*workers.options) ? CollectFailure : nullptr, &slot.failures);
    SortFailures(&slot.failures);
    LookAtFailure(workers, slot, result, nullptr, 0);
    return result;
}

/* Tests a slot just taken; a large archive is offered to the other
 * workers. */
void TestSlot(Workers &workers, Locked &locked, Slot &slot, char *name)
{
    ArchiveResult result = {};
    tov_Archive *archive = nullptr;
    {
        Unlocked open{locked};
        /* The slot is ours until it is printed: no lock for its path. */
        if (!SplitArchives || workers.jobs == 1 || FileSize(slot.path) < SplitSize) {
            result = TestWholeFile(workers, slot, name);
        } else {
            /* What tov_vorpOpenFileArchiveA does, with the image kept: 108
             * when the file does not load, 301 when it is no archive. */
            uint32_t size = 0, code = 0;
            void *image = tov_GetFileContentsA(slot.path, &size);
            archive = image != nullptr ? tov_vorpOpenMemoryArchive(image, size, &code) : nullptr;
            if (archive == nullptr) {
                if (image != nullptr)
                    VirtualFree(image, 0, MEM_RELEASE);
                result = {image == nullptr ? (uint32_t)TOV_ERROR_NO_ARCHIVE
                                           : (uint32_t)TOV_ERROR_NOT_AN_ARCHIVE,
                          -1, 0, false};
                LookAtFailure(workers, slot, result, nullptr, 0);
            } else {
                int32_t count = tov_vorpGetEntryCount(archive);
                uint32_t chunks = workers.jobs * ChunksPerWorker;
                slot.image = image;
                slot.imageSize = size;
                slot.count = count;
                slot.chunkLength = (int32_t)(((uint32_t)count + chunks - 1) / chunks);
                slot.chunkCount =
                    ((uint32_t)count + (uint32_t)slot.chunkLength - 1) / (uint32_t)slot.chunkLength;
                slot.nextChunk = 0;
                slot.users = 1;
                slot.maxUsers = 1 + size / BytesPerUser;
                slot.merged = EntriesResult{0, 0, 0, false};
            }
        }
    }
    if (archive == nullptr) {
        CompleteSlot(workers, locked, slot, result);
        return;
    }
    if (slot.chunkCount > 1) {
        slot.offered = true;
        locked->offeredCount++;
        SetEvent(locked.ring().workEvent);
    }
    TestChunks(workers, locked, slot, archive, name);
}

/* A worker is done with the archive in hand; the last one out lets a
 * waiting retry start. */
void PutDown(Locked &locked)
{
    if (--locked->inHand == 0 && locked->retriesWaiting != 0)
        SetEvent(locked.ring().workEvent);
}

DWORD WINAPI Worker(LPVOID parameter)
{
    Workers &workers = *(Workers *)parameter;
    char *name = (char *)tov_AllocMemory(EntryNameSize);
    {
        Locked locked{*workers.ring};
        while (name != nullptr && !Interrupted()) {
            /* A retry first, alone: no archive is taken while one waits,
             * and it starts once none is in hand. */
            if (locked->retrying || locked->retriesWaiting != 0) {
                if (locked->retrying || locked->inHand != 0) {
                    WaitForWork(locked);
                    continue;
                }
                Slot &slot = RetrySlot(locked);
                slot.retry = false;
                slot.retried = true;
                locked->retriesWaiting--;
                locked->retrying = true;
                ArchiveResult result;
                {
                    Unlocked open{locked};
                    /* Unsplit, from the file, as one worker alone tests it. */
                    result = TestWholeFile(workers, slot, name);
                }
                locked->retrying = false;
                SetEvent(locked.ring().workEvent);
                CompleteSlot(workers, locked, slot, result);
                continue;
            }
            /* Helping with a large archive first: it holds up the rows
             * after it. */
            if (Slot *offered = OfferedSlot(locked)) {
                offered->users++;
                locked->inHand++;
                tov_Archive *archive;
                {
                    Unlocked open{locked};
                    uint32_t code;
                    archive = tov_vorpOpenMemoryArchive(offered->image, offered->imageSize, &code);
                }
                /* Out of memory for another handle: no more helpers for it. */
                if (archive == nullptr)
                    offered->maxUsers = offered->users;
                TestChunks(workers, locked, *offered, archive, name);
                PutDown(locked);
                continue;
            }
            if (locked->taken == locked->produced) {
                /* Until every row is out: a slot in hand may yet be offered. */
                if (locked->walkDone && locked->printed == locked->produced)
                    break;
                WaitForWork(locked);
                continue;
            }
            Slot &slot = locked.SlotAt(locked->taken);
            slot.sequence = locked->taken++;
            locked->inHand++;
            TestSlot(workers, locked, slot, name);
            PutDown(locked);
        }
        locked->workersRunning--;
    }
    if (name != nullptr)
        tov_FreeMemory(name);
    /* The run may be gone as soon as the count reaches 0: the event's
     * handle is read before. */
    HANDLE end = workers.endEvent;
    if (workers.alive.fetch_sub(1) == 1)
        SetEvent(end);
    return 0;
}

} // namespace

bool OpenWorkers(Workers &workers)
{
    workers.threads = (HANDLE *)tov_AllocMemory(workers.jobs * (uint32_t)sizeof(HANDLE));
    workers.endEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return workers.threads != nullptr && workers.endEvent != nullptr;
}

void CloseWorkers(Workers &workers)
{
    if (workers.endEvent != nullptr)
        CloseHandle(workers.endEvent);
    if (workers.threads != nullptr)
        tov_FreeMemory(workers.threads);
}

bool StartWorkers(Workers &workers)
{
    /* Counted before they start, so that none can see a count of 0 while
     * others are still to come. */
    {
        Locked locked{*workers.ring};
        locked->workersRunning = workers.jobs;
    }
    workers.alive.store(workers.jobs);
    for (uint32_t i = 0; i < workers.jobs; i++) {
        workers.threads[i] = CreateThread(nullptr, 0, Worker, &workers, 0, nullptr);
        if (workers.threads[i] != nullptr)
            continue;
        uint32_t missing = workers.jobs - i;
        {
            Locked locked{*workers.ring};
            locked->workersRunning -= missing;
        }
        if (workers.alive.fetch_sub(missing) == missing)
            SetEvent(workers.endEvent);
        return i != 0;
    }
    return true;
}

bool WaitForWorkers(Workers &workers)
{
    return WaitForSingleObject(workers.endEvent, WaitSlice) != WAIT_TIMEOUT;
}

void JoinWorkers(Workers &workers)
{
    for (uint32_t i = 0; i < workers.jobs; i++) {
        if (workers.threads[i] == nullptr)
            continue;
        WaitForSingleObject(workers.threads[i], INFINITE);
        CloseHandle(workers.threads[i]);
        workers.threads[i] = nullptr;
    }
}

} // namespace vorpcheck
