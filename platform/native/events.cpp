/*
 * events.cpp - event objects, natively.
 *
 * The state is one atomic word (1 signalled, 0 not), so one thread may
 * signal while another waits; waits that may block sleep on a futex.
 *
 * A closed event is not given back to the C heap but kept, dead (CloseHandle
 * clears its magic), on a list from which the next CreateEventA
 * of this copy of the layer takes it.  A wait or signal on a handle that was
 * closed therefore reads live memory and fails, as on Windows, instead of
 * reading freed memory; and a later event may reuse the address, as Windows
 * reuses handle values.  The list holds at most as many events as were ever
 * open at once, and stays reachable, so nothing leaks.
 */
#include "events.h"

#include "object.h"

#include <atomic>
#include <linux/futex.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace tov::native
{
namespace
{

struct Event {
    Object object;
    std::atomic<uint32_t> signalled;
    uint32_t manualReset;
    Event *nextClosed;
};

pthread_mutex_t closedLock = PTHREAD_MUTEX_INITIALIZER;
Event *closedEvents; /* under closedLock */

BOOL CloseEvent(Object *object)
{
    auto event = reinterpret_cast<Event *>(object);
    pthread_mutex_lock(&closedLock);
    event->nextClosed = closedEvents;
    closedEvents = event;
    pthread_mutex_unlock(&closedLock);
    return TRUE;
}

/* The futex sleeps on the atomic's own word. */
uint32_t *FutexWord(Event *event)
{
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    return reinterpret_cast<uint32_t *>(&event->signalled);
}

Event *EventFromHandle(HANDLE handle)
{
    auto event = reinterpret_cast<Event *>(ObjectFromHandle(handle, ObjectType::Event));
    if (event == nullptr)
        SetLastError(ERROR_INVALID_HANDLE);
    return event;
}

/* Takes the signal: an auto-reset event is reset by the one wait that sees
 * it signalled. */
bool TakeSignal(Event *event)
{
    uint32_t expected = 1;
    if (event->manualReset)
        return event->signalled.load() == 1;
    return event->signalled.compare_exchange_strong(expected, 0);
}

int64_t NowMilliseconds()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

DWORD WaitForEvent(Object *object, DWORD milliseconds)
{
    auto event = reinterpret_cast<Event *>(object);
    if (milliseconds == 0)
        return TakeSignal(event) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    const int64_t deadline = NowMilliseconds() + milliseconds;
    for (;;) {
        if (TakeSignal(event))
            return WAIT_OBJECT_0;
        const int64_t remaining = deadline - NowMilliseconds();
        if (milliseconds != INFINITE && remaining <= 0)
            return WAIT_TIMEOUT;
        struct timespec left;
        left.tv_sec = remaining / 1000;
        left.tv_nsec = (remaining % 1000) * 1000000;
        /* Sleeps only while the word is still 0; a SetEvent in between
         * makes the call return at once. */
        syscall(SYS_futex, FutexWord(event), FUTEX_WAIT_PRIVATE, 0,
                milliseconds == INFINITE ? nullptr : &left, nullptr, 0);
    }
}

} // namespace
} // namespace tov::native

using namespace tov::native;

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCSTR name)
{
    (void)attributes;
    if (name != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    pthread_mutex_lock(&closedLock);
    Event *event = closedEvents;
    if (event != nullptr)
        closedEvents = event->nextClosed;
    pthread_mutex_unlock(&closedLock);
    if (event == nullptr)
        event = static_cast<Event *>(calloc(1, sizeof *event));
    if (event == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    event->nextClosed = nullptr;
    event->manualReset = manualReset != FALSE;
    event->signalled.store(initialState != FALSE);
    event->object.type = ObjectType::Event;
    event->object.close = CloseEvent;
    event->object.wait = WaitForEvent;
    event->object.magic = ObjectMagic;
    return event;
}

BOOL SetEvent(HANDLE handle)
{
    Event *event = EventFromHandle(handle);
    if (event == nullptr)
        return FALSE;
    event->signalled.store(1);
    syscall(SYS_futex, FutexWord(event), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
    return TRUE;
}

BOOL ResetEvent(HANDLE handle)
{
    Event *event = EventFromHandle(handle);
    if (event == nullptr)
        return FALSE;
    event->signalled.store(0);
    return TRUE;
}
