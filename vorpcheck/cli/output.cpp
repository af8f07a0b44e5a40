/*
 * output.cpp - vorpcheck-cli's writing: buffered standard handles and
 * numbers.
 */
#include "rows.h"

namespace vorpcheck
{

void OutputOpen(Output *output, DWORD which)
{
    DWORD mode;
    output->handle = GetStdHandle(which);
    output->terminal = output->handle != INVALID_HANDLE_VALUE && output->handle != nullptr &&
                       GetConsoleMode(output->handle, &mode);
    output->failed = false;
    output->used = 0;
}

void OutputFlush(Output *output)
{
    DWORD written = 0;
    /* Once a write has failed nothing more is written: a row after a lost
     * one would read as if the output were whole. */
    if (output->used != 0 && output->handle != INVALID_HANDLE_VALUE && output->handle != nullptr &&
        !output->failed &&
        (!WriteFile(output->handle, output->buffer, output->used, &written, nullptr) ||
         written != output->used))
        output->failed = true;
    output->used = 0;
}

void OutputBytes(Output *output, const char *bytes, uint32_t length)
{
    while (length != 0) {
        if (output->used == sizeof output->buffer)
            OutputFlush(output);
        uint32_t room = (uint32_t)sizeof output->buffer - output->used;
        uint32_t part = length < room ? length : room;
        for (uint32_t i = 0; i < part; i++)
            output->buffer[output->used + i] = bytes[i];
        output->used += part;
        bytes += part;
        length -= part;
    }
}

void OutputText(Output *output, const char *text)
{
    OutputBytes(output, text, tov::TextLength(text));
}

void OutputChar(Output *output, char c)
{
    OutputBytes(output, &c, 1);
}

uint32_t FormatNumber(char *digits, uint64_t value)
{
    char reversed[24];
    uint32_t count = 0;
    do {
        reversed[count++] = (char)('0' + value % 10u);
        value /= 10u;
    } while (value != 0);
    for (uint32_t i = 0; i < count; i++)
        digits[i] = reversed[count - 1 - i];
    digits[count] = '\0';
    return count;
}

void OutputNumber(Output *output, uint64_t value)
{
    char digits[24];
    OutputBytes(output, digits, FormatNumber(digits, value));
}

void OutputTenths(Output *output, uint64_t tenths)
{
    OutputNumber(output, tenths / 10u);
    OutputChar(output, '.');
    OutputChar(output, (char)('0' + tenths % 10u));
}

} // namespace vorpcheck
