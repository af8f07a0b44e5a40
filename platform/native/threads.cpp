/*
 * threads.cpp - threads and critical sections, natively.
 *
 * Threads run detached.  The handle is an object shared by its owner
 * and the new thread, which holds its reference until its routine has
 * returned and it has signalled its exit event (a manual-reset event of
 * its own, which a wait on the thread's handle waits for); closing the
 * handle never waits for the thread.  The start gate (CREATE_SUSPENDED
 * keeps it shut until ResumeThread) comes first.
 */
#include "threads.h"

#include "events.h"
#include "object.h"

#include <atomic>
#include <pthread.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tov::native
{
namespace
{

struct Thread {
    Object object;
    std::atomic<uint32_t> references; /* the handle and, until it has ended, the thread */
    HANDLE exited;                    /* manual reset: signalled when the routine returned */
    pthread_mutex_t lock;
    pthread_cond_t resumed; /* and started */
    DWORD suspendCount;     /* under lock */
    DWORD threadId;         /* under lock; 0 until the thread has started */
    LPTHREAD_START_ROUTINE routine;
    LPVOID parameter;
};

void ReleaseThreadObject(Thread *thread)
{
    if (thread->references.fetch_sub(1) != 1)
        return;
    CloseHandle(thread->exited);
    pthread_cond_destroy(&thread->resumed);
    pthread_mutex_destroy(&thread->lock);
    free(thread);
}

BOOL CloseThreadObject(Object *object)
{
    ReleaseThreadObject(reinterpret_cast<Thread *>(object));
    return TRUE;
}

/* A thread is signalled once it has ended: its exit event stands in. */
DWORD WaitForThread(Object *object, DWORD milliseconds)
{
    return WaitForSingleObject(reinterpret_cast<Thread *>(object)->exited, milliseconds);
}

Thread *ThreadFromHandle(HANDLE handle)
{
    return reinterpret_cast<Thread *>(ObjectFromHandle(handle, ObjectType::Thread));
}

void *ThreadStart(void *argument)
{
    auto thread = static_cast<Thread *>(argument);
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

} // namespace
} // namespace tov::native

using namespace tov::native;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                    LPTHREAD_START_ROUTINE routine, LPVOID parameter, DWORD flags, LPDWORD threadId)
{
    Thread *thread;
    pthread_attr_t threadAttributes;
    pthread_t id;
    int failed;

    (void)stackSize;
    if (attributes != nullptr || routine == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    thread = static_cast<Thread *>(calloc(1, sizeof *thread));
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
    thread->object.magic = ObjectMagic;
    thread->object.type = ObjectType::Thread;
    thread->object.close = CloseThreadObject;
    thread->object.wait = WaitForThread;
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

DWORD ResumeThread(HANDLE handle)
{
    Thread *thread = ThreadFromHandle(handle);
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

DWORD GetCurrentThreadId()
{
    return static_cast<DWORD>(syscall(SYS_gettid));
}

/* ---- Critical sections --------------------------------------------------- */

static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::storage),
              "a mutex fits a critical section");

namespace
{

pthread_mutex_t *SectionMutex(LPCRITICAL_SECTION section)
{
    return reinterpret_cast<pthread_mutex_t *>(section->storage);
}

} // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section)
{
    pthread_mutex_init(SectionMutex(section), nullptr);
}

void EnterCriticalSection(LPCRITICAL_SECTION section)
{
    pthread_mutex_lock(SectionMutex(section));
}

void LeaveCriticalSection(LPCRITICAL_SECTION section)
{
    pthread_mutex_unlock(SectionMutex(section));
}

void DeleteCriticalSection(LPCRITICAL_SECTION section)
{
    pthread_mutex_destroy(SectionMutex(section));
}
