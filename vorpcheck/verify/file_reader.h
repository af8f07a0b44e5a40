/*
 * file_reader.h - the archive file as the verifier reads it: Win32 calls
 * alone, 64-bit offsets, and one block of the workspace's read buffer that
 * follows the reader through the file.
 *
 * Every structure the verifier reads is first made a view of the block
 * (View), then taken through an ArchiveCursor over that view; nothing is
 * read twice while it stays in the block, so local headers in file order,
 * and small entries one after another, cost one ReadFile per block.
 */
#ifndef VORPCHECK_VERIFY_FILE_READER_H
#define VORPCHECK_VERIFY_FILE_READER_H

#include <stdint.h>

#include "platform/win32.h"
#include "tovkit/core/span.h"

namespace vorpcheck
{

/* Copies count bytes, written out so that no C runtime routine (and no
 * export vorpcheck-cli does not import) is called. */
inline void CopyBytes(uint8_t *to, const uint8_t *from, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++)
        to[i] = from[i];
}

/* The archive's bytes: a file, a range of one (an archive stored inside
 * another: base, size), or a block of memory (one decoded from another);
 * every offset is the archive's own. */
struct ArchiveFile {
    HANDLE handle;
    uint64_t size;
    uint64_t position;     /* the file pointer, so that a read in sequence seeks nothing */
    uint64_t base;         /* where the archive begins in the file */
    const uint8_t *memory; /* not null: the archive is these size bytes */
    /* A memory archive that holds only its bytes from heldFrom on (the tail
     * a deflated archive's first pass kept, nested_stream.cpp): memory is
     * the byte at heldFrom, and a read before it fails and sets missed. */
    uint64_t heldFrom;
    bool missed;
};

/* Opens path for reading (open_file.cpp): on Windows by its full "\\?\"
 * form, so that a name such as nul.zip is a file, never a device. */
[[nodiscard]] HANDLE OpenFileForReading(const char *path);

/* Windows: whether the paths given to OpenFileForReading (and vorpcheck-cli's
 * own paths) are UTF-8, opened through UTF-16, rather than in the ANSI code
 * page.  vorpcheck-cli's default mode sets it once at its start; natively
 * paths are bytes whatever it says. */
void SetUtf8Paths(bool utf8);
[[nodiscard]] bool Utf8Paths();

/* The archive stored in file's bytes [offset, offset + size), read in
 * place.  Its reads move the handle's pointer: file's position is
 * forgotten (ForgetPosition) once it has been used. */
[[nodiscard]] ArchiveFile RangeOf(const ArchiveFile &file, uint64_t offset, uint64_t size);
[[nodiscard]] ArchiveFile MemoryArchive(const uint8_t *bytes, uint64_t size);
inline void ForgetPosition(ArchiveFile *file)
{
    file->position = ~0ull;
}

/* Opens path for reading and takes its size; false when it cannot be
 * opened or sized (the handle is then closed). */
[[nodiscard]] bool OpenArchiveFile(const char *path, ArchiveFile *file);
void CloseArchiveFile(ArchiveFile *file);

/* Reads into[0..Length) from offset; false unless every byte was read. */
[[nodiscard]] bool ReadAt(ArchiveFile *file, uint64_t offset, tov::MutableByteView into);

/* A block of the file, [start, start + length), held in buffer. */
struct BlockReader {
    ArchiveFile *file;
    tov::MutableByteView buffer;
    uint64_t start;
    uint32_t length;
    bool failed; /* a read failed: the file itself, not its contents */
};

[[nodiscard]] inline BlockReader ReaderOver(ArchiveFile *file, tov::MutableByteView buffer)
{
    return BlockReader{file, buffer, 0, 0, false};
}

/* The file's bytes from offset, at least want of them (fewer only where
 * the file ends) and at most what the block holds: when the block does not
 * hold them it is read again from offset.  An empty view past the file's
 * end; an invalid view when a read failed (reader->failed). */
[[nodiscard]] tov::ByteView View(BlockReader *reader, uint64_t offset, uint32_t want);

} // namespace vorpcheck

#endif
