/*
 * entry_win32.cpp - vorpcheck-cli's start on Windows.
 *
 * The program links no C runtime: CliEntry is the image's entry point.  It
 * splits the command line as the usual Windows rules split it (as the C
 * runtime would, without SHELL32), runs, and ends the process.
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
#include "cli.h"

extern "C" void WINAPI CliEntry(void);

namespace
{

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

/* Splits text into words, written one after another into words; argv gets
 * their addresses.  Returns the count. */
int SplitCommandLine(const char *text, char *words, char **argv)
{
    int count = 0;

    /* The program's name. */
    while (IsBlank(*text))
        text++;
    if (*text != '\0') {
        bool quoted = false;
        argv[count++] = words;
        for (; *text != '\0' && (quoted || !IsBlank(*text)); text++) {
            if (*text == '"')
                quoted = !quoted;
            else
                *words++ = *text;
        }
        *words++ = '\0';
    }

    for (;;) {
        while (IsBlank(*text))
            text++;
        if (*text == '\0')
            break;
        bool quoted = false;
        argv[count++] = words;
        while (*text != '\0' && (quoted || !IsBlank(*text))) {
            uint32_t backslashes = 0;
            while (*text == '\\') {
                backslashes++;
                text++;
            }
            if (*text == '"') {
                for (uint32_t i = 0; i < backslashes / 2; i++)
                    *words++ = '\\';
                if (backslashes % 2 == 1) {
                    *words++ = '"';
                } else if (quoted && text[1] == '"') {
                    *words++ = '"';
                    text++;
                } else {
                    quoted = !quoted;
                }
                text++;
            } else {
                for (uint32_t i = 0; i < backslashes; i++)
                    *words++ = '\\';
                if (*text != '\0' && (quoted || !IsBlank(*text)))
                    *words++ = *text++;
            }
        }
        *words++ = '\0';
    }
    argv[count] = nullptr;
    return count;
}

} // namespace

void WINAPI CliEntry(void)
{
    const char *line = GetCommandLineA();
    uint32_t length = vorpcheck::TextSize(line);
    /* Every word is at most as long as the line, and there are at most
     * length / 2 + 1 of them. */
    char *words = (char *)tov_AllocMemory(2 * length + 2);
    char **argv = (char **)tov_AllocMemory((length / 2 + 2) * (uint32_t)sizeof(char *));
    int status = vorpcheck::kExitUsage;

    if (words != nullptr && argv != nullptr) {
        int argc = SplitCommandLine(line, words, argv);
        status = vorpcheck::RunCli(argc, argv);
    }
    if (words != nullptr)
        tov_FreeMemory(words);
    if (argv != nullptr)
        tov_FreeMemory(argv);
    ExitProcess((UINT)status);
}
