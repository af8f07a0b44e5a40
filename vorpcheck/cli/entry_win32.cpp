/*
 * entry_win32.cpp - vorpcheck-cli's start on Windows.
 *
 * The program links no C runtime: CliEntry is the image's entry point.  It
 * splits the command line (command_line.cpp), runs, and ends the process.
 * The program runs on the UTF-16 command line made UTF-8 (WTF-8, wide.h:
 * a lone surrogate kept), so that a PATH the ANSI code page cannot spell
 * arrives whole; the split is the same, since every byte the rules look at
 * is ASCII and stays one byte.  The ANSI split is kept for --desktop.
 */
#include "cli.h"
#include "command_line.h"
#include "wide.h"

extern "C" void WINAPI CliEntry(void);

namespace
{

/* Words and argv for a line of length bytes, split; false when there is
 * no room.  The blocks are the process's until it ends. */
bool Split(const char *line, int *argc, char ***argv)
{
    uint32_t length = tov::TextLength(line);
    char *words = (char *)tov_AllocMemory(vorpcheck::CommandWordsSize(length));
    char **pointers = (char **)tov_AllocMemory(vorpcheck::CommandArgumentCount(length) *
                                               (uint32_t)sizeof(char *));
    if (words == nullptr || pointers == nullptr)
        return false;
    *argc = vorpcheck::SplitCommandLine(line, words, pointers);
    *argv = pointers;
    return true;
}

/* The UTF-16 command line as WTF-8, or null. */
char *Utf8CommandLine()
{
    const WCHAR *wide = GetCommandLineW();
    const uint32_t size = vorpcheck::WideToWtf8(wide, nullptr, 0);
    char *line = static_cast<char *>(tov_AllocMemory(size));
    if (line != nullptr && vorpcheck::WideToWtf8(wide, line, size) != size)
        line = nullptr;
    return line;
}

} // namespace

void WINAPI CliEntry(void)
{
    int status = vorpcheck::ExitUsage;
    int argc = 0;
    char **argv = nullptr;
    const char *utf8 = Utf8CommandLine();
    vorpcheck::AnsiArguments &ansi = vorpcheck::ansiArguments;

    if (utf8 != nullptr && Split(utf8, &argc, &argv) &&
        Split(GetCommandLineA(), &ansi.argc, &ansi.argv))
        status = vorpcheck::RunCli(argc, argv);
    ExitProcess((UINT)status);
}
