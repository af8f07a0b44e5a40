/*
 * rows.cpp - vorpcheck-cli's rows in the default and TSV forms, and the
 * escapes that keep paths and names unambiguous in them.
 */
#include "rows.h"

#include "vorpcheck/verify/file_reader.h"
#include "wide.h"

namespace vorpcheck
{

static constexpr char hexDigits[] = "0123456789abcdef";

void OutputHexByte(Output *output, uint8_t byte)
{
    OutputChar(output, hexDigits[byte >> 4]);
    OutputChar(output, hexDigits[byte & 15]);
}

/* ---- UTF-8 ------------------------------------------------------------------ */

uint32_t Utf8Length(const uint8_t *text, uint32_t length)
{
    const uint8_t lead = text[0];
    if (lead < 0x80)
        return 1;
    const uint32_t count = lead >= 0xC2 && lead <= 0xDF   ? 2
                           : lead >= 0xE0 && lead <= 0xEF ? 3
                           : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                          : 0;
    if (count == 0 || count > length)
        return 0;
    for (uint32_t i = 1; i < count; i++)
        if ((text[i] & 0xC0) != 0x80)
            return 0;
    const uint8_t second = text[1];
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
        return 0;
    return count;
}

uint32_t Utf8CodePoint(const uint8_t *text, uint32_t count)
{
    /* The lead byte's payload: 7, 5, 4 or 3 bits. */
    constexpr uint8_t leadMasks[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    uint32_t code = text[0] & leadMasks[count];
    for (uint32_t i = 1; i < count; i++)
        code = code << 6 | (text[i] & 0x3Fu);
    return code;
}

/* ---- Escapes ---------------------------------------------------------------
 * Paths and entry names in the default and TSV forms show every character
 * that could act on a terminal, break a row or hide what follows
 * (IsHiddenCodePoint) and every byte that is not valid UTF-8 as an escape,
 * and everything else as it is.  Each escape begins with a character that
 * never stands for itself, so the text reads back to exactly one name.
 *
 * Natively ("/" the separator): "\xNN" is the byte NN, "\u{NNNN}" the
 * code point NNNN as UTF-8, and "\" in an entry name is "\\".  "\" in a
 * path is the walk's separator, written "/".
 *
 * On Windows ("\" the separator): "<NN>" is the byte NN, "<U+NNNN>" the
 * code point as UTF-8; "<" and ">" are escaped themselves ("<3c>",
 * "<3e>"), Windows forbidding them in file names.  Entry names are read as
 * UTF-8.  Paths are WTF-8 in the default mode (wide.h): a lone surrogate
 * is "<U+D800>", its three bytes.  With --desktop they come in the ANSI
 * code page and are read in it, so that an accented name stays as it is:
 * a byte that does not decode there, or decodes to a control, is shown as
 * "<NN>". */

namespace
{

enum class Shown : uint8_t { Path, Name };

void OutputByteEscape(Output *output, uint8_t byte)
{
#ifdef _WIN32
    OutputChar(output, '<');
    OutputHexByte(output, byte);
    OutputChar(output, '>');
#else
    OutputText(output, "\\x");
    OutputHexByte(output, byte);
#endif
}

/* In upper case with at least four digits, as U+ names are written. */
void OutputCodePointEscape(Output *output, uint32_t code)
{
#ifdef _WIN32
    constexpr const char *open = "<U+";
    constexpr char close = '>';
#else
    constexpr const char *open = "\\u{";
    constexpr char close = '}';
#endif
    OutputText(output, open);
    uint32_t digits = 4;
    while (digits < 6 && (code >> (4 * digits)) != 0)
        digits++;
    while (digits-- > 0)
        OutputChar(output, "0123456789ABCDEF"[(code >> (4 * digits)) & 15]);
    OutputChar(output, close);
}

/* The character of a path or name at text (length bytes left, at least
 * 1); the bytes it took. */
uint32_t OutputShownCharacter(Output *output, const uint8_t *text, uint32_t length,
                              [[maybe_unused]] Shown shown)
{
    const uint8_t byte = text[0];
#ifdef _WIN32
    if (byte == '<' || byte == '>') {
        OutputByteEscape(output, byte);
        return 1;
    }
#else
    if (byte == '\\') {
        OutputText(output, shown == Shown::Path ? "/" : "\\\\");
        return 1;
    }
#endif
    const uint32_t sequence = Utf8Length(text, length);
#ifdef _WIN32
    if (const uint32_t surrogate = LoneSurrogateAt(text, length);
        sequence == 0 && surrogate != 0 && shown == Shown::Path && Utf8Paths()) {
        OutputCodePointEscape(output, surrogate);
        return 3;
    }
#endif
    if (sequence == 0 || (sequence == 1 && IsHiddenCodePoint(byte))) {
        OutputByteEscape(output, byte);
        return 1;
    }
    const uint32_t code = Utf8CodePoint(text, sequence);
    if (IsHiddenCodePoint(code))
        OutputCodePointEscape(output, code);
    else
        OutputBytes(output, reinterpret_cast<const char *>(text), sequence);
    return sequence;
}

#ifdef _WIN32
/* A character of a path in an ANSI code page that is not UTF-8: one byte,
 * or a lead byte and its trail.  Shown as it is when it decodes to no
 * control. */
uint32_t OutputAnsiCharacter(Output *output, const uint8_t *text, uint32_t length)
{
    const uint8_t byte = text[0];
    if (byte < 0x80 || byte == '<' || byte == '>')
        return OutputShownCharacter(output, text, 1, Shown::Path);
    const uint32_t count = IsDBCSLeadByte(byte) && length >= 2 ? 2 : 1;
    WCHAR wide[2];
    const char *character = reinterpret_cast<const char *>(text);
    const int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, character,
                                          static_cast<int>(count), wide, 2);
    if (units != 1 || IsHiddenCodePoint(wide[0])) {
        OutputByteEscape(output, byte);
        return 1;
    }
    if (output->terminal) {
        /* A console is written as UTF-8 made UTF-16 (output.cpp). */
        const WCHAR one[2] = {wide[0], 0};
        char utf8[4];
        OutputBytes(output, utf8, WideToWtf8(one, utf8, sizeof utf8) - 1);
        return count;
    }
    OutputBytes(output, character, count);
    return count;
}
#endif

void OutputShown(Output *output, const char *text, uint32_t length, Shown shown)
{
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(text);
#ifdef _WIN32
    /* Paths are UTF-8 in the default mode, in the ANSI code page with
     * --desktop. */
    const bool ansi = shown == Shown::Path && !Utf8Paths() && GetACP() != CP_UTF8;
#endif
    for (uint32_t i = 0; i < length;) {
#ifdef _WIN32
        if (ansi) {
            i += OutputAnsiCharacter(output, bytes + i, length - i);
            continue;
        }
#endif
        i += OutputShownCharacter(output, bytes + i, length - i, shown);
    }
}

} // namespace

void OutputPath(Output *output, const char *path)
{
    OutputShown(output, path, tov::TextLength(path), Shown::Path);
}

void OutputName(Output *output, const char *name)
{
    OutputShown(output, name, tov::TextLength(name), Shown::Name);
}

void OutputNameBytes(Output *output, const char *name, uint32_t length)
{
    OutputShown(output, name, length, Shown::Name);
}

void OutputSpaces(Output *output, uint32_t count)
{
    while (count-- > 0)
        OutputChar(output, ' ');
}

void WriteRowHeader(Output *output, RowForm form, bool verified)
{
    if (form == RowForm::Tsv) {
        OutputText(output, verified ? "status\tentries\tpath\treason\tverdict\n"
                                    : "status\tentries\tpath\treason\n");
    } else if (form == RowForm::Aligned) {
        OutputText(output, "Status");
        OutputSpaces(output, StatusWidth - 6);
        OutputSpaces(output, EntriesWidth - 7);
        OutputText(output, "Entries  Filespec\n");
    }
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
        OutputNameBytes(output, FailureName(failures, record), record.nameLength);
        OutputChar(output, '\n');
    }
    if (failures.incomplete)
        OutputText(output, form == RowForm::Tsv ? "entry\t\t\t\t(out of memory: more failed)\n"
                                                : "    (out of memory: more entries failed)\n");
}

void WriteRow(Output *output, RowForm form, const RowFacts &row, bool verbose)
{
    if (row.verified != nullptr) {
        WriteVerifiedRow(output, form, row, verbose);
        return;
    }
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
        WriteJsonRow(output, row);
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

} // namespace vorpcheck
