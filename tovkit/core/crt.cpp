/*
 * crt.cpp - the few C runtime routines the compiler may call on its own.
 *
 * tovkit.dll links no C runtime, but GCC may still emit calls to these for
 * structure copies and fills.  They keep C linkage, the names the compiler
 * calls.  Linked into the DLL only, and built so that GCC does not turn
 * their own loops back into calls of themselves.
 */
#include <stddef.h>
#include <stdint.h>

extern "C" {

void *memcpy(void *dest, const void *src, size_t n)
{
    auto d = static_cast<uint8_t *>(dest);
    auto s = static_cast<const uint8_t *>(src);
    while (n--)
        *d++ = *s++;
    return dest;
}

void *memmove(void *dest, const void *src, size_t n)
{
    auto d = static_cast<uint8_t *>(dest);
    auto s = static_cast<const uint8_t *>(src);
    if (d < s) {
        while (n--)
            *d++ = *s++;
    } else {
        while (n--)
            d[n] = s[n];
    }
    return dest;
}

void *memset(void *dest, int c, size_t n)
{
    auto d = static_cast<uint8_t *>(dest);
    while (n--)
        *d++ = static_cast<uint8_t>(c);
    return dest;
}

int memcmp(const void *a, const void *b, size_t n)
{
    auto x = static_cast<const uint8_t *>(a);
    auto y = static_cast<const uint8_t *>(b);
    for (; n; n--, x++, y++)
        if (*x != *y)
            return *x - *y;
    return 0;
}

} // extern "C"
