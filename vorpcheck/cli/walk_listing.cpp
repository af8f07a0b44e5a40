/*
 * walk_listing.cpp - one folder's names for vorpcheck-cli's default walk:
 * listed as the platform lists them (on Windows in the default mode by
 * UTF-16, as WTF-8: wide.h), and sorted by their bytes.
 */
#include "vorpcheck/verify/file_reader.h"
#include "walk_parts.h"
#include "wide.h"

namespace vorpcheck
{

/* Room for needed more bytes in a block that grows by half again. */
bool Reserve(void **block, uint32_t *size, uint32_t used, uint32_t needed)
{
    if (used + needed <= *size)
        return true;
    uint32_t grown = *size < 4096 ? 4096 : *size + *size / 2;
    if (grown < used + needed)
        grown = used + needed;
    void *moved = *block == nullptr ? tov_AllocMemory(grown) : tov_ReAllocMemory(*block, grown);
    if (moved == nullptr)
        return false;
    *block = moved;
    *size = grown;
    return true;
}

/* Names compare by their bytes, as unsigned: one order on every platform. */
static int32_t CompareNames(const char *a, const char *b)
{
    for (;; a++, b++) {
        uint8_t x = (uint8_t)*a, y = (uint8_t)*b;
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
}

/* Heapsort of count entries: no recursion and no worst case, whatever a
 * folder holds. */
void SortListed(Listed *items, uint32_t count, const char *names)
{
    auto before = [names](const Listed &a, const Listed &b) {
        return CompareNames(names + a.name, names + b.name) < 0;
    };
    auto sift = [&](uint32_t root, uint32_t end) {
        for (;;) {
            uint32_t child = 2 * root + 1;
            if (child >= end)
                return;
            if (child + 1 < end && before(items[child], items[child + 1]))
                child++;
            if (!before(items[root], items[child]))
                return;
            Listed swap = items[root];
            items[root] = items[child];
            items[child] = swap;
            root = child;
        }
    };
    for (uint32_t i = count / 2; i-- > 0;)
        sift(i, count);
    for (uint32_t end = count; end-- > 1;) {
        Listed swap = items[0];
        items[0] = items[end];
        items[end] = swap;
        sift(0, end);
    }
}

#ifdef _WIN32
/* The walker's path (WTF-8) in its widePath; false when it is no WTF-8
 * or too long. */
static bool WidePath(Walker &walker, const char *path)
{
    const uint32_t units = Wtf8ToWide(path, walker.widePath, tov::SearchPathSize);
    return units != 0 && units <= tov::SearchPathSize;
}

/* The listed UTF-16 name as WTF-8, in the walker's utf8Name: a lone
 * surrogate kept, so that the name opens again as itself. */
static const char *Utf8Name(Walker &walker)
{
    if (WideToWtf8(walker.findWide.cFileName, walker.utf8Name, sizeof walker.utf8Name) >
        sizeof walker.utf8Name)
        walker.utf8Name[0] = '\0';
    return walker.utf8Name;
}
#endif

/* The first name of a search of the walker's path, or null: in the default
 * mode on Windows by UTF-16. */
const char *FindFirst(Walker &walker, HANDLE *find, DWORD *attributes)
{
#ifdef _WIN32
    if (Utf8Paths()) {
        *find = WidePath(walker, walker.path) ? FindFirstFileW(walker.widePath, &walker.findWide)
                                              : INVALID_HANDLE_VALUE;
        *attributes = walker.findWide.dwFileAttributes;
        return *find == INVALID_HANDLE_VALUE ? nullptr : Utf8Name(walker);
    }
#endif
#ifdef _WIN32
    *find = FindFirstFileA(walker.path, &walker.findData);
#else
    /* The walk asks a name only whether it is a folder and whether it is a
     * link to one: natively the listing answers that from the names' types,
     * without a status or attribute of each. */
    *find = FindFirstFileExA(walker.path, FindExInfoBasic, &walker.findData, FindExSearchNameMatch,
                             nullptr, NativeFindTypeOnly);
#endif
    *attributes = walker.findData.dwFileAttributes;
    return *find == INVALID_HANDLE_VALUE ? nullptr : walker.findData.cFileName;
}

const char *FindNext(Walker &walker, HANDLE find, DWORD *attributes)
{
#ifdef _WIN32
    if (Utf8Paths()) {
        if (!FindNextFileW(find, &walker.findWide))
            return nullptr;
        *attributes = walker.findWide.dwFileAttributes;
        return Utf8Name(walker);
    }
#endif
    if (!FindNextFileA(find, &walker.findData))
        return nullptr;
    *attributes = walker.findData.dwFileAttributes;
    return walker.findData.cFileName;
}

/* A path's attributes, in the default mode on Windows by UTF-16. */
DWORD PathAttributes([[maybe_unused]] Walker &walker, const char *path)
{
#ifdef _WIN32
    if (Utf8Paths()) {
        if (!WidePath(walker, path)) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE); /* longer than a walk's path */
            return INVALID_FILE_ATTRIBUTES;
        }
        return GetFileAttributesW(walker.widePath);
    }
#endif
    return GetFileAttributesA(path);
}

