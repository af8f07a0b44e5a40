/*
 * completion.cpp - a slot's result stored, kept back for a retry alone
 * when it ran out of memory, and the rows printed in walk order by the
 * worker that completes the oldest unprinted slot.
 */
#include "slots.h"

namespace vorpcheck
{

namespace
{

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
            const VerifiedRow *verified = options.desktop ? nullptr : &slot.verified;
            if (verified != nullptr)
                CountVerifiedRow(workers.tally, *verified);
            else
                CountRow(workers.tally, result, slot.reason);
            if (!options.quiet || result.status != 0) {
                RowFacts row = {result.status, result.entries, slot.path,
                                slot.reason,   &slot.failures, verified};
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
 * failing entry collected; for the verifier, whose workspaces are fixed,
 * only its directory can want memory. */
bool NeedsRetry(const Workers &workers, const Slot &slot, const ArchiveResult &result)
{
    if (result.interrupted)
        return false;
    if (!workers.options->desktop)
        return slot.verified.decision.noMemory;
    if (result.status == TOV_ERROR_NO_MEMORY)
        return true;
    for (uint32_t i = 0; i < slot.failures.count; i++)
        if (slot.failures.records[i].code == TOV_ERROR_NO_MEMORY)
            return true;
    return false;
}

} // namespace

void CompleteSlot(Workers &workers, Locked &locked, Slot &slot, const ArchiveResult &result)
{
    Ring &ring = locked.ring();
    if (workers.jobs > 1 && !slot.retried && NeedsRetry(workers, slot, result)) {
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

void SplitSlot(const Workers &workers, Slot &slot, uint64_t count, uint32_t maxUsers)
{
    uint32_t chunks = workers.jobs * ChunksPerWorker;
    slot.count = count;
    slot.chunkLength = (count + chunks - 1) / chunks;
    slot.chunkCount = (uint32_t)((count + slot.chunkLength - 1) / slot.chunkLength);
    slot.nextChunk = 0;
    slot.users = 1;
    slot.maxUsers = maxUsers;
    slot.merged = EntriesResult{0, 0, 0, false};
}

bool OfferSlot(Workers &workers, Locked &locked, Slot &slot, bool split,
               const ArchiveResult &result)
{
    if (!split) {
        CompleteSlot(workers, locked, slot, result);
        return false;
    }
    if (slot.chunkCount > 1) {
        slot.offered = true;
        locked->offeredCount++;
        SetEvent(locked.ring().workEvent);
    }
    return true;
}

bool WantsFailures(const Options &options)
{
    return options.verbose || options.form == RowForm::Json;
}

uint64_t FileSize(const char *path)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    DWORD high = 0;
    DWORD size = GetFileSize(file, &high);
    CloseHandle(file);
    /* A failure reads as 0: the file is then tested unsplit. */
    return size == INVALID_FILE_SIZE && high == 0 ? 0 : (uint64_t)high << 32 | size;
}

} // namespace vorpcheck
