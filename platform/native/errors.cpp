/* errors.cpp - the thread's last error, and errno as a Win32 error code. */
#include "errors.h"

#include <errno.h>

namespace
{

constinit thread_local DWORD lastError = 0;

} // namespace

void SetLastError(DWORD error)
{
    lastError = error;
}

DWORD GetLastError()
{
    return lastError;
}

namespace tov::native
{

DWORD ErrorFromErrno(int error)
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

} // namespace tov::native
