/*
 * find.h - directory listings, natively: FindFirstFileA, FindFirstFileExA,
 * FindNextFileA, FindClose; find_ext.h adds what only this layer has.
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

/* FindFirstFileExA's levels and searches, as Windows numbers them. */
enum FINDEX_INFO_LEVELS { FindExInfoStandard, FindExInfoBasic, FindExInfoMaxInfoLevel };
enum FINDEX_SEARCH_OPS {
    FindExSearchNameMatch,
    FindExSearchLimitToDirectories,
    FindExSearchLimitToDevices,
    FindExSearchMaxSearchOp
};

extern "C" {
/* Lists "DIR\*.*" (or "DIR\*"; "*.*" alone lists the current directory):
 * "." and ".." first, then every name.  Attributes: directory from the file
 * type, read-only from the mode, hidden, system and temporary from the
 * user.DOSATTRIB extended attribute (text such as "0x2"). */
HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
/* FindFirstFileA's listing, at either level (no short names are kept, so
 * both give the same), for FindExSearchNameMatch without a filter; flags
 * 0, or NativeFindTypeOnly (find_ext.h).  Any other: ERROR_INVALID_PARAMETER. */
HANDLE FindFirstFileExA(LPCSTR pattern, FINDEX_INFO_LEVELS level, LPVOID data,
                        FINDEX_SEARCH_OPS search, LPVOID filter, DWORD flags);
BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data);
BOOL FindClose(HANDLE find);
}

#include "find_ext.h"

#endif
