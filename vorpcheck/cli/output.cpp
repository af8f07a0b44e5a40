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

void OutputText(Output *output, const char *text)
{
    OutputBytes(output, text, tov::TextLength(text));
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

/* Every code the archive reader can give, in increasing order
 * (tests/vorpcheck/cli/check_code_table.py checks it against the header's list). */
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
    {TOV_ERROR_OVERLAPPING_ENTRIES, "overlapping entries"},
    {TOV_ERROR_DIRECTORY_MISMATCH, "directory mismatch"},
    {TOV_ERROR_NULL_HANDLE, "no handle"},
    {TOV_ERROR_NOT_AN_ARCHIVE, "not an archive"},
    {TOV_ERROR_NO_DATA, "no archive data"},
    {TOV_ERROR_ENTRY_HELD, "entry still held"},
    {TOV_ERROR_BAD_KIND, "bad handle kind"},
    {TOV_ERROR_BAD_POSITION, "bad position"},
    {TOV_ERROR_NO_ENTRY_OPEN, "no entry open"},
    {(uint32_t)TOV_ERROR_INVALID_HANDLE, "invalid handle"},
};
static_assert(sizeof codeTexts / sizeof codeTexts[0] == CodeCount, "one text for every code");

constexpr bool CodesIncrease()
{
    for (uint32_t i = 1; i < CodeCount; i++)
        if (codeTexts[i - 1].code >= codeTexts[i].code)
            return false;
    return true;
}
static_assert(CodesIncrease(), "codes in increasing order, each once");

/* In the order of Reason. */
static constexpr const char *reasonTexts[] = {
    nullptr,
    "empty file",
    "no end record",
    "long comment",
    "ZIP64",
    "spanned",
    "prefixed",
    "overlapping entries",
    "directory mismatch",
    "no entries",
    "damaged directory",
    "out of memory",
};
static_assert(sizeof reasonTexts / sizeof reasonTexts[0] == ReasonCount, "a text per reason");
static_assert(reasonTexts[(uint32_t)Reason::NoMemory] != nullptr, "texts in the enum's order");

constexpr uint32_t ConstLength(const char *text)
{
    uint32_t length = 0;
    while (text[length] != '\0')
        length++;
    return length;
}

/* The width of the aligned Status column: a code of up to three digits, a
 * space and the longest meaning, or the meaning of 301 with the longest
 * reason after it, and a space before the Entries column. */
constexpr uint32_t LongestStatusText()
{
    uint32_t longest = 0;
    for (const CodeText &text : codeTexts)
        if (ConstLength(text.meaning) > longest)
            longest = ConstLength(text.meaning);
    for (const char *reason : reasonTexts)
        if (reason != nullptr && ConstLength("not an archive: ") + ConstLength(reason) > longest)
            longest = ConstLength("not an archive: ") + ConstLength(reason);
    return longest;
}
constexpr uint32_t StatusWidth = 5 + LongestStatusText();
constexpr uint32_t EntriesWidth = 7;
static_assert(ConstLength("cannot be read: empty file") <= LongestStatusText(),
              "108's reason fits");

uint32_t CodeIndex(uint32_t code)
{
    for (uint32_t i = 0; i < CodeCount; i++)
        if (codeTexts[i].code == code)
            return i;
    return CodeCount;
}

uint32_t CodeAt(uint32_t index)
{
    return codeTexts[index].code;
}

const char *CodeMeaning(uint32_t code)
{
    uint32_t index = CodeIndex(code);
    return index < CodeCount ? codeTexts[index].meaning : "unknown code";
}

const char *ReasonText(Reason reason)
{
    return (uint32_t)reason < ReasonCount ? reasonTexts[(uint32_t)reason] : nullptr;
}

