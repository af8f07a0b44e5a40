/*
 * crc32.cpp - the CRC-32 of ZIP (ISO 3309 / IEEE 802.3, reflected), on
 * eight braided lanes of table lookups, or 64 bytes per step by carry-less
 * multiplication.
 *
 * Slicing by four: after the next four bytes are XORed into the register,
 * each of its bytes still has to travel through the remaining 3, 2, 1 or 0
 * byte steps; slice k holds a byte's contribution after k further zero
 * bytes, so four lookups replace four dependent single-byte steps.
 *
 * Braiding: each step waits for the one before, so one register runs at
 * the latency of a lookup and its XORs.  The CRC register is linear, so the
 * input can be dealt out word by word to eight lanes: word k of every block
 * of 32 bytes goes to lane k, whose register skips the other lanes' words
 * as if they were zeros.  A lane's step therefore carries its word across
 * a whole block, four lookups in the braid tables (one per byte, each for
 * its distance to the lane's next word), and the eight chains are
 * independent.  At the last block every lane's register sits just before
 * its own word there: one register steps through the eight words, taking
 * each lane's register in with its word, and goes on with the bytes after.
 * No factors, no join beyond that block; one pointer with fixed offsets.
 *
 * Where the processor has carry-less multiplication, inputs of 64 bytes
 * and more are folded with it instead (FoldCarryless) and only their last
 * 0 to 15 bytes take the tables.  The tables themselves are filled on the
 * first call, so that the DLL's image carries no copy of them.
 */
#include "tovkit/algorithms/crc32.h"

#include "tovkit/internal.h"

#include <cpuid.h>

