/*
 * wide.cpp - names between UTF-16 and WTF-8 (wide.h), and where a piece of
 * UTF-8 may be cut.
 */
#include "wide.h"

namespace vorpcheck
{

namespace
{

constexpr uint32_t HighFirst = 0xD800, LowFirst = 0xDC00, LowLast = 0xDFFF;

[[nodiscard]] constexpr bool IsHigh(uint32_t unit)
{
    return unit >= HighFirst && unit < LowFirst;
}
[[nodiscard]] constexpr bool IsLow(uint32_t unit)
{
    return unit >= LowFirst && unit <= LowLast;
}

/* The bytes of a sequence by its lead byte: 0 for a byte that begins none
 * (a trail byte, C0 and C1, which begin only overlong forms, F5 and up,
 * past U+10FFFF). */
[[nodiscard]] constexpr uint32_t SequenceBytes(uint8_t lead)
{
    return lead < 0x80                    ? 1
           : lead >= 0xC2 && lead <= 0xDF ? 2
           : lead >= 0xE0 && lead <= 0xEF ? 3
           : lead >= 0xF0 && lead <= 0xF4 ? 4
                                          : 0;
}
static_assert(SequenceBytes('a') == 1 && SequenceBytes(0x80) == 0 && SequenceBytes(0xC1) == 0 &&
                  SequenceBytes(0xC2) == 2 && SequenceBytes(0xED) == 3 &&
                  SequenceBytes(0xF4) == 4 && SequenceBytes(0xF5) == 0,
              "lead bytes as UTF-8 defines them");

struct Decoded {
    uint32_t code;
    uint32_t bytes; /* 0: no WTF-8 */
};

/* The code point at text, which a NUL ends: a NUL is no trail byte, so
 * nothing past it is read.  Surrogates are taken; overlong forms and what
 * lies past U+10FFFF are not. */
Decoded DecodeWtf8(const uint8_t *text)
{
    const uint32_t bytes = SequenceBytes(text[0]);
    if (bytes <= 1)
        return {text[0], bytes};
    uint32_t code = text[0] & (0x7Fu >> bytes); /* the lead's 5, 4 or 3 bits */
    for (uint32_t i = 1; i < bytes; i++) {
        if ((text[i] & 0xC0) != 0x80)
            return {0, 0};
        code = code << 6 | (text[i] & 0x3Fu);
    }
    constexpr uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[bytes] || code > 0x10FFFF)
        return {0, 0};
    return {code, bytes};
}

/* code's WTF-8 bytes in to (room for 4); their count. */
uint32_t EncodeWtf8(uint32_t code, uint8_t *to)
{
    if (code < 0x80) {
        to[0] = static_cast<uint8_t>(code);
        return 1;
    }
    const uint32_t bytes = code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
    constexpr uint8_t leads[5] = {0, 0, 0xC0, 0xE0, 0xF0};
    for (uint32_t i = bytes; i-- > 1;) {
        to[i] = static_cast<uint8_t>(0x80 | (code & 0x3F));
        code >>= 6;
    }
    to[0] = static_cast<uint8_t>(leads[bytes] | code);
    return bytes;
}

} // namespace

uint32_t WideToWtf8(const WideUnit *wide, char *to, uint32_t room)
{
    uint32_t used = 0;
    for (uint32_t i = 0;; i++) {
        uint32_t code = static_cast<uint16_t>(wide[i]);
        if (IsHigh(code) && IsLow(static_cast<uint16_t>(wide[i + 1])))
            code = 0x10000 + ((code - HighFirst) << 10) +
                   (static_cast<uint16_t>(wide[++i]) - LowFirst);
        uint8_t bytes[4];
        const uint32_t count = EncodeWtf8(code, bytes);
        for (uint32_t k = 0; k < count; k++, used++)
            if (used < room)
                to[used] = static_cast<char>(bytes[k]);
        if (code == 0)
            return used;
    }
}

uint32_t Wtf8ToWide(const char *text, WideUnit *to, uint32_t room)
{
    const uint8_t *at = reinterpret_cast<const uint8_t *>(text);
    uint32_t used = 0;
    bool afterHigh = false;
    for (;;) {
        const Decoded decoded = DecodeWtf8(at);
        if (decoded.bytes == 0)
            return 0;
        /* A high and a low surrogate side by side are a pair: its one
         * spelling is the four-byte form. */
        if (afterHigh && IsLow(decoded.code))
            return 0;
        afterHigh = IsHigh(decoded.code);
        WideUnit units[2];
        uint32_t count = 1;
        if (decoded.code >= 0x10000) {
            units[0] = static_cast<WideUnit>(HighFirst + ((decoded.code - 0x10000) >> 10));
            units[1] = static_cast<WideUnit>(LowFirst + ((decoded.code - 0x10000) & 0x3FF));
            count = 2;
        } else {
            units[0] = static_cast<WideUnit>(decoded.code);
        }
        for (uint32_t k = 0; k < count; k++, used++)
            if (used < room)
                to[used] = units[k];
        if (decoded.code == 0)
            return used;
        at += decoded.bytes;
    }
}

uint32_t LoneSurrogateAt(const uint8_t *text, uint32_t length)
{
    /* U+D800-U+DFFF: ED A0 80 to ED BF BF. */
    if (length < 3 || text[0] != 0xED || text[1] < 0xA0 || text[1] > 0xBF ||
        (text[2] & 0xC0) != 0x80)
        return 0;
    return 0xD000u | (text[1] & 0x3Fu) << 6 | (text[2] & 0x3Fu);
}

uint32_t WholeSequencesLength(const char *text, uint32_t length)
{
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(text);
    /* The last lead byte among the last three: its sequence is cut when
     * it needs more bytes than are left.  Trail bytes farther back belong
     * to a sequence already whole, or to none. */
    for (uint32_t back = 1; back <= 3 && back <= length; back++) {
        const uint8_t byte = bytes[length - back];
        if ((byte & 0xC0) == 0x80)
            continue;
        return SequenceBytes(byte) > back ? length - back : length;
    }
    return length;
}

} // namespace vorpcheck
