/*
 * files.cpp - file handles and Windows paths, natively.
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
#include "files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

typedef struct NativeFile {
    NativeObject object;
    int fd;
} NativeFile;

static DWORD ErrorFromErrno(int error)
{
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case EBADF:
    case ENXIO:  /* a FIFO opened for writing with no reader, a device without its unit */
    case ENODEV: /* a device without a driver */
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
        return ERROR_DISK_FULL;
    default:
        return ERROR_GEN_FAILURE;
    }
}

static int SameNameIgnoringCase(const char *a, const char *b, size_t length)
{
    for (size_t i = 0; i < length; i++) {
        auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (static_cast<unsigned>(x - 'A') < 26u)
            x += 32;
        if (static_cast<unsigned>(y - 'A') < 26u)
            y += 32;
        if (x != y)
            return 0;
    }
    return b[length] == '\0';
}

size_t NativeListedName(const char *name, char *out, size_t outSize)
{
    size_t length = 0;
    for (; *name != '\0'; name++) {
        const int backslash = *name == '\\';
        const size_t size = backslash ? sizeof NATIVE_MAPPED_BACKSLASH - 1 : 1;
        if (length + size >= outSize)
            return 0;
        if (backslash)
            memcpy(out + length, NATIVE_MAPPED_BACKSLASH, size);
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
typedef struct NameMatches {
    int exact, folded;
    char exactName[NAME_MAX + 1];
    char foldedName[NAME_MAX + 1];
} NameMatches;

/* Reads the directory before path[start] (path[end] is '\0') for the names
 * that a listing reports as path[start, end).  0 when it cannot be read,
 * with errno from opendir. */
static int MatchListedNames(char *path, size_t start, size_t end, NameMatches *matches)
{
    char listed[NAME_MAX * (sizeof NATIVE_MAPPED_BACKSLASH - 1) + 1];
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
        return 0;
    matches->exact = matches->folded = 0;
    while ((entry = readdir(dir)) != nullptr) {
        const size_t length = NativeListedName(entry->d_name, listed, sizeof listed);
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
    return 1;
}

/* Resolves the component at path[start, end) (path[end] is '\0'; mapped: it
 * holds U+F05C) to the name its directory holds, written over it: *end moves
 * back when that name is shorter (a "\" in place of U+F05C).  0,
 * ERROR_FILE_NOT_FOUND when no name matches, ERROR_ACCESS_DENIED when it
 * cannot be told which one does, or the error of a plain name's status. */
static DWORD ResolveComponent(char *path, size_t start, size_t *end, int mapped)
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

DWORD NativeResolvePath(LPCSTR name, char *out, size_t outSize)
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
    if (memmem(out, length, NATIVE_MAPPED_BACKSLASH, sizeof NATIVE_MAPPED_BACKSLASH - 1) ==
            nullptr &&
        lstat(out, &info) == 0)
        return 0;

    for (start = 0; start < length;) {
        size_t end = start;
        while (end < length && out[end] != '/')
            end++;
        if (end > start) {
            const size_t written = end;
            const char saved = out[end];
            const int mapped = memmem(out + start, end - start, NATIVE_MAPPED_BACKSLASH,
                                      sizeof NATIVE_MAPPED_BACKSLASH - 1) != nullptr;
            out[end] = '\0';
            const DWORD error = ResolveComponent(out, start, &end, mapped);
            out[end] = saved;
            if (end < written) {
                memmove(out + end + 1, out + written + 1, length - written);
                length -= written - end;
            }
            /* A missing last name is left for the caller: it may be created;
             * so is a plain last name the caller's own call will fail on. */
            const int last = end == length;
            if (error == ERROR_FILE_NOT_FOUND && !last)
                return ERROR_PATH_NOT_FOUND;
            if (error != 0 && error != ERROR_FILE_NOT_FOUND && !(last && !mapped))
                return error;
        }
        start = end + 1;
    }
    return 0;
}

static BOOL CloseFile(NativeObject *object)
{
    auto file = reinterpret_cast<NativeFile *>(object);
    int result = close(file->fd);
    free(file);
    return result == 0;
}

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile)
{
    char path[PATH_MAX];
    struct stat info;
    NativeFile *file;
    DWORD error;
    int flags, fd, existed = 0;
    (void)shareMode;
    (void)security;
    (void)templateFile;

    if ((access & GENERIC_READ) && (access & GENERIC_WRITE))
        flags = O_RDWR;
    else if (access & GENERIC_WRITE)
        flags = O_WRONLY;
    else
        flags = O_RDONLY;
    switch (disposition) {
    case CREATE_NEW:
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        if (!(access & GENERIC_WRITE)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        flags |= O_TRUNC;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }

    error = NativeResolvePath(name, path, sizeof path);
    if (error != 0) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    /* A FIFO, device or socket is refused before it is opened: opening some
     * devices acts on them (a watchdog starts counting, a tape rewinds).
     * CREATE_NEW opens nothing that exists. */
    if (disposition != CREATE_NEW && stat(path, &info) == 0) {
        if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        existed = disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
    }
    /* O_NONBLOCK: the open of a FIFO does not wait for its other end (one
     * may still replace the file between that look and the open); it is
     * refused below.  The flag has no effect on regular files.  O_NOCTTY: a
     * terminal never becomes the process's own. */
    fd = open(path, flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    /* Only regular files are files to Windows; a directory opens with
     * FILE_FLAG_BACKUP_SEMANTICS alone. */
    if (fstat(fd, &info) != 0 ||
        !(S_ISREG(info.st_mode) ||
          (S_ISDIR(info.st_mode) && (flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS)))) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    file = static_cast<NativeFile *>(calloc(1, sizeof *file));
    if (file == nullptr) {
        close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    file->fd = fd;
    file->object.type = NativeObjectFile;
    file->object.close = CloseFile;
    file->object.magic = NATIVE_OBJECT_MAGIC;
    SetLastError(existed ? ERROR_ALREADY_EXISTS : 0);
    return file;
}

static NativeFile *FileFromHandle(HANDLE handle)
{
    auto file = reinterpret_cast<NativeFile *>(NativeObjectFromHandle(handle, NativeObjectFile));
    if (file == nullptr)
        SetLastError(ERROR_INVALID_HANDLE);
    return file;
}

/* A synchronous transfer on a disk file moves everything asked for, or up
 * to the end of the file when reading; POSIX may split it.  writing picks
 * the direction: a read that returns nothing is the end of the file, a
 * write that writes nothing is a full disk. */
static BOOL TransferAll(HANDLE handle, void *buffer, DWORD count, LPDWORD transferred,
                        LPOVERLAPPED overlapped, int writing)
{
    NativeFile *file = FileFromHandle(handle);
    DWORD done = 0;
    BOOL ok = TRUE;
    if (transferred != nullptr)
        *transferred = 0;
    if (file == nullptr)
        return FALSE;
    if (overlapped != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    while (done < count) {
        ssize_t n = writing
                        ? write(file->fd, static_cast<const char *>(buffer) + done, count - done)
                        : read(file->fd, static_cast<char *>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (n == 0 && writing)) {
            SetLastError(n < 0 ? ErrorFromErrno(errno) : ERROR_DISK_FULL);
            ok = FALSE;
            break;
        }
        if (n == 0)
            break;
        done += static_cast<DWORD>(n);
    }
    if (transferred != nullptr)
        *transferred = done;
    return ok;
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD count, LPDWORD transferred,
              LPOVERLAPPED overlapped)
{
    return TransferAll(handle, buffer, count, transferred, overlapped, 0);
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD count, LPDWORD transferred,
               LPOVERLAPPED overlapped)
{
    return TransferAll(handle, const_cast<void *>(buffer), count, transferred, overlapped, 1);
}

DWORD SetFilePointer(HANDLE handle, LONG distance, LONG *distanceHigh, DWORD method)
{
    NativeFile *file = FileFromHandle(handle);
    static constexpr int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (file == nullptr)
        return INVALID_SET_FILE_POINTER;
    if (method > FILE_END) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    /* Without a high part the distance is a signed 32-bit one. */
    int64_t offset = distanceHigh != nullptr
                         ? static_cast<int64_t>(static_cast<uint64_t>(*distanceHigh) << 32 |
                                                static_cast<uint32_t>(distance))
                         : distance;
    off_t position = lseek(file->fd, static_cast<off_t>(offset), whence[method]);
    if (position < 0) {
        SetLastError(errno == EINVAL ? ERROR_INVALID_PARAMETER : ErrorFromErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh != nullptr)
        *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(position) >> 32);
    SetLastError(0);
    return static_cast<DWORD>(position);
}

DWORD GetFileSize(HANDLE handle, LPDWORD sizeHigh)
{
    NativeFile *file = FileFromHandle(handle);
    struct stat info;
    uint64_t size;
    if (file == nullptr)
        return INVALID_FILE_SIZE;
    if (fstat(file->fd, &info) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_FILE_SIZE;
    }
    size = static_cast<uint64_t>(info.st_size);
    if (sizeHigh != nullptr)
        *sizeHigh = static_cast<DWORD>(size >> 32);
    /* A low part of all ones is a size, not a failure, when the error is 0. */
    SetLastError(0);
    return static_cast<DWORD>(size);
}

BOOL GetFileInformationByHandle(HANDLE handle, LPBY_HANDLE_FILE_INFORMATION information)
{
    NativeFile *file = FileFromHandle(handle);
    struct stat info;
    if (file == nullptr)
        return FALSE;
    if (information == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (fstat(file->fd, &info) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    memset(information, 0, sizeof *information);
    information->dwFileAttributes =
        NativeModeAttributes(info.st_mode) | NativeStoredAttributes(nullptr, file->fd);
    information->ftCreationTime = NativeFileTime(info.st_ctim);
    information->ftLastAccessTime = NativeFileTime(info.st_atim);
    information->ftLastWriteTime = NativeFileTime(info.st_mtim);
    information->dwVolumeSerialNumber =
        static_cast<DWORD>(major(info.st_dev) << 20 | (minor(info.st_dev) & 0xFFFFFu));
    if (!S_ISDIR(info.st_mode)) {
        const auto size = static_cast<uint64_t>(info.st_size);
        information->nFileSizeHigh = static_cast<DWORD>(size >> 32);
        information->nFileSizeLow = static_cast<DWORD>(size);
    }
    information->nNumberOfLinks = static_cast<DWORD>(info.st_nlink);
    const auto index = static_cast<uint64_t>(info.st_ino);
    information->nFileIndexHigh = static_cast<DWORD>(index >> 32);
    information->nFileIndexLow = static_cast<DWORD>(index);
    return TRUE;
}
