/*
 * command_line.cpp - a Windows command line split into its arguments.
 */
#include "command_line.h"

namespace vorpcheck
{

namespace
{

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

constinit AnsiArguments ansiArguments = {0, nullptr};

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

} // namespace vorpcheck
