/*
 * files.cpp - file handles, natively.
 *
 * Names are resolved as Windows finds them (paths.cpp); only regular files
 * open as files, and directories only to ask about them.
 */
#include "files.h"

#include "attributes.h"
#include "errors.h"
#include "file.h"
#include "paths.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tov::native
{
namespace
{

BOOL CloseFile(Object *object)
{
    auto file = reinterpret_cast<File *>(object);
    int result = close(file->fd);
    free(file);
    return result == 0;
}

File *FileFromHandle(HANDLE handle)
{
    auto file = reinterpret_cast<File *>(ObjectFromHandle(handle, ObjectType::File));
    if (file == nullptr)
        SetLastError(ERROR_INVALID_HANDLE);
    return file;
}

/* A synchronous transfer on a disk file moves everything asked for, or up
 * to the end of the file when reading; POSIX may split it.  writing picks
 * the direction: a read that returns nothing is the end of the file, a
 * write that writes nothing is a full disk. */
BOOL TransferAll(HANDLE handle, void *buffer, DWORD count, LPDWORD transferred,
                 LPOVERLAPPED overlapped, bool writing)
{
    File *file = FileFromHandle(handle);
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

} // namespace
} // namespace tov::native

using namespace tov::native;

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile)
{
    char path[PATH_MAX];
    struct stat info;
    File *file;
    DWORD error;
    int flags, fd;
    bool existed = false;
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

    error = ResolvePath(name, path, sizeof path);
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
    file = static_cast<File *>(calloc(1, sizeof *file));
    if (file == nullptr) {
        close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    file->fd = fd;
    file->object.type = ObjectType::File;
    file->object.close = CloseFile;
    file->object.wait = nullptr;
    file->object.magic = ObjectMagic;
    SetLastError(existed ? ERROR_ALREADY_EXISTS : 0);
    return file;
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD count, LPDWORD transferred,
              LPOVERLAPPED overlapped)
{
    return TransferAll(handle, buffer, count, transferred, overlapped, false);
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD count, LPDWORD transferred,
               LPOVERLAPPED overlapped)
{
    return TransferAll(handle, const_cast<void *>(buffer), count, transferred, overlapped, true);
}

DWORD SetFilePointer(HANDLE handle, LONG distance, LONG *distanceHigh, DWORD method)
{
    File *file = FileFromHandle(handle);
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
    File *file = FileFromHandle(handle);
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
    File *file = FileFromHandle(handle);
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
        ModeAttributes(info.st_mode) | StoredAttributes(nullptr, file->fd);
    information->ftCreationTime = FileTime(info.st_ctim);
    information->ftLastAccessTime = FileTime(info.st_atim);
    information->ftLastWriteTime = FileTime(info.st_mtim);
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
