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
 */
#include "tovkit/internal.h"

#define SEARCH_PATH_SIZE (MAX_PATH + 4)

/* Attributes that keep a file or directory out of the search. */
#define SEARCH_SKIPPED_ATTRIBUTES                                                                  \
    (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY)

typedef struct SearchFrame {
    WIN32_FIND_DATAA findData;
    char path[SEARCH_PATH_SIZE];
    uint32_t recurse;
    tov_SearchContext *context;
} SearchFrame;

/* Whether the directory text of length end, joined with a name of length
 * nameLength (as PathJoin joins them), fits in the path with its
 * terminator. */
static int JoinFits(const SearchFrame *frame, uint32_t end, uint32_t nameLength)
{
    uint32_t separator = end > 0 && frame->path[end - 1] != '\\';
    return end + separator + nameLength < SEARCH_PATH_SIZE;
}

/* Cuts the path back to its directory (end) and joins name, if it fits. */
static int JoinName(SearchFrame *frame, uint32_t end, const char *name)
{
    frame->path[end] = '\0';
    if (!JoinFits(frame, end, TextLength(name)))
        return 0;
    PathJoin(frame->path, frame->path, name);
    return 1;
}

/* Whether a file's name matches the pattern: "*.*" matches every file,
 * otherwise the name's tail from its last dot, folded to lower case in
 * place, must equal the pattern from its index 1 (".zip"). */
static int NameMatches(char *name, const char *pattern)
{
    char *tail;
    if (pattern[2] == '*')
        return 1;
    tail = TextFindLastChar(name, '.');
    if (tail == NULL)
        return 0;
    TextFoldCase(tail);
    return TextCompare(tail, pattern + 1) == 0;
}

/* Lists the directory in frame->path; returns INVALID_HANDLE_VALUE when it
 * cannot be listed, else the result of closing the listing. */
static intptr_t SearchDirectory(SearchFrame *frame)
{
    tov_SearchContext *context = frame->context;
    WIN32_FIND_DATAA *found = &frame->findData;
    uint32_t end = TextLength(frame->path);
    HANDLE find;

    if (!JoinFits(frame, end, 3))
        return (intptr_t)INVALID_HANDLE_VALUE;
    PathAddBackslash(frame->path);
    TextAppend(frame->path, "*.*");
    find = FindFirstFileA(frame->path, found);
    frame->path[end] = '\0';
    if (find == INVALID_HANDLE_VALUE)
        return (intptr_t)INVALID_HANDLE_VALUE;

    do {
        /* A signalled event, or one that is null or invalid, stops the
         * search; the stopping level closes the event and clears the field,
         * so every outer level stops at its next name too. */
        if (WaitForSingleObject(context->cancelEvent, 0) != WAIT_TIMEOUT) {
            CloseHandle(context->cancelEvent);
            context->cancelEvent = NULL;
            return FindClose(find);
        }
        if (found->dwFileAttributes & SEARCH_SKIPPED_ATTRIBUTES)
            continue;
        if (found->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            /* Names beginning with a dot are ".", ".." and directories such
             * as .cache: none is entered. */
            if (frame->recurse && found->cFileName[0] != '.' &&
                JoinName(frame, end, found->cFileName)) {
                SearchDirectory(frame);
                frame->path[end] = '\0';
            }
            continue;
        }
        if (NameMatches(found->cFileName, context->pattern) && context->callback != NULL &&
            JoinName(frame, end, found->cFileName)) {
            context->callback(frame->path, context->userValue);
            frame->path[end] = '\0';
        }
    } while (FindNextFileA(find, found));
    return FindClose(find);
}

static intptr_t StartSearch(const char *root, tov_SearchContext *context, uint32_t recurse)
{
    SearchFrame frame;
    if (TextLength(root) >= SEARCH_PATH_SIZE)
        return (intptr_t)INVALID_HANDLE_VALUE;
    TextCopy(frame.path, root);
    frame.recurse = recurse;
    frame.context = context;
    return SearchDirectory(&frame);
}

intptr_t TOVAPI tov_SearchFileDirectoryA(const char *root, tov_SearchContext *context)
{
    context->cancelEvent = CreateEventA(NULL, FALSE, FALSE, NULL);
    if (context->cancelEvent == NULL)
        return 0;
    return StartSearch(root, context, 0);
}

intptr_t TOVAPI tov_SearchFileDirectoryExA(const char *root, tov_SearchContext *context)
{
    return StartSearch(root, context, 1);
}
