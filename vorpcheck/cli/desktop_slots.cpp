/*
 * desktop_slots.cpp - a slot tested with the library's sequence, as the
 * desktop program tests (--desktop): the whole file loaded, every entry
 * opened, looked up by name and extracted; a large archive's entries in
 * chunks, each worker on a handle of its own over one loaded image.
 */
#include "slots.h"

#include "interrupt.h"
#include "tovkit/core/scope_exit.h"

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

/* Whether some failure has a name to spell. */
[[nodiscard]] bool HasNames(const FailureList &failures)
{
    for (uint32_t i = 0; i < failures.count; i++)
        if (failures.records[i].name != NoName)
            return true;
    return false;
}

/* After a file's test, outside the lock: why it did not open, or the
 * names of its failing entries as the archive spells them, both from one
 * reading of the file by the verifier (OpenDirectory), and only when the
 * row needs them.  The workspace is this look's own: --desktop workers
 * have none. */
void LookAtFailure(const Workers &workers, Slot &slot, const ArchiveResult &result)
{
    if (result.interrupted || result.status == 0) {
        ReleaseFailures(&slot.failures);
        return;
    }
    const bool opened = result.entries >= 0;
    if (opened && (!WantsFailures(*workers.options) || !HasNames(slot.failures)))
        return;
    if (!opened && result.status != TOV_ERROR_NO_ARCHIVE &&
        result.status != TOV_ERROR_NOT_AN_ARCHIVE)
        return;
    Workspace *workspace = OpenWorkspace();
    if (workspace == nullptr)
        return;
    tov::ScopeExit closeWorkspace{[&] { CloseWorkspace(workspace); }};
    Directory *directory = OpenDirectory(slot.path, workspace, nullptr, nullptr);
    tov::ScopeExit closeDirectory{[&] { CloseDirectory(directory); }};
    if (!opened) {
        slot.reason = ReasonOf(result.status, DesktopFactsOf(directory, workspace));
        return;
    }
    if (FoldedNames *names = SortFoldedNames(directory)) {
        SpellFailures(names, &slot.failures);
        ReleaseFoldedNames(names);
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
        LookAtFailure(workers, slot, result);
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
    LookAtFailure(workers, slot, result);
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
                LookAtFailure(workers, slot, result);
            } else {
                slot.image = image;
                slot.imageSize = size;
                SplitSlot(workers, slot, (uint64_t)tov_vorpGetEntryCount(archive),
                          1 + size / BytesPerUser);
            }
        }
    }
    if (OfferSlot(workers, locked, slot, archive != nullptr, result))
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
