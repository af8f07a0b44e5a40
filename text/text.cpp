/*
 * text.cpp - primitives for zero-terminated single-byte texts.
 *
 * TextLength, TextCopy and TextCompare look at four bytes per step.  They
 * only ever read 32-bit words at addresses that are multiples of 4: such a
 * word never straddles a page boundary, so when it holds the terminator the
 * bytes read after it lie on a page that is readable anyway.  That is safe
 * on every page-protected system, but a memory checker sees bytes past the
 * end of the text being read; those routines opt out of AddressSanitizer.
 *
 * Words are read little-endian: the lowest byte of a word lies first in
 * memory, and the lowest flagged byte of ZeroBytes() is the first zero byte.
 */
#include "text/text.h"

#include <stddef.h>

#if defined(__clang__) || (defined(__GNUC__) && __GNUC__ >= 8)
#define WORD_READS_PAST_END __attribute__((no_sanitize("address")))
#else
#define WORD_READS_PAST_END
#endif

namespace tov
{
namespace
{

/* Aligned loads from texts, which may alias the bytes of a text; stores
 * to destinations of any alignment go through memcpy (one store: clang
 * drops the alignment of an under-aligned alias). */
using AlignedWord = uint32_t __attribute__((may_alias));
[[gnu::always_inline]] inline void StoreWord(uint8_t *p, uint32_t word)
{
    __builtin_memcpy(p, &word, sizeof word);
}

constexpr uint32_t LowBits = 0x01010101u;
constexpr uint32_t HighBits = 0x80808080u;

/* Nonzero exactly when w holds a zero byte; its lowest set bit lies in the
 * first zero byte (borrows can flag bytes above a zero, never below). */
constexpr uint32_t ZeroBytes(uint32_t w)
{
    return (w - LowBits) & ~w & HighBits;
}
static_assert(ZeroBytes(0x41424344u) == 0 && ZeroBytes(0x41004344u) == 0x00800000u);

inline bool IsAligned(const void *p)
{
    return (reinterpret_cast<uintptr_t>(p) & 3) == 0;
}

WORD_READS_PAST_END inline uint32_t WordAt(const uint8_t *p)
{
    return *reinterpret_cast<const AlignedWord *>(p);
}

/* (x - y) modulo 256, read as a signed byte. */
inline int32_t WrappedDifference(uint8_t x, uint8_t y)
{
    const int32_t d = (x - y) & 0xFF;
    return d < 0x80 ? d : d - 0x100;
}

} // namespace

WORD_READS_PAST_END uint32_t TextLength(const char *text)
{
    const auto start = reinterpret_cast<const uint8_t *>(text);
    const uint8_t *p = start;
    uint32_t zeros;

    for (; !IsAligned(p); p++)
        if (*p == 0)
            return static_cast<uint32_t>(p - start);
    while ((zeros = ZeroBytes(WordAt(p))) == 0)
        p += 4;
    return static_cast<uint32_t>(p - start) + static_cast<uint32_t>(__builtin_ctz(zeros)) / 8;
}

WORD_READS_PAST_END char *TextCopy(char *dest, const char *src)
{
    if (dest == nullptr || src == nullptr)
        return dest;
    auto d = reinterpret_cast<uint8_t *>(dest);
    auto s = reinterpret_cast<const uint8_t *>(src);
    uint32_t w;

    for (; !IsAligned(s); s++, d++)
        if ((*d = *s) == 0)
            return dest;
    /* Whole words while they hold no terminator; dest may be src itself. */
    while (ZeroBytes(w = WordAt(s)) == 0) {
        StoreWord(d, w);
        s += 4;
        d += 4;
    }
    while ((*d++ = *s++) != 0)
        ;
    return dest;
}

char *TextAppend(char *dest, const char *src)
{
    TextCopy(dest + TextLength(dest), src);
    return dest;
}

void PathAddBackslash(char *text)
{
    if (text == nullptr || text[0] == 0)
        return;
    const uint32_t n = TextLength(text);
    if (text[n - 1] != '\\') {
        text[n] = '\\';
        text[n + 1] = 0;
    }
}

char *PathJoin(char *dest, const char *dir, const char *name)
{
    TextCopy(dest, dir);
    PathAddBackslash(dest);
    return TextAppend(dest, name);
}

char *TextFoldCase(char *text)
{
    for (auto p = reinterpret_cast<uint8_t *>(text); *p != 0; p++)
        if (*p >= 'A' && *p <= 'Z')
            *p += 0x20;
    return text;
}

WORD_READS_PAST_END int32_t TextCompare(const char *a, const char *b)
{
    auto x = reinterpret_cast<const uint8_t *>(a);
    auto y = reinterpret_cast<const uint8_t *>(b);

    /* Words only when both texts reach a word boundary together; an
     * unaligned word could cross into a page that is not readable. */
    if (((reinterpret_cast<uintptr_t>(x) ^ reinterpret_cast<uintptr_t>(y)) & 3) == 0) {
        for (; !IsAligned(x); x++, y++)
            if (*x != *y || *x == 0)
                return WrappedDifference(*x, *y);
        while (WordAt(x) == WordAt(y) && ZeroBytes(WordAt(y)) == 0) {
            x += 4;
            y += 4;
        }
    }
    /* The difference or the common terminator lies ahead, within the
     * current word when words were compared. */
    while (*x == *y && *x != 0) {
        x++;
        y++;
    }
    return WrappedDifference(*x, *y);
}

char *TextFindLastChar(const char *text, uint32_t ch)
{
    const auto c = static_cast<uint8_t>(ch);
    for (const char *p = text + TextLength(text);; p--) {
        if (static_cast<uint8_t>(*p) == c)
            return const_cast<char *>(p);
        if (p == text)
            return nullptr;
    }
}

} // namespace tov
