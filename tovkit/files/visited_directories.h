/*
 * visited_directories.h - which directories a recursive walk has listed,
 * by what the system knows each one as, whatever path leads to it.
 *
 * Links and junctions may lead to a directory from several places, to an
 * ancestor among them.  A walk that asks EnterDirectory before listing
 * each directory lists every real directory once and ends on any tree.
 * Compiled into both tovkit (its directory search) and vorpcheck-cli (its
 * walk), so both walks list the same directories (but for the links to
 * directories vorpcheck-cli does not follow without -L).
 */
#ifndef TOV_FILES_VISITED_DIRECTORIES_H
#define TOV_FILES_VISITED_DIRECTORIES_H

#include <stdint.h>

#include "platform/win32.h"

namespace tov
{

/* How Windows and Wine mark a name that is a link or junction in its find
 * data (Wine: a Linux symbolic link to a directory). */
constexpr DWORD ReparsePointAttribute = 0x00000400u;
#ifdef FILE_ATTRIBUTE_REPARSE_POINT
static_assert(ReparsePointAttribute == FILE_ATTRIBUTE_REPARSE_POINT);
#endif

/* A directory as the system knows it.  A file index of zero is no
 * identity (some file systems give it for everything), nor is a volume
 * serial number of zero: Wine gives it to every Linux file system that no
 * drive letter maps, and each of them numbers its files from 1, so /proc,
 * /sys and a separate /home would share identities. */
struct DirectoryId {
    DWORD indexLow;
    DWORD indexHigh;
    DWORD volume;
};

/* The identity of the directory that path names (a walk passes "DIR\.",
 * "." alone for the current one): opened with backup semantics, as a
 * directory, asking for no access and sharing everything, so nobody is
 * kept from it.  False when it does not open, cannot be asked, or has no
 * identity. */
[[nodiscard]] bool ReadDirectoryId(const char *path, DirectoryId *id);

/* The directories one walk has listed: open addressing with linear probing
 * in one zero-filled heap block of the library (a slot without an index is
 * free), grown to twice its size before it is more than half full.  12
 * bytes a slot, at least a quarter of the slots in use once it has grown
 * (200,000 directories: 6 MiB).  Zero-initialised: empty, no block. */
struct VisitedDirectories {
    DirectoryId *slots = nullptr;
    uint32_t capacity = 0; /* 0 or a power of two, 2^(32 - shift) */
    uint32_t shift = 32;
    uint32_t count = 0;
};

/* Records id; true when it was not recorded before.  An id that cannot be
 * recorded (no identity, or no room: a table that cannot grow takes ids
 * while one slot stays free) counts as a first visit every time, so no
 * directory is lost for want of one. */
[[nodiscard]] bool FirstVisit(VisitedDirectories &set, const DirectoryId &id);

/* Whether a walk lists the directory that path names ("DIR\."), reached
 * by a name whose find data carries attributes (0 for the walk's root).  A
 * directory with an identity is listed the first time it turns up, and
 * recorded.  One without is listed, unrecorded, unless a link or junction
 * led to it: links among such directories could make the walk endless. */
[[nodiscard]] bool EnterDirectory(VisitedDirectories &set, const char *path, DWORD attributes);

/* Releases the set's block; the set is empty again. */
void ReleaseVisitedDirectories(VisitedDirectories &set);

} // namespace tov

#endif
