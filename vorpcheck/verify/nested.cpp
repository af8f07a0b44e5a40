/*
 * nested.cpp - a range of one archive's entries tested, and every entry
 * that is itself a ZIP archive tested as one, with the same phases, from
 * where it lies: a stored one as a range of the file that holds it (no
 * copy, any size), a deflated one from the workspace's nested memory it
 * was decoded into while its CRC-32 was checked, or, when it does not fit
 * there, on the second road (nested_stream.cpp).
 *
 * Recursion follows the path of archives; each level's structure is a
 * Directory of its own (its memory follows its directory), the workspace's
 * read buffer and window are shared, so the reader of the level above
 * forgets its block after each nested archive.  Whatever could make a path
 * long or costly is a limit that leaves the entry untested (Check::Limit):
 * depth, the bytes the entries of nested archives give, their ratio, an
 * archive that is one of those holding it, and the memory budget.
 */
#include "tovkit/archive/archive.h"
#include "vorpcheck/verify/directory.h"

namespace vorpcheck
{

void ReportNested(Nest *nest, uint64_t position, Check check, uint32_t detail, const uint8_t *name,
                  uint32_t nameLength)
{
    if (CheckVerdict(check) == Verdict::Untested)
        nest->untested = true;
    else
        nest->damaged = true;
    if (nest->sink == nullptr)
        return;
    Failure failure{position,   check, CheckCode(check), detail,   name,
                    nameLength, 0,     nullptr,          position, 0};
    if (nest->depth != 0) {
        failure.position = nest->topPosition;
        failure.depth = nest->depth;
        failure.outer = nest->names;
        failure.order = nest->order++;
    }
    nest->sink(nest->user, failure);
}

void ReportEntryOf(Nest *nest, const Directory &directory, uint64_t position, Check check,
                   uint32_t detail)
{
    const Entry &entry = directory.entries[position - 1];
    ReportNested(nest, position, check, detail, directory.centralBytes + entry.nameOffset,
                 entry.nameLength);
}

uint32_t NestedBudget(const Workspace &workspace)
{
    const uint32_t budget = workspace.limits.memoryBudget;
    return budget != 0 && budget < NestedMemoryBudget ? budget : NestedMemoryBudget;
}

Level EnterLevel(Nest *nest, const Directory &directory, uint64_t position)
{
    const Entry &entry = directory.entries[position - 1];
    const uint32_t depth = nest->depth;
    /* The entry's Check::Nested, when its archive is damaged, is shown
     * before the archive's failures: it takes the order it has now. */
    const Level level{nest->order++, nest->damaged, nest->untested};
    nest->names[depth] = NamePart{directory.centralBytes + entry.nameOffset, entry.nameLength};
    nest->crcs[depth] = entry.crc;
    nest->sizes[depth] = entry.uncompressedSize;
    nest->levelProduced[depth] = 0;
    nest->levelCompressed[depth] = entry.compressedSize;
    nest->depth = depth + 1;
    nest->damaged = false;
    nest->untested = false;
    return level;
}

void LeaveLevel(Nest *nest, const Directory &directory, uint64_t position, const Level &level)
{
    const bool innerDamaged = nest->damaged;
    nest->depth--;
    nest->damaged = level.damaged;
    nest->untested = level.untested || nest->untested;
    if (innerDamaged) {
        const uint32_t next = nest->order;
        nest->order = level.order;
        ReportEntryOf(nest, directory, position, Check::Nested, 0);
        nest->order = next;
    }
}

namespace
{

[[nodiscard]] bool LocalSignatureAt(const uint8_t *bytes)
{
    return bytes[0] == 'P' && bytes[1] == 'K' && bytes[2] == 3 && bytes[3] == 4;
}

[[nodiscard]] bool EndSignatureAt(const uint8_t *bytes)
{
    return bytes[0] == 'P' && bytes[1] == 'K' && bytes[2] == 5 && bytes[3] == 6;
}

/* A stored entry's data is an archive when it begins with a local header
 * or ends in an end record without a comment. */
[[nodiscard]] bool StoredArchive(BlockReader *reader, const Entry &entry)
{
    if (entry.compressedSize < tov::EndRecordLength)
        return false;
    tov::ByteView head = View(reader, entry.dataOffset, 4);
    if (head.Valid() && head.Length() >= 4 && LocalSignatureAt(head.Data()))
        return true;
    tov::ByteView tail =
        View(reader, entry.dataOffset + entry.compressedSize - tov::EndRecordLength, 4);
    return tail.Valid() && tail.Length() >= 4 && EndSignatureAt(tail.Data());
}

/* A deflated entry's data is an archive too when it ends in an end record
 * without a comment: its last bytes are still in the window. */
[[nodiscard]] bool DeflatedTailArchive(const Workspace &workspace, const Capture &capture,
                                       const Entry &entry)
{
    return entry.uncompressedSize >= tov::EndRecordLength &&
           capture.windowEnd >= tov::EndRecordLength &&
           EndSignatureAt(workspace.window + capture.windowEnd - tov::EndRecordLength);
}

/* Whether produced bytes from compressed ones pass the ratio. */
[[nodiscard]] bool PastRatio(uint64_t produced, uint64_t compressed, uint64_t ratio)
{
    return produced > NestedRatioFloor && (compressed == 0 || produced / compressed >= ratio);
}

} // namespace

/* An entry of a nested archive that is too large or expands too far for
 * the limits is not decoded: Limit, and its detail.  The ratio is that of
 * the entry, and that of every nested archive on the path with what it
 * gave so far (42.zip's copies each expand little, their sum does). */
uint32_t EntryLimit(const Nest &nest, const Workspace &workspace, const Entry &entry)
{
    if (nest.depth == 0)
        return 0;
    if (entry.uncompressedSize > nest.bytesLeft)
        return LimitBytes;
    const uint64_t ratio = workspace.limits.maxRatio;
    if (PastRatio(entry.uncompressedSize, entry.compressedSize, ratio))
        return LimitRatio;
    for (uint32_t i = 0; i < nest.depth; i++)
        if (PastRatio(nest.levelProduced[i] + entry.uncompressedSize, nest.levelCompressed[i],
                      ratio))
            return LimitRatio;
    return 0;
}

uint32_t ArchiveLimit(const Nest &nest, const Workspace &workspace, const Entry &entry)
{
    if (nest.depth + 1 > workspace.limits.maxDepth)
        return LimitDepth;
    for (uint32_t i = 0; i < nest.depth; i++)
        if (nest.crcs[i] == entry.crc && nest.sizes[i] == entry.uncompressedSize)
            return LimitQuine;
    return 0;
}

bool TestInner(ArchiveFile *inner, const Directory &directory, uint64_t position,
               Workspace *workspace, Nest *nest, const std::atomic<int32_t> *stop)
{
    auto *innerDirectory = static_cast<Directory *>(tov_AllocMemory(sizeof(Directory)));
    if (innerDirectory == nullptr) {
        ReportEntryOf(nest, directory, position, Check::Memory, 0);
        return false;
    }
    const Level level = EnterLevel(nest, directory, position);
    innerDirectory->path[0] = 0;
    ReadStructureFrom(innerDirectory, inner, workspace);
    for (uint32_t i = 0; i < innerDirectory->archiveFailureCount; i++)
        ReportNested(nest, 0, innerDirectory->archiveFailures[i], 0, nullptr, 0);
    for (uint64_t i = 0; i < innerDirectory->facts.entries; i++) {
        const Entry &innerEntry = innerDirectory->entries[i];
        if (innerEntry.state != EntryState::Testable)
            ReportEntryOf(nest, *innerDirectory, i + 1, innerEntry.failure, innerEntry.detail);
    }
    RangeResult range{0, false};
    if (innerDirectory->facts.opened)
        range = TestRange(inner, *innerDirectory, 1, innerDirectory->facts.entries, workspace, nest,
                          stop);
    CloseDirectory(innerDirectory);
    LeaveLevel(nest, directory, position, level);
    return range.interrupted;
}

RangeResult TestRange(ArchiveFile *file, const Directory &directory, uint64_t first, uint64_t last,
                      Workspace *workspace, Nest *nest, const std::atomic<int32_t> *stop)
{
    RangeResult result{0, false};
    const NestedLimits &limits = workspace->limits;
    BlockReader reader = ReaderOver(file, tov::MutableByteView(workspace->read, ReadBufferSize));
    for (uint64_t position = first; position <= last; position++) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed) != 0) {
            result.interrupted = true;
            break;
        }
        const Entry &entry = directory.entries[position - 1];
        if (entry.state != EntryState::Testable)
            continue;
        if (nest->depth == 0) {
            /* 0 is the order of the entry's own failures. */
            nest->topPosition = position;
            nest->order = 1;
        }
        const uint32_t limit = EntryLimit(*nest, *workspace, entry);
        if (limit != 0) {
            ReportEntryOf(nest, directory, position, Check::Limit, limit);
            continue;
        }
        /* A deflated archive is kept in what is left of the budget when
         * it may be tested from there (Look, entry_data.cpp). */
        Capture capture{};
        capture.wanted = limits.enabled;
        const uint32_t used = workspace->nestedUsed;
        const uint32_t budget = NestedBudget(*workspace);
        if (nest->depth < limits.maxDepth) {
            capture.room = used < budget ? budget - used : 0;
            if (!nest->streaming && NestedMemoryBudget - used >= SecondRoadLeast)
                capture.tailRoom = NestedMemoryBudget - used;
        }
        Check failure;
        uint64_t produced = 0;
        bool interrupted = false;
        const bool passed = TestEntryData(&reader, workspace, directory, entry, stop, &failure,
                                          &produced, &interrupted, &capture);
        if (nest->depth == 0)
            result.bytes += produced;
        else
            nest->bytesLeft -= produced < nest->bytesLeft ? produced : nest->bytesLeft;
        for (uint32_t i = 0; i < nest->depth; i++)
            nest->levelProduced[i] += produced;
        if (interrupted) {
            result.interrupted = true;
            break;
        }
        if (!passed) {
            ReportEntryOf(nest, directory, position, failure,
                          failure == Check::Method ? entry.method : 0);
            continue;
        }
        if (!limits.enabled)
            continue;
        const bool stored = entry.method == tov::MethodStored;
        if (stored ? !StoredArchive(&reader, entry)
                   : !capture.archive && !DeflatedTailArchive(*workspace, capture, entry))
            continue;
        const uint32_t archiveLimit = ArchiveLimit(*nest, *workspace, entry);
        if (archiveLimit != 0) {
            ReportEntryOf(nest, directory, position, Check::Limit, archiveLimit);
            continue;
        }
        if (stored || capture.kept) {
            ArchiveFile inner =
                stored ? RangeOf(*file, entry.dataOffset, entry.compressedSize)
                       : MemoryArchive(workspace->nestedMemory + used, entry.uncompressedSize);
            if (!stored)
                workspace->nestedUsed = used + static_cast<uint32_t>(entry.uncompressedSize);
            interrupted = TestInner(&inner, directory, position, workspace, nest, stop);
        } else {
            interrupted =
                TestStreamedArchive(file, directory, position, capture, workspace, nest, stop);
        }
        workspace->nestedUsed = used;
        /* The level below read through the same buffer and handle. */
        ForgetPosition(file);
        reader = ReaderOver(file, tov::MutableByteView(workspace->read, ReadBufferSize));
        if (interrupted) {
            result.interrupted = true;
            break;
        }
    }
    return result;
}

} // namespace vorpcheck
