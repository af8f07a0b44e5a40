/*
 * memory.h - the process heap and committed regions, natively.
 */
#ifndef TOV_PLATFORM_NATIVE_MEMORY_H
#define TOV_PLATFORM_NATIVE_MEMORY_H

#include "base.h"

constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008u;
enum HEAP_INFORMATION_CLASS { HeapCompatibilityInformation = 0 };

/* Virtual memory: a zero-filled, writable region of exactly the size asked,
 * released as a whole.  Natively it comes from the C heap (so a caller
 * outside the library may release it with free()). */
constexpr DWORD MEM_COMMIT = 0x00001000u;
constexpr DWORD MEM_RESERVE = 0x00002000u;
constexpr DWORD MEM_RELEASE = 0x00008000u;
constexpr DWORD PAGE_READWRITE = 0x04u;

extern "C" {
HANDLE GetProcessHeap();
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID memory);
SIZE_T HeapSize(HANDLE heap, DWORD flags, LPCVOID memory);
BOOL HeapSetInformation(HANDLE heap, HEAP_INFORMATION_CLASS infoClass, LPVOID info, SIZE_T length);

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect);
BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType);
}

#endif
