/*
 * decode_fast.cpp - DecodeFast: the bulk of the codes of a block, with no
 * bounds check per step.
 *
 * Why it is fast:
 *   - state lives in locals; the bit buffer is a machine word, refilled by
 *     one load with no test (deflate.h), so no branch waits on the bits
 *     held; the loop runs only while the input certainly holds what the
 *     refills read;
 *   - the next code's entry is looked up as soon as the current code's bits
 *     are used, ahead of the refill and the branches on what it means, so a
 *     mispredicted literal/match branch does not also wait for the lookup;
 *   - root literals come up to LiteralsPerIteration to one refill;
 *   - while FastOutputMargin bytes of room remain no write needs a check of
 *     its own; the margins are not tested per code: the loop counts down
 *     the iterations certain to start with them;
 *   - in the last FastOutputMargin bytes of room it goes on one code at a
 *     time with each write checked, so small entries, whose end is a large
 *     share of them, are not left to the step-by-step states;
 *   - matches are copied a word (8 bytes) per step, the first MatchCopyBytes
 *     with no test of the length: whole words at a distance of 8
 *     or more (16 bytes a step from 16 where SSE2 is there), a fill at
 *     distance 1, and steps of the distance below 8;
 *   - a code's bits come off the count by subtracting its whole entry;
 *   - the same loop is compiled a second time for BMI2 (shifts by a
 *     register without %cl, bzhi for extra bits), chosen once by CPUID.
 * It produces exactly the bytes, and the success or failure, of the step by
 * step states: the checks on stream data are the same ones.  A stream
 * (stream.h) leaves the tail out: it stops there to have its window slid.
 */
#include "tovkit/deflate/deflate.h"

namespace tov
{

namespace
{

constexpr uint32_t CopyWidth = 8; /* bytes per wide copy step */
static_assert(MatchCopyBytes % CopyWidth == 0);

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "refills load little-endian words");

[[gnu::always_inline]] inline BitWord LoadWord(const uint8_t *p)
{
    BitWord word;
    __builtin_memcpy(&word, p, sizeof word);
    return word;
}

[[gnu::always_inline]] inline uint64_t Load64(const uint8_t *p)
{
    uint64_t word;
    __builtin_memcpy(&word, p, sizeof word);
    return word;
}

[[gnu::always_inline]] inline void Store64(uint8_t *p, uint64_t word)
{
    __builtin_memcpy(p, &word, sizeof word);
}

/* At distances of 16 or more, 16-byte steps where the loop has SSE2 moves
 * (pairs: natively, and the BMI2 loop on i686): MatchCopyBytes is some
 * 16-byte steps and one word, and a step's 15 bytes past the end lie
 * within DecoderOvershoot. */
constexpr uint32_t PairWidth = 16;
static_assert(MatchCopyBytes % PairWidth == CopyWidth && PairWidth - 1 <= DecoderOvershoot);

/* Copies length bytes from distance back, with the result of a forward byte
 * copy, where at least length + DecoderOvershoot bytes of room follow: the
 * first MatchCopyBytes with no test of the length, then word (or 16-byte)
 * steps, so up to DecoderOvershoot bytes past the match's end are written. */
template <bool pairs>
[[gnu::always_inline]] inline void CopyMatchWide(uint8_t *out, uint32_t distance, uint32_t length)
{
    const uint8_t *from = out - distance;
    uint8_t *end = out + length;
    if (pairs && distance >= PairWidth) {
#pragma GCC unroll 4
        for (uint32_t i = 0; i + PairWidth <= MatchCopyBytes; i += PairWidth)
            __builtin_memcpy(out + i, from + i, PairWidth);
        Store64(out + MatchCopyBytes - CopyWidth, Load64(from + MatchCopyBytes - CopyWidth));
        from += MatchCopyBytes;
        out += MatchCopyBytes;
        while (out < end) {
            __builtin_memcpy(out, from, PairWidth);
            from += PairWidth;
            out += PairWidth;
        }
    } else if (distance >= CopyWidth) {
        /* Every word read was written before this step. */
#pragma GCC unroll 8
        for (uint32_t i = 0; i < MatchCopyBytes; i += CopyWidth)
            Store64(out + i, Load64(from + i));
        from += MatchCopyBytes;
        out += MatchCopyBytes;
        while (out < end) {
            Store64(out, Load64(from));
            from += CopyWidth;
            out += CopyWidth;
        }
    } else if (distance == 1) {
        uint64_t fill = *from * 0x0101010101010101u;
#pragma GCC unroll 8
        for (uint32_t i = 0; i < MatchCopyBytes; i += CopyWidth)
            Store64(out + i, fill);
        out += MatchCopyBytes;
        while (out < end) {
            Store64(out, fill);
            out += CopyWidth;
        }
    } else {
        /* Only the first distance bytes of each word are final (the rest
         * lie in the buffer and are written again by the next step), so
         * advance by distance. */
        do {
            Store64(out, Load64(from));
            from += distance;
            out += distance;
        } while (out < end);
    }
}

/* The same near the end of the room: words only where the last one's
 * overshoot fits, else bytes. */
[[gnu::always_inline]] inline void CopyMatchBytes(uint8_t *out, uint32_t distance, uint32_t length,
                                                  size_t room)
{
    const uint8_t *from = out - distance;
    uint8_t *end = out + length;
    if (room >= length + CopyWidth - 1 && distance >= CopyWidth) {
        do {
            Store64(out, Load64(from));
            from += CopyWidth;
            out += CopyWidth;
        } while (out < end);
        return;
    }
    do
        *out++ = *from++;
    while (out < end);
}

} // namespace

