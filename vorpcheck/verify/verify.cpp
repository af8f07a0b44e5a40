/*
 * verify.cpp - the verifier's face: OpenDirectory runs the structure's
 * phases (end record, central directory, spans) and reports what they
 * found in directory order; TestEntries tests the data of a range of
 * entries on a handle of its own; VerifyFile does both; the verdict is
 * folded from the failures by CountFailure.
 */
#include "tovkit/archive/archive.h"
#include "vorpcheck/verify/directory.h"

namespace vorpcheck
{

namespace
{

struct CheckFacts {
    const char *word;
    uint32_t code;
    Verdict verdict;
};

/* In the order of enum class Check. */
constexpr CheckFacts Checks[] = {
    {"read", TOV_ERROR_NO_ARCHIVE, Verdict::Unreadable},
    {"end-record", TOV_ERROR_NOT_AN_ARCHIVE, Verdict::Damaged},
    {"directory", TOV_ERROR_DIRECTORY_MISMATCH, Verdict::Damaged},
    {"spanned", TOV_ERROR_NOT_AN_ARCHIVE, Verdict::Untested},
    {"local-header", TOV_ERROR_BAD_HEADER, Verdict::Damaged},
    {"mismatch", TOV_ERROR_BAD_HEADER, Verdict::Damaged},
    {"name", TOV_ERROR_BAD_HEADER, Verdict::Damaged},
    {"descriptor", TOV_ERROR_BAD_HEADER, Verdict::Damaged},
    {"outside", TOV_ERROR_BAD_DATA, Verdict::Damaged},
    {"overlap", TOV_ERROR_OVERLAPPING_ENTRIES, Verdict::Damaged},
    {"data", TOV_ERROR_BAD_DATA, Verdict::Damaged},
    {"size", TOV_ERROR_BAD_DATA, Verdict::Damaged},
    {"trailing", TOV_ERROR_BAD_DATA, Verdict::Damaged},
    {"crc", TOV_ERROR_BAD_DATA, Verdict::Damaged},
    {"encrypted", TOV_ERROR_ENCRYPTED, Verdict::Untested},
    {"method", TOV_ERROR_BAD_HANDLE_OR_METHOD, Verdict::Untested},
    {"memory", TOV_ERROR_NO_MEMORY, Verdict::Untested},
    {"nested", TOV_ERROR_BAD_DATA, Verdict::Damaged},
    {"limit", TOV_ERROR_BAD_HANDLE_OR_METHOD, Verdict::Untested},
};
static_assert(sizeof Checks / sizeof Checks[0] == CheckCount, "a row for every check");
static_assert(Checks[static_cast<uint32_t>(Check::Memory)].code == TOV_ERROR_NO_MEMORY &&
                  Checks[static_cast<uint32_t>(Check::Overlap)].code ==
                      TOV_ERROR_OVERLAPPING_ENTRIES,
              "rows in the enumeration's order");

void Report(FailureSink sink, void *user, uint64_t position, Check check, uint32_t detail,
            const uint8_t *name, uint32_t nameLength)
{
    if (sink == nullptr)
        return;
    const Failure failure{position,   check, CheckCode(check), detail,   name,
                          nameLength, 0,     nullptr,          position, 0};
    sink(user, failure);
}

void ReportEntry(const Directory &directory, FailureSink sink, void *user, uint64_t position,
                 Check check, uint32_t detail)
{
    const Entry &entry = directory.entries[position - 1];
    Report(sink, user, position, check, detail, directory.centralBytes + entry.nameOffset,
           entry.nameLength);
}

} // namespace

void ReadStructureFrom(Directory *directory, ArchiveFile *file, Workspace *workspace)
{
    directory->facts.fileSize = file->size;
    BlockReader reader = ReaderOver(file, tov::MutableByteView(workspace->read, ReadBufferSize));
    EndFacts end;
    static_assert(WindowSize >= tov::EndRecordLongestTail + tov::Zip64LocatorLength,
                  "the window holds the end record's tail");
    if (!TakeEndRecord(
            directory,
            FindEndRecord(&reader, tov::MutableByteView(workspace->window, WindowSize), &end), end))
        return;
    if (!ReadCentralDirectory(&reader, end, directory) || !CheckSpans(&reader, directory)) {
        FailForMemory(directory);
        return;
    }
    directory->facts.opened = true;
    for (uint32_t i = 0; i < directory->archiveFailureCount; i++)
        if (directory->archiveFailures[i] == Check::Read)
            directory->facts.opened = false;
}

bool TakeEndRecord(Directory *directory, EndOutcome outcome, const EndFacts &end)
{
    switch (outcome) {
    case EndOutcome::ReadFailed:
        FailArchive(directory, Check::Read);
        return false;
    case EndOutcome::None:
        FailArchive(directory, Check::EndRecord);
        return false;
    case EndOutcome::Spanned:
        FailArchive(directory, Check::Spanned);
        return false;
    case EndOutcome::Unchecked:
        FailArchive(directory, Check::Directory);
        return false;
    case EndOutcome::Found:
        break;
    }
    directory->facts.prefix = end.prefix;
    directory->facts.notes = (end.prefix != 0 ? NotePrefixed : 0) | (end.zip64 ? NoteZip64 : 0);
    return true;
}

void FailForMemory(Directory *directory)
{
    tov_FreeMemory(directory->entries);
    directory->entries = nullptr;
    directory->facts.entries = 0;
    FailArchive(directory, Check::Memory);
}

namespace
{

/* Reads the structure into directory (opened set when its entries can be
 * tested). */
void ReadStructure(Directory *directory, Workspace *workspace)
{
    ArchiveFile file;
    if (!OpenArchiveFile(directory->path, &file)) {
        FailArchive(directory, Check::Read);
        return;
    }
    ReadStructureFrom(directory, &file, workspace);
    CloseArchiveFile(&file);
}

} // namespace

const char *VerdictWord(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Sound:
        return "sound";
    case Verdict::Damaged:
        return "damaged";
    case Verdict::Untested:
        return "untested";
    case Verdict::Unreadable:
        return "unreadable";
    }
    return "";
}

