/*
 * archive.h - the archive handle, the catalogue and the ZIP layout they read.
 *
 * The handle's archiveData, archiveSize and readPosition are the one cursor
 * over the archive bytes.  Invariant: readPosition <= archiveSize, always.
 * Nothing reads an archive byte except through ArchiveSeek / ArchiveTake
 * below, which keep that invariant and never let a structure reach past the
 * last archive byte; field reads then happen inside a structure that was
 * taken whole (fixed offsets below its proven length).
 */
#ifndef TOV_ARCHIVE_H
#define TOV_ARCHIVE_H

#include "tovkit/internal.h"

#define ARCHIVE_SIGNATURE 0x01000000u

/* Handle kinds: who owns the archive bytes. */
enum ArchiveKind {
    ArchiveKindFile = 1,  /* loaded by the library; a VirtualAlloc region it releases */
    ArchiveKindMemory = 2 /* the caller's bytes */
};

/* One catalogue entry: the central directory header in place, and its
 * folded name (a heap block, or EmptyEntryName for a name of length 0). */
typedef struct EntryRecord {
    const uint8_t *header;
    const char *name;
} EntryRecord;

/* The catalogue block: entryCount references (sorted by name), then the
 * entryCount records they point at (central directory order). */
typedef EntryRecord *EntryReference;

struct tov_Archive {
    uint32_t signature;           /* ARCHIVE_SIGNATURE while valid */
    int32_t kind;                 /* ArchiveKind; anything else is invalid */
    uint32_t lastError;           /* code of the latest operation that stores one */
    int32_t endRecordOffset;      /* -d: the end record starts at archiveSize - d */
    uint32_t archiveSize;         /* number of archive bytes */
    uint32_t readPosition;        /* where the next structure is read */
    const uint8_t *archiveData;   /* first archive byte */
    uint32_t entryCount;          /* headers announced by the end record */
    EntryReference *catalogue;    /* the catalogue block, or null */
    const uint8_t *currentHeader; /* central header of the open entry, or null */
    const char *currentName;      /* folded name of the open entry, or null */
    uint8_t *extractedData;       /* extraction buffer of the open entry, or null */
};

/* ---- ZIP layout (little-endian; offsets from the start of each structure) */

/* End of central directory record: 22 bytes, then the archive comment. */
#define END_RECORD_SIGNATURE 0x06054B50u
#define END_RECORD_LENGTH 22u
#define END_RECORD_HEADER_COUNT 10     /* 2: total central directory headers */
#define END_RECORD_DIRECTORY_SIZE 12   /* 4 */
#define END_RECORD_DIRECTORY_OFFSET 16 /* 4: from the first archive byte */
/* The end record is looked for this far back at most (a comment of up to
 * 4,074 bytes). */
#define END_RECORD_SEARCH_LIMIT 4096u

/* Central directory header: 46 bytes, then name, extra field, comment. */
#define CENTRAL_HEADER_SIGNATURE 0x02014B50u
#define CENTRAL_HEADER_LENGTH 46u
#define CENTRAL_COMPARED_FIELDS 6      /* 24 bytes compared with the local header */
#define CENTRAL_FLAGS 8                /* 2 */
#define CENTRAL_METHOD 10              /* 2 */
#define CENTRAL_CRC32 16               /* 4 */
#define CENTRAL_COMPRESSED_SIZE 20     /* 4 */
#define CENTRAL_UNCOMPRESSED_SIZE 24   /* 4 */
#define CENTRAL_NAME_LENGTH 28         /* 2 */
#define CENTRAL_EXTRA_LENGTH 30        /* 2 */
#define CENTRAL_COMMENT_LENGTH 32      /* 2 */
#define CENTRAL_LOCAL_HEADER_OFFSET 42 /* 4 */

/* Local file header: 30 bytes, then name and extra field, then the data. */
#define LOCAL_HEADER_SIGNATURE 0x04034B50u
#define LOCAL_HEADER_LENGTH 30u
#define LOCAL_COMPARED_FIELDS 4 /* version needed ... name length */
#define LOCAL_COMPARED_LENGTH 24u
#define LOCAL_FLAGS 6         /* 2 */
#define LOCAL_CRC32 14        /* 4: 0 tolerates a mismatch */
#define LOCAL_NAME_LENGTH 26  /* 2 */
#define LOCAL_EXTRA_LENGTH 28 /* 2 */

#define FLAG_ENCRYPTED 0x0001u
#define FLAG_DATA_DESCRIPTOR 0x0008u /* CRC-32 and sizes follow the data */
#define METHOD_STORED 0u
#define METHOD_DEFLATE 8u

/* What reaches past the last archive byte fails like its nearest kin: the
 * central directory like a header without its signature (108), a local
 * header like one that disagrees (109, in PrepareEntry), entry data like
 * data that fails to decode (110). */
#define ERROR_DIRECTORY_PAST_END TOV_ERROR_NO_ARCHIVE
#define ERROR_DATA_PAST_END TOV_ERROR_BAD_DATA

/* ---- The cursor --------------------------------------------------------- */

static inline uint16_t ReadLe16(const uint8_t *p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}

static inline uint32_t ReadLe32(const uint8_t *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

/* Moves readPosition to offset; 0 (nothing moved) when offset lies past the
 * last archive byte.  offset = archiveSize is allowed: an empty rest. */
static inline int ArchiveSeek(tov_Archive *archive, uint32_t offset)
{
    if (offset > archive->archiveSize)
        return 0;
    archive->readPosition = offset;
    return 1;
}

/* 1 when length bytes remain at readPosition.  The subtraction cannot wrap
 * because readPosition never passes archiveSize. */
static inline int ArchiveHas(const tov_Archive *archive, uint32_t length)
{
    return length <= archive->archiveSize - archive->readPosition;
}

/* The length bytes at readPosition, readPosition moved past them; null
 * (nothing moved) when they do not all lie inside the archive. */
static inline const uint8_t *ArchiveTake(tov_Archive *archive, uint32_t length)
{
    const uint8_t *bytes;

    if (!ArchiveHas(archive, length))
        return NULL;
    bytes = archive->archiveData + archive->readPosition;
    archive->readPosition += length;
    return bytes;
}

/* ---- Shared within the reader ------------------------------------------- */

/* 0 for a valid handle, else 300 (null), 107 (signature) or 304 (kind). */
uint32_t CheckArchiveHandle(const tov_Archive *archive);

/* Moves readPosition to the entry's first data byte after checking its
 * local header (109), its flags (112) and its method (107); the code is
 * also left in lastError. */
uint32_t PrepareEntry(tov_Archive *archive, const uint8_t *header);

/* Releases the extraction buffer and forgets the open entry. */
void ForgetCurrentEntry(tov_Archive *archive);

/* Sorts the catalogue's references; the name order of the catalogue. */
int32_t TOVCALLBACK CompareEntryNames(const void *referenceA, const void *referenceB);

/* The folded name of an entry whose name is empty (never released).  Four
 * bytes, aligned, so that word-at-a-time comparisons stay inside it. */
extern const char EmptyEntryName[4];

#endif