/* The bits held are the low bits of held, below WordBits: a code's bits are
 * taken off by subtracting its whole entry (the entry's low byte is its bit
 * count, never more than the bits held, so no borrow reaches the low byte;
 * the bits above it are left as they come), and every reader masks them. */
#define HELD() (held & (WordBits - 1))
/* The refill of deflate.h: the bits held stay below WordBits, so the shift
 * is defined and held | RefillFloor holds RefillFloor plus the odd bits. */
#define REFILL()                                                                                   \
    do {                                                                                           \
        bits |= LoadWord(in) << HELD();                                                            \
        in += WordBytes - 1;                                                                       \
        in -= HELD() >> 3;                                                                         \
        held |= RefillFloor;                                                                       \
    } while (0)
#define USE_BITS(n)                                                                                \
    do {                                                                                           \
        bits >>= (n);                                                                              \
        held -= (n);                                                                               \
    } while (0)
/* An entry's bits: its low byte, at most MaxCodeBits. */
#define USE_CODE(entry)                                                                            \
    do {                                                                                           \
        bits >>= (entry) & (WordBits - 1);                                                         \
        held -= (entry);                                                                           \
    } while (0)
/* The low n (below 32) bits of the buffer: one bzhi in the BMI2 loop (gcc
 * makes a shift, a not and an and of it on i686). */
#define LOW_BITS(n) (bmi2 ? LowBitsBmi2((uint32_t)bits, (n)) : (uint32_t)bits & ((1u << (n)) - 1))
/* The low n bits of the buffer, then used. */
#define TAKE_EXTRA(to, n)                                                                          \
    do {                                                                                           \
        uint32_t extraCount_ = (n);                                                                \
        to += LOW_BITS(extraCount_);                                                               \
        USE_BITS(extraCount_);                                                                     \
    } while (0)

/* One iteration: a match, the end of the block (to block_ended), or up to
 * LiteralsPerIteration literals; on bad stream data to stream_failed.
 * Works on the locals of DecodeFast: it starts just after a refill with
 * the entry of the next code looked up, and ends so.  Input is never
 * checked: the caller guarantees IterationInputMargin bytes.  Without
 * checkRoom the caller guarantees FastOutputMargin bytes of room; with it,
 * one code is decoded and each write is checked first, failing where the
 * step-by-step states fail (no room for a literal, a match longer than the
 * room).  A macro, so that leaving takes no test of a result per code. */
