/*
 * threads.h - threads, the tick count and number formatting, natively.
 *
 * A thread handle is a NativeObject of its own; closing it forgets the
 * thread (which runs on, detached), as on Windows, and a wait on it ends
 * when the thread has ended.  The tick count is the
 * milliseconds of a monotonic clock, truncated to 32 bits so that it wraps
 * like the system's.
 */
#ifndef TOV_PLATFORM_NATIVE_THREADS_H
#define TOV_PLATFORM_NATIVE_THREADS_H

#include "base.h"
#include "events.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef DWORD(WINAPI *LPTHREAD_START_ROUTINE)(LPVOID parameter);

#define CREATE_SUSPENDED 0x00000004u

/* attributes must be null and stackSize is ignored (the default is used). */
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                    LPTHREAD_START_ROUTINE routine, LPVOID parameter, DWORD flags,
                    LPDWORD threadId);
/* The previous suspend count (1 when this call started the thread), 0 for a
 * running thread, (DWORD)-1 for a handle that is no thread. */
DWORD ResumeThread(HANDLE thread);
DWORD GetCurrentThreadId(void);
/* The event a wait on a thread handle waits for, or null for a handle that
 * is no thread (WaitForSingleObject's own business). */
HANDLE NativeThreadExitEvent(HANDLE handle);
DWORD GetTickCount(void);

/* Only the conversions our programs use: "%lu" (a DWORD) and "%%".  Returns
 * the length written, terminator excluded.  Like the system's, it writes at
 * most 1024 bytes. */
int wsprintfA(LPSTR buffer, LPCSTR format, ...);

#ifdef __cplusplus
}
#endif

#endif
