/*
 * module.cpp - module loading, natively.
 *
 * The only module our code loads by name is kernel32.dll, to look up
 * HeapSetInformation; this layer is that module.
 */
#include "module.h"

#include "memory.h"

#include <string.h>
#include <strings.h>

namespace
{

int kernel32Module;

} // namespace

HMODULE LoadLibraryA(LPCSTR name)
{
    if (name != nullptr && strcasecmp(name, "kernel32.dll") == 0)
        return &kernel32Module;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name)
{
    if (module == &kernel32Module && name != nullptr && strcmp(name, "HeapSetInformation") == 0)
        return reinterpret_cast<FARPROC>(reinterpret_cast<void *>(HeapSetInformation));
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

BOOL FreeLibrary(HMODULE module)
{
    return module == &kernel32Module;
}

BOOL DisableThreadLibraryCalls(HMODULE module)
{
    (void)module;
    return TRUE;
}
