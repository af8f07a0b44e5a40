/*
 * decode.cpp - the decoder's state machine, for one complete raw DEFLATE
 * stream (RFC 1951) in one call (DecodeDeflate, decode_buffer.cpp) and for
 * a stream in pieces through a window (StreamDecode, stream.cpp), DEFLATE
 * and Deflate64.
 *
 * A state machine whose states follow the format's grammar: block header,
 * stored block, dynamic header and code lengths, then codes.  While enough
 * input and room remain, DecodeFast decodes the codes; near either end each
 * code is decoded step by step, taking input a byte at a time so that no
 * byte past the input's end is ever read.  A match may reach back to
 * outStart: the first byte of a one-shot call's output, or a stream's
 * window.  Nothing here allocates.
 */
#include "tovkit/deflate/deflate.h"
#include "tovkit/deflate/stream.h"

namespace tov
{

namespace
{

/* ---- Input bits --------------------------------------------------------- */

bool TakeByte(DecoderState *s)
{
    if (s->inLeft == 0)
        return false;
    s->bitBuffer += (uint32_t)*s->inPos++ << s->bitsHeld;
    s->bitsHeld += 8;
    s->inLeft--;
    return true;
}

/* A 16-bit pull; only the bytes that remain near the end. */
void TakeWord(DecoderState *s)
{
    if (TakeByte(s))
        TakeByte(s);
}

[[nodiscard]] bool NeedBits(DecoderState *s, uint32_t n)
{
    while (s->bitsHeld < n)
        if (!TakeByte(s))
            return false;
    return true;
}

uint32_t UseBits(DecoderState *s, uint32_t n)
{
    uint32_t bits = s->bitBuffer & ((1u << n) - 1);
    s->bitBuffer >>= n;
    s->bitsHeld -= n;
    return bits;
}

/* Looks up one Huffman code, a byte at a time until its bits are held, and
 * uses its bits.  false when the input ends first. */
[[nodiscard]] bool LookUpCode(DecoderState *s, const CodeEntry *table, uint32_t rootBits,
                              CodeEntry *found)
{
    uint32_t rootMask = (1u << rootBits) - 1;
    CodeEntry entry = table[s->bitBuffer & rootMask];
    while (EntryCodeBits(entry) > s->bitsHeld) {
        if (!TakeByte(s))
            return false;
        entry = table[s->bitBuffer & rootMask];
    }
    uint32_t operation = EntryOperation(entry);
    if (IsLink(operation)) {
        const CodeEntry *sub = table + EntryValue(entry);
        uint32_t subMask = (1u << operation) - 1;
        entry = sub[(s->bitBuffer >> rootBits) & subMask];
        while (rootBits + EntryCodeBits(entry) > s->bitsHeld) {
            if (!TakeByte(s))
                return false;
            entry = sub[(s->bitBuffer >> rootBits) & subMask];
        }
        UseBits(s, rootBits);
    }
    UseBits(s, EntryCodeBits(entry));
    *found = entry;
    return true;
}

/* Copies a stored block's bytes, 16 at a time and then the 0 to 15 left
 * (the library's own memcpy is a byte loop); never beyond n. */
void CopyStored(uint8_t *to, const uint8_t *from, uint32_t n)
{
    for (; n >= 16; n -= 16, to += 16, from += 16)
        __builtin_memcpy(to, from, 16);
    if (n >= 8) {
        __builtin_memcpy(to, from, 8);
        n -= 8, to += 8, from += 8;
    }
    if (n >= 4) {
        __builtin_memcpy(to, from, 4);
        n -= 4, to += 4, from += 4;
    }
    for (; n != 0; n--)
        *to++ = *from++;
}

/* ---- Dynamic block header ----------------------------------------------- */

/* The count of each code length, taken as the lengths are stored, lives in
 * the length list's block after the lengths, one array for the code being
 * read and one for the distance code: as local arrays they pushed most of
 * the i686 frame's locals beyond one-byte offsets (600 bytes of code). */
constexpr uint32_t CodeLengthCounts = MaxCodeBits + 1;
static_assert(LengthCountEntries == 2 * CodeLengthCounts);

[[gnu::noinline]] void ClearCounts(uint32_t *count)
{
    for (uint32_t len = 0; len < CodeLengthCounts; len++)
        count[len] = 0;
}

/* Reads the code-length code and builds its table into litTable (the
 * literal/length table is built over it later). */
[[nodiscard]] bool ReadDynamicHeader(DecoderState *s, uint32_t *lengths, CodeEntry *tableSpace)
{
    uint32_t *count = lengths + LengthListEntries;
    if (s->bitsHeld < 14)
        TakeWord(s);
    STREAM_CHECK(s->bitsHeld >= 14);
    s->litCount = UseBits(s, 5) + 257;
    s->distCount = UseBits(s, 5) + 1;
    s->codeLengthCount = UseBits(s, 4) + 4;
    STREAM_CHECK(s->litCount <= 286 &&
                 s->distCount <= (s->deflate64 ? Deflate64DistanceSymbols : 30));

    /* The lengths not sent are 0; each is counted as it is stored. */
    ClearCounts(count);
    count[0] = CodeLengthSymbols - s->codeLengthCount;
    for (uint32_t i = 0; i < CodeLengthSymbols; i++)
        lengths[i] = 0;
    for (uint32_t i = 0; i < s->codeLengthCount; i++) {
        if (s->bitsHeld < 3)
            TakeByte(s);
        STREAM_CHECK(s->bitsHeld >= 3);
        uint32_t length = UseBits(s, 3);
        lengths[CodeLengthOrder[i]] = length;
        count[length]++;
    }
    s->tableCursor = tableSpace;
    s->litRootBits = CodeLengthRootBits;
    STREAM_CHECK(BuildCodeTable(TableKind::CodeLength, lengths, CodeLengthSymbols, count,
                                &s->tableCursor, &s->litRootBits,
                                tableSpace + TableSpaceEntries) == 0);
    s->litTable = tableSpace;
    s->lengthsRead = 0;
    return true;

stream_failed:
    return false;
}

/* A code-length symbol takes at most 7 bits and a repeat at most 7 more,
 * which a refill (RefillFloor bits at least) always holds. */
constexpr uint32_t CodeLengthSymbolBits = 7 + 7;
static_assert(CodeLengthSymbolBits <= RefillFloor && CodeLengthRootBits <= 7);

/* Reads litCount + distCount code lengths with the code-length code, then
 * builds the literal/length table at the start of the table space and the
 * distance table right after it. */
[[nodiscard]] bool ReadCodeLengths(DecoderState *s, uint32_t *lengths, CodeEntry *tableSpace)
{
    const CodeEntry *spaceEnd = /* the space rule */
        tableSpace + (s->deflate64 ? TableSpace64Entries : TableSpaceEntries);
    uint32_t total = s->litCount + s->distCount;
    uint32_t mask = (1u << s->litRootBits) - 1;

    /* The bit buffer and the count in locals: the lengths are 32-bit words
     * like the state's fields, so each store to them would otherwise make
     * the compiler reload those.  Bytes are taken exactly as TakeByte and
     * TakeWord take them (a macro: as a lambda on the same locals the loop
     * compiled to more instructions). */
    const CodeEntry *table = s->litTable;
    const uint8_t *in = s->inPos;
    uint32_t inLeft = (uint32_t)s->inLeft;
    uint32_t bits = s->bitBuffer;
    uint32_t held = s->bitsHeld;
    uint32_t read = s->lengthsRead;
    /* Each length is counted as it is stored, over both codes (the lengths
     * are read in one call, from the first); the distance lengths, at most
     * 30, are counted apart afterwards and taken off. */
    uint32_t *count = lengths + LengthListEntries;
    uint32_t *distCount = count + CodeLengthCounts;
    ClearCounts(count);
#define TAKE_BYTE()                                                                                \
    do {                                                                                           \
        if (inLeft != 0) {                                                                         \
            bits += (uint32_t)*in++ << held;                                                       \
            held += 8;                                                                             \
            inLeft--;                                                                              \
        }                                                                                          \
    } while (0)
    /* While a word of input remains, a refill as the fast loop's takes whole
     * bytes into a machine word with no test per byte whenever fewer than
     * CodeLengthSymbolBits (a symbol and a repeat's extra bits) are held;
     * the bytes taken beyond the bits used go back after, so the position
     * in the stream is the one of the byte path below. */
    if (inLeft >= WordBytes && held < WordBits) {
        BitWord wide = bits;
        uint32_t wideHeld = held;
        while (read < total) {
            if (wideHeld < CodeLengthSymbolBits) {
                if (inLeft < WordBytes)
                    break;
                BitWord word;
                __builtin_memcpy(&word, in, sizeof word);
                wide |= word << wideHeld;
                uint32_t taken = (WordBits - 1 - wideHeld) >> 3;
                in += taken;
                inLeft -= taken;
                wideHeld += 8 * taken;
            }
            CodeEntry entry = table[wide & mask];
            uint32_t codeBits = EntryCodeBits(entry);
            wide >>= codeBits;
            wideHeld -= codeBits;
            uint32_t symbol = EntryValue(entry);
            if (symbol < 16) {
                lengths[read++] = symbol;
                count[symbol]++;
                continue;
            }
            uint32_t repeated = 0, times;
            if (symbol == 16) {
                STREAM_CHECK(read > 0);
                repeated = lengths[read - 1];
                times = 3 + (uint32_t)(wide & 3);
                wide >>= 2;
                wideHeld -= 2;
            } else if (symbol == 17) {
                times = 3 + (uint32_t)(wide & 7);
                wide >>= 3;
                wideHeld -= 3;
            } else {
                times = 11 + (uint32_t)(wide & 127);
                wide >>= 7;
                wideHeld -= 7;
            }
            STREAM_CHECK(times <= total - read);
            count[repeated] += times;
            while (times-- > 0)
                lengths[read++] = repeated;
        }
        /* Whole bytes back; the bits of a partly used one stay, the rest 0. */
        in -= wideHeld >> 3;
        inLeft += wideHeld >> 3;
        held = wideHeld & 7;
        bits = (uint32_t)wide & ((1u << held) - 1);
    }
    while (read < total) {
        /* The code-length code is complete, so every entry is a symbol. */
        CodeEntry entry = table[bits & mask];
        uint32_t codeBits = EntryCodeBits(entry);
        if (codeBits > held) {
            TAKE_BYTE();
            TAKE_BYTE();
            entry = table[bits & mask];
            codeBits = EntryCodeBits(entry);
            STREAM_CHECK(codeBits <= held);
        }
        /* Room for a repeat's extra bits too. */
        if (held < codeBits + 7)
            TAKE_BYTE();
        bits >>= codeBits;
        held -= codeBits;

        uint32_t symbol = EntryValue(entry);
        if (symbol < 16) {
            lengths[read++] = symbol;
            count[symbol]++;
            continue;
        }
        uint32_t repeated = 0, times;
        if (symbol == 16) {
            STREAM_CHECK(read > 0);
            STREAM_CHECK(held >= 2);
            repeated = lengths[read - 1];
            times = 3 + (bits & 3);
            bits >>= 2;
            held -= 2;
        } else if (symbol == 17) {
            STREAM_CHECK(held >= 3);
            times = 3 + (bits & 7);
            bits >>= 3;
            held -= 3;
        } else {
            STREAM_CHECK(held >= 7);
            times = 11 + (bits & 127);
            bits >>= 7;
            held -= 7;
        }
        /* A repeat may cross from literal/length into distance lengths. */
        STREAM_CHECK(times <= total - read);
        count[repeated] += times;
        while (times-- > 0)
            lengths[read++] = repeated;
    }
#undef TAKE_BYTE
    s->inPos = in;
    s->inLeft = (int32_t)inLeft;
    s->bitBuffer = bits;
    s->bitsHeld = held;
    s->lengthsRead = read;

    ClearCounts(distCount);
    for (uint32_t i = s->litCount; i < total; i++) {
        count[lengths[i]]--;
        distCount[lengths[i]]++;
    }

    /* The wider root levels only where both codes are complete (deflate.h):
     * then the 9 and 6 bit layout would accept them too. */
    s->litRootBits = LiteralLengthRootBits;
    s->distRootBits = DistanceRootBits;
    if (WideRootTables && !s->deflate64 && IsCompleteCode(count) && IsCompleteCode(distCount)) {
        s->litRootBits = WideLiteralRootBits;
        s->distRootBits = WideDistanceRootBits;
        spaceEnd = tableSpace + TableBlockEntries;
    }
    s->tableCursor = tableSpace;
    STREAM_CHECK(BuildCodeTable(
                     s->deflate64 ? TableKind::LiteralLength64 : TableKind::LiteralLength, lengths,
                     s->litCount, count, &s->tableCursor, &s->litRootBits, spaceEnd) == 0);
    s->litTable = tableSpace;
    s->distTable = s->tableCursor;
    STREAM_CHECK(BuildCodeTable(s->deflate64 ? TableKind::Distance64 : TableKind::Distance,
                                lengths + s->litCount, s->distCount, distCount, &s->tableCursor,
                                &s->distRootBits, spaceEnd) == 0);
    return true;

stream_failed:
    return false;
}

/* ---- The state machine -------------------------------------------------- */

/* A stream's stops leave whole bytes held to the input, so that the caller
 * gives them again: at most the bits of a partly used byte stay (all from
 * this call's input but those, so the bytes given back are in it). */
void GiveBackWholeBytes(DecoderState *s)
{
    s->inPos -= s->bitsHeld >> 3;
    s->inLeft += (int32_t)(s->bitsHeld >> 3);
    s->bitsHeld &= 7;
    s->bitBuffer &= (1u << s->bitsHeld) - 1;
}

/* The most input one step takes between stops: a dynamic header (17 bits,
 * 19 lengths of 3 bits, 286 + 32 code lengths of at most 7 + 7 bits, and
 * two bytes taken ahead); a match with Deflate64's extra bits takes less.
 * A step starts with StreamInputReserve bytes less the (at most 4) whole
 * bytes its bit buffer holds. */
constexpr uint32_t LargestStepInput = (17 + 19 * 3 + (286 + 32) * 14 + 7) / 8 + 2;
static_assert(LargestStepInput + 4 <= StreamInputReserve && FastInputMargin <= StreamInputReserve);
/* Between stops a stream writes one literal or match of DEFLATE, or what
 * the fast loop writes with its overshoot (a Deflate64 match is copied in
 * parts). */
static_assert(FastOutputMargin <= StreamOutputReserve);

} // namespace

MachineStop RunDecoder(MachineState *m, CodeEntry *tableSpace, uint32_t *lengths,
                       const uint8_t *outStart, bool streaming, bool inputEnds)
{
    DecoderState s = m->s;
    DecoderStep step = m->step;
    uint32_t lastBlock = m->lastBlock;
    MachineStop stop;
    CodeEntry entry;
    /* Deflate64 never takes the fast loop (deflate.h). */
    const int32_t fastInputFloor = s.deflate64 ? 0x7FFFFFFF : (int32_t)FastInputMargin;
    const FastLoop decodeFast = ChosenFastLoop();

    for (;;) {
        /* A stream stops between states, where it can go on later. */
        if (streaming && step < DecoderStep::Finished &&
            !(step == DecoderStep::BlockHeader && lastBlock)) {
            /* (Counting the whole bytes held, which go back.) */
            if (!inputEnds && s.inLeft + (int32_t)(s.bitsHeld >> 3) < (int32_t)StreamInputReserve) {
                stop = MachineStop::NeedInput;
                break;
            }
            if (s.outLeft < (int32_t)StreamOutputReserve) {
                stop = MachineStop::OutputFull;
                break;
            }
        }
        switch (step) {
        case DecoderStep::BlockHeader:
            if (lastBlock) {
                UseBits(&s, s.bitsHeld & 7);
                step = DecoderStep::Finished;
                break;
            }
            if (s.bitsHeld < 3)
                TakeByte(&s);
            STREAM_CHECK(s.bitsHeld >= 3);
            lastBlock = UseBits(&s, 1);
            switch (UseBits(&s, 2)) {
            case 0:
                step = DecoderStep::StoredHeader;
                break;
            case 1:
                s.litTable = s.fixedLitTable;
                s.litRootBits = FixedLiteralRootBits;
                s.distTable = s.fixedDistTable;
                s.distRootBits = FixedDistanceRootBits;
                step = DecoderStep::LengthCode;
                break;
            case 2:
                step = DecoderStep::DynamicHeader;
                break;
            default:
                STREAM_CHECK(false); /* reserved block type 3 */
            }
            break;

        case DecoderStep::StoredHeader:
            UseBits(&s, s.bitsHeld & 7);
            STREAM_CHECK(NeedBits(&s, 32));
            STREAM_CHECK((s.bitBuffer & 0xFFFF) == (~s.bitBuffer >> 16));
            s.runLength = s.bitBuffer & 0xFFFF;
            s.bitBuffer = 0;
            s.bitsHeld = 0;
            step = DecoderStep::StoredCopy;
            /* fall through */
        case DecoderStep::StoredCopy: {
            /* A stream copies what the input and the room allow, and goes on
             * with the rest after a stop; one call copies all or fails. */
            uint32_t n = s.runLength;
            if (streaming) {
                if (n > (uint32_t)s.inLeft)
                    n = (uint32_t)s.inLeft;
                if (n > (uint32_t)s.outLeft)
                    n = (uint32_t)s.outLeft;
            }
            STREAM_CHECK(n <= (uint32_t)s.inLeft && n <= (uint32_t)s.outLeft);
            CopyStored(s.outPos, s.inPos, n);
            s.inPos += n;
            s.inLeft -= (int32_t)n;
            s.outPos += n;
            s.outLeft -= (int32_t)n;
            s.runLength -= n;
            if (s.runLength != 0) {
                STREAM_CHECK(!inputEnds || s.inLeft != 0); /* truncated */
                break;
            }
            step = DecoderStep::BlockHeader;
            break;
        }

        case DecoderStep::DynamicHeader:
            STREAM_CHECK(ReadDynamicHeader(&s, lengths, tableSpace));
            step = DecoderStep::CodeLengths;
            /* fall through */
        case DecoderStep::CodeLengths:
            STREAM_CHECK(ReadCodeLengths(&s, lengths, tableSpace));
            step = DecoderStep::LengthCode;
            break;

        case DecoderStep::LengthCode:
            if (s.inLeft >= fastInputFloor) {
                FastOutcome outcome = decodeFast(&s, outStart, !streaming);
                STREAM_CHECK(outcome != FastOutcome::Failed);
                if (outcome == FastOutcome::BlockEnded)
                    step = DecoderStep::BlockHeader;
                break;
            }
            STREAM_CHECK(LookUpCode(&s, s.litTable, s.litRootBits, &entry));
            s.runLength = EntryValue(entry);
            if (EntryOperation(entry) == 0) {
                step = DecoderStep::WriteLiteral;
                break;
            }
            if (EntryOperation(entry) & OpEndOfBlock) {
                step = DecoderStep::BlockHeader;
                break;
            }
            STREAM_CHECK(!(EntryOperation(entry) & OpInvalid));
            s.extraBits = EntryExtraBits(EntryOperation(entry));
            step = DecoderStep::LengthExtra;
            /* fall through */
        case DecoderStep::LengthExtra:
            if (s.extraBits > 0) {
                STREAM_CHECK(NeedBits(&s, s.extraBits));
                s.runLength += UseBits(&s, s.extraBits);
            }
            step = DecoderStep::DistanceCode;
            /* fall through */
        case DecoderStep::DistanceCode:
            STREAM_CHECK(LookUpCode(&s, s.distTable, s.distRootBits, &entry));
            STREAM_CHECK(!(EntryOperation(entry) & OpInvalid));
            s.distance = EntryValue(entry);
            s.extraBits = EntryOperation(entry) & 15;
            step = DecoderStep::DistanceExtra;
            /* fall through */
        case DecoderStep::DistanceExtra:
            if (s.extraBits > 0) {
                STREAM_CHECK(NeedBits(&s, s.extraBits));
                s.distance += UseBits(&s, s.extraBits);
            }
            /* Nothing lies before outStart. */
            STREAM_CHECK(s.distance <= (uint32_t)(s.outPos - outStart));
            step = DecoderStep::CopyMatch;
            /* fall through */
        case DecoderStep::CopyMatch: {
            /* A stream copies what the room allows (a Deflate64 match may
             * be longer than it) and the rest after a stop. */
            uint32_t n = s.runLength;
            if (streaming && n > (uint32_t)s.outLeft)
                n = (uint32_t)s.outLeft;
            STREAM_CHECK(n <= (uint32_t)s.outLeft);
            for (uint32_t i = 0; i < n; i++)
                s.outPos[i] = s.outPos[(int32_t)i - (int32_t)s.distance];
            s.outPos += n;
            s.outLeft -= (int32_t)n;
            s.runLength -= n;
            if (s.runLength == 0)
                step = DecoderStep::LengthCode;
            break;
        }

        case DecoderStep::WriteLiteral:
            STREAM_CHECK(s.outLeft > 0);
            *s.outPos++ = (uint8_t)s.runLength;
            s.outLeft--;
            step = DecoderStep::LengthCode;
            break;

        case DecoderStep::Finished:
            stop = MachineStop::Finished;
            goto leave;

        case DecoderStep::Failed:
            stop = MachineStop::Failed;
            goto leave;
        }
        continue;

    stream_failed:
        step = DecoderStep::Failed;
    }
leave:
    if (streaming && stop != MachineStop::Failed)
        GiveBackWholeBytes(&s);
    m->s = s;
    m->step = step;
    m->lastBlock = lastBlock;
    return stop;
}

} // namespace tov
