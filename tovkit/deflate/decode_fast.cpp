/*
 * decode_fast.cpp - DecodeFast: the bulk of the codes of a block, with no
 * bounds check per step.
 *
 * Why it is fast:
 *   - state lives in locals; the index masks are made once;
 *   - input arrives 16 bits at a time where a test finds too few bits held,
 *     or on 32-bit targets in whole-byte refills with no test (deflate.h),
 *     where the next code's lookup is also made as soon as the current
 *     code's bits are used, ahead of the tests on what it means; the loop
 *     runs only while at least FastInputMargin bytes remain, enough for
 *     what any one code reads;
 *   - while FastOutputMargin bytes of room remain, enough for the longest
 *     match, no write needs a check of its own; the margins are not tested
 *     per code: it counts down the codes certain to start with them;
 *   - in the last FastOutputMargin bytes of room it goes on one code at a
 *     time with each write checked, so small entries, whose end is a large
 *     share of them, are not left to the step-by-step states;
 *   - matches are copied a word (8 bytes) per step where the room allows the
 *     last word's overshoot: whole words at a distance of 8 or more, a fill
 *     at distance 1, and steps of the distance below 8.
 * It produces exactly the bytes, and the success or failure, of the step by
 * step states: the checks on stream data are the same ones.
 */
#include "tovkit/deflate/deflate.h"

