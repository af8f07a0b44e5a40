/*
 * threads.h - threads and critical sections, natively.
 *
 * A thread handle is an object of its own; closing it forgets the thread
 * (which runs on, detached), as on Windows, and a wait on it
 * (WaitForSingleObject, handles.h) ends when the thread has ended.
 */
#ifndef TOV_PLATFORM_NATIVE_THREADS_H
#define TOV_PLATFORM_NATIVE_THREADS_H

#include "base.h"
#include "handles.h"

using LPTHREAD_START_ROUTINE = DWORD(WINAPI *)(LPVOID parameter);

constexpr DWORD CREATE_SUSPENDED = 0x00000004u;

/* A critical section: storage for a mutex, zero until initialised.  Not
 * recursive (our code never enters one twice). */
struct CRITICAL_SECTION {
    alignas(16) unsigned char storage[64];
};
using LPCRITICAL_SECTION = CRITICAL_SECTION *;

extern "C" {
/* attributes must be null and stackSize is ignored (the default is used). */
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                    LPTHREAD_START_ROUTINE routine, LPVOID parameter, DWORD flags,
                    LPDWORD threadId);
/* The previous suspend count (1 when this call started the thread), 0 for a
 * running thread, (DWORD)-1 for a handle that is no thread. */
DWORD ResumeThread(HANDLE thread);
DWORD GetCurrentThreadId();

void InitializeCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
}

#endif
