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
 * over wherever it turns up again, and the walk ends on any tree.  A
 * directory without an identity is listed unrecorded, unless a link led to
 * it.  The rule and the set of identities (one heap block of the library,
 * released when the walk ends) are in visited_directories.cpp, and which
 * names are taken in walk_rules.h: vorpcheck-cli's walk shares both.
 */
#include "tovkit/core/scope_exit.h"
#include "tovkit/files/visited_directories.h"
#include "tovkit/files/walk_rules.h"
#include "tovkit/internal.h"

namespace tov
{
namespace
{

struct SearchFrame {
    WIN32_FIND_DATAA findData;
    char path[SearchPathSize];
    uint32_t recurse;
    tov_SearchContext *context;
    /* Recursive walks only: every directory listed so far. */
    VisitedDirectories visited;
};

/* Cuts the path back to its directory (end) and joins name, if it fits. */
[[nodiscard]] bool JoinName(SearchFrame &frame, uint32_t end, const char *name)
{
    frame.path[end] = '\0';
    if (!JoinFits(frame.path, end, TextLength(name)))
        return false;
    PathJoin(frame.path, frame.path, name);
    return true;
}

/* Whether a file's name matches the pattern: the name's tail, folded to
 * lower case in place, must equal the pattern's exactly. */
[[nodiscard]] bool NameMatches(char *name, const char *pattern)
{
    if (MatchesEveryName(pattern))
        return true;
    char *const tail = NameTail(name);
    if (tail == nullptr)
        return false;
    TextFoldCase(tail);
    return TextCompare(tail, PatternTail(pattern)) == 0;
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
        if (SkippedByAttributes(found->dwFileAttributes) || HoldsBackslash(found->cFileName))
            continue;
        if (found->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (frame.recurse && EntersDirectoryNamed(found->cFileName) &&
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
    if (!JoinFits(frame.path, end, 3))
        return reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
    PathAddBackslash(frame.path);
    char *const pattern = frame.path + TextLength(frame.path);
    if (frame.recurse) {
        /* "DIR\." names the directory itself ("." alone the current one);
         * the find data still describes the name that led to it.  The
         * identity's locals take no room in every level of the recursion:
         * EnterDirectory is out of line, in a file of its own. */
        TextCopy(pattern, ".");
        if (!EnterDirectory(frame.visited, frame.path, frame.findData.dwFileAttributes)) {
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
    /* The root is entered by no name: nothing marks it as a link. */
    frame.findData.dwFileAttributes = 0;
    ScopeExit releaseVisited{[&] { ReleaseVisitedDirectories(frame.visited); }};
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
