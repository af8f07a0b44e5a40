/*
 * events.h - event objects, natively: CreateEventA, SetEvent, ResetEvent;
 * WaitForSingleObject waits on them and CloseHandle closes them
 * (handles.h).
 */
#ifndef TOV_PLATFORM_NATIVE_EVENTS_H
#define TOV_PLATFORM_NATIVE_EVENTS_H

#include "base.h"
#include "handles.h"

extern "C" {
/* Unnamed events only (a name fails with ERROR_NOT_SUPPORTED); security
 * attributes are ignored. */
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
}

#endif
