/*
 * attributes.h - what a listing and a file's information report of a file;
 * private to the layer (win32.h does not include it).
 */
#ifndef TOV_PLATFORM_NATIVE_ATTRIBUTES_H
#define TOV_PLATFORM_NATIVE_ATTRIBUTES_H

#include "files.h"

#include <sys/types.h>
#include <time.h>

namespace tov::native
{

/* The attributes a file's mode gives (directory or archive, read-only). */
DWORD ModeAttributes(unsigned mode);
/* Those stored in user.DOSATTRIB of path, or of fd when path is null. */
DWORD StoredAttributes(const char *path, int fd);
/* Those stored in user.DOSATTRIB of name in the open directory dirFd (path
 * is the same file by its full path, for kernels without getxattrat);
 * *unsupported, when given, tells whether the file system keeps no user
 * extended attributes at all. */
DWORD StoredAttributesAt(int dirFd, const char *name, const char *path, bool *unsupported);
/* A file system's device number as the volume serial number
 * GetFileInformationByHandle gives: major << 20 | minor. */
DWORD VolumeSerialNumber(dev_t device);
/* A time as a FILETIME. */
FILETIME FileTime(const struct timespec &time);

} // namespace tov::native

#endif
