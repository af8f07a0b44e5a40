/*
 * rows.h - what the row writers share (rows.cpp, json.cpp, codes.cpp):
 * digits, hex, the widths of the aligned columns, and what a name's bytes
 * are as UTF-8.
 */
#ifndef VORPCHECK_CLI_ROWS_H
#define VORPCHECK_CLI_ROWS_H

#include "cli.h"

namespace vorpcheck
{

/* The decimal digits of value, terminated; their count. */
uint32_t FormatNumber(char *digits, uint64_t value);
void OutputHexByte(Output *output, uint8_t byte);
void OutputSpaces(Output *output, uint32_t count);

/* ---- Names as UTF-8 ---------------------------------------------------------
 * Paths and names are bytes; where they are read as UTF-8 (JSON, the
 * escapes of the default and TSV forms), a byte outside a valid sequence
 * stands for itself. */

/* The length of the valid UTF-8 sequence at text (length bytes left, at
 * least 1), or 0: no overlong forms, no surrogates, nothing past
 * U+10FFFF. */
[[nodiscard]] uint32_t Utf8Length(const uint8_t *text, uint32_t length);
/* The code point of the valid sequence of count bytes at text. */
[[nodiscard]] uint32_t Utf8CodePoint(const uint8_t *text, uint32_t count);

/* Whether a code point would act on a terminal instead of showing, or
 * would hide or reorder what follows it: the C0 controls, DEL, the C1
 * controls, the bidirectional embeddings, overrides and isolates, and the
 * line and paragraph separators.  The default and TSV forms show it as an
 * escape; JSON escapes it too, so that a row shown raw is as safe. */
[[nodiscard]] constexpr bool IsHiddenCodePoint(uint32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029;
}
static_assert(IsHiddenCodePoint(0x00) && IsHiddenCodePoint(0x1B) && IsHiddenCodePoint(0x7F) &&
                  IsHiddenCodePoint(0x85) && IsHiddenCodePoint(0x9F) && IsHiddenCodePoint(0x202E) &&
                  IsHiddenCodePoint(0x2066) && IsHiddenCodePoint(0x2028) &&
                  IsHiddenCodePoint(0x2029),
              "every control the forms escape");
static_assert(!IsHiddenCodePoint(' ') && !IsHiddenCodePoint('~') && !IsHiddenCodePoint(0xA0) &&
                  !IsHiddenCodePoint(0xE9) && !IsHiddenCodePoint(0x2027) &&
                  !IsHiddenCodePoint(0x202F) && !IsHiddenCodePoint(0x2065) &&
                  !IsHiddenCodePoint(0x206A) && !IsHiddenCodePoint(0x4E2D) &&
                  !IsHiddenCodePoint(0x1F600),
              "printable text stays as it is");

/* The longest status text of the aligned form: the meaning of 301 with the
 * longest reason after it (codes.cpp checks it against the tables). */
constexpr uint32_t StatusTextWidth = 35;
/* A code of up to three digits, a space, the text and a space before the
 * Entries column. */
constexpr uint32_t StatusWidth = 5 + StatusTextWidth;
constexpr uint32_t EntriesWidth = 7;

/* A JSON row, its line feed not included: the library sequence's, the
 * verifier's. */
void WriteJsonRow(Output *output, const RowFacts &row);
void WriteVerifiedJsonRow(Output *output, const RowFacts &row);

/* A verifier's row in any form, with its lines (verified_rows.cpp). */
void WriteVerifiedRow(Output *output, RowForm form, const RowFacts &row, bool verbose);

} // namespace vorpcheck

#endif
