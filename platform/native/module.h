/*
 * module.h - modules, natively: the one module our code loads by name, and
 * the entry call's reasons.
 */
#ifndef TOV_PLATFORM_NATIVE_MODULE_H
#define TOV_PLATFORM_NATIVE_MODULE_H

#include "base.h"

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

extern "C" {
HMODULE LoadLibraryA(LPCSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);
BOOL DisableThreadLibraryCalls(HMODULE module);
}

#endif
