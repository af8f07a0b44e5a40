/*
 * crc32.cpp - the CRC-32 of ZIP (ISO 3309 / IEEE 802.3, reflected), four
 * bytes per step, on independent lanes, or 64 bytes per step by carry-less
 * multiplication.
 *
 * Slicing by four: after the next four bytes are XORed into the register,
 * each of its bytes still has to travel through the remaining 3, 2, 1 or 0
 * byte steps; table k holds a byte's contribution after k further zero
 * bytes, so four lookups replace four dependent single-byte steps.
 *
 * Lanes: each step waits for the one before, so one register runs at the
 * latency of a lookup and its XORs.  A long input is cut into four
 * consecutive segments of equal length, and one loop steps all four
 * registers, whose chains are independent and overlap in the processor.
 * The CRC register is linear: the register after A then B is the register
 * of A carried across the bytes of B, XORed with the register of B started
 * from 0.  Carrying across n bytes is multiplication by x^(8n) modulo the
 * polynomial, the product of the constants x^(8 * 2^k) over the bits k of
 * n; a multiplication takes eight steps of four bits.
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

/* Data is read as it lies: x86 loads words at any address. */
using UnalignedWord = uint32_t __attribute__((may_alias, aligned(1)));

/* Inputs from this length on use the lanes (measured: below it the
 * multiplications that join the lanes cost more than the overlap saves; the
 * 32-bit build takes its factor from a table and gains from 128 bytes on). */
constexpr uint32_t LaneThreshold = sizeof(void *) == 4 ? 128 : 256;
constexpr uint32_t LaneCount = 4;
/* A segment's length is a multiple of this: the 32-bit build's loop takes
 * two steps a lane per round (its count and pointer are then half the work
 * they were). */
constexpr uint32_t SegmentUnit = sizeof(void *) == 4 ? 8 : 4;

/* c * x modulo the polynomial, in the register's reflected order (bit 31 is
 * x^0, bit 0 x^31). */
[[nodiscard]] constexpr uint32_t TimesX(uint32_t c)
{
    return (c >> 1) ^ (Crc32Polynomial & (0u - (c & 1)));
}

/* Carry of a shift by four bits: v in bits 0..3 (x^31..x^28) times x^4. */
struct Crc32NibbleCarry {
    uint32_t carry[16];
};

[[nodiscard]] constexpr Crc32NibbleCarry MakeNibbleCarry()
{
    Crc32NibbleCarry table{};
    for (uint32_t v = 0; v < 16; v++)
        table.carry[v] = TimesX(TimesX(TimesX(TimesX(v))));
    return table;
}

constexpr Crc32NibbleCarry NibbleCarry = MakeNibbleCarry();

/* b times each value of four bits, for a multiplication by b. */
struct Crc32Multiples {
    uint32_t of[16];
};

[[nodiscard]] [[gnu::always_inline]] constexpr Crc32Multiples MultiplesOf(uint32_t b)
{
    Crc32Multiples m;
    /* bit 3 of the four is the highest power */
    uint32_t b1 = TimesX(b), b2 = TimesX(b1), b3 = TimesX(b2);
    m.of[0] = 0;
    m.of[8] = b;
    m.of[4] = b1;
    m.of[2] = b2;
    m.of[1] = b3;
    m.of[3] = b2 ^ b3;
    m.of[5] = b1 ^ b3;
    m.of[6] = b1 ^ b2;
    m.of[7] = b1 ^ b2 ^ b3;
    for (uint32_t low = 1; low < 8; low++)
        m.of[8 + low] = b ^ m.of[low];
    return m;
}

/* a * b modulo the polynomial, four bits of a at a time from its highest
 * powers down (Horner). */
[[nodiscard]] constexpr uint32_t MultiplyModP(uint32_t a, const Crc32Multiples &b)
{
    uint32_t product = 0;
    for (int shift = 0; shift < 32; shift += 4)
        product = (product >> 4) ^ NibbleCarry.carry[product & 15] ^ b.of[(a >> shift) & 15];
    return product;
}

