/*
 * find_ext.h - what this layer's listings do beyond Windows's, for a walk
 * that asks each name only what it needs.  Natively only: on Windows
 * nothing here exists, and callers keep FindFirstFileA there.
 */
#ifndef TOV_PLATFORM_NATIVE_FIND_EXT_H
#define TOV_PLATFORM_NATIVE_FIND_EXT_H

#include "base.h"
#include "files.h"

/* FindFirstFileExA's flag of our own: each name is described by its type
 * from the listing alone (getdents64's d_type), asked of the file system
 * only for a link (whether it leads to a directory) and where the file
 * system gives no type.  dwFileAttributes is FILE_ATTRIBUTE_DIRECTORY
 * (with FILE_ATTRIBUTE_REPARSE_POINT for a link to a directory) or
 * FILE_ATTRIBUTE_ARCHIVE for any other name, a dangling link too; no
 * read-only, hidden, system or temporary attribute, no size, no times
 * (all zero).  A name is listed as the directory held it when it was read,
 * even if it is removed before it is reported.  A directory that may be
 * read but not searched lists nothing (ERROR_FILE_NOT_FOUND), as the full
 * listing, which can look at none of its names. */
constexpr DWORD NativeFindTypeOnly = 0x00010000u;

extern "C" {
/* The identity of the directory a listing holds open, as
 * GetFileInformationByHandle gives it for the same directory
 * (dwVolumeSerialNumber, nFileIndexHigh/Low, nNumberOfLinks, times, the
 * directory attribute; no stored attributes): the status of "." taken
 * relative to the open directory when it was listed (else of the open
 * directory now), so it is the one listed, whatever path or link named
 * it.  FALSE with ERROR_INVALID_HANDLE for anything but a listing. */
BOOL NativeFindDirectoryInformation(HANDLE find, LPBY_HANDLE_FILE_INFORMATION information);
/* For tests: while unknown is TRUE, NativeFindTypeOnly listings take every
 * name's type as unknown (DT_UNKNOWN, as some file systems give it). */
void NativeFindTypesUnknown(BOOL unknown);
}

#endif