#ifndef _WIN32
/* Whether to walk the folder whose listing find holds, reached by a name
 * with the attributes reachedBy (0 for a PATH): the library's rule
 * (tov::EnterDirectory), with the identity read natively from the folder
 * the listing holds open rather than by opening it once more. */
bool EnterListedFolder(Walker &walker, HANDLE find, DWORD reachedBy)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (NativeFindDirectoryInformation(find, &information) &&
        (information.nFileIndexLow | information.nFileIndexHigh) != 0 &&
        information.dwVolumeSerialNumber != 0)
        return tov::FirstVisit(walker.visited,
                               {information.nFileIndexLow, information.nFileIndexHigh,
                                information.dwVolumeSerialNumber});
    return (reachedBy & tov::ReparsePointAttribute) == 0;
}
#endif

#ifdef _WIN32
/* Whether to list the directory whose "DIR\." form is path: in the
 * default mode on Windows its identity is read by UTF-16, as the library
 * reads it by its ANSI name (visited_directories.cpp). */
bool EnterFolder(Walker &walker, const char *path, DWORD reachedBy)
{
    if (Utf8Paths()) {
        HANDLE directory =
            WidePath(walker, path)
                ? CreateFileW(walker.widePath, 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                : INVALID_HANDLE_VALUE;
        BY_HANDLE_FILE_INFORMATION information{};
        bool known = directory != INVALID_HANDLE_VALUE &&
                     GetFileInformationByHandle(directory, &information) &&
                     (information.nFileIndexLow | information.nFileIndexHigh) != 0 &&
                     information.dwVolumeSerialNumber != 0;
        if (directory != INVALID_HANDLE_VALUE)
            CloseHandle(directory);
        if (known)
            return tov::FirstVisit(walker.visited,
                                   {information.nFileIndexLow, information.nFileIndexHigh,
                                    information.dwVolumeSerialNumber});
        return (reachedBy & tov::ReparsePointAttribute) == 0;
    }
    return tov::EnterDirectory(walker.visited, path, reachedBy);
}

/* Whether the listed name at index i (of a folder's sorted names from
 * first) is also its neighbour's: a listing that maps names (Wine gives
 * every byte that is no UTF-8 as U+FFFD) can give two files one name, and
 * opening it would test one of them twice and the other never. */
bool ListedTwice(const Walker &walker, uint32_t i, uint32_t first)
{
    const char *name = walker.names + walker.listed[i].name;
    return (i > first && CompareNames(walker.names + walker.listed[i - 1].name, name) == 0) ||
           (i + 1 < walker.listedUsed &&
            CompareNames(walker.names + walker.listed[i + 1].name, name) == 0);
}

/* Whether some Windows name is this UTF-8 one: none holds a control, one
 * of < > : " | ? * (a ":" would name a stream), or a code point of
 * U+F000-U+F0FF, where a compatibility layer puts the characters a Linux
 * name may hold and Windows may not (a file that may be another's stand-in,
 * or none). */
bool WindowsCanName(const char *name)
{
    for (const uint8_t *at = reinterpret_cast<const uint8_t *>(name); *at != 0; at++) {
        const uint8_t c = *at;
        if (c < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' ||
            c == '*')
            return false;
        /* U+F000-U+F0FF: EF 80 80 to EF 83 BF. */
        if (c == 0xEF && at[1] >= 0x80 && at[1] <= 0x83)
            return false;
    }
    return true;
}
#endif

} // namespace vorpcheck
