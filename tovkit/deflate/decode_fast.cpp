/*
 * decode_fast.cpp - DecodeFast: the bulk of the codes of a block, with no
 * bounds check per step.
 *
 * Why it is fast:
 *   - state lives in locals; the index masks are made once;
 *   - input arrives 16 bits at a time, and the loop runs only while at least
 *     FastInputMargin bytes remain, enough for the pulls of any one code;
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

inline uint32_t Pull16(const uint8_t *in)
{
    return (uint32_t)in[0] | (uint32_t)in[1] << 8;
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
        if (held < 16) {                                                                           \
            bits += Pull16(in) << held;                                                            \
            in += FastPullBytes;                                                                   \
            held += 16;                                                                            \
        }                                                                                          \
        CodeEntry entry = litTable[bits & litMask];                                                \
        for (;;) {                                                                                 \
            uint32_t operation = EntryOperation(entry);                                            \
            bits >>= EntryCodeBits(entry);                                                         \
            held -= EntryCodeBits(entry);                                                          \
            if (operation == 0) {                                                                  \
                if (checkRoom)                                                                     \
                    STREAM_CHECK(out < outEnd);                                                    \
                *out++ = (uint8_t)EntryValue(entry);                                               \
                break;                                                                             \
            }                                                                                      \
            if (operation & OpBase) {                                                              \
                uint32_t length = EntryValue(entry);                                               \
                uint32_t extra = operation & 15;                                                   \
                if (extra > 0) {                                                                   \
                    if (held < extra) {                                                            \
                        bits += Pull16(in) << held;                                                \
                        in += FastPullBytes;                                                       \
                        held += 16;                                                                \
                    }                                                                              \
                    length += bits & ((1u << extra) - 1);                                          \
                    bits >>= extra;                                                                \
                    held -= extra;                                                                 \
                }                                                                                  \
                if (held < 16) {                                                                   \
                    bits += Pull16(in) << held;                                                    \
                    in += FastPullBytes;                                                           \
                    held += 16;                                                                    \
                }                                                                                  \
                entry = distTable[bits & distMask];                                                \
                for (;;) {                                                                         \
                    operation = EntryOperation(entry);                                             \
                    bits >>= EntryCodeBits(entry);                                                 \
                    held -= EntryCodeBits(entry);                                                  \
                    if (operation & OpBase)                                                        \
                        break;                                                                     \
                    STREAM_CHECK(!(operation & OpInvalid));                                        \
                    entry = distTable[EntryValue(entry) + (bits & ((1u << operation) - 1))];       \
                }                                                                                  \
                uint32_t distance = EntryValue(entry);                                             \
                extra = operation & 15;                                                            \
                if (held < extra) {                                                                \
                    bits += Pull16(in) << held;                                                    \
                    in += FastPullBytes;                                                           \
                    held += 16;                                                                    \
                }                                                                                  \
                if (extra > 0) {                                                                   \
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
                break;                                                                             \
            }                                                                                      \
            if (operation & OpInvalid) {                                                           \
                if (operation & OpEndOfBlock)                                                      \
                    goto block_ended;                                                              \
                STREAM_CHECK(false); /* a symbol that may not occur */                             \
            }                                                                                      \
            entry = litTable[EntryValue(entry) + (bits & ((1u << operation) - 1))];                \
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

    /* Each code starts with both margins and uses at most one of each, so
     * the codes certain to start with them run with no test of their own:
     * counting them down costs less than testing both margins per code.
     * Once fewer than FastOutputMargin bytes of room remain, codes go on
     * one at a time with each write checked, so the end of a buffer needs
     * no step-by-step decoding.  The loop ends exactly where fewer than
     * FastInputMargin input bytes remain. */
    for (;;) {
        size_t inCodes = (size_t)(inEnd - in) / FastInputMargin;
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
    /* Give whole bytes back; keep at most 7 bits, the rest cleared. */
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
