/*
 * wide.h - names between Windows' UTF-16 and the program's UTF-8.
 *
 * A Windows name is any sequence of 16-bit units: a lone surrogate, which
 * no UTF-8 can hold, is a name like any other.  Inside the program such a
 * name is carried in the generalised UTF-8 (WTF-8) that gives a lone
 * surrogate the three bytes its code point would take (ED A0 80 to
 * ED BF BF), so that it converts back to exactly the units it came from;
 * MultiByteToWideChar refuses those bytes and WideCharToMultiByte makes
 * U+FFFD of the unit, so both ways are written here.  A surrogate pair is
 * always its four-byte form and the six bytes of its two halves are no
 * WTF-8: every name has one spelling, and names compare by their bytes.
 */
#ifndef VORPCHECK_CLI_WIDE_H
#define VORPCHECK_CLI_WIDE_H

#include "platform/win32.h"

#include <stdint.h>

namespace vorpcheck
{

#ifdef _WIN32
using WideUnit = WCHAR;
#else
using WideUnit = char16_t; /* natively for the converters' tests alone */
#endif

/* The bytes the terminated UTF-16 text takes as WTF-8, its terminator
 * included; written to `to` only when they fit in room bytes. */
[[nodiscard]] uint32_t WideToWtf8(const WideUnit *wide, char *to, uint32_t room);

/* The units the terminated WTF-8 text takes as UTF-16, its terminator
 * included; written to `to` only when they fit in room units.  0 when the
 * text is no WTF-8 (a byte outside a sequence, an overlong form, a pair
 * spelled as its two halves). */
[[nodiscard]] uint32_t Wtf8ToWide(const char *text, WideUnit *to, uint32_t room);

/* The lone surrogate (U+D800 to U+DFFF) whose three bytes begin text
 * (length bytes left, at least 1), or 0. */
[[nodiscard]] uint32_t LoneSurrogateAt(const uint8_t *text, uint32_t length);

/* How much of text's length bytes ends on no cut sequence: the part that
 * can be converted now, the rest (at most 3 bytes) waiting for the bytes
 * that complete it. */
[[nodiscard]] uint32_t WholeSequencesLength(const char *text, uint32_t length);

} // namespace vorpcheck

#endif
