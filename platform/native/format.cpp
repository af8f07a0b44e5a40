/* format.cpp - wsprintfA, natively. */
#include "format.h"

#include <stdarg.h>

namespace
{

constexpr int OutputLimit = 1024;

} // namespace

int wsprintfA(LPSTR buffer, LPCSTR format, ...)
{
    va_list arguments;
    int length = 0;
    const char *f = format;

    va_start(arguments, format);
    while (*f != '\0' && length < OutputLimit - 1) {
        if (f[0] == '%' && f[1] == '%') {
            buffer[length++] = '%';
            f += 2;
        } else if (f[0] == '%' && f[1] == 'l' && f[2] == 'u') {
            char digits[10];
            int count = 0;
            DWORD value = va_arg(arguments, DWORD);
            do {
                digits[count++] = static_cast<char>('0' + value % 10u);
                value /= 10u;
            } while (value != 0);
            while (count > 0 && length < OutputLimit - 1)
                buffer[length++] = digits[--count];
            f += 3;
        } else {
            buffer[length++] = *f++;
        }
    }
    va_end(arguments);
    buffer[length] = '\0';
    return length;
}
