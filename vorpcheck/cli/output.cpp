/*
 * output.cpp - vorpcheck-cli's writing: buffered standard handles and
 * numbers.
 *
 * The text is UTF-8.  Redirected (a file, a pipe) it is written as those
 * bytes.  A Windows console would read WriteFile's bytes in its output
 * code page, so there it goes as UTF-16 through WriteConsoleW.
 */
#include "rows.h"
#include "wide.h"

namespace vorpcheck
{

namespace
{

[[nodiscard]] bool Writable(const Output *output)
{
    return output->handle != INVALID_HANDLE_VALUE && output->handle != nullptr && !output->failed;
}

#ifdef _WIN32
/* UTF-8 bytes a WriteConsoleW call takes, at most as many UTF-16 units. */
constexpr uint32_t ConsolePiece = 1024;

/* The buffer's text on the console, a piece at a time, no piece ending
 * inside a sequence.  Unless whole, a sequence cut at the buffer's end
 * (OutputBytes fills it to the last byte) stays at its start for the bytes
 * that complete it.  False when a write failed. */
bool WriteConsoleText(Output *output, bool whole)
{
    const uint32_t end = whole ? output->used : WholeSequencesLength(output->buffer, output->used);
    WCHAR wide[ConsolePiece];
    bool written = true;
    for (uint32_t done = 0; done < end && written;) {
        uint32_t length = end - done < ConsolePiece ? end - done : ConsolePiece;
        if (done + length < end)
            length = WholeSequencesLength(output->buffer + done, length);
        /* A byte outside a sequence (none but --desktop's ANSI paths)
         * shows as U+FFFD. */
        const int units = MultiByteToWideChar(CP_UTF8, 0, output->buffer + done,
                                              static_cast<int>(length), wide, ConsolePiece);
        DWORD shown = 0;
        written = units > 0 &&
                  WriteConsoleW(output->handle, wide, static_cast<DWORD>(units), &shown, nullptr) &&
                  shown == static_cast<DWORD>(units);
        done += length;
    }
    for (uint32_t i = end; i < output->used; i++)
        output->buffer[i - end] = output->buffer[i];
    output->used -= end;
    return written;
}
#endif

/* The buffer written out; whole: nothing kept back. */
void Drain(Output *output, [[maybe_unused]] bool whole)
{
    /* Once a write has failed nothing more is written: a row after a lost
     * one would read as if the output were whole. */
    if (output->used != 0 && Writable(output)) {
#ifdef _WIN32
        if (output->terminal) {
            if (WriteConsoleText(output, whole))
                return; /* what it keeps back stays */
            output->failed = true;
            output->used = 0;
            return;
        }
#endif
        DWORD written = 0;
        if (!WriteFile(output->handle, output->buffer, output->used, &written, nullptr) ||
            written != output->used)
            output->failed = true;
    }
    output->used = 0;
}

} // namespace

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
    Drain(output, true);
}

void OutputBytes(Output *output, const char *bytes, uint32_t length)
{
    while (length != 0) {
        if (output->used == sizeof output->buffer)
            Drain(output, false);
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
