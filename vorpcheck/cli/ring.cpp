/*
 * ring.cpp - vorpcheck-cli's ring of slots.
 *
 * Memory is the ring's, whatever the size of the tree: the walk waits
 * while the ring is full.
 */
#include "ring.h"

#include "interrupt.h"

namespace vorpcheck
{

bool OpenRing(Ring &ring, uint32_t jobs)
{
    InitializeCriticalSection(&ring.section);
    ring.size = jobs * 4 < 16 ? 16 : jobs * 4;
    ring.slots = (Slot *)tov_AllocMemory(ring.size * (uint32_t)sizeof(Slot));
    ring.workEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ring.spaceEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return ring.slots != nullptr && ring.workEvent != nullptr && ring.spaceEvent != nullptr;
}

void CloseRing(Ring &ring)
{
    const HANDLE events[] = {ring.workEvent, ring.spaceEvent};
    for (HANDLE event : events)
        if (event != nullptr)
            CloseHandle(event);
    if (ring.slots != nullptr)
        tov_FreeMemory(ring.slots);
    DeleteCriticalSection(&ring.section);
}

bool Enqueue(Ring &ring, Progress &progress, const char *path)
{
    {
        Locked locked{ring};
        while (locked->produced - locked->printed >= ring.size) {
            bool noWorker = locked->workersRunning == 0;
            ResetEvent(ring.spaceEvent);
            Unlocked open{locked};
            if (Interrupted() || noWorker)
                return false;
            WaitForSingleObject(ring.spaceEvent, WaitSlice);
            TickProgress(progress);
        }
        Slot &slot = locked.SlotAt(locked->produced);
        /* Always fits: a PATH that does not is refused before, and the
         * walk's paths are shorter. */
        if (!CopyPath(slot.path, PathSize, path))
            slot.path[0] = '\0';
        slot.done = false;
        slot.retry = false;
        slot.retried = false;
        locked->produced++;
        SetEvent(ring.workEvent);
    }
    TickProgress(progress);
    return !Interrupted();
}

void EndWalk(Ring &ring)
{
    Locked locked{ring};
    locked->walkDone = true;
    SetEvent(ring.workEvent);
}

void WaitForWork(Locked &locked)
{
    Ring &ring = locked.ring();
    ResetEvent(ring.workEvent);
    Unlocked open{locked};
    WaitForSingleObject(ring.workEvent, WaitSlice);
}

Slot *OfferedSlot(const Locked &locked)
{
    if (locked->offeredCount == 0)
        return nullptr;
    for (uint32_t sequence = locked->printed; sequence != locked->taken; sequence++) {
        Slot &slot = locked.SlotAt(sequence);
        if (slot.offered && slot.users < slot.maxUsers)
            return &slot;
    }
    return nullptr;
}

Slot &RetrySlot(const Locked &locked)
{
    for (uint32_t sequence = locked->printed;; sequence++) {
        Slot &slot = locked.SlotAt(sequence);
        if (slot.retry)
            return slot;
    }
}

} // namespace vorpcheck