namespace tov
{

constinit Crc32SliceTables Crc32Tables = {};

namespace
{

/* Data is read as it lies, at any address: through memcpy, which compiles
 * to one load (an under-aligned type would say the same, but clang drops
 * the alignment of such an alias and assumes the natural one). */

/* Inputs from two blocks on are braided (with one block the braid would be
 * the single register's steps; measured: from two on it is faster at every
 * length, natively and in the 32-bit build). */
constexpr uint32_t BraidThreshold = 2 * Crc32BraidBlock;

[[nodiscard]] [[gnu::always_inline]] inline uint32_t Word(const uint8_t *p)
{
    uint32_t word; /* little-endian: p[0] is the low byte */
    __builtin_memcpy(&word, p, sizeof word);
    return word;
}

/* The register after the four bytes of c (register and data XORed). */
[[nodiscard]] [[gnu::always_inline]] inline uint32_t Slice(uint32_t c)
{
    return Crc32Tables[3][c & 0xFF] ^ Crc32Tables[2][(c >> 8) & 0xFF] ^
           Crc32Tables[1][(c >> 16) & 0xFF] ^ Crc32Tables[0][c >> 24];
}

/* One four-byte step; always inlined, also where the DLL is built for size
 * (a call per step would cost more than the step). */
[[nodiscard]] [[gnu::always_inline]] inline uint32_t Step(uint32_t c, const uint8_t *p)
{
    return Slice(c ^ Word(p));
}

/* A lane's word w (its register and its data XORed) carried across a block,
 * with the lane's next data word taken in: the load joins the chain of the
 * lookups' XORs (measured: XORing it in at the start of the next step, a
 * pass of its own, ran at 1.0 x zlib on long inputs natively and in the
 * 32-bit build, where this runs at 1.2 x). */
[[nodiscard]] [[gnu::always_inline]] inline uint32_t BraidStep(uint32_t w, const uint8_t *next)
{
    return Crc32Tables.braid[0][w & 0xFF] ^ Crc32Tables.braid[1][(w >> 8) & 0xFF] ^
           Crc32Tables.braid[2][(w >> 16) & 0xFF] ^ Crc32Tables.braid[3][w >> 24] ^ Word(next);
}

/* c * x modulo the polynomial, in the register's reflected order (bit 31 is
 * x^0, bit 0 x^31). */
[[nodiscard]] constexpr uint32_t TimesX(uint32_t c)
{
    return (c >> 1) ^ (Crc32Polynomial & (0u - (c & 1)));
}

/* x^n modulo the polynomial as a 33-bit operand of the folding: the
 * register's reflected order shifted up by one (bit 32 is x^0). */
[[nodiscard]] constexpr long long FoldFactor(uint32_t n)
{
    uint32_t c = 1u << 31; /* x^0 */
    for (uint32_t bit = 0; bit < n; bit++)
        c = TimesX(c);
    return (long long)c << 1;
}

/* A block's low half lies 64 bits further from the end than its high half:
 * across a distance d the halves take x^(d + 32) and x^(d - 32) (the
 * products are 95 bits; the one bit of shift places them). */
static_assert(FoldFactor(512 + 32) == 0x154442BD4LL && FoldFactor(512 - 32) == 0x1C6E41596LL);
static_assert(FoldFactor(128 + 32) == 0x1751997D0LL && FoldFactor(128 - 32) == 0x0CCAA009ELL);
/* Eight bytes: x^64, what 64 single-bit steps leave of a register holding
 * x^0 (0x80000000). */
static_assert(FoldFactor(64) == 0xB1E6B092LL << 1);

constexpr long long Across544 = FoldFactor(512 + 32), Across480 = FoldFactor(512 - 32),
                    Across160 = FoldFactor(128 + 32), Across96 = FoldFactor(128 - 32),
                    Across64 = FoldFactor(64);

/* The lowest 33 bits of v in reverse order. */
[[nodiscard]] constexpr uint64_t Reflect33(uint64_t v)
{
    uint64_t r = 0;
    for (uint32_t i = 0; i < 33; i++)
        r |= ((v >> i) & 1) << (32 - i);
    return r;
}

/* The polynomial with its x^32 term, and Barrett's mu = x^64 / P (rounded
 * down), both reflected as the folding takes them. */
constexpr uint64_t FullPolynomial = (uint64_t)Crc32Polynomial << 1 | 1;

[[nodiscard]] constexpr uint64_t MakeBarrettMu()
{
    uint64_t normal = Reflect33(FullPolynomial), remainder = 0, quotient = 0;
    for (int i = 64; i >= 0; i--) { /* long division of x^64, bit by bit */
        remainder = remainder << 1 | (i == 64);
        if (remainder >> 32 & 1) {
            remainder ^= normal;
            quotient |= (uint64_t)1 << i;
        }
    }
    return Reflect33(quotient);
}

constexpr uint64_t BarrettMu = MakeBarrettMu();

static_assert(FullPolynomial == 0x1DB710641u && BarrettMu == 0x1F7011641u);

/* Carry-less multiplication (PCLMULQDQ): the register and 512 bits of data
 * live in four 128-bit accumulators; each step multiplies every accumulator
 * by x^512 modulo the polynomial (as two 64 x 33-bit products, one for each
 * half) and adds the next 64 bytes.  The four then fold into one (x^128),
 * the single accumulator takes the remaining 16-byte blocks, and 128 bits
 * reduce to 64, to 32 and, by Barrett's method, to the register.  The
 * constants are x^n modulo the polynomial, bit-reflected and shifted by
 * one, for the distances each fold spans.
 *
 * Only this function is built for the instructions; the rest of the
 * library keeps the baseline of its build (the 32-bit DLL runs on
 * processors without SSE2), and tov_CreateCrc32 calls it only where CPUID
 * has reported them.  The stack of a 32-bit Windows thread is aligned to
 * four bytes alone: the function realigns it for its spills.  Takes
 * length >= 64, a multiple of 16; c is the register (inverted). */
using Lanes64 = long long __attribute__((vector_size(16)));
using Lanes32 = int __attribute__((vector_size(16)));

/* 16 bytes at any address, as Word reads 4. */
__attribute__((target("pclmul,sse2"), always_inline)) inline Lanes64 Load16(const uint8_t *p)
{
    Lanes64 lanes;
    __builtin_memcpy(&lanes, p, sizeof lanes);
    return lanes;
}

__attribute__((target("pclmul,sse2"), force_align_arg_pointer, noinline)) uint32_t
FoldCarryless(uint32_t c, const uint8_t *p, uint32_t length)
{
    const Lanes64 across512 = {Across544, Across480};
    const Lanes64 across128 = {Across160, Across96};
    const Lanes64 across64 = {Across64, 0};
    const Lanes64 barrett = {(long long)FullPolynomial, (long long)BarrettMu};
    const Lanes32 low32 = {-1, 0, -1, 0};

    Lanes64 x0 = Load16(p), x1 = Load16(p + 16), x2 = Load16(p + 32), x3 = Load16(p + 48);
    x0 ^= (Lanes64)(Lanes32){(int)c, 0, 0, 0};
    p += 64;
    length -= 64;
    for (; length >= 64; length -= 64, p += 64) {
        Lanes64 h0 = __builtin_ia32_pclmulqdq128(x0, across512, 0x11);
        Lanes64 h1 = __builtin_ia32_pclmulqdq128(x1, across512, 0x11);
        Lanes64 h2 = __builtin_ia32_pclmulqdq128(x2, across512, 0x11);
        Lanes64 h3 = __builtin_ia32_pclmulqdq128(x3, across512, 0x11);
        x0 = __builtin_ia32_pclmulqdq128(x0, across512, 0x00) ^ h0 ^ Load16(p);
        x1 = __builtin_ia32_pclmulqdq128(x1, across512, 0x00) ^ h1 ^ Load16(p + 16);
        x2 = __builtin_ia32_pclmulqdq128(x2, across512, 0x00) ^ h2 ^ Load16(p + 32);
        x3 = __builtin_ia32_pclmulqdq128(x3, across512, 0x00) ^ h3 ^ Load16(p + 48);
    }
    /* x0 across 128 bits onto x1, that onto x2, ... */
    x1 ^= __builtin_ia32_pclmulqdq128(x0, across128, 0x00) ^
          __builtin_ia32_pclmulqdq128(x0, across128, 0x11);
    x2 ^= __builtin_ia32_pclmulqdq128(x1, across128, 0x00) ^
          __builtin_ia32_pclmulqdq128(x1, across128, 0x11);
    x3 ^= __builtin_ia32_pclmulqdq128(x2, across128, 0x00) ^
          __builtin_ia32_pclmulqdq128(x2, across128, 0x11);
    for (; length >= 16; length -= 16, p += 16)
        x3 = __builtin_ia32_pclmulqdq128(x3, across128, 0x00) ^
             __builtin_ia32_pclmulqdq128(x3, across128, 0x11) ^ Load16(p);

    /* 128 bits to 96: the low half across 64 bits onto the high one. */
    const Lanes64 high = {x3[1], 0};
    Lanes64 x = __builtin_ia32_pclmulqdq128(x3, across128, 0x10) ^ high;
    /* 96 to 64: the low 32 bits across 32 onto the rest. */
    Lanes32 w = (Lanes32)x;
    Lanes64 rest = (Lanes64)(Lanes32){w[1], w[2], w[3], 0};
    x = __builtin_ia32_pclmulqdq128((Lanes64)((Lanes32)x & low32), across64, 0x00) ^ rest;
    /* Barrett: the low 32 bits times mu give the quotient, whose low 32
     * bits times P cancel all but the register. */
    Lanes64 q = (Lanes64)((Lanes32)x & low32);
    q = __builtin_ia32_pclmulqdq128(q, barrett, 0x10);
    q = (Lanes64)((Lanes32)q & low32);
    q = __builtin_ia32_pclmulqdq128(q, barrett, 0x00);
    x ^= q;
    return (uint32_t)((Lanes32)x)[1];
}

/* Inputs from this length on are folded (measured: below it the reduction
 * costs more than the folding saves over the braided tables; at 64 bytes
 * the folding takes 22 ns, the braid 27). */
constexpr uint32_t CarrylessThreshold = 64;
static_assert(CarrylessThreshold >= 64);

/* The state of the tables and what CPUID said, set up once, on first use:
 * the first caller takes Unready to Filling, fills the tables and stores
 * TablesOnly or CarrylessToo; a caller that meets Filling waits for it (some
 * 15 microseconds, once per process). */
constexpr uint32_t Unready = 0, Filling = 1, TablesOnly = 2, CarrylessToo = 3;
constinit uint32_t SetUpState = Unready;

[[gnu::noinline]] uint32_t SetUp()
{
    uint32_t state = Unready;
    if (!__atomic_compare_exchange_n(&SetUpState, &state, Filling, false, __ATOMIC_ACQUIRE,
                                     __ATOMIC_ACQUIRE)) {
        while ((state = __atomic_load_n(&SetUpState, __ATOMIC_ACQUIRE)) == Filling)
            __asm__ volatile("rep; nop"); /* pause */
        return state;
    }
    FillCrc32Tables(Crc32Tables);
    uint32_t eax, ebx, ecx, edx;
    state = TablesOnly;
    /* (checks first that the processor has CPUID and leaf 1) */
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_PCLMUL) && (edx & bit_SSE2))
        state = CarrylessToo;
    __atomic_store_n(&SetUpState, state, __ATOMIC_RELEASE);
    return state;
}

