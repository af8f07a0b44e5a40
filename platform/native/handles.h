/*
 * handles.h - what every handle of the native layer takes: CloseHandle and
 * WaitForSingleObject.
 */
#ifndef TOV_PLATFORM_NATIVE_HANDLES_H
#define TOV_PLATFORM_NATIVE_HANDLES_H

#include "base.h"

constexpr DWORD WAIT_OBJECT_0 = 0x00000000u;
constexpr DWORD WAIT_TIMEOUT = 0x00000102u;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD INFINITE = 0xFFFFFFFFu;

extern "C" {
BOOL CloseHandle(HANDLE handle);
/* Events and threads.  WAIT_OBJECT_0 when signalled (an auto-reset event is
 * reset by the wait that sees it; a thread is signalled once it has ended),
 * WAIT_TIMEOUT, or WAIT_FAILED for null, closed and other handles. */
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
}

#endif
