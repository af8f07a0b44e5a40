/*
 * output.cpp - vorpcheck-cli's writing: buffered standard handles, numbers,
 * the meaning of every code, the three row forms, usage and help.
 */
#include "cli.h"

#ifndef VORPCHECK_VERSION
#define VORPCHECK_VERSION "0"
#endif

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

uint32_t TextSize(const char *text)
{
    uint32_t length = 0;
    while (text[length] != '\0')
        length++;
    return length;
}

void OutputText(Output *output, const char *text)
{
    OutputBytes(output, text, TextSize(text));
}

void OutputChar(Output *output, char c)
{
    OutputBytes(output, &c, 1);
}

static uint32_t FormatNumber(char *digits, uint64_t value)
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

/* ---- Codes ---------------------------------------------------------------- */

struct CodeText {
    uint32_t code;
    const char *meaning;
};

/* Every code the archive reader can give, in increasing order. */
static constexpr CodeText codeTexts[] = {
    {TOV_OK, "sound"},
    {TOV_ERROR_NO_MEMORY, "out of memory"},
    {TOV_ERROR_BAD_HANDLE_OR_METHOD, "unsupported method"},
    {TOV_ERROR_NO_ARCHIVE, "cannot be read"},
    {TOV_ERROR_BAD_HEADER, "bad header"},
    {TOV_ERROR_BAD_DATA, "damaged data"},
    {TOV_ERROR_ENCRYPTED, "encrypted"},
    {TOV_ERROR_NAME_NOT_FOUND, "name not found"},
    {TOV_ERROR_EMPTY_ARCHIVE, "empty archive"},
    {TOV_ERROR_NULL_HANDLE, "no handle"},
    {TOV_ERROR_NOT_AN_ARCHIVE, "not an archive"},
    {TOV_ERROR_NO_DATA, "no archive data"},
    {TOV_ERROR_ENTRY_HELD, "entry still held"},
    {TOV_ERROR_BAD_KIND, "bad handle kind"},
    {TOV_ERROR_BAD_POSITION, "bad position"},
    {TOV_ERROR_NO_ENTRY_OPEN, "no entry open"},
    {(uint32_t)TOV_ERROR_INVALID_HANDLE, "invalid handle"},
};
static_assert(sizeof codeTexts / sizeof codeTexts[0] == kCodeCount, "one text for every code");

constexpr bool CodesIncrease()
{
    for (uint32_t i = 1; i < kCodeCount; i++)
        if (codeTexts[i - 1].code >= codeTexts[i].code)
            return false;
    return true;
}
static_assert(CodesIncrease(), "codes in increasing order, each once");

/* The width of the aligned Status column: a code of up to three digits, a
 * space and the longest meaning. */
constexpr uint32_t LongestMeaning()
{
    uint32_t longest = 0;
    for (const CodeText &text : codeTexts) {
        uint32_t length = 0;
        while (text.meaning[length] != '\0')
            length++;
        if (length > longest)
            longest = length;
    }
    return longest;
}
constexpr uint32_t kStatusWidth = 4 + LongestMeaning();
constexpr uint32_t kEntriesWidth = 7;

uint32_t CodeIndex(uint32_t code)
{
    for (uint32_t i = 0; i < kCodeCount; i++)
        if (codeTexts[i].code == code)
            return i;
    return kCodeCount;
}

uint32_t CodeAt(uint32_t index)
{
    return codeTexts[index].code;
}

const char *CodeMeaning(uint32_t code)
{
    uint32_t index = CodeIndex(code);
    return index < kCodeCount ? codeTexts[index].meaning : "unknown code";
}

/* ---- Rows ----------------------------------------------------------------- */

static void OutputSpaces(Output *output, uint32_t count)
{
    while (count-- > 0)
        OutputChar(output, ' ');
}

/* A path byte for the platform; control characters would break a row. */
static void OutputPathByte(Output *output, char c, bool json)
{
#ifndef _WIN32
    if (c == '\\')
        c = '/';
#endif
    unsigned char byte = (unsigned char)c;
    if (json && (c == '"' || c == '\\')) {
        OutputChar(output, '\\');
        OutputChar(output, c);
    } else if (byte < 0x20 || byte == 0x7F) {
        static constexpr char hex[] = "0123456789abcdef";
        OutputText(output, json ? "\\u00" : "\\x");
        OutputChar(output, hex[byte >> 4]);
        OutputChar(output, hex[byte & 15]);
    } else {
        OutputChar(output, c);
    }
}

void OutputPath(Output *output, const char *path)
{
    while (*path != '\0')
        OutputPathByte(output, *path++, false);
}

void WriteRowHeader(Output *output, RowForm form)
{
    if (form == RowForm::kTsv) {
        OutputText(output, "status\tentries\tpath\n");
    } else if (form == RowForm::kAligned) {
        OutputText(output, "Status");
        OutputSpaces(output, kStatusWidth - 6);
        OutputSpaces(output, kEntriesWidth - 7);
        OutputText(output, "Entries  Filespec\n");
    }
}

void WriteRow(Output *output, RowForm form, uint32_t status, int32_t entries, const char *path)
{
    char number[24];
    uint32_t length;

    switch (form) {
    case RowForm::kTsv:
        OutputNumber(output, status);
        OutputChar(output, '\t');
        if (entries >= 0)
            OutputNumber(output, (uint32_t)entries);
        OutputChar(output, '\t');
        OutputPath(output, path);
        break;
    case RowForm::kJson:
        OutputText(output, "{\"status\":");
        OutputNumber(output, status);
        OutputText(output, ",\"entries\":");
        if (entries >= 0)
            OutputNumber(output, (uint32_t)entries);
        else
            OutputText(output, "null");
        OutputText(output, ",\"path\":\"");
        while (*path != '\0')
            OutputPathByte(output, *path++, true);
        OutputText(output, "\",\"message\":\"");
        OutputText(output, CodeMeaning(status));
        OutputText(output, "\"}");
        break;
    case RowForm::kAligned:
        length = FormatNumber(number, status);
        OutputBytes(output, number, length);
        if (status != 0) {
            OutputChar(output, ' ');
            OutputText(output, CodeMeaning(status));
            length += 1 + TextSize(CodeMeaning(status));
        }
        OutputSpaces(output, length < kStatusWidth ? kStatusWidth - length : 1);
        length = entries >= 0 ? FormatNumber(number, (uint32_t)entries) : 0;
        OutputSpaces(output, length < kEntriesWidth ? kEntriesWidth - length : 0);
        OutputBytes(output, number, length);
        OutputSpaces(output, 2);
        OutputPath(output, path);
        break;
    }
    OutputChar(output, '\n');
}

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
    OutputText(output, ")\n"
                       "      --tsv              tab-separated rows: status, entries, path\n"
                       "      --json             one JSON object per row: status, entries, path,\n"
                       "                         message\n"
                       "  -q, --quiet            print only the rows whose status is not 0\n"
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
