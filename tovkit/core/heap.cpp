/*
 * heap.cpp - library start-up on the process heap, and heap blocks.
 *
 * A heap block of n bytes lives inside one zero-filled allocation of n + 23
 * bytes.  The block starts at the first multiple of 16 at least 8 bytes above
 * the raw allocation; the two words below it are:
 *
 *     block - 8   raw address (natively: distance from raw to block)
 *     block - 4   signature 0xFFFEFDFC
 *
 * The block records no size; tov_ReAllocMemory asks the heap for it.
 */
#include "tovkit/internal.h"

#define BLOCK_SIGNATURE 0xFFFEFDFCu
#define BLOCK_OVERHEAD 23u /* worst case: 15 alignment bytes + 8 header bytes */

HANDLE LibraryHeap;

static uint32_t ReadWord(const void *address)
{
    uint32_t word;
    __builtin_memcpy(&word, address, 4);
    return word;
}

static int IsHeapBlock(const void *block)
{
    return ReadWord((const uint8_t *)block - 4) == BLOCK_SIGNATURE;
}

static void *RawAddress(const void *block)
{
    uint32_t below = ReadWord((const uint8_t *)block - 8);
#if UINTPTR_MAX == 0xFFFFFFFFu
    return (void *)(uintptr_t)below;
#else
    return (uint8_t *)block - below;
#endif
}

uint32_t TOVAPI tov_AllocInitialization(void)
{
    HMODULE kernel;
    FARPROC setInformation;

    LibraryHeap = GetProcessHeap();
    kernel = LoadLibraryA("kernel32.dll");
    if (kernel == NULL)
        return 0;
    setInformation = GetProcAddress(kernel, "HeapSetInformation");
    if (setInformation != NULL) {
        typedef BOOL(WINAPI * SetInformation)(HANDLE, HEAP_INFORMATION_CLASS, PVOID, SIZE_T);
        ULONG lowFragmentationHeap = 2;
        /* Where the system refuses, the heap simply stays as it was. */
        ((SetInformation)(void *)setInformation)(LibraryHeap, HeapCompatibilityInformation,
                                                 &lowFragmentationHeap,
                                                 sizeof lowFragmentationHeap);
    }
    return (uint32_t)FreeLibrary(kernel);
}

void *TOVAPI tov_AllocMemory(uint32_t size)
{
    uint8_t *raw;
    uint8_t *block;
    uint32_t below;

    if (size > 0xFFFFFFFFu - BLOCK_OVERHEAD)
        return NULL;
    raw = (uint8_t *)HeapAlloc(LibraryHeap, HEAP_ZERO_MEMORY, (SIZE_T)size + BLOCK_OVERHEAD);
    if (raw == NULL)
        return NULL;
    block = (uint8_t *)(((uintptr_t)raw + BLOCK_OVERHEAD) & ~(uintptr_t)15);
#if UINTPTR_MAX == 0xFFFFFFFFu
    below = (uint32_t)(uintptr_t)raw;
#else
    below = (uint32_t)(block - raw);
#endif
    __builtin_memcpy(block - 8, &below, 4);
    below = BLOCK_SIGNATURE;
    __builtin_memcpy(block - 4, &below, 4);
    return block;
}

uintptr_t TOVAPI tov_FreeMemory(void *block)
{
    if (block == NULL)
        return 0;
    if (!IsHeapBlock(block))
        return (uintptr_t)block;
    return (uintptr_t)HeapFree(LibraryHeap, 0, RawAddress(block));
}

void *TOVAPI tov_ReAllocMemory(void *block, uint32_t newSize)
{
    uint8_t *fresh;
    SIZE_T oldSize;

    if (block == NULL || !IsHeapBlock(block))
        return NULL;
    fresh = (uint8_t *)tov_AllocMemory(newSize);
    if (fresh == NULL)
        return NULL;
    oldSize = HeapSize(LibraryHeap, 0, RawAddress(block)) - BLOCK_OVERHEAD;
    __builtin_memcpy(fresh, block, oldSize < newSize ? oldSize : newSize);
    tov_FreeMemory(block);
    return fresh;
}
