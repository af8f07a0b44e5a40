/*
 * walk_rules.h - what a walk of a directory tree lists, enters and passes
 * over, and how a name joins its folder in the walk's path.
 *
 * Shared by tovkit's directory search and vorpcheck-cli's walk, so both
 * walks take the same names.  Inline, so the search's code is what it was
 * when the rules were its own.  Matching differs in one step only: the
 * search folds the matched tail in place and compares it exactly, the
 * console program compares without regard to case and changes nothing;
 * the rules give both the tail to compare.
 */
#ifndef TOV_FILES_WALK_RULES_H
#define TOV_FILES_WALK_RULES_H

#include <stdint.h>

#include "platform/win32.h"
#include "text/text.h"

namespace tov
{

/* The walk's path with its terminator (MAX_PATH and room for "\*.*"): a
 * listing, a directory or a file whose text would not fit is passed over. */
constexpr uint32_t SearchPathSize = MAX_PATH + 4;

/* Attributes that keep a file or directory out of a walk. */
constexpr DWORD SkippedAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY;

[[nodiscard]] inline bool SkippedByAttributes(DWORD attributes)
{
    return (attributes & SkippedAttributes) != 0;
}

/* Names beginning with a dot are ".", ".." and directories such as
 * .cache: none is entered. */
[[nodiscard]] inline bool EntersDirectoryNamed(const char *name)
{
    return name[0] != '.';
}

/* No Windows name holds a "\", but a Linux one listed through a
 * compatibility layer may: joined to its folder it would name another file
 * or folder.  Such a name is never opened. */
[[nodiscard]] inline bool HoldsBackslash(const char *name)
{
    return TextFindLastChar(name, '\\') != nullptr;
}

/* Whether the folder's text, the first end bytes of path, joined with a
 * name of nameLength bytes (as PathJoin joins them), fits in the walk's
 * path with its terminator. */
[[nodiscard]] inline bool JoinFits(const char *path, uint32_t end, uint32_t nameLength)
{
    const uint32_t separator = end > 0 && path[end - 1] != '\\';
    return end + separator + nameLength < SearchPathSize;
}

/* A listing's text after its folder's: "\*.*".  A directory needs room for
 * it after its name. */
constexpr uint32_t ListingSuffixLength = 4;

/* Patterns are "*.*", every file, or "*." and an extension. */
[[nodiscard]] inline bool MatchesEveryName(const char *pattern)
{
    return pattern[2] == '*';
}

/* The part of a name a pattern other than "*.*" is compared with: its tail
 * from its last dot, null when it has none.  It is compared with the
 * pattern from its index 1 (".zip"). */
[[nodiscard]] inline char *NameTail(const char *name)
{
    return TextFindLastChar(name, '.');
}

[[nodiscard]] inline const char *PatternTail(const char *pattern)
{
    return pattern + 1;
}

} // namespace tov

#endif
