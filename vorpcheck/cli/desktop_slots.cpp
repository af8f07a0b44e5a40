/*
 * desktop_slots.cpp - a slot tested with the library's sequence, as the
 * desktop program tests (--desktop): the whole file loaded, every entry
 * opened, looked up by name and extracted; a large archive's entries in
 * chunks, each worker on a handle of its own over one loaded image.
 */
#include "slots.h"

#include "interrupt.h"

namespace vorpcheck
{

namespace
{

/* Large archives are split only natively: on Windows the helpers of one
 * archive contend for the one process heap while each builds its
 * catalogue (under Wine a run over 100 archives took 19 s split, 5 s
 * unsplit, with 15 workers). */
#ifdef _WIN32
constexpr bool SplitArchives = false;
#else
constexpr bool SplitArchives = true;
#endif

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
            uint64_t first = chunk * slot.chunkLength + 1;
            uint64_t last = first + slot.chunkLength - 1 < slot.count ? first + slot.chunkLength - 1
                                                                      : slot.count;
            part = CheckEntryRange(archive, (int32_t)first, (int32_t)last, name,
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
    ArchiveResult result = {slot.merged.status, (int32_t)slot.count, slot.merged.bytes,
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

} // namespace

ArchiveResult TestDesktopFile(const Workers &workers, Slot &slot, char *name)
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

void TestDesktopSlot(Workers &workers, Locked &locked, Slot &slot, char *name)
{
    ArchiveResult result = {};
    tov_Archive *archive = nullptr;
    {
        Unlocked open{locked};
        /* The slot is ours until it is printed: no lock for its path. */
        if (!SplitArchives || workers.jobs == 1 || FileSize(slot.path) < SplitSize) {
            result = TestDesktopFile(workers, slot, name);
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
                uint64_t count = (uint64_t)tov_vorpGetEntryCount(archive);
                uint32_t chunks = workers.jobs * ChunksPerWorker;
                slot.image = image;
                slot.imageSize = size;
                slot.count = count;
                slot.chunkLength = (count + chunks - 1) / chunks;
                slot.chunkCount = (uint32_t)((count + slot.chunkLength - 1) / slot.chunkLength);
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

void HelpDesktopSlot(Workers &workers, Locked &locked, Slot &slot, char *name)
{
    tov_Archive *archive;
    {
        Unlocked open{locked};
        uint32_t code;
        archive = tov_vorpOpenMemoryArchive(slot.image, slot.imageSize, &code);
    }
    /* Out of memory for another handle: no more helpers for it. */
    if (archive == nullptr)
        slot.maxUsers = slot.users;
    TestChunks(workers, locked, slot, archive, name);
}

} // namespace vorpcheck
