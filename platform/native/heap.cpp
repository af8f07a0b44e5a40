/*
 * heap.cpp - the process heap, natively, on the C heap.
 *
 * Each allocation carries a 16-byte header with its exact size, which
 * HeapSize answers, as the Windows heap does.  The header keeps malloc's
 * 16-byte alignment for the caller.
 */
#include "memory.h"

#include <stdlib.h>
#include <string.h>

namespace
{

constexpr size_t HeaderSize = 16;
constexpr uint32_t HeaderMagic = 0x50414548u;

int processHeap;

} // namespace

HANDLE GetProcessHeap()
{
    return &processHeap;
}

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes)
{
    (void)heap;
    if (bytes > SIZE_MAX - HeaderSize)
        return nullptr;
    const auto raw = static_cast<uint8_t *>(
        (flags & HEAP_ZERO_MEMORY) ? calloc(1, bytes + HeaderSize) : malloc(bytes + HeaderSize));
    if (raw == nullptr)
        return nullptr;
    reinterpret_cast<size_t *>(raw)[0] = bytes;
    reinterpret_cast<uint32_t *>(raw)[2] = HeaderMagic;
    return raw + HeaderSize;
}

BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID memory)
{
    const auto raw = static_cast<uint8_t *>(memory) - HeaderSize;
    (void)heap;
    (void)flags;
    if (memory == nullptr)
        return TRUE;
    if (reinterpret_cast<uint32_t *>(raw)[2] != HeaderMagic)
        return FALSE;
    reinterpret_cast<uint32_t *>(raw)[2] = 0;
    free(raw);
    return TRUE;
}

SIZE_T HeapSize(HANDLE heap, DWORD flags, LPCVOID memory)
{
    (void)heap;
    (void)flags;
    return reinterpret_cast<const size_t *>(static_cast<const uint8_t *>(memory) - HeaderSize)[0];
}

BOOL HeapSetInformation(HANDLE heap, HEAP_INFORMATION_CLASS infoClass, LPVOID info, SIZE_T length)
{
    /* The C heap has no modes to choose; accept the request as Windows does. */
    (void)heap;
    (void)infoClass;
    (void)info;
    return length == 4;
}
