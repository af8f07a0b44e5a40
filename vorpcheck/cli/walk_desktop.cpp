/*
 * walk_desktop.cpp - vorpcheck-cli's walk with --desktop: the desktop
 * program's own, through the library's ANSI search and its skipping rules,
 * a counting pass and then a testing pass.
 */
#include "walk.h"

#include "walk_parts.h"

#include "interrupt.h"

namespace vorpcheck
{

namespace
{

/* What the walk does with a matching file: counts it (and reports what it
 * cannot look at), or puts it in the ring. */
enum class Visit { Count, Enqueue };

/* Lists the directory in the walker's path, reached by a name with the
 * attributes reachedBy (0 for a PATH); false when it cannot be listed.  One
 * listed before under this PATH is passed over, as the library's search
 * passes it over.  Ends early once interrupted. */
bool WalkDirectory(Walker &walker, Visit visit, DWORD reachedBy)
{
    char *path = walker.path;
    WIN32_FIND_DATAA *found = &walker.findData;
    uint32_t end = tov::TextLength(path);
    bool counting = visit == Visit::Count;

    if (!tov::JoinFits(path, end, 3))
        return false;
    /* "DIR\." names the directory itself. */
    JoinName(path, end, ".");
    bool enter = tov::EnterDirectory(walker.visited, path, reachedBy);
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
        bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        bool dots = IsDotOrDotDot(found->cFileName);
        if (tov::SkippedByAttributes(attributes) ||
            (directory && !tov::EntersDirectoryNamed(found->cFileName))) {
            if (counting && !dots)
                walker.passed.hidden++;
            continue;
        }
        if (directory && (attributes & tov::ReparsePointAttribute) && !walker.options->follow) {
            if (counting)
                walker.passed.links++;
            continue;
        }
        if (!directory && !NameMatches(found->cFileName, walker.options->pattern))
            continue;
        /* Reported, never opened. */
        if (tov::HoldsBackslash(found->cFileName)) {
            if (counting)
                PassOver(walker,
                         directory ? "cannot list (a backslash in its name)"
                                   : "cannot test (a backslash in its name)",
                         found->cFileName);
            continue;
        }
        if (!tov::JoinFits(path, end,
                           tov::TextLength(found->cFileName) +
                               (directory ? tov::ListingSuffixLength : 0))) {
            if (counting)
                PassOver(walker, directory ? "path too long to list" : "path too long to test",
                         found->cFileName);
            continue;
        }
        JoinName(path, end, found->cFileName);
        bool goOn = true;
        if (directory) {
            if (!WalkDirectory(walker, visit, attributes) && counting) {
                Message(*walker.progress, "cannot list", path);
                walker.incomplete = true;
            }
        } else if (counting) {
            walker.progress->found++;
            TickProgress(*walker.progress);
        } else {
            goOn = Enqueue(*walker.ring, *walker.progress, path);
        }
        path[end] = '\0';
        if (!goOn)
            break;
    } while (FindNextFileA(find, found));
    FindClose(find);
    return true;
}

/* Walks the tree of the PATH root; false when root cannot be listed.
 * Roots go to the library with "\" between components. */
bool WalkTree(Walker &walker, const char *root, Visit visit)
{
    bool listed =
        CopyPath(walker.path, tov::SearchPathSize, root) && WalkDirectory(walker, visit, 0);
    tov::ReleaseVisitedDirectories(walker.visited);
    return listed;
}

} // namespace

void CountingPass(Walker &walker, Paths &paths)
{
    BeginCounting(*walker.progress);
    for (int i = 0; i < paths.count && !Interrupted(); i++) {
        const char *path = paths.paths[i];
        if (!paths.isDirectory[i]) {
            walker.progress->found++;
            continue;
        }
        if (!WalkTree(walker, path, Visit::Count)) {
            Message(*walker.progress, "cannot list", path);
            paths.listFailed = true;
            paths.isDirectory[i] = false;
            paths.paths[i] = nullptr;
        }
    }
    EndCounting(*walker.progress);
}

void TestingPass(Walker &walker, Paths &paths)
{
    BeginTesting(*walker.progress);
    for (int i = 0; i < paths.count && !Interrupted(); i++) {
        const char *path = paths.paths[i];
        if (path == nullptr)
            continue;
        if (!paths.isDirectory[i]) {
            (void)Enqueue(*walker.ring, *walker.progress, path);
            continue;
        }
        /* Listed a moment ago, by the counting pass. */
        if (!WalkTree(walker, path, Visit::Enqueue)) {
            Message(*walker.progress, "cannot list", path);
            paths.listFailed = true;
        }
    }
}

} // namespace vorpcheck
