/*
 * system.h - what the system tells of itself, natively: the processors this
 * process may run on, the page size, and the tick count.
 */
#ifndef TOV_PLATFORM_NATIVE_SYSTEM_H
#define TOV_PLATFORM_NATIVE_SYSTEM_H

#include "base.h"

/* The layout of Windows's record; only dwNumberOfProcessors (the
 * processors this process may run on), dwPageSize and
 * dwAllocationGranularity are filled. */
struct SYSTEM_INFO {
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
};
using LPSYSTEM_INFO = SYSTEM_INFO *;

extern "C" {
void GetSystemInfo(LPSYSTEM_INFO info);
/* The milliseconds of a monotonic clock, truncated to 32 bits so that it
 * wraps like the system's. */
DWORD GetTickCount();
}

#endif