FailureGroup GroupOf(uint32_t status, bool opened, Reason reason)
{
    if (opened) {
        if (status == TOV_ERROR_BAD_HANDLE_OR_METHOD || status == TOV_ERROR_ENCRYPTED)
            return FailureGroup::Outside;
        return status == TOV_ERROR_NO_MEMORY ? FailureGroup::Other : FailureGroup::Damaged;
    }
    switch (reason) {
    case Reason::Zip64:
    case Reason::LongComment:
    case Reason::Spanned:
    case Reason::Prefixed:
        return FailureGroup::Outside;
    case Reason::Overlapping:
    case Reason::DirectoryMismatch:
    case Reason::DamagedDirectory:
        return FailureGroup::Damaged;
    default:
        return FailureGroup::Other;
    }
}

/* ---- Rows ----------------------------------------------------------------- */

static constexpr char hexDigits[] = "0123456789abcdef";

static void OutputSpaces(Output *output, uint32_t count)
{
    while (count-- > 0)
        OutputChar(output, ' ');
}

static void OutputHexByte(Output *output, uint8_t byte)
{
    OutputChar(output, hexDigits[byte >> 4]);
    OutputChar(output, hexDigits[byte & 15]);
}

/* A byte of a path or an entry name in the default and TSV forms.  Control
 * characters would break a row; their escape must not read like a
 * separator or like another name.  Natively "\" in a path is a separator
 * (written "/"); in a name it is written "\\", so that every "\" begins an
 * escape.  On Windows, where "\" is the separator, the escape is "<09>":
 * "<" and ">" cannot occur in a file name there, and in an entry name they
 * are escaped themselves. */
static void OutputShownByte(Output *output, char c, bool path)
{
    uint8_t byte = (uint8_t)c;
#ifdef _WIN32
    (void)path;
    if (byte < 0x20 || byte == 0x7F || c == '<' || c == '>') {
        OutputChar(output, '<');
        OutputHexByte(output, byte);
        OutputChar(output, '>');
        return;
    }
#else
    if (c == '\\') {
        OutputText(output, path ? "/" : "\\\\");
        return;
    }
    if (byte < 0x20 || byte == 0x7F) {
        OutputText(output, "\\x");
        OutputHexByte(output, byte);
        return;
    }
#endif
    OutputChar(output, c);
}

void OutputPath(Output *output, const char *path)
{
    while (*path != '\0')
        OutputShownByte(output, *path++, true);
}

void OutputName(Output *output, const char *name)
{
    while (*name != '\0')
        OutputShownByte(output, *name++, false);
}

/* The length of the valid UTF-8 sequence at text (length bytes left), or 0:
 * no overlong forms, no surrogates, nothing past U+10FFFF. */
static uint32_t Utf8Length(const uint8_t *text, uint32_t length)
{
    uint8_t lead = text[0];
    if (lead < 0x80)
        return 1;
    uint32_t count = lead >= 0xC2 && lead <= 0xDF   ? 2
                     : lead >= 0xE0 && lead <= 0xEF ? 3
                     : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                    : 0;
    if (count == 0 || count > length)
        return 0;
    for (uint32_t i = 1; i < count; i++)
        if ((text[i] & 0xC0) != 0x80)
            return 0;
    uint8_t second = text[1];
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
        return 0;
    return count;
}

/* "key":"text" as valid UTF-8, U+FFFD for every byte that is not part of a
 * valid sequence; then, when there was one, "key_bytes":"hex" with every
 * byte as it is.  path: text is a path of the walk. */