const char *CheckWord(Check check)
{
    return Checks[static_cast<uint32_t>(check)].word;
}

uint32_t CheckCode(Check check)
{
    return Checks[static_cast<uint32_t>(check)].code;
}

Verdict CheckVerdict(Check check)
{
    return Checks[static_cast<uint32_t>(check)].verdict;
}

const char *LimitWord(uint32_t detail)
{
    switch (detail) {
    case LimitDepth:
        return "depth";
    case LimitBytes:
        return "bytes";
    case LimitRatio:
        return "ratio";
    case LimitQuine:
        return "quine";
    case LimitMemory:
        return "memory";
    }
    return "";
}

void FailEntry(Entry *entry, Check check, uint32_t detail)
{
    const bool damaging = CheckVerdict(check) != Verdict::Untested;
    if (entry->state == EntryState::Failed || (entry->state == EntryState::Untested && !damaging))
        return;
    entry->state = damaging ? EntryState::Failed : EntryState::Untested;
    entry->failure = check;
    entry->detail = detail;
}

void FailArchive(Directory *directory, Check check)
{
    for (uint32_t i = 0; i < directory->archiveFailureCount; i++)
        if (directory->archiveFailures[i] == check)
            return;
    if (directory->archiveFailureCount < ArchiveFailureLimit)
        directory->archiveFailures[directory->archiveFailureCount++] = check;
}

Workspace *OpenWorkspace()
{
    auto *workspace = static_cast<Workspace *>(tov_AllocMemory(sizeof(Workspace)));
    if (workspace != nullptr) {
        workspace->limits = DefaultNestedLimits;
        workspace->nestedMemory = nullptr;
        workspace->nestedUsed = 0;
    }
    return workspace;
}

void CloseWorkspace(Workspace *workspace)
{
    if (workspace != nullptr)
        tov_FreeMemory(workspace->nestedMemory);
    tov_FreeMemory(workspace);
}

