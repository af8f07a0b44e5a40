/*
 * events.cpp - event objects, natively.
 *
 * The state is one atomic word (1 signalled, 0 not), so one thread may
 * signal while another waits; waits that may block sleep on a futex.
 *
 * A closed event is not given back to the C heap but kept, dead (base.cpp's
 * CloseHandle clears its magic), on a list from which the next CreateEventA
 * of this copy of the layer takes it.  A wait or signal on a handle that was
 * closed therefore reads live memory and fails, as on Windows, instead of
 * reading freed memory; and a later event may reuse the address, as Windows
 * reuses handle values.  The list holds at most as many events as were ever
 * open at once, and stays reachable, so nothing leaks.
 */
#include "events.h"
#include "threads.h"

#include <atomic>
#include <errno.h>
#include <linux/futex.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

typedef struct NativeEvent {
    NativeObject object;
    std::atomic<uint32_t> signalled;
    uint32_t manualReset;
    struct NativeEvent *nextClosed;
} NativeEvent;

static pthread_mutex_t closedLock = PTHREAD_MUTEX_INITIALIZER;
static NativeEvent *closedEvents;

static BOOL CloseEvent(NativeObject *object)
{
    auto event = reinterpret_cast<NativeEvent *>(object);
    pthread_mutex_lock(&closedLock);
    event->nextClosed = closedEvents;
    closedEvents = event;
    pthread_mutex_unlock(&closedLock);
    return TRUE;
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCSTR name)
{
    NativeEvent *event;
    (void)attributes;
    if (name != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    pthread_mutex_lock(&closedLock);
    event = closedEvents;
    if (event != nullptr)
        closedEvents = event->nextClosed;
    pthread_mutex_unlock(&closedLock);
    if (event == nullptr)
        event = static_cast<NativeEvent *>(calloc(1, sizeof *event));
    if (event == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    event->nextClosed = nullptr;
    event->manualReset = manualReset != FALSE;
    event->signalled.store(initialState != FALSE);
    event->object.type = NativeObjectEvent;
    event->object.close = CloseEvent;
    event->object.magic = NATIVE_OBJECT_MAGIC;
    return event;
}

/* The futex sleeps on the atomic's own word. */
static uint32_t *FutexWord(NativeEvent *event)
{
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    return reinterpret_cast<uint32_t *>(&event->signalled);
}

static NativeEvent *EventFromHandle(HANDLE handle)
{
    auto event = reinterpret_cast<NativeEvent *>(NativeObjectFromHandle(handle, NativeObjectEvent));
    if (event == nullptr)
        SetLastError(ERROR_INVALID_HANDLE);
    return event;
}

BOOL SetEvent(HANDLE handle)
{
    NativeEvent *event = EventFromHandle(handle);
    if (event == nullptr)
        return FALSE;
    event->signalled.store(1);
    syscall(SYS_futex, FutexWord(event), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
    return TRUE;
}

BOOL ResetEvent(HANDLE handle)
{
    NativeEvent *event = EventFromHandle(handle);
    if (event == nullptr)
        return FALSE;
    event->signalled.store(0);
    return TRUE;
}

/* Takes the signal: an auto-reset event is reset by the one wait that sees
 * it signalled. */
static int TakeSignal(NativeEvent *event)
{
    uint32_t expected = 1;
    if (event->manualReset)
        return event->signalled.load() == 1;
    return event->signalled.compare_exchange_strong(expected, 0);
}

static int64_t NowMilliseconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    /* A thread is signalled once it has ended: its exit event stands in. */
    if (HANDLE exited = NativeThreadExitEvent(handle))
        handle = exited;
    NativeEvent *event = EventFromHandle(handle);
    int64_t deadline;
    if (event == nullptr)
        return WAIT_FAILED;
    if (milliseconds == 0)
        return TakeSignal(event) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    deadline = NowMilliseconds() + milliseconds;
    for (;;) {
        struct timespec left;
        int64_t remaining;
        if (TakeSignal(event))
            return WAIT_OBJECT_0;
        remaining = deadline - NowMilliseconds();
        if (milliseconds != INFINITE && remaining <= 0)
            return WAIT_TIMEOUT;
        left.tv_sec = remaining / 1000;
        left.tv_nsec = (remaining % 1000) * 1000000;
        /* Sleeps only while the word is still 0; a SetEvent in between
         * makes the call return at once. */
        syscall(SYS_futex, FutexWord(event), FUTEX_WAIT_PRIVATE, 0,
                milliseconds == INFINITE ? nullptr : &left, nullptr, 0);
    }
}