static void OutputJsonText(Output *output, const char *key, const char *text, uint32_t length,
                           bool path = false)
{
    const uint8_t *bytes = (const uint8_t *)text;
    bool exact = true;
    OutputChar(output, '"');
    OutputText(output, key);
    OutputText(output, "\":\"");
    for (uint32_t i = 0; i < length;) {
        uint8_t byte = bytes[i];
#ifndef _WIN32
        /* Natively "\" in a path is the walk's separator. */
        if (path && byte == '\\') {
            OutputChar(output, '/');
            i++;
            continue;
        }
#endif
        uint32_t sequence = Utf8Length(bytes + i, length - i);
        if (sequence == 0) {
            OutputText(output, "\xEF\xBF\xBD");
            exact = false;
            i++;
        } else if (byte == '"' || byte == '\\') {
            OutputChar(output, '\\');
            OutputChar(output, (char)byte);
            i++;
        } else if (byte < 0x20 || byte == 0x7F) {
            OutputText(output, "\\u00");
            OutputHexByte(output, byte);
            i++;
        } else {
            OutputBytes(output, text + i, sequence);
            i += sequence;
        }
    }
    OutputChar(output, '"');
    if (!exact) {
        OutputText(output, ",\"");
        OutputText(output, key);
        OutputText(output, "_bytes\":\"");
        for (uint32_t i = 0; i < length; i++)
            OutputHexByte(output, path && bytes[i] == '\\' ? '/' : bytes[i]);
        OutputChar(output, '"');
    }
}

/* The path as JSON.  On Windows paths come in the ANSI code page: through
 * UTF-16 to UTF-8.  Natively the bytes are the file system's own, "\"
 * being the walk's separator. */
static void OutputJsonPath(Output *output, const char *path)
{
    uint32_t length = tov::TextLength(path);
#ifdef _WIN32
    /* The walk's paths are shorter than PathSize; UTF-8 takes at most 3
     * bytes for every UTF-16 unit of them. */
    constexpr uint32_t WideSize = PathSize * 2;
    constexpr uint32_t Utf8Size = PathSize * 3;
    char *block = length < PathSize ? (char *)tov_AllocMemory(WideSize + Utf8Size) : nullptr;
    if (block != nullptr) {
        WCHAR *wide = (WCHAR *)block;
        char *utf8 = block + WideSize;
        int units = length == 0
                        ? 0
                        : MultiByteToWideChar(CP_ACP, 0, path, (int)length, wide, (int)PathSize);
        int bytes = units > 0 ? WideCharToMultiByte(CP_UTF8, 0, wide, units, utf8, (int)Utf8Size,
                                                    nullptr, nullptr)
                              : 0;
        if (bytes > 0 || length == 0) {
            OutputJsonText(output, "path", utf8, (uint32_t)bytes);
            tov_FreeMemory(block);
            return;
        }
        tov_FreeMemory(block);
    }
    OutputJsonText(output, "path", path, length);
#else
    OutputJsonText(output, "path", path, length, true);
#endif
}

void WriteRowHeader(Output *output, RowForm form)
{
    if (form == RowForm::Tsv) {
        OutputText(output, "status\tentries\tpath\treason\n");
    } else if (form == RowForm::Aligned) {
        OutputText(output, "Status");
        OutputSpaces(output, StatusWidth - 6);
        OutputSpaces(output, EntriesWidth - 7);
        OutputText(output, "Entries  Filespec\n");
    }
}

static void WriteJsonFailures(Output *output, const FailureList *failures)
{
    OutputText(output, ",\"failures\":[");
    for (uint32_t i = 0; failures != nullptr && i < failures->count; i++) {
        const FailureRecord &record = failures->records[i];
        OutputText(output, i == 0 ? "{\"position\":" : ",{\"position\":");
        OutputNumber(output, (uint32_t)record.position);
        OutputChar(output, ',');
        if (record.name == NoName) {
            OutputText(output, "\"name\":null");
        } else {
            const char *name = FailureName(*failures, record);
            OutputJsonText(output, "name", name, tov::TextLength(name));
        }
        OutputText(output, ",\"code\":");
        OutputNumber(output, record.code);
        OutputText(output, ",\"message\":\"");
        OutputText(output, CodeMeaning(record.code));
        OutputText(output, "\",\"step\":\"");
        OutputText(output, StepText(record.step));
        OutputText(output, "\"}");
    }
    OutputChar(output, ']');
    if (failures != nullptr && failures->incomplete)
        OutputText(output, ",\"failures_incomplete\":true");
}

