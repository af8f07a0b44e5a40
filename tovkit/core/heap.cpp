/*
 * heap.cpp - library start-up on the process heap, and heap blocks.
 *
 * A heap block of n bytes lives inside one allocation of n + 23 bytes,
 * zero-filled but for the library's own scratch blocks (AllocScratch).  The
 * block starts at the first multiple of 16 at least 8 bytes above the raw
 * allocation; the two words below it are:
 *
 *     block - 8   raw address (natively: distance from raw to block)
 *     block - 4   signature 0xFFFEFDFC
 *
 * The block records no size; tov_ReAllocMemory asks the heap for it.
 */
#include "tovkit/internal.h"

namespace tov
{

constinit HANDLE LibraryHeap = nullptr;

namespace
{

constexpr uint32_t BlockSignature = 0xFFFEFDFCu;
constexpr uint32_t BlockAlignment = 16;
constexpr uint32_t BlockHeader = 8; /* raw address word, signature word */
/* The worst case: 15 alignment bytes and the header. */
constexpr uint32_t BlockOverhead = BlockAlignment - 1 + BlockHeader;
static_assert(BlockOverhead == 23);

constexpr bool AddressFitsWord = UINTPTR_MAX == 0xFFFFFFFFu;

uint32_t ReadWord(const uint8_t *address)
{
    uint32_t word;
    __builtin_memcpy(&word, address, 4);
    return word;
}

void WriteWord(uint8_t *address, uint32_t word)
{
    __builtin_memcpy(address, &word, 4);
}

[[nodiscard]] bool IsHeapBlock(const void *block)
{
    return ReadWord(static_cast<const uint8_t *>(block) - 4) == BlockSignature;
}

[[nodiscard]] void *RawAddress(void *block)
{
    const uint32_t below = ReadWord(static_cast<const uint8_t *>(block) - 8);
    if constexpr (AddressFitsWord)
        return reinterpret_cast<void *>(static_cast<uintptr_t>(below));
    else
        return static_cast<uint8_t *>(block) - below;
}

} // namespace
} // namespace tov

using namespace tov;

uint32_t TOVAPI tov_AllocInitialization(void)
{
    LibraryHeap = GetProcessHeap();
    const HMODULE kernel = LoadLibraryA("kernel32.dll");
    if (kernel == nullptr)
        return 0;
    if (const FARPROC found = GetProcAddress(kernel, "HeapSetInformation"); found != nullptr) {
        using SetInformation = BOOL(WINAPI *)(HANDLE, HEAP_INFORMATION_CLASS, PVOID, SIZE_T);
        ULONG lowFragmentationHeap = 2;
        /* Where the system refuses, the heap simply stays as it was. */
        reinterpret_cast<SetInformation>(reinterpret_cast<void *>(found))(
            LibraryHeap, HeapCompatibilityInformation, &lowFragmentationHeap,
            sizeof lowFragmentationHeap);
    }
    return static_cast<uint32_t>(FreeLibrary(kernel));
}

namespace
{

/* The heap block of size bytes, in an allocation made with flags. */
[[nodiscard]] void *AllocBlock(uint32_t size, DWORD flags)
{
    if (size > 0xFFFFFFFFu - BlockOverhead)
        return nullptr;
    const auto raw = static_cast<uint8_t *>(
        HeapAlloc(LibraryHeap, flags, static_cast<SIZE_T>(size) + BlockOverhead));
    if (raw == nullptr)
        return nullptr;
    uint8_t *const block = reinterpret_cast<uint8_t *>(
        (reinterpret_cast<uintptr_t>(raw) + BlockOverhead) & ~uintptr_t{BlockAlignment - 1});
    if constexpr (AddressFitsWord)
        WriteWord(block - 8, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(raw)));
    else
        WriteWord(block - 8, static_cast<uint32_t>(block - raw));
    WriteWord(block - 4, BlockSignature);
    return block;
}

} // namespace

#ifndef _WIN32
constinit uint32_t tov::ScratchPoison = 0;
#endif

void *tov::AllocScratch(uint32_t size)
{
    void *block = AllocBlock(size, 0);
#ifndef _WIN32
    if (ScratchPoison != 0 && block != nullptr)
        __builtin_memset(block, (int)ScratchPoison, size);
#endif
    return block;
}

void *TOVAPI tov_AllocMemory(uint32_t size)
{
    return AllocBlock(size, HEAP_ZERO_MEMORY);
}

uintptr_t TOVAPI tov_FreeMemory(void *block)
{
    if (block == nullptr)
        return 0;
    if (!IsHeapBlock(block))
        return reinterpret_cast<uintptr_t>(block);
    return static_cast<uintptr_t>(HeapFree(LibraryHeap, 0, RawAddress(block)));
}

void *TOVAPI tov_ReAllocMemory(void *block, uint32_t newSize)
{
    if (block == nullptr || !IsHeapBlock(block))
        return nullptr;
    const auto fresh = static_cast<uint8_t *>(tov_AllocMemory(newSize));
    if (fresh == nullptr)
        return nullptr;
    const SIZE_T oldSize = HeapSize(LibraryHeap, 0, RawAddress(block)) - BlockOverhead;
    __builtin_memcpy(fresh, block, oldSize < newSize ? oldSize : newSize);
    tov_FreeMemory(block);
    return fresh;
}
