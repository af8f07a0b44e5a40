/*
 * rows.cpp - vorpcheck-cli's rows in the default and TSV forms, and the
 * escapes that keep paths and names unambiguous in them.
 */
#include "rows.h"

namespace vorpcheck
{

/* ---- Rows ----------------------------------------------------------------- */

static constexpr char hexDigits[] = "0123456789abcdef";

void OutputHexByte(Output *output, uint8_t byte)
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

void OutputNameBytes(Output *output, const char *name, uint32_t length)
{
    for (uint32_t i = 0; i < length; i++)
        OutputShownByte(output, name[i], false);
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
        OutputName(output, FailureName(failures, record));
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
