/*
 * verified_rows.cpp - the verifier's rows (the default mode): in the
 * aligned and TSV forms, the verdict and the check that decided it, the
 * notes, and with -v a line for every failing or untested entry; JSON
 * carries the same facts (json.cpp).
 */
#include "rows.h"

namespace vorpcheck
{

namespace
{

/* The aligned form's status text into text: "0 sound", "110 damaged: crc",
 * "112 untested: encrypted", then the notes: " (prefix 300, ZIP64)".  Its
 * length. */
uint32_t StatusText(char *text, uint32_t size, const VerifiedRow &verified)
{
    uint32_t used = FormatNumber(text, verified.decision.status);
    auto append = [&](const char *part) {
        while (*part != '\0' && used + 1 < size)
            text[used++] = *part++;
        text[used] = '\0';
    };
    char digits[24];
    append(" ");
    append(VerdictWord(verified.decision.verdict));
    if (verified.decision.status != 0) {
        append(": ");
        append(CheckWord(verified.decision.check));
    }
    const uint32_t notes = verified.facts.notes;
    if ((notes & (NotePrefixed | NoteZip64)) != 0) {
        append(" (");
        if ((notes & NotePrefixed) != 0) {
            append("prefix ");
            FormatNumber(digits, verified.facts.prefix);
            append(digits);
        }
        if ((notes & NoteZip64) != 0)
            append((notes & NotePrefixed) != 0 ? ", ZIP64" : "ZIP64");
        append(")");
    }
    return used;
}

/* A failure's path inside the file: the names of the entries holding its
 * archive, each followed by "!", then its own name: "x.jar!com/a/B.class";
 * a nested archive's own failure ends in "!".  The aligned and TSV forms
 * show a "!" inside a name as it is; JSON's path_in_archive is exact. */
void OutputFailurePath(Output *output, const FailureList &failures, const FailureRecord &record)
{
    for (uint32_t part = 0; part < record.depth; part++) {
        uint32_t length = 0;
        const char *name = FailureOuterName(failures, record, part, &length);
        OutputNameBytes(output, name, length);
        OutputChar(output, '!');
    }
    if (record.name != NoName)
        OutputNameBytes(output, FailureName(failures, record), record.nameLength);
}

/* The lines of the failing and untested entries after a row.  Aligned:
 * "    entry 3: 110 damaged data (crc) NAME", "    archive: 301 not an
 * archive (end-record)" for the archive as a whole.  TSV: "entry",
 * position (0 for the archive), code, check, name; then the notes as
 * "note", "prefix", N and "note", "zip64".  No row begins with "entry" or
 * "note". */
void WriteVerifiedLines(Output *output, RowForm form, const RowFacts &row)
{
    const FailureList *failures = row.failures;
    for (uint32_t i = 0; failures != nullptr && i < failures->count; i++) {
        const FailureRecord &record = failures->records[i];
        if (form == RowForm::Tsv) {
            OutputText(output, "entry\t");
            OutputNumber(output, record.position);
            OutputChar(output, '\t');
            OutputNumber(output, record.code);
            OutputChar(output, '\t');
            OutputText(output, CheckWord(record.check));
            OutputChar(output, '\t');
        } else {
            if (record.position == 0) {
                OutputText(output, "    archive: ");
            } else {
                OutputText(output, "    entry ");
                OutputNumber(output, record.position);
                OutputText(output, ": ");
            }
            OutputNumber(output, record.code);
            OutputChar(output, ' ');
            OutputText(output, FailureMeaning(record.code, record.check));
            OutputText(output, " (");
            OutputText(output, CheckWord(record.check));
            if (record.check == Check::Method) {
                OutputChar(output, ' ');
                OutputNumber(output, record.detail);
            }
            if (record.check == Check::Limit) {
                OutputChar(output, ' ');
                OutputText(output, LimitWord(record.detail));
            }
            OutputText(output, record.name != NoName || record.depth != 0 ? ") " : ")");
        }
        OutputFailurePath(output, *failures, record);
        OutputChar(output, '\n');
    }
    if (failures != nullptr && failures->incomplete)
        OutputText(output, form == RowForm::Tsv ? "entry\t\t\t\t(out of memory: more failed)\n"
                                                : "    (out of memory: more entries failed)\n");
    if (form == RowForm::Tsv) {
        const DirectoryFacts &facts = row.verified->facts;
        if ((facts.notes & NotePrefixed) != 0) {
            OutputText(output, "note\tprefix\t");
            OutputNumber(output, facts.prefix);
            OutputChar(output, '\n');
        }
        if ((facts.notes & NoteZip64) != 0)
            OutputText(output, "note\tzip64\t\n");
    }
}

} // namespace

void WriteVerifiedRow(Output *output, RowForm form, const RowFacts &row, bool verbose)
{
    const VerifiedRow &verified = *row.verified;
    const bool opened = verified.facts.opened;
    char number[24];
    uint32_t length;

    switch (form) {
    case RowForm::Json:
        WriteVerifiedJsonRow(output, row);
        OutputChar(output, '\n');
        return;
    case RowForm::Tsv:
        OutputNumber(output, verified.decision.status);
        OutputChar(output, '\t');
        if (opened)
            OutputNumber(output, verified.facts.entries);
        OutputChar(output, '\t');
        OutputPath(output, row.path);
        OutputChar(output, '\t');
        /* Why the directory could not be read: the check that decided. */
        if (!opened && verified.decision.status != 0)
            OutputText(output, CheckWord(verified.decision.check));
        OutputChar(output, '\t');
        OutputText(output, VerdictWord(verified.decision.verdict));
        break;
    case RowForm::Aligned: {
        char text[96];
        length = StatusText(text, sizeof text, verified);
        OutputBytes(output, text, length);
        OutputSpaces(output, length < StatusWidth ? StatusWidth - length : 1);
        length = opened ? FormatNumber(number, verified.facts.entries) : 0;
        OutputSpaces(output, length < EntriesWidth ? EntriesWidth - length : 0);
        OutputBytes(output, number, length);
        OutputSpaces(output, 2);
        OutputPath(output, row.path);
        break;
    }
    }
    OutputChar(output, '\n');
    if (verbose)
        WriteVerifiedLines(output, form, row);
}

} // namespace vorpcheck
