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

/* The check words, wrapped after the indent of the help's lines. */
static void WriteCheckWords(Output *output)
{
    constexpr uint32_t Indent = 4, Width = 76;
    uint32_t column = Indent;
    OutputText(output, "    ");
    for (uint32_t i = 0; i < CheckCount; i++) {
        const char *word = CheckWord((Check)i);
        uint32_t length = tov::TextLength(word) + (i + 1 < CheckCount ? 1 : 0);
        if (column + 1 + length > Width) {
            OutputText(output, "\n    ");
            column = Indent;
        } else if (i != 0) {
            OutputChar(output, ' ');
            column++;
        }
        OutputText(output, word);
        if (i + 1 < CheckCount)
            OutputChar(output, ',');
        column += length;
    }
    OutputChar(output, '\n');
}

void WriteHelp(Output *output, uint32_t processors)
{
    OutputText(output, "Usage: vorpcheck-cli [OPTIONS] [PATH...]\n"
                       "Tests ZIP archives: every matching file under each PATH (a directory,\n"
                       "walked with all its subdirectories) or the file PATH itself.  Without a\n"
                       "PATH the current directory is walked.  Links to directories are not\n"
                       "followed unless -L is given.  One row per tested file, with its\n"
                       "verdict: sound, damaged, untested (encrypted, a method it does not\n"
                       "decode, a volume of a split archive) or unreadable.\n"
                       "\n"
                       "  -p, --pattern PATTERN  the files to test: *.EXT (its extension, without\n"
                       "                         regard to case; EXT holds no dot or wildcard)\n"
                       "                         or *.* for every file; *.zip by default\n"
                       "  -j, --jobs N           test N archives at once, 1 to 256 (default: the\n"
                       "                         number of processors, ");
    OutputNumber(output, processors);
    OutputText(output,
               ")\n"
               "      --tsv              tab-separated rows: status, entries, path, reason,\n"
               "                         verdict\n"
               "      --json             one JSON object per row: status, entries, path,\n"
               "                         message, verdict, prefix and zip64 when so;\n"
               "                         failures (position, name, code, message, check)\n"
               "                         unless sound\n"
               "  -q, --quiet            print only the rows that are not sound\n"
               "  -v, --verbose          after a row that is not sound, a line for each\n"
               "                         failure: position (\"archive\" for the whole),\n"
               "                         code, check, name (in TSV lines whose first\n"
               "                         field is \"entry\", and notes as \"note\" lines)\n"
               "      --desktop          test as the desktop program tests, with the\n"
               "                         library's sequence: its codes, reasons, steps,\n"
               "                         rows and summary, no verdicts\n"
               "      --no-nested        do not test the ZIP archives inside entries (they\n"
               "                         are tested, to any depth, by default)\n"
               "      --max-depth N      nested archives at most N deep, 1 to 64 (16)\n"
               "      --max-nested-bytes N  bytes the entries of nested archives may give\n"
               "                         (default: 4 x the file's size, at least 1 GiB)\n"
               "      --no-progress      no progress display on standard error\n"
               "  -L, --follow           follow links to directories (each one once)\n"
               "  -h, --help             this help\n"
               "      --version          the program's version\n"
               "\n"
               "The checks, each a word of its own in rows, lines and JSON:\n");
    WriteCheckWords(output);
    OutputText(output, "\n"
                       "Standard error takes the progress display (on a terminal), the summary\n"
                       "with --tsv and --json, folders that cannot be listed, paths too long to\n"
                       "test, a run that tested no file and a failed write to standard output.\n"
                       "\n"
                       "Exit status: 0 every file asked for was tested and is sound; 1 some\n"
                       "tested file is damaged or unreadable (--desktop: failed); 2 a usage\n"
                       "error (a pattern that can never match too) or a PATH that cannot be\n"
                       "listed; 3 none is damaged or unreadable, but some file was untested, a\n"
                       "folder below a PATH could not be listed or a path was too long to test;\n"
                       "4 standard output could not be written; 130 interrupted.\n");
}

void WriteVersion(Output *output)
{
    OutputText(output, "vorpcheck-cli " VORPCHECK_VERSION "\n");
}

} // namespace vorpcheck
