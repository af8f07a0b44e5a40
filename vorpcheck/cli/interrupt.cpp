/*
 * interrupt.cpp - vorpcheck-cli's interrupt.
 *
 * The control handler runs on a thread of its own and may come at any
 * moment, also after the run has ended: it touches only these globals.
 */
#include "interrupt.h"

#include <atomic>

#include "platform/win32.h"

namespace vorpcheck
{

namespace
{

/* interruptFlag stops the walk and the workers, after a Ctrl-C
 * (controlFlag) or a failed write to standard output. */
constinit std::atomic<int32_t> interruptFlag{0};
constinit std::atomic<int32_t> controlFlag{0};

/* Read from the control handler's thread too: no lock may be behind it. */
static_assert(std::atomic<int32_t>::is_always_lock_free);

BOOL WINAPI OnControl(DWORD type)
{
    (void)type;
    /* The first Ctrl-C cancels; a second one ends the process at once. */
    if (controlFlag.exchange(1) != 0)
        return FALSE;
    interruptFlag.store(1);
    return TRUE;
}

} // namespace

bool CatchControlC()
{
    return SetConsoleCtrlHandler(OnControl, TRUE) != FALSE;
}

void ReleaseControlC()
{
    SetConsoleCtrlHandler(OnControl, FALSE);
}

bool Interrupted()
{
    return interruptFlag.load() != 0;
}

bool ControlC()
{
    return controlFlag.load() != 0;
}

void Interrupt()
{
    interruptFlag.store(1);
}

const std::atomic<int32_t> *InterruptWord()
{
    return &interruptFlag;
}

} // namespace vorpcheck