void SetNestedLimits(Workspace *workspace, const NestedLimits &limits)
{
    workspace->limits = limits;
    if (workspace->limits.maxDepth > NestedDepthCeiling)
        workspace->limits.maxDepth = NestedDepthCeiling;
}

Directory *OpenDirectory(const char *path, Workspace *workspace, FailureSink sink, void *user)
{
    uint32_t pathLength = 0;
    while (path[pathLength] != 0)
        pathLength++;
    auto *directory = static_cast<Directory *>(tov_AllocMemory(sizeof(Directory) + pathLength));
    if (directory == nullptr)
        return nullptr;
    for (uint32_t i = 0; i <= pathLength; i++)
        directory->path[i] = path[i];
    ReadStructure(directory, workspace);

    for (uint32_t i = 0; i < directory->archiveFailureCount; i++)
        Report(sink, user, 0, directory->archiveFailures[i], 0, nullptr, 0);
    for (uint64_t i = 0; i < directory->facts.entries; i++) {
        const Entry &entry = directory->entries[i];
        if (entry.state != EntryState::Testable)
            ReportEntry(*directory, sink, user, i + 1, entry.failure, entry.detail);
    }
    return directory;
}

DirectoryFacts FactsOf(const Directory *directory)
{
    return directory->facts;
}

void CloseDirectory(Directory *directory)
{
    if (directory == nullptr)
        return;
    tov_FreeMemory(directory->entries);
    tov_FreeMemory(directory->centralBytes);
    tov_FreeMemory(directory);
}

RangeResult TestEntries(const Directory *directory, uint64_t first, uint64_t last,
                        Workspace *workspace, FailureSink sink, void *user,
                        const std::atomic<int32_t> *stop)
{
    RangeResult result{0, false};
    if (!directory->facts.opened || first == 0)
        return result;
    if (last > directory->facts.entries)
        last = directory->facts.entries;
    if (first > last)
        return result;
    ArchiveFile file;
    if (!OpenArchiveFile(directory->path, &file)) {
        Report(sink, user, 0, Check::Read, 0, nullptr, 0);
        return result;
    }
    Nest nest{};
    nest.sink = sink;
    nest.user = user;
    const NestedLimits &limits = workspace->limits;
    nest.bytesLeft = limits.maxBytes;
    if (nest.bytesLeft == 0) {
        nest.bytesLeft = directory->facts.fileSize < NestedBytesFloor / 4
                             ? NestedBytesFloor
                             : directory->facts.fileSize * 4;
    }
    result = TestRange(&file, *directory, first, last, workspace, &nest, stop);
    CloseArchiveFile(&file);
    return result;
}

void CountFailure(VerifyResult *result, const Failure &failure)
{
    const Verdict verdict = CheckVerdict(failure.check);
    if (VerdictRank(verdict) > VerdictRank(result->verdict) ||
        (verdict == result->verdict && failure.position < result->statusPosition)) {
        result->verdict = verdict;
        result->status = failure.code;
        result->statusPosition = failure.position;
    }
}

namespace
{

struct Counting {
    VerifyResult *result;
    FailureSink sink;
    void *user;
};

void CountAndPass(void *user, const Failure &failure)
{
    auto *counting = static_cast<Counting *>(user);
    CountFailure(counting->result, failure);
    if (counting->sink != nullptr)
        counting->sink(counting->user, failure);
}

} // namespace

VerifyResult VerifyFile(const char *path, Workspace *workspace, FailureSink sink, void *user,
                        const std::atomic<int32_t> *stop)
{
    VerifyResult result{};
    Counting counting{&result, sink, user};
    Directory *directory = OpenDirectory(path, workspace, CountAndPass, &counting);
    if (directory == nullptr) {
        Report(CountAndPass, &counting, 0, Check::Memory, 0, nullptr, 0);
        return result;
    }
    result.facts = directory->facts;
    const RangeResult range = TestEntries(directory, 1, directory->facts.entries, workspace,
                                          CountAndPass, &counting, stop);
    result.bytes = range.bytes;
    result.interrupted = range.interrupted;
    CloseDirectory(directory);
    return result;
}

} // namespace vorpcheck
