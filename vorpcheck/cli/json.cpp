/*
 * json.cpp - vorpcheck-cli's JSON rows: valid UTF-8 on every line, with
 * the exact bytes of a path or name that is not.
 */
#include "rows.h"

#include "vorpcheck/verify/file_reader.h"
#include "wide.h"

namespace vorpcheck
{

/* "key":"text" as valid UTF-8, U+FFFD for every byte that is not part of a
 * valid sequence, every control, bidirectional control and line or
 * paragraph separator as \uXXXX (IsHiddenCodePoint); then, when there was
 * a byte outside a sequence or a NUL (which many readers of JSON take for
 * the end of the text), "key_bytes":"hex" with every byte as it is.  path:
 * text is a path of the walk: natively "\" is its separator, and on Windows
 * it is WTF-8 (wide.h), a lone surrogate's three bytes "\uXXXX" (JSON's
 * escape holds one) with the bytes after. */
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
#ifdef _WIN32
        if (const uint32_t surrogate = LoneSurrogateAt(bytes + i, length - i);
            path && sequence == 0 && surrogate != 0) {
            OutputText(output, "\\u");
            OutputHexByte(output, static_cast<uint8_t>(surrogate >> 8));
            OutputHexByte(output, static_cast<uint8_t>(surrogate));
            exact = false;
            i += 3;
            continue;
        }
#endif
        if (sequence == 0) {
            OutputText(output, "\xEF\xBF\xBD");
            exact = false;
            i++;
        } else if (byte == '"' || byte == '\\') {
            OutputChar(output, '\\');
            OutputChar(output, (char)byte);
            i++;
        } else if (const uint32_t code = Utf8CodePoint(bytes + i, sequence);
                   IsHiddenCodePoint(code)) {
            OutputText(output, "\\u");
            OutputHexByte(output, static_cast<uint8_t>(code >> 8));
            OutputHexByte(output, static_cast<uint8_t>(code));
            exact = exact && code != 0;
            i += sequence;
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
        for (uint32_t i = 0; i < length; i++) {
#ifndef _WIN32
            if (path && bytes[i] == '\\') {
                OutputHexByte(output, '/');
                continue;
            }
#endif
            OutputHexByte(output, bytes[i]);
        }
        OutputChar(output, '"');
    }
}

/* The path as JSON.  On Windows paths come in UTF-8 in the default mode,
 * as they are, and with --desktop in the ANSI code page: through UTF-16 to
 * UTF-8.  Natively the bytes are the file system's own, "\" being the
 * walk's separator. */
static void OutputJsonPath(Output *output, const char *path)
{
    uint32_t length = tov::TextLength(path);
#ifdef _WIN32
    if (Utf8Paths()) {
        OutputJsonText(output, "path", path, length, true);
        return;
    }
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
            OutputJsonText(output, "name", FailureName(*failures, record), record.nameLength);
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

void WriteJsonRow(Output *output, const RowFacts &row)
{
    const char *reason = row.entries < 0 ? ReasonText(row.reason) : nullptr;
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
}

/* A nested failure's path inside the file: one {"name":...} for each entry
 * holding its archive, outermost first, then its own (none for that
 * archive as a whole); each with "name_bytes" when it is not UTF-8. */
static void WriteFailurePath(Output *output, const FailureList &failures,
                             const FailureRecord &record)
{
    OutputText(output, ",\"path_in_archive\":[");
    for (uint32_t part = 0; part < record.depth; part++) {
        uint32_t length = 0;
        const char *name = FailureOuterName(failures, record, part, &length);
        OutputText(output, part == 0 ? "{" : ",{");
        OutputJsonText(output, "name", name, length);
        OutputChar(output, '}');
    }
    if (record.name != NoName) {
        OutputText(output, ",{");
        OutputJsonText(output, "name", FailureName(failures, record), record.nameLength);
        OutputChar(output, '}');
    }
    OutputChar(output, ']');
}

/* The verifier's failures: position (0 for the archive as a whole), the
 * name's exact bytes, code, message and check; "method" for a method
 * untested, "limit" for a limit reached; for a failure inside a nested
 * archive "path_in_archive" (name is then the failing entry's own). */
static void WriteVerifiedFailures(Output *output, const FailureList *failures)
{
    OutputText(output, ",\"failures\":[");
    for (uint32_t i = 0; failures != nullptr && i < failures->count; i++) {
        const FailureRecord &record = failures->records[i];
        OutputText(output, i == 0 ? "{\"position\":" : ",{\"position\":");
        OutputNumber(output, record.position);
        OutputChar(output, ',');
        if (record.name == NoName)
            OutputText(output, "\"name\":null");
        else
            OutputJsonText(output, "name", FailureName(*failures, record), record.nameLength);
        OutputText(output, ",\"code\":");
        OutputNumber(output, record.code);
        OutputText(output, ",\"message\":\"");
        OutputText(output, FailureMeaning(record.code, record.check));
        OutputText(output, "\",\"check\":\"");
        OutputText(output, CheckWord(record.check));
        OutputChar(output, '"');
        if (record.check == Check::Method) {
            OutputText(output, ",\"method\":");
            OutputNumber(output, record.detail);
        }
        if (record.check == Check::Limit) {
            OutputText(output, ",\"limit\":\"");
            OutputText(output, LimitWord(record.detail));
            OutputChar(output, '"');
        }
        if (record.depth != 0)
            WriteFailurePath(output, *failures, record);
        OutputChar(output, '}');
    }
    OutputChar(output, ']');
    if (failures != nullptr && failures->incomplete)
        OutputText(output, ",\"failures_incomplete\":true");
}

void WriteVerifiedJsonRow(Output *output, const RowFacts &row)
{
    const VerifiedRow &verified = *row.verified;
    OutputText(output, "{\"status\":");
    OutputNumber(output, verified.decision.status);
    OutputText(output, ",\"entries\":");
    if (verified.facts.opened)
        OutputNumber(output, verified.facts.entries);
    else
        OutputText(output, "null");
    OutputChar(output, ',');
    OutputJsonPath(output, row.path);
    OutputText(output, ",\"message\":\"");
    OutputText(output, verified.decision.status == 0
                           ? CodeMeaning(0)
                           : FailureMeaning(verified.decision.status, verified.decision.check));
    OutputText(output, "\",\"verdict\":\"");
    OutputText(output, VerdictWord(verified.decision.verdict));
    OutputChar(output, '"');
    if ((verified.facts.notes & NotePrefixed) != 0) {
        OutputText(output, ",\"prefix\":");
        OutputNumber(output, verified.facts.prefix);
    }
    if ((verified.facts.notes & NoteZip64) != 0)
        OutputText(output, ",\"zip64\":true");
    if (verified.decision.verdict != Verdict::Sound)
        WriteVerifiedFailures(output, row.failures);
    OutputChar(output, '}');
}

} // namespace vorpcheck
