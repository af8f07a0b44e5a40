/*
 * decode.cpp - DecodeDeflate: one complete raw DEFLATE stream (RFC 1951) into
 * a buffer of fixed size, in one call.
 *
 * A state machine whose states follow the format's grammar: block header,
 * stored block, dynamic header and code lengths, then codes.  While enough
 * input and room remain, DecodeFast decodes the codes; near either end each
 * code is decoded step by step, taking input a byte at a time so that no
 * byte past the input's end is ever read.  There is no window: a match may
 * only reach back to the first byte of this call's output.
 */
#include "tovkit/deflate/deflate.h"

enum DecoderStep {
    BlockHeader,   /* final flag and block type */
    StoredHeader,  /* LEN and NLEN of a stored block */
    StoredCopy,    /* LEN bytes straight from input to output */
    DynamicHeader, /* HLIT, HDIST, HCLEN and the code-length code */
    CodeLengths,   /* literal/length and distance code lengths; build tables */
    LengthCode,    /* next literal/length code */
    LengthExtra,   /* extra bits of a length */
    DistanceCode,  /* distance code of a match */
    DistanceExtra, /* extra bits of a distance */
    CopyMatch,     /* copy runLength bytes from distance back */
    WriteLiteral,  /* one literal byte */
    Finished,      /* final block decoded */
    Failed,        /* damaged, truncated or too large */
};

/* ---- Input bits --------------------------------------------------------- */

static int TakeByte(DecoderState *s)
{
    if (s->inLeft == 0)
        return 0;
    s->bitBuffer += (uint32_t)*s->inPos++ << s->bitsHeld;
    s->bitsHeld += 8;
    s->inLeft--;
    return 1;
}

/* A 16-bit pull; only the bytes that remain near the end. */
static void TakeWord(DecoderState *s)
{
    if (TakeByte(s))
        TakeByte(s);
}

static int NeedBits(DecoderState *s, uint32_t n)
{
    while (s->bitsHeld < n)
        if (!TakeByte(s))
            return 0;
    return 1;
}

static uint32_t UseBits(DecoderState *s, uint32_t n)
{
    uint32_t bits = s->bitBuffer & ((1u << n) - 1);
    s->bitBuffer >>= n;
    s->bitsHeld -= n;
    return bits;
}

/* Looks up one Huffman code, a byte at a time until its bits are held, and
 * uses its bits.  0 when the input ends first. */
static int LookUpCode(DecoderState *s, const CodeEntry *table, uint32_t rootBits, CodeEntry *found)
{
    uint32_t rootMask = (1u << rootBits) - 1;
    CodeEntry entry = table[s->bitBuffer & rootMask];
    while (EntryCodeBits(entry) > s->bitsHeld) {
        if (!TakeByte(s))
            return 0;
        entry = table[s->bitBuffer & rootMask];
    }
    uint32_t operation = EntryOperation(entry);
    if (IsLink(operation)) {
        const CodeEntry *sub = table + EntryValue(entry);
        uint32_t subMask = (1u << operation) - 1;
        entry = sub[(s->bitBuffer >> rootBits) & subMask];
        while (rootBits + EntryCodeBits(entry) > s->bitsHeld) {
            if (!TakeByte(s))
                return 0;
            entry = sub[(s->bitBuffer >> rootBits) & subMask];
        }
        UseBits(s, rootBits);
    }
    UseBits(s, EntryCodeBits(entry));
    *found = entry;
    return 1;
}

/* Copies a stored block's bytes, 16 at a time and then the 0 to 15 left
 * (the library's own memcpy is a byte loop); never beyond n. */
static void CopyStored(uint8_t *to, const uint8_t *from, uint32_t n)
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

/* Reads the code-length code and builds its table into litTable (the
 * literal/length table is built over it later). */