#define DECODE_ITERATION(checkRoom)                                                                \
    do {                                                                                           \
        CodeEntry code = entry;                                                                    \
        uint32_t operation = EntryOperation(code);                                                 \
        USE_CODE(code);                                                                            \
        if (operation == 0) {                                                                      \
            /* Root literals; the write first frees the entry's register. */                       \
            if (checkRoom)                                                                         \
                STREAM_CHECK(out < outEnd);                                                        \
            *out++ = (uint8_t)EntryValue(code);                                                    \
            entry = litTable[bits & litMask];                                                      \
            for (uint32_t more = 1; !(checkRoom) && more < LiteralsPerIteration; more++) {         \
                if (EntryOperation(entry) != 0)                                                    \
                    break;                                                                         \
                USE_CODE(entry);                                                                   \
                *out++ = (uint8_t)EntryValue(entry);                                               \
                entry = litTable[bits & litMask];                                                  \
            }                                                                                      \
            REFILL();                                                                              \
            break;                                                                                 \
        }                                                                                          \
        if (IsLink(operation)) {                                                                   \
            code = litTable[EntryValue(code) + LOW_BITS(operation)];                               \
            operation = EntryOperation(code);                                                      \
            USE_CODE(code);                                                                        \
            if (operation == 0) {                                                                  \
                if (checkRoom)                                                                     \
                    STREAM_CHECK(out < outEnd);                                                    \
                *out++ = (uint8_t)EntryValue(code);                                                \
                entry = litTable[bits & litMask];                                                  \
                REFILL();                                                                          \
                break;                                                                             \
            }                                                                                      \
        }                                                                                          \
        if (!(operation & OpBase)) {                                                               \
            if (operation & OpEndOfBlock)                                                          \
                goto block_ended;                                                                  \
            STREAM_CHECK(false); /* a symbol that may not occur */                                 \
        }                                                                                          \
        uint32_t length = EntryValue(code);                                                        \
        if constexpr (!MatchFromOneRefill)                                                         \
            REFILL();                                                                              \
        TAKE_EXTRA(length, operation & 15);                                                        \
        CodeEntry dist = distTable[bits & distMask];                                               \
        operation = EntryOperation(dist);                                                          \
        if (!(operation & OpBase)) {                                                               \
            STREAM_CHECK(!(operation & OpInvalid));                                                \
            USE_CODE(dist);                                                                        \
            dist = distTable[EntryValue(dist) + LOW_BITS(operation)];                              \
            operation = EntryOperation(dist);                                                      \
            STREAM_CHECK(operation &OpBase);                                                       \
        }                                                                                          \
        USE_CODE(dist);                                                                            \
        uint32_t distance = EntryValue(dist);                                                      \
        if constexpr (!MatchFromOneRefill) {                                                       \
            if (HELD() < (operation & 15))                                                         \
                REFILL();                                                                          \
        }                                                                                          \
        TAKE_EXTRA(distance, operation & 15);                                                      \
        /* The next lookup: natively from the bits of this refill, on i686 a                       \
         * refill first. */                                                                        \
        if constexpr (!MatchFromOneRefill)                                                         \
            REFILL();                                                                              \
        entry = litTable[bits & litMask];                                                          \
        if constexpr (MatchFromOneRefill)                                                          \
            REFILL();                                                                              \
        /* Nothing lies before outStart: the output's first byte, or a                             \
         * stream's window. */                                                                     \
        STREAM_CHECK(distance <= (size_t)(out - outStart));                                        \
        if (checkRoom) {                                                                           \
            STREAM_CHECK(length <= (size_t)(outEnd - out));                                        \
            CopyMatchBytes(out, distance, length, (size_t)(outEnd - out));                         \
        } else {                                                                                   \
            CopyMatchWide<WordBits == 64 || bmi2>(out, distance, length);                          \
        }                                                                                          \
        out += length;                                                                             \
    } while (0)

namespace
{

/* bzhi, for the BMI2 loop alone (as a builtin it would need the target in
 * the body, which the plain loop shares). */
[[gnu::always_inline]] inline uint32_t LowBitsBmi2(uint32_t x, uint32_t n)
{
#if TOV_FAST_LOOP_BMI2
    uint32_t low;
    __asm__("bzhi %2, %1, %0" : "=r"(low) : "rm"(x), "r"(n) : "cc");
    return low;
#else
    return x & ((1u << n) - 1);
#endif
}

/* The loop's body, inlined into each compiled variant (an always_inline
 * function takes its caller's target options); bmi2 for the BMI2 one. */
template <bool bmi2>
[[gnu::always_inline]] inline FastOutcome DecodeFastBody(DecoderState *state,
                                                         const uint8_t *outStart, bool checkedTail)
{
    const uint8_t *in = state->inPos;
    const uint8_t *inEnd = in + state->inLeft;
    uint8_t *out = state->outPos;
    uint8_t *outEnd = out + state->outLeft;
    BitWord bits = state->bitBuffer;
    uint32_t held = state->bitsHeld;
    const CodeEntry *litTable = state->litTable;
    const CodeEntry *distTable = state->distTable;
    const uint32_t litMask = (1u << state->litRootBits) - 1;
    const uint32_t distMask = (1u << state->distRootBits) - 1;
    FastOutcome outcome = FastOutcome::MoreCodes;
    /* Refills need fewer than WordBits bits held: give whole bytes back,
     * then refill and look up the first code. */
    in -= held >> 3;
    held &= 7;
    bits &= ((BitWord)1 << held) - 1;
    REFILL();
    CodeEntry entry = litTable[bits & litMask];
    /* Each iteration starts with both margins and uses at most one of each,
     * so the iterations certain to start with them run with no test of
     * their own: counting them down costs less than testing both margins
     * each time.  Once fewer than FastOutputMargin bytes of room remain,
     * codes go on one at a time with each write checked, so the end of a
     * buffer needs no step-by-step decoding.  The loop ends exactly where
     * fewer than FastInputMargin input bytes remain once the bytes taken
     * ahead go back. */
    for (;;) {
        size_t inBytes = (size_t)(inEnd - in);
        if (inBytes < IterationInputMargin)
            break;
        size_t inCodes = (inBytes - IterationInputMargin) / FastInputUse + 1;
        size_t codes = (size_t)(outEnd - out) / FastOutputMargin;
        if (codes == 0) {
            if (!checkedTail)
                break;
            DECODE_ITERATION(true);
            continue;
        }
        if (codes > inCodes)
            codes = inCodes;
        do
            DECODE_ITERATION(false);
        while (--codes > 0);
    }
    goto leave;

block_ended:
    outcome = FastOutcome::BlockEnded;
    goto leave;
stream_failed:
    outcome = FastOutcome::Failed;
leave:
    /* Give whole bytes back; keep at most 7 bits, the rest (which after a
     * refill hold bits of the next bytes) cleared. */
    in -= HELD() >> 3;
    held &= 7;
    state->inPos = in;
    state->inLeft = (int32_t)(inEnd - in);
    state->outPos = out;
    state->outLeft = (int32_t)(outEnd - out);
    state->bitBuffer = (uint32_t)bits & ((1u << held) - 1);
    state->bitsHeld = held;
    return outcome;
}

} // namespace

