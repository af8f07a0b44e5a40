/*
 * name_index.h - finding a name that the binary search over the catalogue
 * missed.
 */
#ifndef TOV_ARCHIVE_NAME_INDEX_H
#define TOV_ARCHIVE_NAME_INDEX_H

#include "archive.h"

namespace tov
{

/* The name index: the addresses of the catalogue's references, ordered by
 * their names as unsigned bytes, then by position. */
typedef const EntryReference *IndexedReference;

/* The first reference, in catalogue order, whose name is name (folded), or
 * null when no entry has it: what a scan of the whole catalogue finds, in
 * O(log entryCount) comparisons once the index is made (on the first call,
 * in O(entryCount log entryCount)).  Without memory for the index the
 * catalogue is scanned. */
[[nodiscard]] const EntryReference *FindEntryName(tov_Archive *archive, const char *name);

/* The first position of the index (count references) whose name is not
 * below name in the unsigned byte order; comparisons, when not null, is
 * raised by the number of names compared. */
[[nodiscard]] uint32_t FirstIndexedAtOrAbove(const IndexedReference *index, uint32_t count,
                                             const char *name, uint32_t *comparisons);

/* Releases the name index, if one was made (closing the archive). */
void ReleaseNameIndex(tov_Archive *archive);

} // namespace tov

#endif