/* ByteShifts[k] = x^(8 * 2^k) modulo the polynomial: the factor that carries
 * a register across 2^k bytes. */
struct Crc32ByteShifts {
    uint32_t factor[32];
};

[[nodiscard]] constexpr Crc32ByteShifts MakeByteShifts()
{
    Crc32ByteShifts shifts{};
    shifts.factor[0] = 1u << (31 - 8); /* x^8 */
    for (uint32_t k = 1; k < 32; k++)
        shifts.factor[k] = MultiplyModP(shifts.factor[k - 1], MultiplesOf(shifts.factor[k - 1]));
    return shifts;
}

constexpr Crc32ByteShifts ByteShifts = MakeByteShifts();

/* Across four bytes, x^32 is the polynomial's own low terms. */
static_assert(ByteShifts.factor[2] == Crc32Polynomial);
/* Eight bytes: x^64, what 64 single-bit steps leave of a register holding
 * x^0 (0x80000000). */
static_assert(ByteShifts.factor[3] == 0xB1E6B092u);

/* x^(8n) modulo the polynomial, for n > 0. */
[[nodiscard]] uint32_t AcrossBytes(uint32_t n)
{
    uint32_t k = (uint32_t)__builtin_ctz(n);
    uint32_t factor = ByteShifts.factor[k];
    for (uint32_t bits = n >> k >> 1; bits != 0; bits >>= 1) {
        k++;
        if (bits & 1)
            factor = MultiplyModP(factor, MultiplesOf(ByteShifts.factor[k]));
    }
    return factor;
}

/* The 32-bit build spends a good part of a call of a few kilobytes on the
 * factors and the join; the forms below (a lane's factor from a table,
 * a join a byte at a time) halve those steps there.  Natively the plain
 * forms are as fast, hence maybe_unused. */

/* A lane's factor from its length in words w: x^(8 * 4 * w) for w below 256
 * straight from a table (inputs below 4 KiB, most of an archive's entries),
 * times entries of two rows of four-bit digits for the bits 8..15 of w: entry
 * v of row d is x^(8 * 4 * v * 256 * 16^d). */
struct Crc32WordFactors {
    uint32_t low[256];
    uint32_t high[2][16];
};

[[nodiscard]] constexpr Crc32WordFactors MakeWordFactors()
{
    Crc32WordFactors t{};
    t.low[0] = 1u << 31; /* x^0 */
    Crc32Multiples word = MultiplesOf(ByteShifts.factor[2]);
    for (uint32_t w = 1; w < 256; w++)
        t.low[w] = MultiplyModP(t.low[w - 1], word);
    for (uint32_t d = 0; d < 2; d++) {
        t.high[d][0] = 1u << 31;
        Crc32Multiples step = MultiplesOf(ByteShifts.factor[2 + 8 + 4 * d]);
        for (uint32_t v = 1; v < 16; v++)
            t.high[d][v] = MultiplyModP(t.high[d][v - 1], step);
    }
    return t;
}

constexpr Crc32WordFactors WordFactors = MakeWordFactors();

/* Powers of two words are the byte shifts: 1, 2, 128, 256 and 8 * 16 * 256
 * words. */
static_assert(WordFactors.low[1] == ByteShifts.factor[2] &&
              WordFactors.low[2] == ByteShifts.factor[3] &&
              WordFactors.low[128] == ByteShifts.factor[9] &&
              WordFactors.high[0][1] == ByteShifts.factor[10] &&
              WordFactors.high[1][8] == ByteShifts.factor[17]);

/* AcrossBytes for n a multiple of four. */
[[nodiscard]] [[maybe_unused]] uint32_t AcrossWords(uint32_t n)
{
    uint32_t words = n >> 2;
    if (words >> 16 != 0)
        return AcrossBytes(n);
    uint32_t factor = WordFactors.low[words & 0xFF];
    for (uint32_t d = 0; d < 2; d++) {
        uint32_t v = (words >> (8 + 4 * d)) & 15;
        if (v != 0)
            factor = MultiplyModP(factor, MultiplesOf(WordFactors.high[d][v]));
    }
    return factor;
}