/* The lines of the failing entries after a row.  TSV: "entry", position,
 * code, step, name; no row begins with "entry". */
static void WriteFailureLines(Output *output, RowForm form, const FailureList &failures)
{
    for (uint32_t i = 0; i < failures.count; i++) {
        const FailureRecord &record = failures.records[i];
        if (form == RowForm::Tsv) {
            OutputText(output, "entry\t");
            OutputNumber(output, (uint32_t)record.position);
            OutputChar(output, '\t');
            OutputNumber(output, record.code);
            OutputChar(output, '\t');
            OutputText(output, StepText(record.step));
            OutputChar(output, '\t');
        } else {
            OutputText(output, "    entry ");
            OutputNumber(output, (uint32_t)record.position);
            OutputText(output, ": ");
            OutputNumber(output, record.code);
            OutputChar(output, ' ');
            OutputText(output, CodeMeaning(record.code));
            OutputText(output, " (");
            OutputText(output, StepText(record.step));
            OutputText(output, record.name != NoName ? ") " : ")");
        }
        OutputName(output, FailureName(failures, record));
        OutputChar(output, '\n');
    }
    if (failures.incomplete)
        OutputText(output, form == RowForm::Tsv ? "entry\t\t\t\t(out of memory: more failed)\n"
                                                : "    (out of memory: more entries failed)\n");
}

void WriteRow(Output *output, RowForm form, const RowFacts &row, bool verbose)
{
    char number[24];
    uint32_t length;
    const char *reason = row.entries < 0 ? ReasonText(row.reason) : nullptr;

    switch (form) {
    case RowForm::Tsv:
        OutputNumber(output, row.status);
        OutputChar(output, '\t');
        if (row.entries >= 0)
            OutputNumber(output, (uint32_t)row.entries);
        OutputChar(output, '\t');
        OutputPath(output, row.path);
        OutputChar(output, '\t');
        if (reason != nullptr)
            OutputText(output, reason);
        break;
    case RowForm::Json:
        OutputText(output, "{\"status\":");
        OutputNumber(output, row.status);
        OutputText(output, ",\"entries\":");
        if (row.entries >= 0)
            OutputNumber(output, (uint32_t)row.entries);
        else
            OutputText(output, "null");
        OutputChar(output, ',');
        OutputJsonPath(output, row.path);
        OutputText(output, ",\"message\":\"");
        OutputText(output, CodeMeaning(row.status));
        OutputChar(output, '"');
        if (row.entries < 0) {
            OutputText(output, ",\"reason\":");
            if (reason != nullptr) {
                OutputChar(output, '"');
                OutputText(output, reason);
                OutputChar(output, '"');
            } else {
                OutputText(output, "null");
            }
        }
        if (row.status != 0)
            WriteJsonFailures(output, row.failures);
        OutputChar(output, '}');
        break;
    case RowForm::Aligned:
        length = FormatNumber(number, row.status);
        OutputBytes(output, number, length);
        if (row.status != 0) {
            OutputChar(output, ' ');
            OutputText(output, CodeMeaning(row.status));
            length += 1 + tov::TextLength(CodeMeaning(row.status));
            if (reason != nullptr) {
                OutputText(output, ": ");
                OutputText(output, reason);
                length += 2 + tov::TextLength(reason);
            }
        }
        OutputSpaces(output, length < StatusWidth ? StatusWidth - length : 1);
        length = row.entries >= 0 ? FormatNumber(number, (uint32_t)row.entries) : 0;
        OutputSpaces(output, length < EntriesWidth ? EntriesWidth - length : 0);
        OutputBytes(output, number, length);
        OutputSpaces(output, 2);
        OutputPath(output, row.path);
        break;
    }
    OutputChar(output, '\n');
    if (verbose && form != RowForm::Json && row.status != 0 && row.failures != nullptr)
        WriteFailureLines(output, form, *row.failures);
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
