/*
 * files.h - files and directory listings, natively: CreateFileA, ReadFile,
 * WriteFile, GetFileSize (CloseHandle closes files), and FindFirstFileA,
 * FindNextFileA, FindClose.
 *
 * Paths are Windows paths as our code builds them: "\" (or "/") between
 * components.  A component that does not exist under its exact name is
 * looked up without regard to the case of A-Z, as Windows finds names; a
 * "\" inside a Linux name is U+F05C in listings and paths.
 */
#ifndef TOV_PLATFORM_NATIVE_FILES_H
#define TOV_PLATFORM_NATIVE_FILES_H

#include "base.h"
#include "events.h" /* SECURITY_ATTRIBUTES */

#ifdef __cplusplus
extern "C" {
#endif

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u

#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u

#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u

#define INVALID_FILE_SIZE 0xFFFFFFFFu

typedef struct _FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME;

/* The layout of Windows's record. */
typedef struct _WIN32_FIND_DATAA {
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
} WIN32_FIND_DATAA, *LPWIN32_FIND_DATAA;

/* The layout of Windows's record. */
typedef struct _BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
} BY_HANDLE_FILE_INFORMATION, *LPBY_HANDLE_FILE_INFORMATION;

/* Synchronous files only: no overlapped transfers. */
typedef struct _OVERLAPPED OVERLAPPED, *LPOVERLAPPED;

/* Opens regular files only, and directories with FILE_FLAG_BACKUP_SEMANTICS
 * (as Windows does, to ask about them; reading one fails).  Anything else -
 * a FIFO, a device, a socket - is refused with ERROR_ACCESS_DENIED, the
 * error Windows gives for a name that exists but is no file it can open
 * (a directory), and never blocks: the open itself does not wait for a
 * FIFO's other end.  Share modes are accepted and not enforced; flags and
 * attributes other than the access, disposition and backup semantics are
 * ignored. */
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD transferred,
              LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD transferred,
               LPOVERLAPPED overlapped);
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
/* Moves the file's position (lseek): from the start, the position or the
 * end, by distance and, when distanceHigh is not null, *distanceHigh as its
 * high 32 bits (which then receives the new position's).  The new
 * position's low 32 bits, or INVALID_SET_FILE_POINTER with the error set. */
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
DWORD SetFilePointer(HANDLE file, LONG distance, LONG *distanceHigh, DWORD method);
/* From the file's status: the volume serial number is the device number
 * (major << 20 | minor, as Linux keeps it, so no two devices share one),
 * the file index is the inode number, so the pair names one file or
 * directory whatever path or link led to it. */
BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information);

/* Lists "DIR\*.*" (or "DIR\*"; "*.*" alone lists the current directory):
 * "." and ".." first, then every name.  Attributes: directory from the file
 * type, read-only from the mode, hidden, system and temporary from the
 * user.DOSATTRIB extended attribute (text such as "0x2"). */
HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data);
BOOL FindClose(HANDLE find);

/* A "\" inside a Linux name cannot reach our code as part of a name: it
 * separates components there.  Listings report it as U+F05C, a private-use
 * character (UTF-8 bytes EF 81 9C), and paths map it back. */
#define NATIVE_MAPPED_BACKSLASH "\xEF\x81\x9C"

/* Internal to the layer: the native path for a Windows path.  A component
 * that holds U+F05C is the one name in its directory that a listing reports
 * so (ERROR_ACCESS_DENIED when several do); any other component that is
 * missing is matched without regard to case.  0, or a Win32 error code. */
DWORD NativeResolvePath(LPCSTR name, char *out, size_t outSize);
/* Internal to the layer: the name a listing reports for a Linux name, each
 * "\" as U+F05C; its length, or 0 when it does not fit in outSize. */
size_t NativeListedName(const char *name, char *out, size_t outSize);
/* Internal to the layer: what a listing and a file's information report.
 * The attributes a file's mode gives (directory or archive, read-only);
 * those stored in user.DOSATTRIB of path, or of fd when path is null; a
 * time as a FILETIME. */
DWORD NativeModeAttributes(unsigned mode);
DWORD NativeStoredAttributes(const char *path, int fd);
FILETIME NativeFileTime(const struct timespec &time);

#ifdef __cplusplus
}
#endif

#endif