/* Multiples of b * x^4 for the first four bits of each byte of a, of b for
 * the last four. */
struct Crc32ByteMultiples {
    Crc32Multiples first, last;
};

[[nodiscard]] [[maybe_unused]] [[gnu::always_inline]] inline Crc32ByteMultiples
ByteMultiplesOf(uint32_t b)
{
    return {MultiplesOf(TimesX(TimesX(TimesX(TimesX(b))))), MultiplesOf(b)};
}

/* a * b modulo the polynomial a byte of a at a time (Horner); the carry of a
 * shift by eight bits is table 0. */
[[nodiscard]] [[maybe_unused]] [[gnu::always_inline]] inline uint32_t
MultiplyByBytes(uint32_t a, const Crc32ByteMultiples &b)
{
    uint32_t product = 0;
#pragma GCC unroll 4
    for (int shift = 0; shift < 32; shift += 8)
        product = (product >> 8) ^ Crc32Tables[0][product & 0xFF] ^ b.first.of[(a >> shift) & 15] ^
                  b.last.of[(a >> (shift + 4)) & 15];
    return product;
}

/* One four-byte step; always inlined, also where the DLL is built for size
 * (a call per step would cost more than the step). */
[[nodiscard]] [[gnu::always_inline]] inline uint32_t Step(uint32_t c, const uint8_t *p)
{
    c ^= *(const UnalignedWord *)p; /* little-endian: p[0] meets the low byte */
    return Crc32Tables[3][c & 0xFF] ^ Crc32Tables[2][(c >> 8) & 0xFF] ^
           Crc32Tables[1][(c >> 16) & 0xFF] ^ Crc32Tables[0][c >> 24];
}

/* The 32-bit loop: steps lanes[k] over the n bytes from p + k * n, two steps
 * a lane a round, n > 0 a multiple of eight.  The four registers, the
 * pointers and the index registers of the steps take more than the seven
 * registers there are; out of line, gcc spills the same values whatever the
 * code around the call, and lanes 2 and 3 are read through a second pointer
 * (each address one register plus at most n).  Together these took the
 * 32-bit build from 0.99 to 1.03 of zlib's speed under Wine. */