[[nodiscard]] [[gnu::always_inline]] inline uint32_t Ready()
{
    uint32_t state = __atomic_load_n(&SetUpState, __ATOMIC_ACQUIRE);
    return state >= TablesOnly ? state : SetUp();
}

} // namespace

/* The tables alone, the register inverted. */
[[nodiscard]] static uint32_t StepTables(uint32_t c, const uint8_t *p, uint32_t length)
{
    if (length >= BraidThreshold) {
        /* Lane k starts at word k of the first block, lane 0 with the
         * register; each then holds its register XORed with its word of the
         * block at p. */
        uint32_t lanes[Crc32BraidLanes];
#pragma GCC unroll 8
        for (uint32_t k = 0; k < Crc32BraidLanes; k++)
            lanes[k] = Word(p + 4 * k);
        lanes[0] ^= c;
        uint32_t blocks = length / Crc32BraidBlock;
        for (const uint8_t *last = p + (blocks - 1) * Crc32BraidBlock; p != last;
             p += Crc32BraidBlock) {
#pragma GCC unroll 8
            for (uint32_t k = 0; k < Crc32BraidLanes; k++)
                lanes[k] = BraidStep(lanes[k], p + Crc32BraidBlock + 4 * k);
        }
        /* The last block in order: its words already hold their lanes. */
        c = 0;
#pragma GCC unroll 8
        for (uint32_t k = 0; k < Crc32BraidLanes; k++)
            c = Slice(c ^ lanes[k]);
        p += Crc32BraidBlock;
        length -= blocks * Crc32BraidBlock;
    }

    for (; length >= 4; length -= 4, p += 4)
        c = Step(c, p);
    for (; length != 0; length--, p++)
        c = (c >> 8) ^ Crc32Tables[0][(c ^ *p) & 0xFF];
    return c;
}

