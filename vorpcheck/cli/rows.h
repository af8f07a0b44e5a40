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

/* The longest status text of the aligned form: the meaning of 301 with the
 * longest reason after it (codes.cpp checks it against the tables). */
constexpr uint32_t StatusTextWidth = 35;
/* A code of up to three digits, a space, the text and a space before the
 * Entries column. */
constexpr uint32_t StatusWidth = 5 + StatusTextWidth;
constexpr uint32_t EntriesWidth = 7;

/* A JSON row, its line feed not included. */
void WriteJsonRow(Output *output, const RowFacts &row);

} // namespace vorpcheck

#endif