static int ReadDynamicHeader(DecoderState *s, uint32_t *lengths, CodeEntry *tableSpace)
{
    if (s->bitsHeld < 14)
        TakeWord(s);
    STREAM_CHECK(s->bitsHeld >= 14);
    s->litCount = UseBits(s, 5) + 257;
    s->distCount = UseBits(s, 5) + 1;
    s->codeLengthCount = UseBits(s, 4) + 4;
    STREAM_CHECK(s->litCount <= 286 && s->distCount <= 30);

    for (uint32_t i = 0; i < 19; i++)
        lengths[i] = 0;
    for (uint32_t i = 0; i < s->codeLengthCount; i++) {
        if (s->bitsHeld < 3)
            TakeByte(s);
        STREAM_CHECK(s->bitsHeld >= 3);
        lengths[CodeLengthOrder[i]] = UseBits(s, 3);
    }
    s->tableCursor = tableSpace;
    s->litRootBits = CODE_LENGTH_ROOT_BITS;
    STREAM_CHECK(BuildCodeTable(CodeLengthTable, lengths, 19, &s->tableCursor, &s->litRootBits,
                                tableSpace + TABLE_SPACE_ENTRIES) == 0);
    s->litTable = tableSpace;
    s->lengthsRead = 0;
    return 1;

stream_failed:
    return 0;
}

/* Reads litCount + distCount code lengths with the code-length code, then
 * builds the literal/length table at the start of the table space and the
 * distance table right after it. */
static int ReadCodeLengths(DecoderState *s, uint32_t *lengths, CodeEntry *tableSpace)
{
    const CodeEntry *spaceEnd = tableSpace + TABLE_SPACE_ENTRIES;
    uint32_t total = s->litCount + s->distCount;
    uint32_t mask = (1u << s->litRootBits) - 1;

    /* The bit buffer and the count in locals: the lengths are 32-bit words
     * like the state's fields, so each store to them would otherwise make
     * the compiler reload those.  Bytes are taken exactly as TakeByte and
     * TakeWord take them. */
    const CodeEntry *table = s->litTable;
    const uint8_t *in = s->inPos;
    uint32_t inLeft = (uint32_t)s->inLeft;
    uint32_t bits = s->bitBuffer;
    uint32_t held = s->bitsHeld;
    uint32_t read = s->lengthsRead;
#define TAKE_BYTE()                                                                                \
    do {                                                                                           \
        if (inLeft != 0) {                                                                         \
            bits += (uint32_t)*in++ << held;                                                       \
            held += 8;                                                                             \
            inLeft--;                                                                              \
        }                                                                                          \
    } while (0)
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
        while (times-- > 0)
            lengths[read++] = repeated;
    }
#undef TAKE_BYTE
    s->inPos = in;
    s->inLeft = (int32_t)inLeft;
    s->bitBuffer = bits;
    s->bitsHeld = held;
    s->lengthsRead = read;

    s->tableCursor = tableSpace;
    s->litRootBits = LIT_ROOT_BITS;
    STREAM_CHECK(BuildCodeTable(LiteralLengthTable, lengths, s->litCount, &s->tableCursor,
                                &s->litRootBits, spaceEnd) == 0);
    s->litTable = tableSpace;
    s->distTable = s->tableCursor;
    s->distRootBits = DIST_ROOT_BITS;
    STREAM_CHECK(BuildCodeTable(DistanceTable, lengths + s->litCount, s->distCount, &s->tableCursor,
                                &s->distRootBits, spaceEnd) == 0);
    return 1;

stream_failed:
    return 0;
}

/* ---- The state machine -------------------------------------------------- */

