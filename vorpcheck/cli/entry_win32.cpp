/*
 * entry_win32.cpp - vorpcheck-cli's start on Windows.
 *
 * The program links no C runtime: CliEntry is the image's entry point.  It
 * splits the command line (command_line.cpp), runs, and ends the process.
 */
#include "cli.h"
#include "command_line.h"

extern "C" void WINAPI CliEntry(void);

void WINAPI CliEntry(void)
{
    const char *line = GetCommandLineA();
    uint32_t length = tov::TextLength(line);
    char *words = (char *)tov_AllocMemory(vorpcheck::CommandWordsSize(length));
    char **argv = (char **)tov_AllocMemory(vorpcheck::CommandArgumentCount(length) *
                                           (uint32_t)sizeof(char *));
    int status = vorpcheck::ExitUsage;

    if (words != nullptr && argv != nullptr) {
        int argc = vorpcheck::SplitCommandLine(line, words, argv);
        status = vorpcheck::RunCli(argc, argv);
    }
    if (words != nullptr)
        tov_FreeMemory(words);
    if (argv != nullptr)
        tov_FreeMemory(argv);
    ExitProcess((UINT)status);
}
