/*
 * rows.h - what the row writers share (rows.cpp, json.cpp, codes.cpp):
 * digits, hex, the widths of the aligned columns.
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
