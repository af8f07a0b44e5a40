/*
 * events.h - event objects, natively: CreateEventA, SetEvent,
 * WaitForSingleObject; CloseHandle closes them.
 */
#ifndef TOV_PLATFORM_NATIVE_EVENTS_H
#define TOV_PLATFORM_NATIVE_EVENTS_H

#include "base.h"

#ifdef __cplusplus
extern "C" {
#endif

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define INFINITE 0xFFFFFFFFu

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

/* Unnamed events only (a name fails with ERROR_NOT_SUPPORTED); security
 * attributes are ignored. */
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
/* Events only.  WAIT_OBJECT_0 when signalled (an auto-reset event is reset
 * by the wait that sees it), WAIT_TIMEOUT, or WAIT_FAILED for null, closed
 * and other handles. */
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

#ifdef __cplusplus
}
#endif

#endif
