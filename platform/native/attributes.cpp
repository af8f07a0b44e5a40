/*
 * attributes.cpp - the attributes and times of files, natively.
 *
 * Directory and read-only come from a file's type and mode; hidden, system,
 * archive and temporary, which have no place in a POSIX mode, from the
 * user.DOSATTRIB extended attribute, where Samba and Wine keep them.
 */
#include "attributes.h"

#include "paths.h"

#include <errno.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace tov::native
{

namespace
{

constexpr DWORD DosAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                FILE_ATTRIBUTE_TEMPORARY;

/* The text Samba and Wine store ("0x2") with room to spare. */
constexpr size_t StoredTextSize = 64;

/* The kernel's struct xattr_args, for getxattrat. */
struct XattrArguments {
    uint64_t value;
    uint32_t size;
    uint32_t flags;
};

/* getxattrat's number, the same on every architecture; older C headers do
 * not name it. */
#ifdef __NR_getxattrat
constexpr long GetXattrAtCall = __NR_getxattrat;
#else
constexpr long GetXattrAtCall = 464;
#endif
static_assert(sizeof(XattrArguments) == 16, "the kernel's struct xattr_args");

/* Set once a getxattrat has been refused (a kernel before 6.13, or a
 * sandbox that filters it); plain getxattr on the path answers then. */
int getXattrAtRefused;

DWORD ParseStored(char *text, ssize_t length)
{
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
    return value & DosAttributes;
}

} // namespace

DWORD StoredAttributes(const char *path, int fd)
{
    char text[StoredTextSize];
    ssize_t length = path != nullptr ? getxattr(path, "user.DOSATTRIB", text, sizeof text - 1)
                                     : fgetxattr(fd, "user.DOSATTRIB", text, sizeof text - 1);
    return ParseStored(text, length);
}

DWORD StoredAttributesAt(int dirFd, const char *name, const char *path, bool *unsupported)
{
    char text[StoredTextSize];
    ssize_t length = -1;
    bool asked = false;
    if (__atomic_load_n(&getXattrAtRefused, __ATOMIC_RELAXED) == 0) {
        /* Relative to the open directory: no walk of the whole path. */
        XattrArguments arguments = {reinterpret_cast<uintptr_t>(text), sizeof text - 1, 0};
        length =
            syscall(GetXattrAtCall, dirFd, name, 0, "user.DOSATTRIB", &arguments, sizeof arguments);
        asked = length >= 0 || (errno != ENOSYS && errno != EPERM);
        if (!asked)
            __atomic_store_n(&getXattrAtRefused, 1, __ATOMIC_RELAXED);
    }
    if (!asked)
        length = getxattr(path, "user.DOSATTRIB", text, sizeof text - 1);
    if (unsupported != nullptr)
        *unsupported = length < 0 && errno == ENOTSUP;
    return ParseStored(text, length);
}

DWORD ModeAttributes(unsigned mode)
{
    DWORD attributes = S_ISDIR(mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (!(mode & S_IWUSR))
        attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes;
}

DWORD VolumeSerialNumber(dev_t device)
{
    return static_cast<DWORD>(major(device) << 20 | (minor(device) & 0xFFFFFu));
}

FILETIME FileTime(const struct timespec &time)
{
    /* 100-ns intervals since 1601-01-01. */
    uint64_t ticks =
        (static_cast<uint64_t>(time.tv_sec) + 11644473600u) * 10000000u + time.tv_nsec / 100;
    FILETIME result = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    return result;
}

} // namespace tov::native

using namespace tov::native;

DWORD GetFileAttributesA(LPCSTR name)
{
    char path[PATH_MAX];
    struct stat info;
    DWORD error = ResolvePath(name, path, sizeof path);

    if (error == 0 && stat(path, &info) != 0)
        error = errno == ENOENT    ? ERROR_FILE_NOT_FOUND
                : errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                : errno == EACCES  ? ERROR_ACCESS_DENIED
                                   : ERROR_GEN_FAILURE;
    if (error != 0) {
        SetLastError(error);
        return INVALID_FILE_ATTRIBUTES;
    }
    return S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}
