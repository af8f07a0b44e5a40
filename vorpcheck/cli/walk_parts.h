/*
 * walk_parts.h - what the walk's files share: which names the walk
 * takes (walk_select.cpp) and one folder's names as the platform lists
 * them (walk_listing.cpp).  Each function's comment is at its definition.
 */
#ifndef VORPCHECK_CLI_WALK_PARTS_H
#define VORPCHECK_CLI_WALK_PARTS_H

#include "walk.h"

namespace vorpcheck
{

/* walk.cpp */
[[nodiscard]] bool IsDotOrDotDot(const char *name);
void JoinName(char *path, uint32_t end, const char *name);
void PassOver(Walker &walker, const char *what, const char *name);

/* walk_select.cpp */
[[nodiscard]] char FoldLetter(char c);
[[nodiscard]] bool NameMatches(const char *name, const char *pattern);
[[nodiscard]] bool WantedByName(const Options &options, const char *name);
[[nodiscard]] bool Excluded(const Walker &walker, const char *name);
[[nodiscard]] bool LooksLikeZip(Walker &walker, const char *path);

/* walk_listing.cpp */
[[nodiscard]] bool Reserve(void **block, uint32_t *size, uint32_t used, uint32_t needed);
void SortListed(Listed *items, uint32_t count, const char *names);
[[nodiscard]] const char *FindFirst(Walker &walker, HANDLE *find, DWORD *attributes);
[[nodiscard]] const char *FindNext(Walker &walker, HANDLE find, DWORD *attributes);
[[nodiscard]] DWORD PathAttributes(Walker &walker, const char *path);
#ifndef _WIN32
[[nodiscard]] bool EnterListedFolder(Walker &walker, HANDLE find, DWORD reachedBy);
#endif
#ifdef _WIN32
[[nodiscard]] bool EnterFolder(Walker &walker, const char *path, DWORD reachedBy);
[[nodiscard]] bool WindowsCanName(const char *name);
[[nodiscard]] bool ListedTwice(const Walker &walker, uint32_t i, uint32_t first);
#endif

} // namespace vorpcheck

#endif