[[gnu::noinline]] [[maybe_unused]] void StepFourLanes32(uint32_t (&lanes)[4], const uint8_t *p,
                                                        uint32_t n)
{
    uint32_t c0 = lanes[0], c1 = lanes[1], c2 = lanes[2], c3 = lanes[3];
    const uint8_t *q = p + 2 * n;
    for (const uint8_t *end = p + n; p != end; p += 8, q += 8) {
        c0 = Step(c0, p);
        c1 = Step(c1, p + n);
        c2 = Step(c2, q);
        c3 = Step(c3, q + n);
        c0 = Step(c0, p + 4);
        c1 = Step(c1, p + n + 4);
        c2 = Step(c2, q + 4);
        c3 = Step(c3, q + n + 4);
    }
    lanes[0] = c0;
    lanes[1] = c1;
    lanes[2] = c2;
    lanes[3] = c3;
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
static_assert(FoldFactor(64) == (long long)ByteShifts.factor[3] << 1);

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
using UnalignedLanes = long long __attribute__((vector_size(16), aligned(1), may_alias));

__attribute__((target("pclmul,sse2"), force_align_arg_pointer, noinline)) uint32_t
FoldCarryless(uint32_t c, const uint8_t *p, uint32_t length)
{
    const Lanes64 across512 = {Across544, Across480};
    const Lanes64 across128 = {Across160, Across96};
    const Lanes64 across64 = {Across64, 0};
    const Lanes64 barrett = {(long long)FullPolynomial, (long long)BarrettMu};
    const Lanes32 low32 = {-1, 0, -1, 0};

    Lanes64 x0 = *(const UnalignedLanes *)p, x1 = *(const UnalignedLanes *)(p + 16),
            x2 = *(const UnalignedLanes *)(p + 32), x3 = *(const UnalignedLanes *)(p + 48);
    x0 ^= (Lanes64)(Lanes32){(int)c, 0, 0, 0};
    p += 64;
    length -= 64;
    for (; length >= 64; length -= 64, p += 64) {
        Lanes64 h0 = __builtin_ia32_pclmulqdq128(x0, across512, 0x11);
        Lanes64 h1 = __builtin_ia32_pclmulqdq128(x1, across512, 0x11);
        Lanes64 h2 = __builtin_ia32_pclmulqdq128(x2, across512, 0x11);
        Lanes64 h3 = __builtin_ia32_pclmulqdq128(x3, across512, 0x11);
        x0 = __builtin_ia32_pclmulqdq128(x0, across512, 0x00) ^ h0 ^ *(const UnalignedLanes *)p;
        x1 = __builtin_ia32_pclmulqdq128(x1, across512, 0x00) ^ h1 ^
             *(const UnalignedLanes *)(p + 16);
        x2 = __builtin_ia32_pclmulqdq128(x2, across512, 0x00) ^ h2 ^
             *(const UnalignedLanes *)(p + 32);
        x3 = __builtin_ia32_pclmulqdq128(x3, across512, 0x00) ^ h3 ^
             *(const UnalignedLanes *)(p + 48);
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
             __builtin_ia32_pclmulqdq128(x3, across128, 0x11) ^ *(const UnalignedLanes *)p;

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
 * costs more than the folding saves over the table lanes). */
constexpr uint32_t CarrylessThreshold = 64;
static_assert(CarrylessThreshold >= 64);

/* The state of the tables and what CPUID said, set up once, on first use:
 * the first caller takes Unready to Filling, fills the tables and stores
 * TablesOnly or CarrylessToo; a caller that meets Filling waits for it (a
 * few microseconds, once per process). */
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

/* The table lanes alone, the register inverted. */
[[nodiscard]] static uint32_t StepTables(uint32_t c, const uint8_t *p, uint32_t length)
{
    /* Four segments of n bytes each, n a multiple of SegmentUnit, over all
     * but at most 4 * SegmentUnit - 1 bytes; the register of each is carried
     * across the segments after it. */
    if (length >= LaneThreshold) {
        uint32_t n = (length / LaneCount) & ~(SegmentUnit - 1);
        if constexpr (sizeof(void *) == 4) {
            /* One table of multiples, made before the loop; the registers
             * joined by Horner's rule, each carried across one segment. */
            Crc32ByteMultiples across = ByteMultiplesOf(AcrossWords(n));
            uint32_t lanes[LaneCount] = {c, 0, 0, 0};
            StepFourLanes32(lanes, p, n);
            p += n; /* past segment 0, where the loop below leaves p */
            c = MultiplyByBytes(lanes[0], across) ^ lanes[1];
            c = MultiplyByBytes(c, across) ^ lanes[2];
            c = MultiplyByBytes(c, across) ^ lanes[3];
        } else {
            /* The factors depend on n alone: made before the loop, they are
             * worked out while its first steps run. */
            uint32_t across = AcrossBytes(n);
            Crc32Multiples acrossOne = MultiplesOf(across);
            Crc32Multiples acrossTwo = MultiplesOf(MultiplyModP(across, acrossOne));
            uint32_t c1 = 0, c2 = 0, c3 = 0;
            for (const uint8_t *end = p + n; p != end; p += 4) {
                c = Step(c, p);
                c1 = Step(c1, p + n);
                c2 = Step(c2, p + 2 * n);
                c3 = Step(c3, p + 3 * n);
            }
            uint32_t first = MultiplyModP(c, acrossOne) ^ c1;
            uint32_t second = MultiplyModP(c2, acrossOne) ^ c3;
            c = MultiplyModP(first, acrossTwo) ^ second; /* first across both of second */
        }
        p += 3 * n;
        length -= LaneCount * n;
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
