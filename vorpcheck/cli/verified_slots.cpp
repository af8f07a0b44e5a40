/*
 * verified_slots.cpp - a slot tested by vorpcheck-cli's own verifier (the
 * default).  A small file is tested whole by one worker; a large one's
 * directory is read by the worker that took it, and its entries are then
 * tested in chunks of positions by every worker that helps, each on a
 * handle and in a workspace of its own.  The failures are merged and
 * sorted by position, and the verdict folded from them whatever order
 * the chunks end in, so the row does not depend on -j.
 */
#include "slots.h"

#include "interrupt.h"

namespace vorpcheck
{

namespace
{

/* What OpenDirectory gives when no memory was left for its record: the
 * archive untested for want of memory. */
void NoDirectoryMemory(VerifiedSink &sink)
{
    const Failure failure = {
        0, Check::Memory, CheckCode(Check::Memory), 0, nullptr, 0, 0, nullptr, 0, 0};
    SinkVerifiedFailure(&sink, failure);
}

/* The directory of the slot's file read into slot.verified; null when it
 * cannot be tested further (then closed already). */
Directory *ReadDirectory(Slot &slot, Workspace *workspace, VerifiedSink &sink)
{
    Directory *directory = OpenDirectory(slot.path, workspace, SinkVerifiedFailure, &sink);
    if (directory == nullptr) {
        NoDirectoryMemory(sink);
        slot.verified.facts = DirectoryFacts{};
        return nullptr;
    }
    slot.verified.facts = FactsOf(directory);
    if (!slot.verified.facts.opened || slot.verified.facts.entries == 0) {
        CloseDirectory(directory);
        return nullptr;
    }
    return directory;
}

/* The row's part that the printer and the progress read. */
ArchiveResult ResultOf(const Slot &slot, bool interrupted)
{
    const VerifiedRow &verified = slot.verified;
    uint64_t entries = verified.facts.entries < 0x7FFFFFFFu ? verified.facts.entries : 0x7FFFFFFFu;
    return ArchiveResult{verified.decision.status, verified.facts.opened ? (int32_t)entries : -1,
                         verified.bytes, interrupted};
}

/* Outside the lock, once every range is in: the failures in position
 * order, or none for a row that needs none. */
void FinishFailures(Slot &slot, bool interrupted)
{
    if (interrupted || slot.verified.decision.verdict == Verdict::Sound)
        ReleaseFailures(&slot.failures);
    else
        SortFailures(&slot.failures);
}

/* Takes chunks of an offered slot until none is left; the last worker to
 * leave completes the slot. */
void TestChunks(Workers &workers, Locked &locked, Slot &slot, Workspace *workspace)
{
    const bool wantsFailures = WantsFailures(*workers.options);
    while (slot.nextChunk < slot.chunkCount && !Interrupted()) {
        uint32_t chunk = slot.nextChunk++;
        if (slot.nextChunk == slot.chunkCount) {
            slot.offered = false;
            locked->offeredCount--;
        }
        FailureList partFailures = {};
        VerifiedSink sink = {{}, wantsFailures ? &partFailures : nullptr};
        RangeResult part;
        {
            Unlocked open{locked};
            uint64_t first = chunk * slot.chunkLength + 1;
            uint64_t last = first + slot.chunkLength - 1 < slot.count ? first + slot.chunkLength - 1
                                                                      : slot.count;
            SetNestedLimits(workspace, workers.options->nested);
            part = TestEntries(slot.directory, first, last, workspace, SinkVerifiedFailure, &sink,
                               InterruptWord());
        }
        /* In any order here; sorted once the last chunk is in. */
        if (wantsFailures)
            MoveFailures(&slot.failures, &partFailures);
        MergeDecision(&slot.verified.decision, sink.decision);
        slot.merged.bytes += part.bytes;
        slot.merged.interrupted = slot.merged.interrupted || part.interrupted;
    }
    if (--slot.users != 0)
        return;
    /* The last one out: every chunk taken has been tested. */
    if (slot.offered) {
        slot.offered = false;
        locked->offeredCount--;
    }
    const bool interrupted = slot.merged.interrupted || slot.nextChunk < slot.chunkCount;
    slot.verified.bytes = slot.merged.bytes;
    {
        Unlocked open{locked};
        CloseDirectory(slot.directory);
        FinishFailures(slot, interrupted);
    }
    slot.directory = nullptr;
    CompleteSlot(workers, locked, slot, ResultOf(slot, interrupted));
}

} // namespace

ArchiveResult TestVerifiedFile(const Workers &workers, Slot &slot, Workspace *workspace)
{
    ReleaseFailures(&slot.failures);
    slot.verified = VerifiedRow{};
    VerifiedSink sink = {{}, WantsFailures(*workers.options) ? &slot.failures : nullptr};
    bool interrupted = false;
    if (Directory *directory = ReadDirectory(slot, workspace, sink)) {
        SetNestedLimits(workspace, workers.options->nested);
        RangeResult range = TestEntries(directory, 1, slot.verified.facts.entries, workspace,
                                        SinkVerifiedFailure, &sink, InterruptWord());
        slot.verified.bytes = range.bytes;
        interrupted = range.interrupted;
        CloseDirectory(directory);
    }
    slot.verified.decision = sink.decision;
    FinishFailures(slot, interrupted);
    return ResultOf(slot, interrupted);
}

void TestVerifiedSlot(Workers &workers, Locked &locked, Slot &slot, Workspace *workspace)
{
    ArchiveResult result = {};
    Directory *directory = nullptr;
    {
        Unlocked open{locked};
        /* The slot is ours until it is printed: no lock for its path. */
        uint64_t size = workers.jobs == 1 ? 0 : FileSize(slot.path);
        if (size < SplitSize) {
            result = TestVerifiedFile(workers, slot, workspace);
        } else {
            ReleaseFailures(&slot.failures);
            slot.verified = VerifiedRow{};
            VerifiedSink sink = {{}, WantsFailures(*workers.options) ? &slot.failures : nullptr};
            directory = ReadDirectory(slot, workspace, sink);
            slot.verified.decision = sink.decision;
            if (directory == nullptr) {
                FinishFailures(slot, false);
                result = ResultOf(slot, false);
            } else {
                uint64_t users = 1 + size / BytesPerUser;
                slot.directory = directory;
                SplitSlot(workers, slot, slot.verified.facts.entries,
                          users < workers.jobs ? (uint32_t)users : workers.jobs);
            }
        }
    }
    if (OfferSlot(workers, locked, slot, directory != nullptr, result))
        TestChunks(workers, locked, slot, workspace);
}

void HelpVerifiedSlot(Workers &workers, Locked &locked, Slot &slot, Workspace *workspace)
{
    TestChunks(workers, locked, slot, workspace);
}

} // namespace vorpcheck
