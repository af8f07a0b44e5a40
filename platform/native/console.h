/*
 * console.h - what a console program asks of the system, natively: the
 * standard handles (written with WriteFile), whether one is a terminal
 * (GetConsoleMode), Ctrl-C (SetConsoleCtrlHandler), the processor count
 * (GetSystemInfo), critical sections, and GetFileAttributesA.
 */
#ifndef TOV_PLATFORM_NATIVE_CONSOLE_H
#define TOV_PLATFORM_NATIVE_CONSOLE_H

#include "base.h"

#ifdef __cplusplus
extern "C" {
#endif

#define STD_INPUT_HANDLE ((DWORD)-10)
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define STD_ERROR_HANDLE ((DWORD)-12)

/* The handle of standard input, output or error: a file handle that
 * ReadFile and WriteFile take.  INVALID_HANDLE_VALUE for any other value. */
HANDLE GetStdHandle(DWORD which);
/* TRUE, with a mode of 0, when the handle is a terminal; else FALSE. */
BOOL GetConsoleMode(HANDLE console, LPDWORD mode);

#define CTRL_C_EVENT 0u
typedef BOOL(WINAPI *PHANDLER_ROUTINE)(DWORD controlType);
/* Adds (add TRUE) or removes a handler of Ctrl-C (SIGINT).  As on Windows a
 * handler runs on a thread of its own, the last added first; when none
 * returns TRUE the process ends as an interrupt would end it.  A null
 * routine is not supported. */
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE routine, BOOL add);

/* The layout of Windows's record; only dwNumberOfProcessors (the
 * processors this process may run on), dwPageSize and
 * dwAllocationGranularity are filled. */
typedef struct _SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    ULONG_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
} SYSTEM_INFO, *LPSYSTEM_INFO;
void GetSystemInfo(LPSYSTEM_INFO info);

/* A critical section: storage for a mutex, zero until initialised.  Not
 * recursive (our code never enters one twice). */
typedef struct _RTL_CRITICAL_SECTION {
    alignas(16) unsigned char storage[64];
} CRITICAL_SECTION, *LPCRITICAL_SECTION;
void InitializeCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);

#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
/* FILE_ATTRIBUTE_DIRECTORY for a directory, FILE_ATTRIBUTE_NORMAL for any
 * other name (links followed), or INVALID_FILE_ATTRIBUTES with the error in
 * GetLastError.  Names are looked up as CreateFileA looks them up. */
DWORD GetFileAttributesA(LPCSTR name);

#ifdef __cplusplus
}
#endif

#endif