namespace tov
{

namespace
{

constexpr uint32_t CopyWidth = 8; /* bytes per wide copy step */
static_assert(CopyWidth - 1 <= DecoderOvershoot, "extraction zeroes only DecoderOvershoot bytes");

#ifdef __OPTIMIZE_SIZE__
constexpr bool OptimizedForSize = true;
#else
constexpr bool OptimizedForSize = false;
#endif
/* Whole-byte refills where the margins allow them (deflate.h), but not when
 * optimising for size: there the register allocator prefers memory operands
 * and put the bit buffer, the bits held and the entry on the stack (i686 at
 * -Os decoded at 0.9 of the speed of 16-bit pulls; at -O2 at 1.15 to 1.2). */
constexpr bool FastWholeByteRefill = FastWholeByteMargins && !OptimizedForSize;
/* The input a code needs at its start: with whole-byte refills the 3 bytes
 * of the lookup ahead are already taken (held >= 24, so they go back at the
 * end), so the loop still ends exactly where fewer than FastInputMargin
 * bytes remain, counted from the first byte not yet wholly used. */
constexpr uint32_t CodeInputMargin = FastWholeByteRefill ? FastInputMargin - 3 : FastInputMargin;

inline uint32_t Pull16(const uint8_t *in)
{
    return (uint32_t)in[0] | (uint32_t)in[1] << 8;
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "refills load little-endian words");

/* Only whole-byte refills use it. */
[[maybe_unused]] inline uint32_t Load32(const uint8_t *p)
{
    uint32_t word;
    __builtin_memcpy(&word, p, sizeof word);
    return word;
}

inline uint64_t Load64(const uint8_t *p)
{
    uint64_t word;
    __builtin_memcpy(&word, p, sizeof word);
    return word;
}

inline void Store64(uint8_t *p, uint64_t word)
{
    __builtin_memcpy(p, &word, sizeof word);
}

/* Copies length bytes from distance back, with the result of a forward byte
 * copy.  A word step may write up to CopyWidth - 1 bytes past the match
 * end, so words are used only where that many bytes of room follow. */
inline void CopyMatchBytes(uint8_t *out, uint32_t distance, uint32_t length, size_t room)
{
    const uint8_t *from = out - distance;
    uint8_t *end = out + length;
    if (room >= length + CopyWidth - 1) {
        if (distance >= CopyWidth) {
            /* Every word read was written before this step. */
            do {
                Store64(out, Load64(from));
                from += CopyWidth;
                out += CopyWidth;
            } while (out < end);
        } else if (distance == 1) {
            uint64_t fill = *from * 0x0101010101010101u;
            do {
                Store64(out, fill);
                out += CopyWidth;
            } while (out < end);
        } else {
            /* Only the first distance bytes of each word are final (the
             * rest lie in the buffer and are written again by the next
             * step), so advance by distance. */
            do {
                Store64(out, Load64(from));
                from += distance;
                out += distance;
            } while (out < end);
        }
        return;
    }
    do
        *out++ = *from++;
    while (out < end);
}

} // namespace

/* The two refills of deflate.h: a 16-bit pull, and the whole-byte refill
 * to 24..31 bits held (held stays below 32, so the shift is defined). */
#define PULL16()                                                                                   \
    do {                                                                                           \
        bits += Pull16(in) << held;                                                                \
        in += 2;                                                                                   \
        held += 16;                                                                                \
    } while (0)
#define REFILL()                                                                                   \
    do {                                                                                           \
        bits |= Load32(in) << held;                                                                \
        in += 3 - (held >> 3);                                                                     \
        held |= 24;                                                                                \
    } while (0)

/* Decodes one code: a literal or a match, or at the end of the block it
 * goes to block_ended, and on bad stream data to stream_failed.  Works on
 * the locals of DecodeFast.  Input is never checked: the caller guarantees
 * FastInputMargin bytes.  Without checkRoom the caller guarantees
 * FastOutputMargin bytes of room; with it, each write is checked first
 * and fails where the step-by-step states fail (no room for a literal, a
 * match longer than the room).  A macro, so that leaving takes no test of
 * a result per code. */
#define DECODE_CODE(checkRoom)                                                                     \
    do {                                                                                           \
        CodeEntry code;                                                                            \
        if constexpr (FastWholeByteRefill) {                                                       \
            code = entry;                                                                          \
        } else {                                                                                   \
            if (held < 16)                                                                         \
                PULL16();                                                                          \
            code = litTable[bits & litMask];                                                       \
        }                                                                                          \
        for (;;) {                                                                                 \
            uint32_t operation = EntryOperation(code);                                             \
            bits >>= EntryCodeBits(code);                                                          \
            held -= EntryCodeBits(code);                                                           \
            if constexpr (FastWholeByteRefill) {                                                   \
                /* The next code's refill and lookup, ahead of the tests on                        \
                 * this one (for a match they are made again after it). */                         \
                REFILL();                                                                          \
                entry = litTable[bits & litMask];                                                  \
            }                                                                                      \
            if (operation == 0) {                                                                  \
                if (checkRoom)                                                                     \
                    STREAM_CHECK(out < outEnd);                                                    \
                *out++ = (uint8_t)EntryValue(code);                                                \
                break;                                                                             \
            }                                                                                      \
            if (operation & OpBase) {                                                              \
                uint32_t length = EntryValue(code);                                                \
                uint32_t extra = operation & 15;                                                   \
                if constexpr (FastWholeByteRefill) {                                               \
                    /* 24 bits held since the refill: the extra bits (up to                        \
                     * 5) and the distance code (15); 0 extra bits add 0. */                       \
                    length += bits & ((1u << extra) - 1);                                          \
                    bits >>= extra;                                                                \
                    held -= extra;                                                                 \
                } else {                                                                           \
                    if (extra > 0) {                                                               \
                        if (held < extra)                                                          \
                            PULL16();                                                              \
                        length += bits & ((1u << extra) - 1);                                      \
                        bits >>= extra;                                                            \
                        held -= extra;                                                             \
                    }                                                                              \
                    if (held < 16)                                                                 \
                        PULL16();                                                                  \
                }                                                                                  \
                CodeEntry dist = distTable[bits & distMask];                                       \
                for (;;) {                                                                         \
                    operation = EntryOperation(dist);                                              \
                    bits >>= EntryCodeBits(dist);                                                  \
                    held -= EntryCodeBits(dist);                                                   \
                    if (operation & OpBase)                                                        \
                        break;                                                                     \
                    STREAM_CHECK(!(operation & OpInvalid));                                        \
                    dist = distTable[EntryValue(dist) + (bits & ((1u << operation) - 1))];         \
                }                                                                                  \
                uint32_t distance = EntryValue(dist);                                              \
                extra = operation & 15;                                                            \
                if (held < extra) {                                                                \
                    if constexpr (FastWholeByteRefill)                                             \
                        REFILL();                                                                  \
                    else                                                                           \
                        PULL16();                                                                  \
                }                                                                                  \
                if (FastWholeByteRefill || extra > 0) {                                            \
                    distance += bits & ((1u << extra) - 1);                                        \
                    bits >>= extra;                                                                \
                    held -= extra;                                                                 \
                }                                                                                  \
                /* No window: nothing lies before the first output byte. */                        \
                STREAM_CHECK(distance <= (size_t)(out - outStart));                                \
                if (checkRoom)                                                                     \
                    STREAM_CHECK(length <= (size_t)(outEnd - out));                                \
                CopyMatchBytes(out, distance, length, (size_t)(outEnd - out));                     \
                out += length;                                                                     \
                if constexpr (FastWholeByteRefill) {                                               \
                    REFILL();                                                                      \
                    entry = litTable[bits & litMask];                                              \
                }                                                                                  \
                break;                                                                             \
            }                                                                                      \
            if (operation & OpInvalid) {                                                           \
                if (operation & OpEndOfBlock)                                                      \
                    goto block_ended;                                                              \
                STREAM_CHECK(false); /* a symbol that may not occur */                             \
            }                                                                                      \
            code = litTable[EntryValue(code) + (bits & ((1u << operation) - 1))];                  \
        }                                                                                          \
    } while (0)

FastOutcome DecodeFast(DecoderState *state, const uint8_t *outStart)
{
    const uint8_t *in = state->inPos;
    const uint8_t *inEnd = in + state->inLeft;
    uint8_t *out = state->outPos;
    uint8_t *outEnd = out + state->outLeft;
    uint32_t bits = state->bitBuffer;
    uint32_t held = state->bitsHeld;
    const CodeEntry *litTable = state->litTable;
    const CodeEntry *distTable = state->distTable;
    const uint32_t litMask = (1u << state->litRootBits) - 1;
    const uint32_t distMask = (1u << state->distRootBits) - 1;
    FastOutcome outcome = FastOutcome::MoreCodes;
    CodeEntry entry = 0; /* the next code's entry, once looked up */
    if constexpr (FastWholeByteRefill) {
        /* Refills need fewer than 32 bits held: give whole bytes back, then
         * refill and look up the first code. */
        in -= held >> 3;
        held &= 7;
        bits &= (1u << held) - 1;
        REFILL();
        entry = litTable[bits & litMask];
    }
    /* Each code starts with both margins and uses at most one of each, so
     * the codes certain to start with them run with no test of their own:
     * counting them down costs less than testing both margins per code.
     * Once fewer than FastOutputMargin bytes of room remain, codes go on
     * one at a time with each write checked, so the end of a buffer needs
     * no step-by-step decoding.  The loop ends exactly where fewer than
     * FastInputMargin input bytes remain. */
    for (;;) {
        /* n codes can start while CodeInputMargin + (n - 1) FastInputUse
         * bytes remain. */
        size_t inBytes = (size_t)(inEnd - in);
        size_t inCodes = inBytes / FastInputUse;
        if constexpr (CodeInputMargin != FastInputUse)
            inCodes = inBytes < CodeInputMargin
                          ? 0
                          : (inBytes - (CodeInputMargin - FastInputUse)) / FastInputUse;
        size_t codes = (size_t)(outEnd - out) / FastOutputMargin;
        if (inCodes == 0)
            break;
        if (codes == 0) {
            DECODE_CODE(true);
            continue;
        }
        if (codes > inCodes)
            codes = inCodes;
        do
            DECODE_CODE(false);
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
     * whole-byte refill may hold bits of the next bytes) cleared. */
    in -= held >> 3;
    held &= 7;
    state->inPos = in;
    state->inLeft = (int32_t)(inEnd - in);
    state->outPos = out;
    state->outLeft = (int32_t)(outEnd - out);
    state->bitBuffer = bits & ((1u << held) - 1);
    state->bitsHeld = held;
    return outcome;
}

} // namespace tov