int32_t DecodeDeflate(const uint8_t *input, int32_t inputLength, uint8_t *output, int32_t capacity)
{
    auto *tableSpace = static_cast<CodeEntry *>(tov_AllocMemory(TABLE_SPACE_ENTRIES * sizeof(CodeEntry)));
    auto *lengths = static_cast<uint32_t *>(tov_AllocMemory(LENGTH_LIST_ENTRIES * sizeof(uint32_t)));
    DecoderState s;
    __builtin_memset(&s, 0, sizeof s);
    s.inPos = input;
    s.inLeft = inputLength;
    s.outPos = output;
    s.outLeft = capacity;
    enum DecoderStep step = BlockHeader;
    uint32_t lastBlock = 0;
    CodeEntry entry;
    if (tableSpace == NULL || lengths == NULL || inputLength < 0 || capacity < 0)
        step = Failed;

    for (;;) {
        switch (step) {
        case BlockHeader:
            if (lastBlock) {
                UseBits(&s, s.bitsHeld & 7);
                step = Finished;
                break;
            }
            if (s.bitsHeld < 3)
                TakeByte(&s);
            STREAM_CHECK(s.bitsHeld >= 3);
            lastBlock = UseBits(&s, 1);
            switch (UseBits(&s, 2)) {
            case 0:
                step = StoredHeader;
                break;
            case 1:
                s.litTable = FixedLiteralTable;
                s.litRootBits = FIXED_LIT_ROOT_BITS;
                s.distTable = FixedDistanceTable;
                s.distRootBits = FIXED_DIST_ROOT_BITS;
                step = LengthCode;
                break;
            case 2:
                step = DynamicHeader;
                break;
            default:
                STREAM_CHECK(0); /* reserved block type 3 */
            }
            break;

        case StoredHeader:
            UseBits(&s, s.bitsHeld & 7);
            STREAM_CHECK(NeedBits(&s, 32));
            STREAM_CHECK((s.bitBuffer & 0xFFFF) == (~s.bitBuffer >> 16));
            s.runLength = s.bitBuffer & 0xFFFF;
            s.bitBuffer = 0;
            s.bitsHeld = 0;
            step = StoredCopy;
            /* fall through */
        case StoredCopy:
            STREAM_CHECK(s.runLength <= (uint32_t)s.inLeft && s.runLength <= (uint32_t)s.outLeft);
            CopyStored(s.outPos, s.inPos, s.runLength);
            s.inPos += s.runLength;
            s.inLeft -= (int32_t)s.runLength;
            s.outPos += s.runLength;
            s.outLeft -= (int32_t)s.runLength;
            step = BlockHeader;
            break;

        case DynamicHeader:
            STREAM_CHECK(ReadDynamicHeader(&s, lengths, tableSpace));
            step = CodeLengths;
            /* fall through */
        case CodeLengths:
            STREAM_CHECK(ReadCodeLengths(&s, lengths, tableSpace));
            step = LengthCode;
            break;

        case LengthCode:
            if (s.inLeft >= FAST_INPUT_MARGIN) {
                enum FastOutcome outcome = DecodeFast(&s, output);
                STREAM_CHECK(outcome != FastFailed);
                if (outcome == FastBlockEnded)
                    step = BlockHeader;
                break;
            }
            STREAM_CHECK(LookUpCode(&s, s.litTable, s.litRootBits, &entry));
            s.runLength = EntryValue(entry);
            if (EntryOperation(entry) == 0) {
                step = WriteLiteral;
                break;
            }
            if (EntryOperation(entry) & OpEndOfBlock) {
                step = BlockHeader;
                break;
            }
            STREAM_CHECK(!(EntryOperation(entry) & OpInvalid));
            s.extraBits = EntryOperation(entry) & 15;
            step = LengthExtra;
            /* fall through */
        case LengthExtra:
            if (s.extraBits > 0) {
                STREAM_CHECK(NeedBits(&s, s.extraBits));
                s.runLength += UseBits(&s, s.extraBits);
            }
            step = DistanceCode;
            /* fall through */
        case DistanceCode:
            STREAM_CHECK(LookUpCode(&s, s.distTable, s.distRootBits, &entry));
            STREAM_CHECK(!(EntryOperation(entry) & OpInvalid));
            s.distance = EntryValue(entry);
            s.extraBits = EntryOperation(entry) & 15;
            step = DistanceExtra;
            /* fall through */
        case DistanceExtra:
            if (s.extraBits > 0) {
                STREAM_CHECK(NeedBits(&s, s.extraBits));
                s.distance += UseBits(&s, s.extraBits);
            }
            /* No window: nothing lies before the first output byte. */
            STREAM_CHECK(s.distance <= (uint32_t)(capacity - s.outLeft));
            step = CopyMatch;
            /* fall through */
        case CopyMatch:
            STREAM_CHECK(s.runLength <= (uint32_t)s.outLeft);
            for (uint32_t i = 0; i < s.runLength; i++)
                s.outPos[i] = s.outPos[(int32_t)i - (int32_t)s.distance];
            s.outPos += s.runLength;
            s.outLeft -= (int32_t)s.runLength;
            step = LengthCode;
            break;

        case WriteLiteral:
            STREAM_CHECK(s.outLeft > 0);
            *s.outPos++ = (uint8_t)s.runLength;
            s.outLeft--;
            step = LengthCode;
            break;

        case Finished:
            tov_FreeMemory(tableSpace);
            tov_FreeMemory(lengths);
            return capacity - s.outLeft;

        case Failed:
            tov_FreeMemory(tableSpace);
            tov_FreeMemory(lengths);
            return -2;
        }
        continue;

    stream_failed:
        step = Failed;
    }
}
