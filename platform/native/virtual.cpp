/*
 * virtual.cpp - committed regions, natively, from the C heap.
 *
 * Our code only ever commits a fresh region of an exact size and releases it
 * whole.  calloc gives the same zero-filled region; it pools small regions
 * and maps large ones itself, which a fresh mapping per extracted entry
 * would not (first-touch faults dominate then).
 */
#include "memory.h"

#include <stdlib.h>

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect)
{
    if (address != nullptr || size == 0 || !(allocationType & MEM_COMMIT) ||
        protect != PAGE_READWRITE)
        return nullptr;
    return calloc(1, size);
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType)
{
    if (address == nullptr || size != 0 || freeType != MEM_RELEASE)
        return FALSE;
    free(address);
    return TRUE;
}
