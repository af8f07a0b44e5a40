/*
 * find.h - directory listings, natively: FindFirstFileA, FindNextFileA,
 * FindClose.
 */
#ifndef TOV_PLATFORM_NATIVE_FIND_H
#define TOV_PLATFORM_NATIVE_FIND_H

#include "base.h"
#include "files.h"

/* The layout of Windows's record. */
struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA *;

extern "C" {
/* Lists "DIR\*.*" (or "DIR\*"; "*.*" alone lists the current directory):
 * "." and ".." first, then every name.  Attributes: directory from the file
 * type, read-only from the mode, hidden, system and temporary from the
 * user.DOSATTRIB extended attribute (text such as "0x2"). */
HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data);
BOOL FindClose(HANDLE find);
}

#endif
