/*
 * help.cpp - vorpcheck-cli's usage, help and version.
 */
#include "cli.h"
#include "zip_family.h"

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

/* Words, comma-separated, wrapped after the indent of the help's lines. */
static void WriteWords(Output *output, const char *(*wordAt)(uint32_t), uint32_t count)
{
    constexpr uint32_t Indent = 4, Width = 76;
    uint32_t column = Indent;
    OutputText(output, "    ");
    for (uint32_t i = 0; i < count; i++) {
        const char *word = wordAt(i);
        uint32_t length = tov::TextLength(word) + (i + 1 < count ? 1 : 0);
        if (column + 1 + length > Width) {
            OutputText(output, "\n    ");
            column = Indent;
        } else if (i != 0) {
            OutputChar(output, ' ');
            column++;
        }
        OutputText(output, word);
        if (i + 1 < count)
            OutputChar(output, ',');
        column += length;
    }
    OutputChar(output, '\n');
}

void WriteHelp(Output *output, uint32_t processors)
{
    OutputText(output, "Usage: vorpcheck-cli [OPTIONS] [PATH...]\n"
                       "Tests ZIP archives: every matching file under each PATH (a directory,\n"
                       "walked with all its subdirectories, folders whose names begin with a\n"
                       "dot and hidden files too) or the file PATH itself, whatever its name.\n"
                       "Without a PATH the current directory is walked.  Each folder's names\n"
                       "are taken in the order of their bytes.  Links to directories are not\n"
                       "followed unless -L is given.  One row per tested file, with its\n"
                       "verdict: sound, damaged, untested (encrypted, a method it does not\n"
                       "decode, a volume of a split archive) or unreadable.\n"
                       "\n"
                       "  -p, --pattern PATTERN  the files to test: *.EXT (its extension, without\n"
                       "                         regard to case; EXT holds no dot or wildcard)\n"
                       "                         or *.* for every file; *.zip by default; may be\n"
                       "                         given up to 16 times\n"
                       "  -a, --archives         also the ZIP family by extension (below)\n"
                       "      --sniff            also every other file that is a ZIP archive by\n"
                       "                         its bytes (a local header at its start, or an\n"
                       "                         end record in its last 65,557 bytes)\n"
                       "  -x, --exclude PATTERN  leave out names matching PATTERN (* any run of\n"
                       "                         characters, ? one); a PATTERN with a / or \\ is\n"
                       "                         matched against the whole path, from the PATH\n"
                       "                         as given; may be given up to 32 times\n"
                       "  -j, --jobs N           test N archives at once, 1 to 256 (default: the\n"
                       "                         number of processors, ");
    OutputNumber(output, processors);
    OutputText(output,
               ")\n"
               "      --tsv              tab-separated rows: status, entries, path, reason,\n"
               "                         verdict\n"
               "      --json             one JSON object per row: status, entries, path,\n"
               "                         message, verdict, prefix and zip64 when so;\n"
               "                         failures (position, name, code, message, check,\n"
               "                         path_in_archive for a nested one) unless sound\n"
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
               "  -h, --help             this help, whatever else is given\n"
               "      --version          the program's version\n"
               "\n"
               "--desktop walks as the desktop program walks: hidden, system and\n"
               "temporary files and dot folders are passed over, one -p, no -a, -x or\n"
               "--sniff.  The summary counts what the walk passed over, by cause:\n"
               "excluded, links not followed, not ZIP (--sniff), hidden (--desktop).\n"
               "\n"
               "A damaged archive inside an entry fails it with the check nested, its\n"
               "failures named by their path (app.war!WEB-INF/lib/x.jar!a/B.class); a\n"
               "limit reached (depth, nested bytes, a ratio of 1000, an archive that\n"
               "holds itself, memory) leaves the entry untested with the check limit.\n"
               "\n"
               "Names in rows, lines and messages show controls, bidirectional\n"
               "controls, U+2028, U+2029 and bytes that are not UTF-8 escaped:\n"
#ifdef _WIN32
               "<NN> a byte, <U+NNNN> a code point (< and > in an entry name as <3c>, <3e>).\n"
#else
               "\\xNN a byte, \\u{NNNN} a code point (\\ in an entry name as \\\\).\n"
#endif
               "\n"
               "The checks, each a word of its own in rows, lines and JSON:\n");
    WriteWords(
        output, [](uint32_t i) { return CheckWord((Check)i); }, CheckCount);
    OutputText(output, "\n"
                       "The ZIP family -a takes, by extension without regard to case:\n");
    WriteWords(
        output, [](uint32_t i) { return zipFamily[i]; }, ZipFamilyCount);
    OutputText(output, "\n"
                       "Standard error takes the progress display (on a terminal), the summary\n"
                       "with --tsv and --json, PATHs that do not exist, folders that cannot be\n"
                       "listed, paths too long to test, a run that tested no file and a failed\n"
                       "write to standard output.\n"
                       "\n"
                       "Exit status: 0 every file asked for was tested and is sound; 1 some\n"
                       "tested file is damaged or unreadable (--desktop: failed); 2 a usage\n"
                       "error (a pattern that can never match, an empty PATH too) or a PATH\n"
                       "that does not exist or cannot be listed; 3 none is damaged or\n"
                       "unreadable, but some file was untested, a folder below a PATH could\n"
                       "not be listed or a path was too long to test; 4 standard output could\n"
                       "not be written; 130 interrupted.\n");
}

void WriteVersion(Output *output)
{
    OutputText(output, "vorpcheck-cli " VORPCHECK_VERSION "\n");
}

} // namespace vorpcheck
