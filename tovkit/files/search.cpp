/*
 * search.cpp - the directory search.
 *
 * One frame serves the whole walk: one find-data record that every level
 * fills in turn, and one path buffer that each level cuts back to its own
 * directory and extends in place with the next name.  A level keeps only
 * its find handle and the length of its directory's text.
 *
 * The path never grows past its end: a listing, a directory or a file whose
 * text would not fit is passed over, and the walk goes on with the next
 * name.
 *
 * Links and junctions may lead to a directory from several places, to an
 * ancestor among them.  So the recursive walk names every directory by
 * what the system knows it by (volume serial number and file index) before
 * listing it, and lists each one once: a directory already walked is passed
 * over wherever it turns up again, and the walk ends on any tree.  Those
 * identities are kept in a hash set in one heap block of the library,
 * released when the walk ends: 12 bytes a slot, at least a quarter of the
 * slots in use once it has grown (200,000 directories: 6 MiB).
 */
#include "tovkit/core/scope_exit.h"
#include "tovkit/internal.h"

namespace tov
{
namespace
{

constexpr uint32_t SearchPathSize = MAX_PATH + 4;

/* Attributes that keep a file or directory out of the search. */
constexpr DWORD SkippedAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY;

/* A directory as the system knows it, whatever path leads to it.  A file
 * index of zero is no identity (some file systems give it for everything),
 * nor is a volume serial number of zero: Wine gives it to every Linux file
 * system that no drive letter maps, and each of them numbers its files
 * from 1, so /proc, /sys and a separate /home would share identities. */
struct DirectoryId {
    DWORD indexLow;
    DWORD indexHigh;
    DWORD volume;
};

[[nodiscard]] bool HasIndex(const DirectoryId &id)
{
    return (id.indexLow | id.indexHigh) != 0;
}

/* The directories a walk has listed: open addressing with linear probing in
 * a zero-filled heap block (a slot without an index is free), grown to
 * twice its size before it is more than half full. */
struct VisitedDirectories {
    DirectoryId *slots = nullptr;
    uint32_t capacity = 0; /* 0 or a power of two, 2^(32 - shift) */
    uint32_t shift = 32;
    uint32_t count = 0;
};

constexpr uint32_t FirstShift = 32 - 8; /* 256 slots */
/* The largest table whose block size fits 32 bits. */
constexpr uint32_t LargestShift = 32 - 28;
static_assert((uint64_t{1} << (32 - LargestShift)) * sizeof(DirectoryId) < 0xFFFFFFFFu - 23);

/* The slot that holds id, or the free slot where it belongs; the table is
 * never full, so the probe ends.  Fibonacci hashing: the top bits of the
 * product spread neighbouring file indexes over the table. */
[[nodiscard]] DirectoryId *FindSlot(const VisitedDirectories &set, const DirectoryId &id)
{
    const uint32_t key = id.indexLow ^ id.indexHigh ^ id.volume;
    for (uint32_t i = key * 0x9E3779B1u >> set.shift;; i = (i + 1) & (set.capacity - 1)) {
        DirectoryId &slot = set.slots[i];
        if (!HasIndex(slot) || (slot.indexLow == id.indexLow && slot.indexHigh == id.indexHigh &&
                                slot.volume == id.volume))
            return &slot;
    }
}

[[nodiscard]] bool Grow(VisitedDirectories &set)
{
    const uint32_t shift = set.capacity == 0 ? FirstShift : set.shift - 1;
    if (shift < LargestShift)
        return false;
    const uint32_t capacity = 1u << (32 - shift);
    const auto slots = static_cast<DirectoryId *>(tov_AllocMemory(capacity * sizeof(DirectoryId)));
    if (slots == nullptr)
        return false;
    const VisitedDirectories grown{slots, capacity, shift, set.count};
    for (uint32_t i = 0; i < set.capacity; i++)
        if (HasIndex(set.slots[i]))
            *FindSlot(grown, set.slots[i]) = set.slots[i];
    tov_FreeMemory(set.slots);
    set = grown;
    return true;
}

/* Whether the walk listed the directory before; if not, it is recorded, as
 * long as it has an identity and the table has room (a table that cannot grow
 * takes identities while one slot stays free).  What cannot be recorded is
 * listed all the same: no directory is lost for want of an identity. */
[[nodiscard]] bool ListedBefore(VisitedDirectories &set, const DirectoryId &id)
{
    if (!HasIndex(id) || id.volume == 0)
        return false;
    if (set.capacity != 0 && HasIndex(*FindSlot(set, id)))
        return true;
    if ((set.count + 1) * 2 > set.capacity && !Grow(set) && set.count + 2 > set.capacity)
        return false;
    *FindSlot(set, id) = id;
    set.count++;
    return false;
}

struct SearchFrame {
    WIN32_FIND_DATAA findData;
    char path[SearchPathSize];
    uint32_t recurse;
    tov_SearchContext *context;
    /* Recursive walks only: what the system says of the directory being
     * entered, and every directory listed so far. */
    BY_HANDLE_FILE_INFORMATION information;
    VisitedDirectories visited;
};

/* Whether the directory text of length end, joined with a name of length
 * nameLength (as PathJoin joins them), fits in the path with its
 * terminator. */
[[nodiscard]] bool JoinFits(const SearchFrame &frame, uint32_t end, uint32_t nameLength)
{
    const uint32_t separator = end > 0 && frame.path[end - 1] != '\\';
    return end + separator + nameLength < SearchPathSize;
}

/* Cuts the path back to its directory (end) and joins name, if it fits. */
[[nodiscard]] bool JoinName(SearchFrame &frame, uint32_t end, const char *name)
{
    frame.path[end] = '\0';
    if (!JoinFits(frame, end, TextLength(name)))
        return false;
    PathJoin(frame.path, frame.path, name);
    return true;
}

/* Whether a file's name matches the pattern: "*.*" matches every file,
 * otherwise the name's tail from its last dot, folded to lower case in
 * place, must equal the pattern from its index 1 (".zip"). */
[[nodiscard]] bool NameMatches(char *name, const char *pattern)
{
    if (pattern[2] == '*')
        return true;
    char *const tail = TextFindLastChar(name, '.');
    if (tail == nullptr)
        return false;
    TextFoldCase(tail);
    return TextCompare(tail, pattern + 1) == 0;
}

/* Whether the directory whose path stands in frame.path was listed before
 * in this walk; it is opened with backup semantics (as a directory, asking
 * for no access and sharing everything, so nobody is kept from it) and
 * asked for its volume and file index.  A directory that cannot be asked
 * is not known to have been listed.  Kept out of line, so that its locals
 * take no room in every level of the recursion. */
[[nodiscard, gnu::noinline]] bool DirectoryListedBefore(SearchFrame &frame)
{
    const HANDLE directory =
        CreateFileA(frame.path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (directory == INVALID_HANDLE_VALUE)
        return false;
    ScopeExit closeDirectory{[&] { CloseHandle(directory); }};
    BY_HANDLE_FILE_INFORMATION &information = frame.information;
    if (!GetFileInformationByHandle(directory, &information))
        return false;
    return ListedBefore(frame.visited, {information.nFileIndexLow, information.nFileIndexHigh,
                                        information.dwVolumeSerialNumber});
}

intptr_t SearchDirectory(SearchFrame &frame);

/* Goes through the names of the open listing find, the directory's text
 * being the first end bytes of the path, until the listing ends or the
 * search is cancelled. */
void SearchListing(SearchFrame &frame, HANDLE find, uint32_t end)
{
    tov_SearchContext *const context = frame.context;
    WIN32_FIND_DATAA *const found = &frame.findData;

    do {
        /* A signalled event, or one that is null or invalid, stops the
         * search; the stopping level closes the event and clears the field,
         * so every outer level stops at its next name too. */
        if (WaitForSingleObject(context->cancelEvent, 0) != WAIT_TIMEOUT) {
            CloseHandle(context->cancelEvent);
            context->cancelEvent = nullptr;
            return;
        }
        if (found->dwFileAttributes & SkippedAttributes)
            continue;
        if (found->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            /* Names beginning with a dot are ".", ".." and directories such
             * as .cache: none is entered. */
            if (frame.recurse && found->cFileName[0] != '.' &&
                JoinName(frame, end, found->cFileName)) {
                SearchDirectory(frame);
                frame.path[end] = '\0';
            }
            continue;
        }
        if (NameMatches(found->cFileName, context->pattern) && context->callback != nullptr &&
            JoinName(frame, end, found->cFileName)) {
            context->callback(frame.path, context->userValue);
            frame.path[end] = '\0';
        }
    } while (FindNextFileA(find, found));
}

/* Lists the directory in frame.path; returns INVALID_HANDLE_VALUE when it
 * cannot be listed (or, in a recursive walk, was listed before), else the
 * result of closing the listing. */
intptr_t SearchDirectory(SearchFrame &frame)
{
    const uint32_t end = TextLength(frame.path);
    if (!JoinFits(frame, end, 3))
        return reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
    PathAddBackslash(frame.path);
    char *const pattern = frame.path + TextLength(frame.path);
    if (frame.recurse) {
        /* "DIR\." names the directory itself ("." alone the current one). */
        TextCopy(pattern, ".");
        if (DirectoryListedBefore(frame)) {
            frame.path[end] = '\0';
            return reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
        }
    }
    TextCopy(pattern, "*.*");
    const HANDLE find = FindFirstFileA(frame.path, &frame.findData);
    frame.path[end] = '\0';
    if (find == INVALID_HANDLE_VALUE)
        return reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
    /* Every way out of the listing comes back here: one close. */
    SearchListing(frame, find, end);
    return FindClose(find);
}

intptr_t StartSearch(const char *root, tov_SearchContext *context, uint32_t recurse)
{
    SearchFrame frame;
    if (TextLength(root) >= SearchPathSize)
        return reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
    TextCopy(frame.path, root);
    frame.recurse = recurse;
    frame.context = context;
    ScopeExit releaseVisited{[&] { tov_FreeMemory(frame.visited.slots); }};
    return SearchDirectory(frame);
}

} // namespace
} // namespace tov

intptr_t TOVAPI tov_SearchFileDirectoryA(const char *root, tov_SearchContext *context)
{
    context->cancelEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (context->cancelEvent == nullptr)
        return 0;
    return tov::StartSearch(root, context, 0);
}

intptr_t TOVAPI tov_SearchFileDirectoryExA(const char *root, tov_SearchContext *context)
{
    return tov::StartSearch(root, context, 1);
}
