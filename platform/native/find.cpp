/*
 * find.cpp - directory listings, natively.
 *
 * Our code lists only "DIR\*.*".  Names come in the order the file system
 * gives them, after "." and "..", which Windows lists first in every
 * directory but a drive's root.  A name that begins with a dot is not
 * hidden: as on Windows, only its attributes hide it, and those that have
 * no place in a POSIX mode (hidden, system, temporary) are read from the
 * user.DOSATTRIB extended attribute, where Samba and Wine keep them
 * (attributes.cpp).  A "\" inside a name is reported as U+F05C (paths.h).
 *
 * A walk lists every folder, so each name costs as few system calls as the
 * answer allows: its status and attribute are asked relative to the open
 * folder, and the attribute not at all where it cannot be kept.  A walk
 * that needs only names and types (NativeFindTypeOnly, find_ext.h) takes
 * them from getdents64 and asks the file system of links alone, and reads
 * the folder's identity from the listing's own descriptor.
 */
#include "find.h"

#include "attributes.h"
#include "errors.h"
#include "handles.h"
#include "object.h"
#include "paths.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tov::native
{
namespace
{

/* As opendir opens a directory. */
constexpr int DirectoryFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;

/* Room for the names of one getdents64 call, the size readdir uses. */
constexpr size_t EntriesSize = 32768;

struct Find {
    Object object;
    int dirFd;
    size_t entriesUsed, entriesRead; /* what of entries is listed, and held */
    alignas(8) char entries[EntriesSize];
    bool typeOnly;     /* NativeFindTypeOnly: names and types alone */
    bool folderKnown;  /* folder holds the status of "." */
    bool unsearchable; /* no name can be looked at: nothing is listed */
    struct stat folder;
    dev_t device;      /* the directory's file system, known from "." on */
    bool noUserXattrs; /* that file system keeps no user.* attributes */
    int dotsListed;    /* 0, 1 or 2 of "." and ".." */
    size_t pathLength;
    char path[]; /* the directory, "/", then room for a name */
};

/* Whether a name so described may hold user.DOSATTRIB.  The kernel keeps
 * user.* attributes on files and directories alone (it answers ENODATA
 * for any other type), and none where the folder's file system refused
 * them: then only a name on another file system (a mount point, a link's
 * target elsewhere) is asked. */
bool MayHoldStored(const Find *find, const struct stat &info)
{
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        return false;
    return !find->noUserXattrs || info.st_dev != find->device;
}

/* Describes name in the directory in data; false when the name is gone
 * (removed since it was listed) or its listed form does not fit.  Each
 * name is looked at relative to the open directory, so no call walks the
 * whole path. */
bool DescribeName(Find *find, const char *name, LPWIN32_FIND_DATAA data)
{
    struct stat info, target;
    size_t nameLength = strlen(name);
    if (nameLength >= MAX_PATH)
        return false;
    memcpy(find->path + find->pathLength, name, nameLength + 1);
    if (fstatat(find->dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    /* A link is described by its target, as Windows describes it; a link
     * to a directory is marked as a reparse point, as Windows and Wine mark
     * such links (Wine marks no link to a file).  A dangling link is still
     * listed, as a file. */
    bool link = S_ISLNK(info.st_mode);
    if (link && fstatat(find->dirFd, name, &target, 0) == 0)
        info = target;
    DWORD stored = 0;
    if (strcmp(name, ".") == 0) {
        /* ".", first of every listing: its answer tells for the folder. */
        bool unsupported = false;
        stored = StoredAttributesAt(find->dirFd, name, find->path, &unsupported);
        find->device = info.st_dev;
        find->noUserXattrs = unsupported;
        find->folder = info;
        find->folderKnown = true;
    } else if (MayHoldStored(find, info)) {
        stored = StoredAttributesAt(find->dirFd, name, find->path, nullptr);
    }
    memset(data, 0, sizeof *data);
    data->dwFileAttributes = ModeAttributes(info.st_mode) | stored |
                             (link && S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_REPARSE_POINT : 0);
    if (!S_ISDIR(info.st_mode)) {
        uint64_t size = static_cast<uint64_t>(info.st_size);
        data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
        data->nFileSizeLow = static_cast<DWORD>(size);
    }
    data->ftCreationTime = FileTime(info.st_ctim);
    data->ftLastAccessTime = FileTime(info.st_atim);
    data->ftLastWriteTime = FileTime(info.st_mtim);
    return ListedName(name, data->cFileName, sizeof data->cFileName) != 0;
}

/* Set by NativeFindTypesUnknown: every d_type read as DT_UNKNOWN. */
int typesUnknown;

/* Describes name, whose d_type is type, in data for NativeFindTypeOnly;
 * false when its listed form does not fit, or, where its type must be
 * asked, when it is gone.  Only a link is asked whether it leads to a
 * directory, as FindFirstFileA describes a link by its target. */
bool DescribeType(Find *find, const char *name, unsigned char type, LPWIN32_FIND_DATAA data)
{
    struct stat info;
    if (type == DT_UNKNOWN) {
        if (fstatat(find->dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        type = S_ISLNK(info.st_mode) ? DT_LNK : S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
    }
    DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
    if (type == DT_DIR)
        attributes = FILE_ATTRIBUTE_DIRECTORY;
    else if (type == DT_LNK && fstatat(find->dirFd, name, &info, 0) == 0 && S_ISDIR(info.st_mode))
        attributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    /* No size, times or short name: what comes before cFileName, zero. */
    memset(data, 0, offsetof(WIN32_FIND_DATAA, cFileName));
    data->dwFileAttributes = attributes;
    data->cAlternateFileName[0] = '\0';
    return ListedName(name, data->cFileName, sizeof data->cFileName) != 0;
}

/* The directory's next entry from getdents64 (readdir's own call, without
 * the status opendir takes of the directory), or null at its end (errno
 * then set when it could not be read). */
const struct dirent64 *ReadEntry(Find *find)
{
    if (find->entriesUsed == find->entriesRead) {
        ssize_t read = getdents64(find->dirFd, find->entries, sizeof find->entries);
        if (read <= 0) {
            if (read == 0)
                errno = 0;
            return nullptr;
        }
        find->entriesUsed = 0;
        find->entriesRead = static_cast<size_t>(read);
    }
    auto entry = reinterpret_cast<const struct dirent64 *>(find->entries + find->entriesUsed);
    find->entriesUsed += entry->d_reclen;
    return entry;
}

BOOL NextName(Find *find, LPWIN32_FIND_DATAA data)
{
    if (find->unsearchable) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    while (find->dotsListed < 2) {
        const bool self = find->dotsListed++ == 0;
        const char *dots = self ? "." : "..";
        if (!find->typeOnly) {
            if (DescribeName(find, dots, data))
                return TRUE;
            continue;
        }
        /* The folder's own status, relative to it as every name's: its
         * identity, and whether any name in it can be looked at.  In a
         * folder that may be read but not searched the full listing can
         * describe no name and lists none; neither does this one. */
        if (self && fstatat(find->dirFd, ".", &find->folder, AT_SYMLINK_NOFOLLOW) != 0) {
            find->unsearchable = true;
            SetLastError(ERROR_NO_MORE_FILES);
            return FALSE;
        }
        find->folderKnown = true;
        if (DescribeType(find, dots, DT_DIR, data))
            return TRUE;
    }
    for (;;) {
        const struct dirent64 *entry = ReadEntry(find);
        if (entry == nullptr) {
            SetLastError(errno != 0 ? ERROR_GEN_FAILURE : ERROR_NO_MORE_FILES);
            return FALSE;
        }
        const char *name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        if (!find->typeOnly) {
            if (DescribeName(find, name, data))
                return TRUE;
            continue;
        }
        const bool unknown = __atomic_load_n(&typesUnknown, __ATOMIC_RELAXED) != 0;
        if (DescribeType(find, name,
                         unknown ? static_cast<unsigned char>(DT_UNKNOWN) : entry->d_type, data))
            return TRUE;
    }
}

BOOL CloseFind(Object *object)
{
    auto find = reinterpret_cast<Find *>(object);
    int result = close(find->dirFd);
    free(find);
    return result == 0;
}

/* FindFirstFileA's listing, each name described in full or, for
 * NativeFindTypeOnly, by its type alone. */
HANDLE OpenFind(LPCSTR pattern, LPWIN32_FIND_DATAA data, bool typeOnly)
{
    char dirText[PATH_MAX];
    char path[PATH_MAX];
    const char *last;
    Find *find;
    size_t length;
    DWORD error = 0;
    int dirFd = -1;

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
    /* A folder that opens as written is the one ResolvePath would give
     * (it keeps a path that exists and holds no U+F05C as it is), without
     * its look at the path first; any other is resolved. */
    const size_t dirLength = strlen(dirText);
    for (size_t i = 0; i <= dirLength; i++)
        path[i] = dirText[i] == '\\' ? '/' : dirText[i];
    if (memmem(path, dirLength, MappedBackslash, MappedBackslashSize) == nullptr)
        dirFd = open(path, DirectoryFlags);
    if (dirFd < 0) {
        error = ResolvePath(dirText, path, sizeof path);
        if (error == 0 && (dirFd = open(path, DirectoryFlags)) < 0)
            error =
                errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED;
    }
    if (error != 0) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }

    length = strlen(path);
    find = static_cast<Find *>(malloc(sizeof *find + length + 1 + MAX_PATH));
    if (find == nullptr) {
        close(dirFd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    memcpy(find->path, path, length);
    if (length == 0 || path[length - 1] != '/')
        find->path[length++] = '/';
    find->pathLength = length;
    find->dirFd = dirFd;
    find->typeOnly = typeOnly;
    find->folderKnown = find->unsearchable = false;
    find->entriesUsed = find->entriesRead = 0;
    find->device = 0;
    find->noUserXattrs = false;
    find->dotsListed = 0;
    find->object.type = ObjectType::Find;
    find->object.close = CloseFind;
    find->object.wait = nullptr;
    find->object.magic = ObjectMagic;
    if (!NextName(find, data)) {
        error = GetLastError() == ERROR_NO_MORE_FILES ? ERROR_FILE_NOT_FOUND : GetLastError();
        CloseHandle(find);
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    return find;
}

} // namespace
} // namespace tov::native

using namespace tov::native;

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data)
{
    return OpenFind(pattern, data, false);
}

HANDLE FindFirstFileExA(LPCSTR pattern, FINDEX_INFO_LEVELS level, LPVOID data,
                        FINDEX_SEARCH_OPS search, LPVOID filter, DWORD flags)
{
    if ((level != FindExInfoStandard && level != FindExInfoBasic) ||
        search != FindExSearchNameMatch || filter != nullptr ||
        (flags & ~NativeFindTypeOnly) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return OpenFind(pattern, static_cast<LPWIN32_FIND_DATAA>(data),
                    (flags & NativeFindTypeOnly) != 0);
}

BOOL FindNextFileA(HANDLE handle, LPWIN32_FIND_DATAA data)
{
    auto find = reinterpret_cast<Find *>(ObjectFromHandle(handle, ObjectType::Find));
    if (find == nullptr || data == nullptr) {
        SetLastError(find == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return NextName(find, data);
}

BOOL FindClose(HANDLE handle)
{
    if (ObjectFromHandle(handle, ObjectType::Find) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return CloseHandle(handle);
}

BOOL NativeFindDirectoryInformation(HANDLE handle, LPBY_HANDLE_FILE_INFORMATION information)
{
    auto find = reinterpret_cast<Find *>(ObjectFromHandle(handle, ObjectType::Find));
    struct stat info;
    if (find == nullptr || information == nullptr) {
        SetLastError(find == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    /* Known from "." when it was listed: no second call. */
    if (find->folderKnown)
        info = find->folder;
    else if (fstat(find->dirFd, &info) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    memset(information, 0, sizeof *information);
    information->dwFileAttributes = ModeAttributes(info.st_mode);
    information->ftCreationTime = FileTime(info.st_ctim);
    information->ftLastAccessTime = FileTime(info.st_atim);
    information->ftLastWriteTime = FileTime(info.st_mtim);
    information->dwVolumeSerialNumber = VolumeSerialNumber(info.st_dev);
    information->nNumberOfLinks = static_cast<DWORD>(info.st_nlink);
    const auto index = static_cast<uint64_t>(info.st_ino);
    information->nFileIndexHigh = static_cast<DWORD>(index >> 32);
    information->nFileIndexLow = static_cast<DWORD>(index);
    return TRUE;
}

void NativeFindTypesUnknown(BOOL unknown)
{
    __atomic_store_n(&typesUnknown, unknown ? 1 : 0, __ATOMIC_RELAXED);
}
