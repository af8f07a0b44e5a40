// Heap blocks and stack scratch, through the library's exports.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "tovkit.h"

namespace
{

uint32_t WordBelow(const void *block, int offset)
{
    uint32_t word;
    std::memcpy(&word, static_cast<const uint8_t *>(block) - offset, 4);
    return word;
}

// Distance from the raw allocation up to the block, as the word below says.
uintptr_t RawDistance(const void *block)
{
#if UINTPTR_MAX == 0xFFFFFFFFu
    return reinterpret_cast<uintptr_t>(block) - WordBelow(block, 8);
#else
    return WordBelow(block, 8);
#endif
}

bool IsZero(const void *p, size_t n)
{
    const auto *b = static_cast<const uint8_t *>(p);
    for (size_t i = 0; i < n; i++)
        if (b[i] != 0)
            return false;
    return true;
}

TEST(HeapBlock, LayoutOfEveryBlock)
{
    for (uint32_t size : {0u, 1u, 3u, 4u, 15u, 16u, 17u, 100u, 4095u, 65537u}) {
        void *block = tov_AllocMemory(size);
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << size;
        EXPECT_EQ(WordBelow(block, 4), 0xFFFEFDFCu) << size;
        EXPECT_GE(RawDistance(block), 8u) << size;
        EXPECT_LE(RawDistance(block), 23u) << size;
        EXPECT_TRUE(IsZero(block, size)) << size;
        EXPECT_NE(tov_FreeMemory(block), 0u) << size;
    }
}

TEST(HeapBlock, FreshBlocksAreZeroEvenAfterReuse)
{
    // Dirty a block, release it, and ask again: the heap may hand the same
    // memory back, and it must come back cleared.
    for (int round = 0; round < 50; round++) {
        auto *block = static_cast<uint8_t *>(tov_AllocMemory(37));
        ASSERT_NE(block, nullptr);
        ASSERT_TRUE(IsZero(block, 37));
        std::memset(block, 0xA5, 37);
        tov_FreeMemory(block);
    }
}

TEST(HeapBlock, SizeThatOverflowsWithOverheadFails)
{
    EXPECT_EQ(tov_AllocMemory(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(tov_AllocMemory(0xFFFFFFFFu - 22), nullptr);
}

TEST(HeapBlock, FreeOfNullAndOfForeignAddresses)
{
    EXPECT_EQ(tov_FreeMemory(nullptr), 0u);
    auto *block = static_cast<uint8_t *>(tov_AllocMemory(64));
    ASSERT_NE(block, nullptr);
    // 16 bytes in, the word below is zero: not a block, nothing released.
    EXPECT_EQ(tov_FreeMemory(block + 16), reinterpret_cast<uintptr_t>(block + 16));
    block[0] = 7; // still usable
    EXPECT_NE(tov_FreeMemory(block), 0u);
}

TEST(HeapBlock, ReAllocKeepsContents)
{
    struct Case {
        uint32_t newSize;
        uint32_t kept;
    } cases[] = {{32, 16}, {8, 8}, {16, 16}, {0, 0}};
    for (const Case &c : cases) {
        auto *old = static_cast<uint8_t *>(tov_AllocMemory(16));
        ASSERT_NE(old, nullptr);
        for (int i = 0; i < 16; i++)
            old[i] = static_cast<uint8_t>(i + 1);
        auto *fresh = static_cast<uint8_t *>(tov_ReAllocMemory(old, c.newSize));
        ASSERT_NE(fresh, nullptr) << c.newSize;
        EXPECT_NE(fresh, old);
        EXPECT_EQ(WordBelow(fresh, 4), 0xFFFEFDFCu);
        for (uint32_t i = 0; i < c.kept; i++)
            EXPECT_EQ(fresh[i], i + 1) << c.newSize;
        EXPECT_TRUE(IsZero(fresh + c.kept, c.newSize - c.kept)) << c.newSize;
        EXPECT_NE(tov_FreeMemory(fresh), 0u);
    }
}

TEST(HeapBlock, ReAllocRefusesWhatIsNoBlock)
{
    EXPECT_EQ(tov_ReAllocMemory(nullptr, 10), nullptr);
    alignas(16) uint8_t local[64] = {};
    EXPECT_EQ(tov_ReAllocMemory(local + 32, 10), nullptr);
    // A failed allocation leaves the old block valid and unchanged.
    auto *block = static_cast<uint8_t *>(tov_AllocMemory(8));
    block[0] = 42;
    EXPECT_EQ(tov_ReAllocMemory(block, 0xFFFFFFFFu), nullptr);
    EXPECT_EQ(block[0], 42);
    EXPECT_NE(tov_FreeMemory(block), 0u);
}

TEST(Library, InitializationCanBeRepeated)
{
    EXPECT_NE(tov_AllocInitialization(), 0u);
    void *block = tov_AllocMemory(10);
    EXPECT_NE(block, nullptr);
    EXPECT_NE(tov_FreeMemory(block), 0u);
}

// ---- Stack scratch ------------------------------------------------------
//
// CallAllocStack(size, &before, &after, fn) calls fn(size) from a frame that
// keeps a frame pointer and records its own stack pointer just before the
// call (before the argument is pushed) and just after it returns.

extern "C" uintptr_t CallAllocStack(uint32_t size, uintptr_t *before, uintptr_t *after, void *fn);

#if defined(_WIN32) && !defined(_WIN64)
asm(".text\n"
    ".globl _CallAllocStack\n"
    "_CallAllocStack:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  movl 12(%ebp), %ecx\n"
    "  movl %esp, (%ecx)\n" // before
    "  pushl 8(%ebp)\n"
    "  call *20(%ebp)\n"
    "  movl 16(%ebp), %ecx\n"
    "  movl %esp, (%ecx)\n" // after
    "  movl %ebp, %esp\n"
    "  popl %ebp\n"
    "  ret\n");
constexpr uintptr_t kRounding = 8;
#elif defined(__x86_64__)
asm(".text\n"
    ".globl CallAllocStack\n"
    "CallAllocStack:\n"
    "  pushq %rbp\n"
    "  movq %rsp, %rbp\n"
    "  pushq %rsi\n"
    "  pushq %rdx\n"
    "  movq %rsp, (%rsi)\n" // before
    "  call *%rcx\n"
    "  movq -16(%rbp), %rdx\n"
    "  movq %rsp, (%rdx)\n" // after
    "  movq %rbp, %rsp\n"
    "  popq %rbp\n"
    "  ret\n");
constexpr uintptr_t kRounding = 16; // the x86-64 ABI keeps the stack aligned
#endif

uintptr_t RoundUp(uintptr_t n, uintptr_t to)
{
    return (n + to - 1) / to * to;
}

TEST(StackScratch, ExtendsTheCallersFrame)
{
    void *fn = reinterpret_cast<void *>(&(tov_AllocStack));
    for (uint32_t size : {0u, 1u, 7u, 8u, 9u, 100u, 4087u, 4088u}) {
        uintptr_t before = 0, after = 0;
        uintptr_t result = CallAllocStack(size, &before, &after, fn);
        EXPECT_EQ(after, before - RoundUp(size, kRounding)) << size;
        EXPECT_EQ(result, after) << size;
    }
}

TEST(StackScratch, TooLargeGivesNullAndLeavesTheStack)
{
    void *fn = reinterpret_cast<void *>(&(tov_AllocStack));
    for (uint32_t size : {4089u, 4095u, 4096u, 100000u, 0xFFFFFFF9u, 0xFFFFFFFFu}) {
        uintptr_t before = 0, after = 0;
        EXPECT_EQ(CallAllocStack(size, &before, &after, fn), 0u) << size;
        EXPECT_EQ(after, before) << size;
    }
}

#ifndef _WIN32
TEST(StackScratch, CallSiteFormHasTheSameRoundingAndLimits)
{
    EXPECT_EQ(tov_StackScratchSize(0), 0u);
    EXPECT_EQ(tov_StackScratchSize(1), 8u);
    EXPECT_EQ(tov_StackScratchSize(8), 8u);
    EXPECT_EQ(tov_StackScratchSize(4088), 4088u);
    EXPECT_EQ(tov_StackScratchSize(4089), 0xFFFFFFFFu);
    EXPECT_EQ(tov_AllocStack(4089), nullptr);
    EXPECT_EQ(tov_AllocStack(0xFFFFFFFFu), nullptr);
    auto *area = static_cast<uint8_t *>(tov_AllocStack(4088));
    ASSERT_NE(area, nullptr);
    std::memset(area, 0x5A, 4088); // writable over its whole size
    EXPECT_EQ(area[4087], 0x5A);
}
#endif

} // namespace
