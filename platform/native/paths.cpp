/*
 * paths.cpp - Windows paths as Linux paths, natively.
 *
 * Our code builds paths with "\" and expects names to be found as Windows
 * finds them, without regard to case: a search reports BACKUP.ZIP as
 * BACKUP.zip, and the tester then opens that path.  A path is used as it
 * is when it exists; otherwise each component that is missing under its
 * exact name is looked up in its directory with A-Z folded.
 *
 * A Linux name may hold "\", which our code would split.  Listings report
 * it as U+F05C, so a component holding U+F05C may stand for the name as
 * written or for one with a "\" in its place: it is whichever of them its
 * directory holds, and nothing when it holds several (opening either could
 * test one file in place of another).
 */
#include "paths.h"

#include "errors.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>

namespace tov::native
{
namespace
{

bool SameNameIgnoringCase(const char *a, const char *b, size_t length)
{
    for (size_t i = 0; i < length; i++) {
        auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (static_cast<unsigned>(x - 'A') < 26u)
            x += 32;
        if (static_cast<unsigned>(y - 'A') < 26u)
            y += 32;
        if (x != y)
            return false;
    }
    return b[length] == '\0';
}

} // namespace

size_t ListedName(const char *name, char *out, size_t outSize)
{
    size_t length = 0;
    for (; *name != '\0'; name++) {
        const bool backslash = *name == '\\';
        const size_t size = backslash ? MappedBackslashSize : 1;
        if (length + size >= outSize)
            return 0;
        if (backslash)
            memcpy(out + length, MappedBackslash, size);
        else
            out[length] = *name;
        length += size;
    }
    out[length] = '\0';
    return length;
}

/* What a directory holds under one listed name: how many of its names list
 * as the component exactly, how many only without regard to case, and the
 * first of each. */
namespace
{

struct NameMatches {
    int exact, folded;
    char exactName[NAME_MAX + 1];
    char foldedName[NAME_MAX + 1];
};

/* Reads the directory before path[start] (path[end] is '\0') for the names
 * that a listing reports as path[start, end).  False when it cannot be
 * read, with errno from opendir. */
bool MatchListedNames(char *path, size_t start, size_t end, NameMatches *matches)
{
    char listed[NAME_MAX * MappedBackslashSize + 1];
    struct dirent *entry;
    DIR *dir;
    const char saved = path[start];
    if (start == 0) {
        dir = opendir(".");
    } else {
        path[start] = '\0';
        dir = opendir(path);
        path[start] = saved;
    }
    if (dir == nullptr)
        return false;
    matches->exact = matches->folded = 0;
    while ((entry = readdir(dir)) != nullptr) {
        const size_t length = ListedName(entry->d_name, listed, sizeof listed);
        if (length != end - start)
            continue;
        if (memcmp(listed, path + start, length) == 0) {
            if (matches->exact++ == 0)
                strcpy(matches->exactName, entry->d_name);
        } else if (SameNameIgnoringCase(path + start, listed, length)) {
            if (matches->folded++ == 0)
                strcpy(matches->foldedName, entry->d_name);
        }
    }
    closedir(dir);
    return true;
}

/* Resolves the component at path[start, end) (path[end] is '\0'; mapped: it
 * holds U+F05C) to the name its directory holds, written over it: *end moves
 * back when that name is shorter (a "\" in place of U+F05C).  0,
 * ERROR_FILE_NOT_FOUND when no name matches, ERROR_ACCESS_DENIED when it
 * cannot be told which one does, or the error of a plain name's status. */
DWORD ResolveComponent(char *path, size_t start, size_t *end, bool mapped)
{
    struct stat info;
    NameMatches matches;
    const char *name;
    /* A name without U+F05C is itself or, missing, the first name equal to
     * it without regard to case, as before.  One with U+F05C may stand for
     * several names (each U+F05C a "\" or itself): it must be exactly one of
     * them, since guessing would open another file in its place. */
    if (!mapped && lstat(path, &info) == 0)
        return 0;
    if (!mapped && errno != ENOENT)
        return ErrorFromErrno(errno);
    /* A directory that is missing (or no directory) holds nothing; one that
     * cannot be read cannot tell which name a U+F05C stands for. */
    if (!MatchListedNames(path, start, *end, &matches))
        return mapped && errno != ENOENT && errno != ENOTDIR ? ERROR_ACCESS_DENIED
                                                             : ERROR_FILE_NOT_FOUND;
    if (matches.exact > 1 || (matches.exact == 0 && mapped && matches.folded > 1))
        return ERROR_ACCESS_DENIED;
    if (matches.exact == 0 && matches.folded == 0)
        return ERROR_FILE_NOT_FOUND;
    name = matches.exact == 1 ? matches.exactName : matches.foldedName;
    /* The directory's name is never longer than its listed form. */
    *end = start + strlen(name);
    memcpy(path + start, name, *end - start);
    return 0;
}

} // namespace

DWORD ResolvePath(LPCSTR name, char *out, size_t outSize)
{
    struct stat info;
    size_t length, start;
    if (name == nullptr || name[0] == '\0')
        return ERROR_PATH_NOT_FOUND;
    length = strlen(name);
    if (length >= outSize)
        return ERROR_FILENAME_EXCED_RANGE;
    for (size_t i = 0; i <= length; i++)
        out[i] = name[i] == '\\' ? '/' : name[i];
    if (memmem(out, length, MappedBackslash, MappedBackslashSize) == nullptr &&
        lstat(out, &info) == 0)
        return 0;

    for (start = 0; start < length;) {
        size_t end = start;
        while (end < length && out[end] != '/')
            end++;
        if (end > start) {
            const size_t written = end;
            const char saved = out[end];
            const bool mapped =
                memmem(out + start, end - start, MappedBackslash, MappedBackslashSize) != nullptr;
            out[end] = '\0';
            const DWORD error = ResolveComponent(out, start, &end, mapped);
            out[end] = saved;
            if (end < written) {
                memmove(out + end + 1, out + written + 1, length - written);
                length -= written - end;
            }
            /* A missing last name is left for the caller: it may be created;
             * so is a plain last name the caller's own call will fail on. */
            const bool last = end == length;
            if (error == ERROR_FILE_NOT_FOUND && !last)
                return ERROR_PATH_NOT_FOUND;
            if (error != 0 && error != ERROR_FILE_NOT_FOUND && !(last && !mapped))
                return error;
        }
        start = end + 1;
    }
    return 0;
}

} // namespace tov::native
