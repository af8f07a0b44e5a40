/*
 * text.h - primitives for zero-terminated single-byte texts.
 *
 * Bytes are unsigned and carry no code page; case folding knows only the
 * ASCII letters A to Z.  Nothing here allocates; destinations must have room.
 * Compiled into both tovkit and vorpcheck.
 */
#ifndef TOV_TEXT_H
#define TOV_TEXT_H

#include <stdint.h>

namespace tov
{

[[nodiscard]] uint32_t TextLength(const char *text);
/* Copies src with its terminator; a null src or dest copies nothing. */
char *TextCopy(char *dest, const char *src);
/* Appends src at dest's terminator; a null src appends nothing. */
char *TextAppend(char *dest, const char *src);
/* Adds a backslash unless text is null, empty, or already ends with one. */
void PathAddBackslash(char *text);
/* dir, a backslash if needed, then name; dest may be dir. */
char *PathJoin(char *dest, const char *dir, const char *name);
/* Lower-cases A-Z in place. */
char *TextFoldCase(char *text);
/* The wrapped signed 8-bit difference at the first differing byte (or at
 * the common terminator), widened to 32 bits. */
[[nodiscard]] int32_t TextCompare(const char *a, const char *b);
/* The last byte equal to the low 8 bits of ch, terminator included. */
[[nodiscard]] char *TextFindLastChar(const char *text, uint32_t ch);

} // namespace tov

#endif
