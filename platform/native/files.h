/*
 * files.h - files, natively: CreateFileA, ReadFile, WriteFile, GetFileSize,
 * SetFilePointer, GetFileInformationByHandle (CloseHandle closes files), and
 * GetFileAttributesA.
 *
 * Paths are Windows paths as our code builds them: "\" (or "/") between
 * components.  A component that does not exist under its exact name is
 * looked up without regard to the case of A-Z, as Windows finds names; a
 * "\" inside a Linux name is U+F05C in listings and paths.
 */
#ifndef TOV_PLATFORM_NATIVE_FILES_H
#define TOV_PLATFORM_NATIVE_FILES_H

#include "base.h"

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;

constexpr DWORD FILE_SHARE_READ = 0x00000001u;
constexpr DWORD FILE_SHARE_WRITE = 0x00000002u;
constexpr DWORD FILE_SHARE_DELETE = 0x00000004u;

constexpr DWORD CREATE_NEW = 1u;
constexpr DWORD CREATE_ALWAYS = 2u;
constexpr DWORD OPEN_EXISTING = 3u;
constexpr DWORD OPEN_ALWAYS = 4u;
constexpr DWORD TRUNCATE_EXISTING = 5u;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001u;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002u;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x00000004u;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010u;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020u;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080u;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x00000100u;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400u;

constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000u;

constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_ATTRIBUTES = static_cast<DWORD>(-1);

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

/* The layout of Windows's record. */
struct BY_HANDLE_FILE_INFORMATION {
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
};
using LPBY_HANDLE_FILE_INFORMATION = BY_HANDLE_FILE_INFORMATION *;

/* Synchronous files only: no overlapped transfers. */
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED *;

extern "C" {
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
DWORD SetFilePointer(HANDLE file, LONG distance, LONG *distanceHigh, DWORD method);
/* From the file's status: the volume serial number is the device number
 * (major << 20 | minor, as Linux keeps it, so no two devices share one),
 * the file index is the inode number, so the pair names one file or
 * directory whatever path or link led to it. */
BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information);

/* FILE_ATTRIBUTE_DIRECTORY for a directory, FILE_ATTRIBUTE_NORMAL for any
 * other name (links followed), or INVALID_FILE_ATTRIBUTES with the error in
 * GetLastError.  Names are looked up as CreateFileA looks them up. */
DWORD GetFileAttributesA(LPCSTR name);
}

#endif
