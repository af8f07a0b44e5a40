/*
 * entry.cpp - the library's entry point.
 *
 * All start-up happens at process attach; nothing at all at detach (the
 * process heap belongs to the process).  Natively a constructor stands in
 * for the loader's call.
 */
#include "tovkit/internal.h"

extern "C" BOOL WINAPI DllEntry(HINSTANCE module, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    tov_AllocInitialization();
    return DisableThreadLibraryCalls(module);
}

#ifndef _WIN32
namespace tov
{
namespace
{
__attribute__((constructor)) void AttachNative()
{
    DllEntry(nullptr, DLL_PROCESS_ATTACH, nullptr);
}
} // namespace
} // namespace tov
#endif