FastOutcome DecodeFast(DecoderState *state, const uint8_t *outStart, bool checkedTail)
{
    return DecodeFastBody<false>(state, outStart, checkedTail);
}

/* ---- The BMI2 variant and the choice ------------------------------------ */

#if TOV_FAST_LOOP_BMI2
/* On i686 the BMI2 loop may move the match copy's 8-byte words through SSE2
 * registers (every processor with BMI2 has SSE2; CPUID is asked for both),
 * sparing two general registers a copy. */
#ifdef __i386__
#define Bmi2Target "bmi2,sse2"
#else
#define Bmi2Target "bmi2"
#endif
[[gnu::target(Bmi2Target)]] FastOutcome DecodeFastBmi2(DecoderState *state, const uint8_t *outStart,
                                                       bool checkedTail)
{
    return DecodeFastBody<true>(state, outStart, checkedTail);
}
#endif

namespace
{

/* CPUID leaf 7, subleaf 0, EBX bit 8 (and SSE2, which every such
 * processor has).  BMI2 works on general registers alone, so no operating
 * system support needs asking (nor for SSE2 on the systems we run on). */
[[nodiscard]] bool ProcessorHasBmi2()
{
#if TOV_FAST_LOOP_BMI2
    uint32_t eax = 0, ebx, ecx = 0, edx;
    __asm__("cpuid" : "+a"(eax), "=b"(ebx), "+c"(ecx), "=d"(edx));
    uint32_t maxLeaf = eax;
    eax = 1;
    ecx = 0;
    __asm__("cpuid" : "+a"(eax), "=b"(ebx), "+c"(ecx), "=d"(edx));
    bool sse2 = (edx >> 26) & 1; /* leaf 1, EDX bit 26 */
    if (maxLeaf < 7 || !sse2)
        return false;
    eax = 7;
    ecx = 0;
    __asm__("cpuid" : "+a"(eax), "=b"(ebx), "+c"(ecx), "=d"(edx));
    return (ebx >> 8) & 1;
#else
    return false;
#endif
}

/* The loop chosen, nullptr until the first call.  Threads that race on
 * the first call each store the same address; the word is read and written
 * atomically (relaxed: it publishes no other data, only an address of code
 * that is always there), so a reader sees nullptr or that address. */
constinit FastLoop chosenLoop = nullptr;

} // namespace

FastLoop ChosenFastLoop()
{
    FastLoop loop = __atomic_load_n(&chosenLoop, __ATOMIC_RELAXED);
    if (__builtin_expect(loop == nullptr, 0)) {
        loop = DecodeFast;
#if TOV_FAST_LOOP_BMI2
        if (ProcessorHasBmi2())
            loop = DecodeFastBmi2;
#endif
        __atomic_store_n(&chosenLoop, loop, __ATOMIC_RELAXED);
    }
    return loop;
}

bool ChooseFastLoop(FastLoopKind kind)
{
    FastLoop loop = DecodeFast;
    if (kind != FastLoopKind::Plain) {
        if (kind == FastLoopKind::Bmi2 && !(FastLoopBmi2Built && ProcessorHasBmi2()))
            return false;
#if TOV_FAST_LOOP_BMI2
        if (ProcessorHasBmi2())
            loop = DecodeFastBmi2;
#endif
    }
    __atomic_store_n(&chosenLoop, loop, __ATOMIC_RELAXED);
    return true;
}

} // namespace tov
