/*
 * command_line.h - a Windows command line split into its arguments, as the
 * usual rules split it (as the C runtime would, without SHELL32).
 *
 *  - Arguments are separated by spaces and tabs outside quotes.
 *  - A double quote starts or ends a quoted part; inside one, two double
 *    quotes give one.
 *  - 2n backslashes before a double quote give n backslashes and the quote
 *    acts as above; 2n + 1 give n backslashes and a literal quote; other
 *    backslashes are literal.
 *  - The program's name, the first argument, ends at the first space or tab
 *    outside quotes, and its backslashes are always literal.
 */
#ifndef VORPCHECK_CLI_COMMAND_LINE_H
#define VORPCHECK_CLI_COMMAND_LINE_H

#include <stdint.h>

namespace vorpcheck
{

/* Room the split of a line of length characters takes: every word is at
 * most as long as the line, and there are at most length / 2 + 1 of them
 * (argv ends with a null). */
[[nodiscard]] constexpr uint32_t CommandWordsSize(uint32_t length)
{
    return 2 * length + 2;
}
[[nodiscard]] constexpr uint32_t CommandArgumentCount(uint32_t length)
{
    return length / 2 + 2;
}

/* Splits text into words, written one after another into words; argv gets
 * their addresses and a null after the last.  Returns the count. */
int SplitCommandLine(const char *text, char *words, char **argv);

/* Windows: the command line split as it reads in the ANSI code page, kept
 * beside the UTF-8 one the program runs on: --desktop reads its arguments
 * so, as the desktop program does.  Null natively. */
struct AnsiArguments {
    int argc;
    char **argv;
};
extern constinit AnsiArguments ansiArguments;

} // namespace vorpcheck

#endif
