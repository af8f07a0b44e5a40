/*
 * threads.cpp - threads, the tick count and wsprintfA, natively.
 *
 * Threads run detached.  The handle is a NativeObject shared by its owner
 * and the new thread, which holds its reference until its routine has
 * returned and it has signalled its exit event (a manual-reset event of
 * its own, which a wait on the thread's handle waits for); closing the
 * handle never waits for the thread.  The start gate (CREATE_SUSPENDED
 * keeps it shut until ResumeThread) comes first.
 */
#include "threads.h"

#include <atomic>
#include <pthread.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

typedef struct NativeThread {
    NativeObject object;
    std::atomic<uint32_t> references; /* the handle and, until it has ended, the thread */
    HANDLE exited;                    /* manual reset: signalled when the routine returned */
    pthread_mutex_t lock;
    pthread_cond_t resumed; /* and started */
    DWORD suspendCount;     /* under lock */
    DWORD threadId;         /* under lock; 0 until the thread has started */
    LPTHREAD_START_ROUTINE routine;
    LPVOID parameter;
} NativeThread;

static void ReleaseThreadObject(NativeThread *thread)
{
    if (thread->references.fetch_sub(1) != 1)
        return;
    CloseHandle(thread->exited);
    pthread_cond_destroy(&thread->resumed);
    pthread_mutex_destroy(&thread->lock);
    free(thread);
}

static BOOL CloseThreadObject(NativeObject *object)
{
    ReleaseThreadObject(reinterpret_cast<NativeThread *>(object));
    return TRUE;
}

static void *ThreadStart(void *argument)
{
    NativeThread *thread = static_cast<NativeThread *>(argument);
    LPTHREAD_START_ROUTINE routine;
    LPVOID parameter;

    pthread_mutex_lock(&thread->lock);
    thread->threadId = GetCurrentThreadId();
    pthread_cond_broadcast(&thread->resumed);
    while (thread->suspendCount != 0)
        pthread_cond_wait(&thread->resumed, &thread->lock);
    routine = thread->routine;
    parameter = thread->parameter;
    pthread_mutex_unlock(&thread->lock);

    routine(parameter);
    SetEvent(thread->exited);
    ReleaseThreadObject(thread);
    return nullptr;
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                    LPTHREAD_START_ROUTINE routine, LPVOID parameter, DWORD flags, LPDWORD threadId)
{
    NativeThread *thread;
    pthread_attr_t threadAttributes;
    pthread_t id;
    int failed;

    (void)stackSize;
    if (attributes != nullptr || routine == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    thread = static_cast<NativeThread *>(calloc(1, sizeof *thread));
    if (thread == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    thread->exited = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (thread->exited == nullptr) {
        free(thread);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    thread->object.magic = NATIVE_OBJECT_MAGIC;
    thread->object.type = NativeObjectThread;
    thread->object.close = CloseThreadObject;
    thread->references.store(2);
    pthread_mutex_init(&thread->lock, nullptr);
    pthread_cond_init(&thread->resumed, nullptr);
    thread->suspendCount = (flags & CREATE_SUSPENDED) ? 1 : 0;
    thread->routine = routine;
    thread->parameter = parameter;

    pthread_attr_init(&threadAttributes);
    pthread_attr_setdetachstate(&threadAttributes, PTHREAD_CREATE_DETACHED);
    failed = pthread_create(&id, &threadAttributes, ThreadStart, thread);
    pthread_attr_destroy(&threadAttributes);
    if (failed) {
        CloseHandle(thread->exited);
        pthread_cond_destroy(&thread->resumed);
        pthread_mutex_destroy(&thread->lock);
        free(thread);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    /* The id is the one GetCurrentThreadId gives in the thread. */
    pthread_mutex_lock(&thread->lock);
    while (thread->threadId == 0)
        pthread_cond_wait(&thread->resumed, &thread->lock);
    if (threadId != nullptr)
        *threadId = thread->threadId;
    pthread_mutex_unlock(&thread->lock);
    return &thread->object;
}

HANDLE NativeThreadExitEvent(HANDLE handle)
{
    auto thread =
        reinterpret_cast<NativeThread *>(NativeObjectFromHandle(handle, NativeObjectThread));
    return thread == nullptr ? nullptr : thread->exited;
}

DWORD ResumeThread(HANDLE handle)
{
    auto thread =
        reinterpret_cast<NativeThread *>(NativeObjectFromHandle(handle, NativeObjectThread));
    DWORD previous;

    if (thread == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<DWORD>(-1);
    }
    pthread_mutex_lock(&thread->lock);
    previous = thread->suspendCount;
    if (previous != 0 && --thread->suspendCount == 0)
        pthread_cond_broadcast(&thread->resumed);
    pthread_mutex_unlock(&thread->lock);
    return previous;
}

DWORD GetCurrentThreadId(void)
{
    return static_cast<DWORD>(syscall(SYS_gettid));
}

DWORD GetTickCount(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<DWORD>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                              static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

/* ---- wsprintfA ---------------------------------------------------------- */

constexpr int WSPRINTF_LIMIT = 1024;

int wsprintfA(LPSTR buffer, LPCSTR format, ...)
{
    va_list arguments;
    int length = 0;
    const char *f = format;

    va_start(arguments, format);
    while (*f != '\0' && length < WSPRINTF_LIMIT - 1) {
        if (f[0] == '%' && f[1] == '%') {
            buffer[length++] = '%';
            f += 2;
        } else if (f[0] == '%' && f[1] == 'l' && f[2] == 'u') {
            char digits[10];
            int count = 0;
            DWORD value = va_arg(arguments, DWORD);
            do {
                digits[count++] = static_cast<char>('0' + value % 10u);
                value /= 10u;
            } while (value != 0);
            while (count > 0 && length < WSPRINTF_LIMIT - 1)
                buffer[length++] = digits[--count];
            f += 3;
        } else {
            buffer[length++] = *f++;
        }
    }
    va_end(arguments);
    buffer[length] = '\0';
    return length;
}
