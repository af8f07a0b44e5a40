/*
 * walk.cpp - vorpcheck-cli's default walk over its PATHs (each folder listed once,
 * sorted), the PATHs themselves, and what both walks share.
 */
#include "walk.h"

#include "walk_parts.h"

#include "interrupt.h"
#include "tovkit/core/scope_exit.h"
#include "vorpcheck/verify/file_reader.h"
#include "zip_family.h"

namespace vorpcheck
{

bool CopyPath(char *to, uint32_t size, const char *from)
{
    uint32_t length = tov::TextLength(from);
    if (length >= size)
        return false;
    for (uint32_t i = 0; i <= length; i++)
        to[i] = from[i] == '/' ? '\\' : from[i];
    return true;
}

bool IsDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

/* The folder's text in path (end bytes) with name joined; it fits. */
void JoinName(char *path, uint32_t end, const char *name)
{
    path[end] = '\0';
    tov::PathJoin(path, path, name);
}

/* Reports a place the walk cannot look at. */
void PassOver(Walker &walker, const char *what, const char *name)
{
    Message(*walker.progress, what, walker.path, name);
    walker.incomplete = true;
}

namespace
{

/* ---- The default walk ------------------------------------------------------ */

/* What came of listing a folder. */
enum class Listing { Listed, NotEntered, Failed };

/* Pushes the names of the directory in the walker's path (end bytes) but
 * "." and "..", sorted.  Natively the folder is entered or not by the
 * identity of the folder the listing holds open, reached by a name with
 * the attributes reachedBy. */
Listing ListFolder(Walker &walker, uint32_t end, uint32_t first, [[maybe_unused]] DWORD reachedBy)
{
    JoinName(walker.path, end, "*.*");
    HANDLE find;
    DWORD attributes;
    const char *name = FindFirst(walker, &find, &attributes);
    walker.path[end] = '\0';
#ifdef _WIN32
    if (name == nullptr)
        return Listing::Failed;
#else
    /* A folder that does not open has no identity: passed over when a link
     * led to it, as tov::EnterDirectory passes it over. */
    if (name == nullptr)
        return (reachedBy & tov::ReparsePointAttribute) != 0 ? Listing::NotEntered
                                                             : Listing::Failed;
    if (!EnterListedFolder(walker, find, reachedBy)) {
        FindClose(find);
        return Listing::NotEntered;
    }
#endif
    for (; name != nullptr; name = FindNext(walker, find, &attributes)) {
        if (IsDotOrDotDot(name) || name[0] == '\0')
            continue;
        uint32_t length = tov::TextLength(name) + 1;
        if (!Reserve((void **)&walker.names, &walker.namesSize, walker.namesUsed, length) ||
            !Reserve((void **)&walker.listed, &walker.listedSize,
                     walker.listedUsed * (uint32_t)sizeof(Listed), (uint32_t)sizeof(Listed))) {
            walker.outOfMemory = true;
            break;
        }
        tov::TextCopy(walker.names + walker.namesUsed, name);
        walker.listed[walker.listedUsed++] = {walker.namesUsed, attributes};
        walker.namesUsed += length;
    }
    FindClose(find);
    SortListed(walker.listed + first, walker.listedUsed - first, walker.names);
    return Listing::Listed;
}

/* Walks the directory in the walker's path, reached by a name with the
 * attributes reachedBy (0 for a PATH); false when it cannot be listed. */
bool WalkFolder(Walker &walker, DWORD reachedBy, bool *stop)
{
    char *path = walker.path;
    const Options &options = *walker.options;
    uint32_t end = tov::TextLength(path);
    if (!tov::JoinFits(path, end, 3))
        return false;
#ifdef _WIN32
    JoinName(path, end, ".");
    bool enter = EnterFolder(walker, path, reachedBy);
    path[end] = '\0';
    if (!enter)
        return true;
#endif

    const uint32_t first = walker.listedUsed, namesFirst = walker.namesUsed;
    tov::ScopeExit pop{[&walker, first, namesFirst] {
        walker.listedUsed = first;
        walker.namesUsed = namesFirst;
    }};
    const Listing listing = ListFolder(walker, end, first, reachedBy);
    if (listing != Listing::Listed)
        return listing == Listing::NotEntered;
    /* Entries are read again after each step: a folder below may move
     * the blocks. */
    for (uint32_t i = first; i < walker.listedUsed && !*stop; i++) {
        if (Interrupted()) {
            *stop = true;
            break;
        }
        const DWORD attributes = walker.listed[i].attributes;
        const char *name = walker.names + walker.listed[i].name;
        const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const bool byName = !directory && WantedByName(options, name);
        if (!directory && !byName && !options.sniff)
            continue;
        if (tov::HoldsBackslash(name)) {
            PassOver(walker,
                     directory ? "cannot list (a backslash in its name)"
                               : "cannot test (a backslash in its name)",
                     name);
            continue;
        }
        if (!tov::JoinFits(path, end,
                           tov::TextLength(name) + (directory ? tov::ListingSuffixLength : 0))) {
            PassOver(walker, directory ? "path too long to list" : "path too long to test", name);
            continue;
        }
#ifdef _WIN32
        if (Utf8Paths() && (!WindowsCanName(name) || ListedTwice(walker, i, first))) {
            PassOver(walker, directory ? "not listed: name" : "not tested: name", name);
            continue;
        }
#endif
        JoinName(path, end, name);
        if (Excluded(walker, name)) {
            walker.passed.excluded++;
        } else if (directory && (attributes & tov::ReparsePointAttribute) && !options.follow) {
            walker.passed.links++;
        } else if (directory) {
            if (!WalkFolder(walker, attributes, stop) && !*stop) {
                Message(*walker.progress, "cannot list", path);
                walker.incomplete = true;
            }
        } else if (byName || LooksLikeZip(walker, path)) {
            walker.progress->found++;
            if (!Enqueue(*walker.ring, *walker.progress, path))
                *stop = true;
        } else {
            walker.passed.notZip++;
        }
        path[end] = '\0';
    }
    return true;
}

/* The PATH's text as compared with the others: without separators at its
 * end. */
uint32_t ComparedLength(const char *path)
{
    uint32_t length = tov::TextLength(path);
    while (length > 1 && (path[length - 1] == '\\' || path[length - 1] == '/'))
        length--;
    return length;
}

bool SamePath(const char *a, const char *b)
{
    uint32_t length = ComparedLength(a);
    if (length != ComparedLength(b))
        return false;
    for (uint32_t i = 0; i < length; i++) {
        char x = a[i] == '/' ? '\\' : a[i], y = b[i] == '/' ? '\\' : b[i];
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

void SortPaths(Walker &walker, Paths &paths)
{
    const bool desktop = walker.options->desktop;
    for (int i = 0; i < paths.count; i++) {
        const char *path = paths.paths[i];
        bool again = false;
        for (int k = 0; k < i && !desktop && !again; k++)
            again = paths.paths[k] != nullptr && SamePath(paths.paths[k], path);
        if (again) {
            paths.paths[i] = nullptr;
            continue;
        }
        SetLastError(0);
        DWORD attributes = tov::TextLength(path) < PathSize
                               ? PathAttributes(walker, path[0] ? path : ".")
                               : INVALID_FILE_ATTRIBUTES;
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            DWORD error = GetLastError();
            bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
            Message(*walker.progress,
                    !desktop && missing ? "no such file or folder" : "cannot list", path);
            paths.listFailed = true;
            paths.paths[i] = nullptr;
        } else {
            paths.isDirectory[i] = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        }
    }
}

void WalkPaths(Walker &walker, Paths &paths)
{
    BeginFinding(*walker.progress);
    bool stop = false;
    for (int i = 0; i < paths.count && !stop && !Interrupted(); i++) {
        const char *path = paths.paths[i];
        if (path == nullptr)
            continue;
        if (!paths.isDirectory[i]) {
            /* Asked for by name: tested whatever it is called. */
            walker.progress->found++;
            stop = !Enqueue(*walker.ring, *walker.progress, path);
            continue;
        }
        bool listed =
            CopyPath(walker.path, tov::SearchPathSize, path) && WalkFolder(walker, 0, &stop);
        tov::ReleaseVisitedDirectories(walker.visited);
        if (!listed && !stop) {
            Message(*walker.progress, "cannot list", path);
            paths.listFailed = true;
        }
    }
    if (walker.outOfMemory) {
        Message(*walker.progress, "out of memory for", "a folder's listing");
        walker.incomplete = true;
    }
    EndFinding(*walker.progress);
}

void ReleaseWalker(Walker &walker)
{
    if (walker.names != nullptr)
        tov_FreeMemory(walker.names);
    if (walker.listed != nullptr)
        tov_FreeMemory(walker.listed);
    if (walker.sniffBuffer != nullptr)
        tov_FreeMemory(walker.sniffBuffer);
}

} // namespace vorpcheck
