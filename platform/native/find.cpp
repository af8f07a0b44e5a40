/*
 * find.cpp - directory listings, natively.
 *
 * Our code lists only "DIR\*.*".  Names come in the order the file system
 * gives them, after "." and "..", which Windows lists first in every
 * directory but a drive's root.  A name that begins with a dot is not
 * hidden: as on Windows, only its attributes hide it, and those that have
 * no place in a POSIX mode (hidden, system, temporary) are read from the
 * user.DOSATTRIB extended attribute, where Samba and Wine keep them.  A
 * "\" inside a name is reported as U+F05C (files.h).
 */
#include "files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>

typedef struct NativeFind {
    NativeObject object;
    DIR *dir;
    int dotsListed; /* 0, 1 or 2 of "." and ".." */
    size_t pathLength;
    char path[]; /* the directory, "/", then room for a name */
} NativeFind;

constexpr DWORD DOS_ATTRIBUTES = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                 FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                 FILE_ATTRIBUTE_TEMPORARY;

DWORD NativeStoredAttributes(const char *path, int fd)
{
    char text[64];
    ssize_t length = path != nullptr ? getxattr(path, "user.DOSATTRIB", text, sizeof text - 1)
                                     : fgetxattr(fd, "user.DOSATTRIB", text, sizeof text - 1);
    DWORD value = 0;
    if (length < 3 || text[0] != '0' || (text[1] | 0x20) != 'x')
        return 0;
    text[length] = '\0';
    for (const char *p = text + 2; *p != '\0'; p++) {
        unsigned digit;
        if (*p >= '0' && *p <= '9')
            digit = static_cast<unsigned>(*p - '0');
        else if ((*p | 0x20) >= 'a' && (*p | 0x20) <= 'f')
            digit = static_cast<unsigned>((*p | 0x20) - 'a' + 10);
        else
            break;
        value = value << 4 | digit;
    }
    return value & DOS_ATTRIBUTES;
}

DWORD NativeModeAttributes(unsigned mode)
{
    DWORD attributes = S_ISDIR(mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (!(mode & S_IWUSR))
        attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes;
}

FILETIME NativeFileTime(const struct timespec &time)
{
    /* 100-ns intervals since 1601-01-01. */
    uint64_t ticks =
        (static_cast<uint64_t>(time.tv_sec) + 11644473600u) * 10000000u + time.tv_nsec / 100;
    FILETIME result = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    return result;
}

/* Describes find->path (directory and name) in data; 0 when the name is
 * gone (removed since it was listed) or its listed form does not fit. */
static int DescribeName(NativeFind *find, const char *name, LPWIN32_FIND_DATAA data)
{
    struct stat info, target;
    size_t nameLength = strlen(name);
    if (nameLength >= MAX_PATH)
        return 0;
    memcpy(find->path + find->pathLength, name, nameLength + 1);
    if (lstat(find->path, &info) != 0)
        return 0;
    /* A link is described by its target, as Windows describes it; a link
     * to a directory is marked as a reparse point, as Windows and Wine mark
     * such links (Wine marks no link to a file).  A dangling link is still
     * listed, as a file. */
    bool link = S_ISLNK(info.st_mode);
    if (link && stat(find->path, &target) == 0)
        info = target;
    memset(data, 0, sizeof *data);
    data->dwFileAttributes = NativeModeAttributes(info.st_mode) |
                             NativeStoredAttributes(find->path, -1) |
                             (link && S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_REPARSE_POINT : 0);
    if (!S_ISDIR(info.st_mode)) {
        uint64_t size = static_cast<uint64_t>(info.st_size);
        data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
        data->nFileSizeLow = static_cast<DWORD>(size);
    }
    data->ftCreationTime = NativeFileTime(info.st_ctim);
    data->ftLastAccessTime = NativeFileTime(info.st_atim);
    data->ftLastWriteTime = NativeFileTime(info.st_mtim);
    return NativeListedName(name, data->cFileName, sizeof data->cFileName) != 0;
}

static BOOL NextName(NativeFind *find, LPWIN32_FIND_DATAA data)
{
    struct dirent *entry;
    while (find->dotsListed < 2) {
        if (DescribeName(find, find->dotsListed++ == 0 ? "." : "..", data))
            return TRUE;
    }
    for (;;) {
        errno = 0;
        entry = readdir(find->dir);
        if (entry == nullptr) {
            SetLastError(errno != 0 ? ERROR_GEN_FAILURE : ERROR_NO_MORE_FILES);
            return FALSE;
        }
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        if (DescribeName(find, entry->d_name, data))
            return TRUE;
    }
}

static BOOL CloseFind(NativeObject *object)
{
    auto find = reinterpret_cast<NativeFind *>(object);
    int result = closedir(find->dir);
    free(find);
    return result == 0;
}

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data)
{
    char dirText[PATH_MAX];
    char path[PATH_MAX];
    const char *last;
    NativeFind *find;
    size_t length;
    DWORD error;
    DIR *dir;

    if (pattern == nullptr || data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    last = strrchr(pattern, '\\');
    if (strrchr(pattern, '/') > last)
        last = strrchr(pattern, '/');
    last = last == nullptr ? pattern : last + 1;
    if (strcmp(last, "*.*") != 0 && strcmp(last, "*") != 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    length = static_cast<size_t>(last - pattern);
    if (length + 2 > sizeof dirText) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return INVALID_HANDLE_VALUE;
    }
    if (length == 0) {
        memcpy(dirText, ".", 2);
    } else {
        memcpy(dirText, pattern, length);
        dirText[length] = '\0';
    }
    error = NativeResolvePath(dirText, path, sizeof path);
    if (error == 0 && (dir = opendir(path)) == nullptr)
        error = errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED;
    if (error != 0) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }

    length = strlen(path);
    find = static_cast<NativeFind *>(malloc(sizeof *find + length + 1 + MAX_PATH));
    if (find == nullptr) {
        closedir(dir);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    memcpy(find->path, path, length);
    if (length == 0 || path[length - 1] != '/')
        find->path[length++] = '/';
    find->pathLength = length;
    find->dir = dir;
    find->dotsListed = 0;
    find->object.type = NativeObjectFind;
    find->object.close = CloseFind;
    find->object.magic = NATIVE_OBJECT_MAGIC;
    if (!NextName(find, data)) {
        error = GetLastError() == ERROR_NO_MORE_FILES ? ERROR_FILE_NOT_FOUND : GetLastError();
        CloseHandle(find);
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    return find;
}

BOOL FindNextFileA(HANDLE handle, LPWIN32_FIND_DATAA data)
{
    auto find = reinterpret_cast<NativeFind *>(NativeObjectFromHandle(handle, NativeObjectFind));
    if (find == nullptr || data == nullptr) {
        SetLastError(find == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return NextName(find, data);
}

BOOL FindClose(HANDLE handle)
{
    if (NativeObjectFromHandle(handle, NativeObjectFind) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return CloseHandle(handle);
}