namespace detail
{

bool Crc32HasCarryless()
{
    return Ready() == CarrylessToo;
}

uint32_t Crc32ByTables(uint32_t crc, const uint8_t *p, uint32_t length)
{
    (void)Ready();
    return ~StepTables(~crc, p, length);
}

/* The rest after the last whole block of 16 by the tables; c inverted. */
[[nodiscard]] static uint32_t FoldThenTables(uint32_t c, const uint8_t *p, uint32_t length)
{
    uint32_t folded = length & ~15u;
    c = FoldCarryless(c, p, folded);
    return StepTables(c, p + folded, length - folded);
}

uint32_t Crc32ByCarryless(uint32_t crc, const uint8_t *p, uint32_t length)
{
    (void)Ready();
    if (length < CarrylessThreshold)
        return ~StepTables(~crc, p, length);
    return ~FoldThenTables(~crc, p, length);
}

} // namespace detail

} // namespace tov

uint32_t TOVAPI tov_CreateCrc32(uint32_t crc, const void *data, uint32_t length)
{
    using namespace tov;
    const uint8_t *p = (const uint8_t *)data;
    uint32_t state = Ready();
    if (length >= CarrylessThreshold && state == CarrylessToo)
        return ~detail::FoldThenTables(~crc, p, length);
    return ~StepTables(~crc, p, length);
}
