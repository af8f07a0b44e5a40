/*
 * workers.cpp - vorpcheck-cli's workers: each takes a retry, a chunk of a
 * large archive or the next slot, in that order, with the tools it opened
 * once (a workspace for the verifier, a name buffer for --desktop).
 */
#include "interrupt.h"
#include "slots.h"

namespace vorpcheck
{

namespace
{

/* A worker is done with the archive in hand; the last one out lets a
 * waiting retry start. */
void PutDown(Locked &locked)
{
    if (--locked->inHand == 0 && locked->retriesWaiting != 0)
        SetEvent(locked.ring().workEvent);
}

/* The tools of a worker, opened once; false when one is missing. */
bool OpenTools(const Options &options, WorkerTools &tools)
{
    if (options.desktop)
        tools.name = (char *)tov_AllocMemory(EntryNameSize);
    else
        tools.workspace = OpenWorkspace();
    return tools.name != nullptr || tools.workspace != nullptr;
}

void CloseTools(WorkerTools &tools)
{
    if (tools.name != nullptr)
        tov_FreeMemory(tools.name);
    if (tools.workspace != nullptr)
        CloseWorkspace(tools.workspace);
}

DWORD WINAPI Worker(LPVOID parameter)
{
    Workers &workers = *(Workers *)parameter;
    const bool desktop = workers.options->desktop;
    WorkerTools tools = {nullptr, nullptr};
    const bool ready = OpenTools(*workers.options, tools);
    if (!ready)
        workers.unready.fetch_add(1);
    {
        Locked locked{*workers.ring};
        while (ready && !Interrupted()) {
            /* A retry first, alone: no archive is taken while one waits,
             * and it starts once none is in hand. */
            if (locked->retrying || locked->retriesWaiting != 0) {
                if (locked->retrying || locked->inHand != 0) {
                    WaitForWork(locked);
                    continue;
                }
                Slot &slot = RetrySlot(locked);
                slot.retry = false;
                slot.retried = true;
                locked->retriesWaiting--;
                locked->retrying = true;
                ArchiveResult result;
                {
                    Unlocked open{locked};
                    /* Unsplit, from the file, as one worker alone tests it. */
                    result = desktop ? TestDesktopFile(workers, slot, tools.name)
                                     : TestVerifiedFile(workers, slot, tools.workspace);
                }
                locked->retrying = false;
                SetEvent(locked.ring().workEvent);
                CompleteSlot(workers, locked, slot, result);
                continue;
            }
            /* Helping with a large archive first: it holds up the rows
             * after it. */
            if (Slot *offered = OfferedSlot(locked)) {
                offered->users++;
                locked->inHand++;
                if (desktop)
                    HelpDesktopSlot(workers, locked, *offered, tools.name);
                else
                    HelpVerifiedSlot(workers, locked, *offered, tools.workspace);
                PutDown(locked);
                continue;
            }
            if (locked->taken == locked->produced) {
                /* Until every row is out: a slot in hand may yet be offered. */
                if (locked->walkDone && locked->printed == locked->produced)
                    break;
                WaitForWork(locked);
                continue;
            }
            Slot &slot = locked.SlotAt(locked->taken);
            slot.sequence = locked->taken++;
            locked->inHand++;
            if (desktop)
                TestDesktopSlot(workers, locked, slot, tools.name);
            else
                TestVerifiedSlot(workers, locked, slot, tools.workspace);
            PutDown(locked);
        }
        locked->workersRunning--;
    }
    CloseTools(tools);
    /* The run may be gone as soon as the count reaches 0: the event's
     * handle is read before. */
    HANDLE end = workers.endEvent;
    if (workers.alive.fetch_sub(1) == 1)
        SetEvent(end);
    return 0;
}

} // namespace

bool OpenWorkers(Workers &workers)
{
    workers.threads = (HANDLE *)tov_AllocMemory(workers.jobs * (uint32_t)sizeof(HANDLE));
    workers.endEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return workers.threads != nullptr && workers.endEvent != nullptr;
}

void CloseWorkers(Workers &workers)
{
    if (workers.endEvent != nullptr)
        CloseHandle(workers.endEvent);
    if (workers.threads != nullptr)
        tov_FreeMemory(workers.threads);
}

bool StartWorkers(Workers &workers)
{
    /* Counted before they start, so that none can see a count of 0 while
     * others are still to come. */
    {
        Locked locked{*workers.ring};
        locked->workersRunning = workers.jobs;
    }
    workers.alive.store(workers.jobs);
    for (uint32_t i = 0; i < workers.jobs; i++) {
        workers.threads[i] = CreateThread(nullptr, 0, Worker, &workers, 0, nullptr);
        if (workers.threads[i] != nullptr)
            continue;
        uint32_t missing = workers.jobs - i;
        {
            Locked locked{*workers.ring};
            locked->workersRunning -= missing;
        }
        if (workers.alive.fetch_sub(missing) == missing)
            SetEvent(workers.endEvent);
        return i != 0;
    }
    return true;
}

bool WaitForWorkers(Workers &workers)
{
    return WaitForSingleObject(workers.endEvent, WaitSlice) != WAIT_TIMEOUT;
}

void JoinWorkers(Workers &workers)
{
    for (uint32_t i = 0; i < workers.jobs; i++) {
        if (workers.threads[i] == nullptr)
            continue;
        WaitForSingleObject(workers.threads[i], INFINITE);
        CloseHandle(workers.threads[i]);
        workers.threads[i] = nullptr;
    }
}

} // namespace vorpcheck
