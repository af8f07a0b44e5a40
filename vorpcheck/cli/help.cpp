/*
 * help.cpp - vorpcheck-cli's usage, help and version.
 */
#include "cli.h"

#ifndef VORPCHECK_VERSION
#define VORPCHECK_VERSION "0"
#endif

namespace vorpcheck
{

/* ---- Usage ---------------------------------------------------------------- */

static constexpr char usageText[] = "Usage: vorpcheck-cli [OPTIONS] [PATH...]\n"
                                    "Try 'vorpcheck-cli --help' for the options.\n";

void WriteUsage(Output *output)
{
    OutputText(output, usageText);
}

void WriteHelp(Output *output, uint32_t processors)
{
    OutputText(output, "Usage: vorpcheck-cli [OPTIONS] [PATH...]\n"
                       "Tests ZIP archives: every matching file under each PATH (a directory,\n"
                       "walked with all its subdirectories) or the file PATH itself.  Without a\n"
                       "PATH the current directory is walked.  Links to directories are not\n"
                       "followed unless -L is given.  One row per tested file.\n"
                       "\n"
                       "  -p, --pattern PATTERN  the files to test: *.EXT (its extension, without\n"
                       "                         regard to case; EXT holds no dot or wildcard)\n"
                       "                         or *.* for every file; *.zip by default\n"
                       "  -j, --jobs N           test N archives at once, 1 to 256 (default: the\n"
                       "                         number of processors, ");
    OutputNumber(output, processors);
    OutputText(output,
               ")\n"
               "      --tsv              tab-separated rows: status, entries, path, reason\n"
               "      --json             one JSON object per row: status, entries, path,\n"
               "                         message; failures (the failing entries) where\n"
               "                         it failed, reason where it did not open\n"
               "  -q, --quiet            print only the rows whose status is not 0\n"
               "  -v, --verbose          after a failing archive's row, a line for each\n"
               "                         failing entry: position, code, step, name (in\n"
               "                         TSV lines whose first field is \"entry\")\n"
               "      --no-progress      no progress display on standard error\n"
               "  -L, --follow           follow links to directories (each one once)\n"
               "  -h, --help             this help\n"
               "      --version          the program's version\n"
               "\n"
               "Standard error takes the progress display (on a terminal), the summary\n"
               "with --tsv and --json, folders that cannot be listed, paths too long to\n"
               "test, a run that tested no file and a failed write to standard output.\n"
               "\n"
               "Exit status: 0 every file asked for was tested and is sound; 1 some\n"
               "tested file failed; 2 a usage error (a pattern that can never match too)\n"
               "or a PATH that cannot be listed; 3 no file failed, but a folder below a\n"
               "PATH could not be listed or a path was too long to test; 4 standard\n"
               "output could not be written; 130 interrupted.\n");
}

void WriteVersion(Output *output)
{
    OutputText(output, "vorpcheck-cli " VORPCHECK_VERSION "\n");
}

} // namespace vorpcheck
