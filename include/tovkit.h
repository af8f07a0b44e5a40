/*
 * tovkit.h - public interface of the tovkit runtime library.
 *
 * Every function here is exported by name and under a fixed ordinal (the
 * ordinals are part of the interface; see tovkit/core/tovkit.def).  On 32-bit
 * Windows the exports and the callbacks the library calls use __stdcall, like
 * the Win32 API, and the export names are undecorated.  Elsewhere (the native
 * Linux build, libtovkit.so) the platform's default convention applies.
 *
 * Integer arguments and results are 32 bits wide; addresses are pointer-sized.
 * Where a result is either an address or a number (tov_FreeMemory, the
 * directory searches), it is pointer-sized.
 *
 * Native (64-bit) adaptations, where a 32-bit word cannot hold an address:
 *  - Heap blocks keep their layout (signature word 4 bytes below the block);
 *    the word 8 bytes below holds the distance from the raw allocation to the
 *    block (8 to 23) instead of the raw address itself.
 *  - tov_QuickSort sorts pointer-sized elements (on 32-bit Windows those are
 *    the 32-bit words it is specified for).
 *  - The search context's callback, userValue and cancelEvent are
 *    pointer-sized.
 *  - tov_AllocStack is a macro that allocates in the caller's frame at the
 *    call site, with the same rounding and limits (see below).
 *  - tov_GetFileContentsA's image comes from the C heap: release it with
 *    free().  On Windows it is a VirtualAlloc region: release it with
 *    VirtualFree(image, 0, MEM_RELEASE).
 */
#ifndef TOVKIT_H
#define TOVKIT_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define TOVAPI __stdcall
#define TOVCALLBACK __stdcall
#else
#define TOVAPI
#define TOVCALLBACK
#endif

#if !defined(_WIN32) && defined(TOVKIT_BUILDING)
#define TOVEXPORT __attribute__((visibility("default")))
#else
#define TOVEXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Callbacks ---------------------------------------------------------- */

/* Binary and linear search: (key as passed to the search, element address).
 * Negative: the key belongs before the element; 0: match; positive: after. */
typedef int32_t(TOVCALLBACK *tov_SearchComparison)(const void *key, const void *element);

/* Sort: (address of element a, address of element b).  Positive when a
 * belongs after b, 0 when equal in the order, negative when before. */
typedef int32_t(TOVCALLBACK *tov_SortComparison)(const void *a, const void *b);

/* Directory search: full path of a matching file (valid during the call
 * only) and the context's userValue.  The result is ignored. */
typedef void(TOVCALLBACK *tov_SearchCallback)(char *path, uintptr_t userValue);

/* The caller's description of a directory search.
 *
 * pattern: "*.*" reports every file; "*.ext" (lower case) a file whose name
 * from its last dot, folded to lower case, is ".ext", and the reported path
 * carries the folded tail.  Only index 2 ('*' for every file) and the text
 * from index 1 are read.
 *
 * callback: called with each matching file's path (root, "\", the names
 * below it) and userValue; null: matches are passed over.
 *
 * cancelEvent: an event handle, waited on (time-out 0) before each name.
 * When the wait does not time out - the event is signalled, or the handle
 * is null or invalid - the search stops there, closes the handle and sets
 * the field to null; after a search that ran to the end the event is still
 * there, the caller's to close.  So a null cancelEvent does not mean "no
 * cancel": the wait on it fails (WAIT_FAILED, on Windows and natively
 * alike) and tov_SearchFileDirectoryExA reports nothing and returns
 * nonzero.  tov_SearchFileDirectoryA makes its own auto-reset event and
 * stores it in the field (what was there is overwritten, not closed).
 * libtovkit.so exports no way to make an event: a native caller passes
 * tov_SearchFileDirectoryExA the event that tov_SearchFileDirectoryA left in
 * the context (the plain search may have a null callback) and closes it
 * with tov_CloseFileHandle afterwards; nothing outside the library can
 * signal it, so such a walk runs to the end. */
typedef struct tov_SearchContext {
    char pattern[16];            /* "*.*" or "*.ext"; index 2 and 1.. are read */
    tov_SearchCallback callback; /* null: matches are passed over */
    uintptr_t userValue;         /* handed back to callback */
    void *cancelEvent;           /* event handle; null after a cancelled search */
} tov_SearchContext;

/* Archive handle: opaque. */
typedef struct tov_Archive tov_Archive;

/* Archive reader error codes (tov_vorpGetLastError and the out-values).
 *
 * The reader never reads outside the archive bytes.  What would reach past
 * the last byte fails like its nearest kin:
 *  - 108: the central directory (its offset), a central directory header,
 *    or a header's name, extra field or comment - like a header without its
 *    signature;
 *  - 109: a local file header with its name and extra field (or its
 *    offset) - like a local header that disagrees with the central one;
 *  - 110: an entry's data (u bytes stored, c bytes DEFLATE) - like DEFLATE
 *    data that fails to decode.  Found before the buffer is allocated, so
 *    sizeOut is not written then.
 *
 * An archive opens only when every entry it holds is in its catalogue:
 *  - 117 (opening an archive): the central directory does not match the end
 *    record - the headers it counts, read one after another from the
 *    directory offset, do not end exactly the directory size further on.
 *    More headers than counted (a damaged count, or an archive of more
 *    than 65,535 entries whose 16-bit count says 65,535, as ZIP64 writers
 *    leave it) would otherwise go untested while the archive looked whole;
 *    fewer, or a size that is not the headers', means the count or the
 *    size is wrong.  Tested after every central header was read (so 108
 *    comes first), before 116.  From a file: 301.
 *
 * Hostile archives cost time and memory in proportion to their bytes:
 *  - 116 (opening an archive): the entries' data cannot all fit in the
 *    archive - their sizes as extraction reads them (u for stored entries,
 *    c for all others, nothing for entries of u = 0), added up in 64 bits,
 *    exceed the archive's size.  Entries whose data does not overlap never
 *    do; central headers that name one stream many times over (which would
 *    have it decoded as often) always do.  Left out of the sum is every
 *    entry whose data cannot fit between its local header and the
 *    archive's end (local header offset + 30 + its size as above > the
 *    archive's size, in 64 bits: a damaged size, a truncated archive, a
 *    split archive's last volume): it is never read, fails by itself when
 *    extracted (110; 109 when its local header lies past the end), and the
 *    other entries are tested as usual.  Tested after every central header
 *    was read and after 117, so 108, 109 and 117 come first.  From a file:
 *    301.
 *  - The catalogue is sorted in O(n log n) comparisons whatever its names
 *    (few distinct names, or an order chosen against the middle pivot, would
 *    make tov_QuickSort quadratic).  Its positions are those tov_QuickSort
 *    gives wherever that sort partitions no more than n (4 b + 8) elements
 *    in all (b: the number of bits of n; about one comparison each), which
 *    ordinary catalogues stay far below (about 1.4 n log2 n); past that
 *    budget heapsort finishes the sort and the order among equal names is
 *    unspecified.
 *  - A lookup by name costs O(log n) comparisons, also when the binary
 *    search misses (see tov_vorpOpenEntryByNameA).
 *  - An extraction touches only the bytes the data produces: a claimed
 *    size far beyond them costs a region of that size, never written past
 *    the data. */
enum {
    TOV_OK = 0,
    TOV_ERROR_NO_MEMORY = 105,
    TOV_ERROR_BAD_HANDLE_OR_METHOD = 107,
    TOV_ERROR_NO_ARCHIVE = 108,
    TOV_ERROR_BAD_HEADER = 109,
    TOV_ERROR_BAD_DATA = 110,
    TOV_ERROR_ENCRYPTED = 112,
    TOV_ERROR_NAME_NOT_FOUND = 113,
    TOV_ERROR_EMPTY_ARCHIVE = 115,
    TOV_ERROR_OVERLAPPING_ENTRIES = 116,
    TOV_ERROR_DIRECTORY_MISMATCH = 117, /* central directory does not match the end record */
    TOV_ERROR_NULL_HANDLE = 300,
    TOV_ERROR_NOT_AN_ARCHIVE = 301, /* a file loaded but did not open, whatever the reason */
    TOV_ERROR_NO_DATA = 302,        /* the handle has no archive bytes */
    TOV_ERROR_ENTRY_HELD = 303,     /* an extracted entry is still held: close it first */
    TOV_ERROR_BAD_KIND = 304,       /* the handle's kind is invalid */
    TOV_ERROR_BAD_POSITION = 305,   /* a position outside 1 to the entry count */
    TOV_ERROR_NO_ENTRY_OPEN = 306,  /* no entry is open */
    TOV_ERROR_INVALID_HANDLE = -106 /* tov_vorpGetLastError only */
};

/* ---- Start-up and heap blocks (ordinals 1-5) ---------------------------- */

/* Sets the library heap and tunes it.  0 when kernel32.dll cannot be loaded,
 * else the (nonzero) result of releasing it again.  Called at attach. */
TOVEXPORT uint32_t TOVAPI tov_AllocInitialization(void);

/* A zero-filled, 16-byte-aligned heap block of size usable bytes, or null. */
TOVEXPORT void *TOVAPI tov_AllocMemory(uint32_t size);

/* Releases a heap block.  null: 0.  Not a heap block (no signature word
 * 0xFFFEFDFC 4 bytes below it): nothing happens, the argument comes back.
 * Otherwise the heap's release result (nonzero on success). */
TOVEXPORT uintptr_t TOVAPI tov_FreeMemory(void *block);

/* A new block of newSize bytes holding the old contents (the smaller of the
 * two sizes), the old block released; 0 when block is not a heap block or
 * the allocation fails (the old block then stays valid).  Never in place. */
TOVEXPORT void *TOVAPI tov_ReAllocMemory(void *block, uint32_t newSize);

/* Scratch memory in the caller's stack frame: size rounded up to a multiple
 * of 8; null (stack untouched) when that reaches 4096 (every size above
 * 4088).  Not initialised; valid until the caller returns.
 *
 * On 32-bit Windows this is a real export that moves the caller's stack
 * pointer down by the rounded size and returns the new stack pointer, so the
 * caller must address its frame through a frame pointer (as with _alloca).
 * Natively the macro below allocates at the call site instead; the exported
 * function of the same name does the same frame extension for x86-64 callers
 * that keep a frame pointer, with the size rounded to 16 so that the stack
 * stays aligned as the ABI requires. */
TOVEXPORT void *TOVAPI tov_AllocStack(uint32_t size);

#if !defined(_WIN32) && !defined(TOVKIT_BUILDING)
static inline uint32_t tov_StackScratchSize(uint32_t size)
{
    /* 0xFFFFFFFF means "too large"; the rounding never wraps. */
    return size > 4088u ? 0xFFFFFFFFu : (size + 7u) & ~7u;
}
#define tov_AllocStack(size)                                                                       \
    (tov_StackScratchSize(size) == 0xFFFFFFFFu ? (void *)0                                         \
                                               : __builtin_alloca(tov_StackScratchSize(size)))
#endif

/* ---- Memory block operations (ordinals 6-9) ----------------------------- */

TOVEXPORT void TOVAPI tov_SetMemory(void *dest, uint32_t value, uint32_t length);
TOVEXPORT void TOVAPI tov_ZeroMemory(void *dest, uint32_t length);
/* 1 when the ranges are equal (also for length 0), else 0. */
TOVEXPORT uint32_t TOVAPI tov_CompareMemory(const void *a, const void *b, uint32_t length);
/* The ranges must not overlap. */
TOVEXPORT void TOVAPI tov_CopyMemory(void *dest, const void *src, uint32_t length);

/* ---- Files (ordinals 10-14, 17) ----------------------------------------- */

/* Handles are the system's; INVALID_HANDLE_VALUE ((void *)-1) means none. */
TOVEXPORT uintptr_t TOVAPI tov_CloseFileHandle(void *handle);
TOVEXPORT void *TOVAPI tov_CreateFileA(const char *name, uint32_t disposition);
/* The whole file in one fresh region of exactly its size, or null; *sizeOut
 * receives the size the system reported (0 when the file did not open).
 * A file of 4 GiB or more has no 32-bit size: it is refused like a file
 * whose size cannot be asked, null with *sizeOut 0xFFFFFFFF (never its
 * low 32 bits, which would load only its head). */
TOVEXPORT void *TOVAPI tov_GetFileContentsA(const char *name, uint32_t *sizeOut);
TOVEXPORT void *TOVAPI tov_OpenFileA(const char *name, uint32_t access);
/* Nonzero only when exactly count bytes were transferred. */
TOVEXPORT uint32_t TOVAPI tov_ReadFile(void *handle, void *buffer, uint32_t count);
TOVEXPORT uint32_t TOVAPI tov_WriteFile(void *handle, const void *buffer, uint32_t count);

/* ---- Directory search (ordinals 15, 16) --------------------------------- */

/* -1 when root cannot be listed; 0 when the search's own event cannot be
 * created (tov_SearchFileDirectoryA only); else nonzero, a cancelled search
 * too.  tov_SearchFileDirectoryA lists root alone, with an event of its own;
 * tov_SearchFileDirectoryExA walks the whole tree below root with the
 * caller's event (tov_SearchContext says what each field does), entering
 * no directory whose name begins with a dot.  Neither reports nor enters a
 * name marked hidden, system or temporary, nor a listed name that holds a
 * "\" (no Windows name does; a Linux name seen through Wine may, and joined
 * to its folder it would name another file).
 *
 * Links and junctions are followed, but tov_SearchFileDirectoryExA lists
 * every real directory at most once per call, whatever links lead to it: it
 * identifies each directory before listing it (opened with
 * FILE_FLAG_BACKUP_SEMANTICS; volume serial number and file index from
 * GetFileInformationByHandle) and passes over one it has listed already.
 * So a link to an ancestor or to the directory itself leads nowhere new,
 * and the walk ends on any tree.  A directory outside root that links lead
 * to is walked once, under the path of the first link the walk meets; a
 * link to a file is reported as a file under its own name.  Each
 * directory costs one open, one query and one close more.  Identities are
 * kept in one heap block of the library (12 bytes a slot, at most 4 slots
 * a directory: 6 MiB for 200,000 directories, with the half-size table
 * beside it while it grows), released when the call returns.
 *
 * A directory the system does not identify (it does not open, or its
 * volume serial number or file index is 0) is listed without being
 * recorded, unless its name in the listing carries
 * FILE_ATTRIBUTE_REPARSE_POINT (a link or junction): that one is not
 * entered, since links among such directories could make the walk
 * endless.  root itself is always listed.  A directory that finds no room
 * in memory is listed without being recorded too, so no real directory
 * goes unlisted for want of an identity.  (Under Wine only a file system
 * that a drive letter maps has a serial number; any other, such as /proc,
 * /dev/shm or a separate /home below Z:, has 0, and each numbers its files
 * afresh: its directories are listed unrecorded, and the Linux symbolic
 * links to directories there, which Wine marks as reparse points, are not
 * followed.) */
TOVEXPORT intptr_t TOVAPI tov_SearchFileDirectoryA(const char *root, tov_SearchContext *context);
TOVEXPORT intptr_t TOVAPI tov_SearchFileDirectoryExA(const char *root, tov_SearchContext *context);

/* ---- Archive reader (ordinals 20-28) ------------------------------------ */

/* An invalid handle (null: 300, a wrong signature: 107, a wrong kind: 304)
 * is never written to: every call below then returns its failure value and
 * stores nothing.  Every other call stores its code, which
 * tov_vorpGetLastError answers until the next one. */

/* lastError of a valid handle; -106 (TOV_ERROR_INVALID_HANDLE) for an
 * invalid one.  Stores nothing. */
TOVEXPORT int32_t TOVAPI tov_vorpGetLastError(tov_Archive *archive);
/* Closes the open entry and releases the catalogue, its names, the archive
 * bytes of a handle opened from a file, and the handle.  Nonzero when
 * released; for an invalid handle its code (300, 107, 304), nothing
 * released. */
TOVEXPORT uint32_t TOVAPI tov_vorpCloseArchive(tov_Archive *archive);
/* Loads the whole file and opens it as tov_vorpOpenMemoryArchive does.
 * Null and 108 when the file cannot be loaded, null and 301 when its bytes
 * do not open (116 and 117 included); else the handle and 0. */
TOVEXPORT tov_Archive *TOVAPI tov_vorpOpenFileArchiveA(const char *path, uint32_t *errorOut);
/* Opens size bytes held by the caller, who keeps them alive and unchanged
 * until the archive is closed.  The handle, or null; errorOut, when not
 * null, receives 0 or the failure's code (105, 108, 109, 115, 116, 117). */
TOVEXPORT tov_Archive *TOVAPI tov_vorpOpenMemoryArchive(const void *data, uint32_t size,
                                                        uint32_t *errorOut);
/* The number of entries (the end record's count, every one of them a
 * central header of the directory) and lastError 0.  -1 for an invalid
 * handle (nothing stored), -1 and 302 for a handle without archive bytes,
 * -1 and 115 for one without a catalogue (neither occurs for a handle an
 * open returned). */
TOVEXPORT int32_t TOVAPI tov_vorpGetEntryCount(tov_Archive *archive);
/* Closes the open entry, if any, releasing its extracted data.  0, or the
 * code of an invalid handle.  lastError is left as it was. */
TOVEXPORT uint32_t TOVAPI tov_vorpCloseEntry(tov_Archive *archive);
/* Opens the entry at position, 1-based, counting in the catalogue's name
 * order (not the central directory's): the entries sorted by folded name -
 * A-Z lower-cased and "/" turned into "\", every other byte as it is -
 * compared at their first differing byte by the difference of the two
 * bytes wrapped to a signed 8-bit value (plain byte order for names below
 * 0x80).  Positions 1 to the count thus give every entry once, in
 * catalogue order; entries whose names fold alike each keep a position.
 * 1 when the entry is open; 0 otherwise, with 303 (an extracted entry is
 * still held), 305 (a position outside 1 to the count), or the entry's own
 * failure, which leaves it recorded as the open one: 109 (its local header
 * is missing, past the end, or disagrees with the central one), 112
 * (encrypted), 107 (a method other than stored or DEFLATE).  On success
 * nameOut, when not null, receives the folded name with its zero; it must
 * hold the whole name (up to 65,536 bytes). */
TOVEXPORT uint32_t TOVAPI tov_vorpOpenEntryByIndexA(tov_Archive *archive, int32_t position,
                                                    char *nameOut);
/* name is folded in place (A-Z to a-z only: a "/" stays, and is not found
 * where the catalogue has "\", so give names "\"-separated, as
 * tov_vorpOpenEntryByIndexA reports them).  1 when the entry is open; 0
 * otherwise, with 303, 113 (no entry has the name) or the entry's own
 * failure (109, 112, 107), as above.  Every entry is found by its own
 * folded name: the name order (a wrapped 8-bit difference) is not a
 * consistent order once names hold bytes of 0x80 and above, so when the
 * binary search misses, the entry opened is the first in catalogue order
 * that has the name exactly (what a scan of the catalogue finds), located
 * in O(log n) comparisons through a second index of the names in plain
 * unsigned byte order.  That index is made on the first miss, once per
 * archive (O(n log n); n pointers, released with the archive); without
 * memory for it the catalogue is scanned.  113 means that no entry has the
 * name. */
TOVEXPORT uint32_t TOVAPI tov_vorpOpenEntryByNameA(tov_Archive *archive, char *name);
/* Extracts the open entry into a fresh buffer of u + 1 bytes (the last one
 * 0), held until the entry is closed; u is the central uncompressed size.
 * The buffer, or null with 306 (no entry open), 105 (no memory) or 110:
 * data reaching past the archive's end, or DEFLATE data that does not
 * decode or fails its CRC-32 (stored data is copied with no CRC-32 test).
 * sizeOut, when not null, receives u once the buffer is allocated (so also
 * when the decoding then fails).  The region starts zero-filled; only
 * the bytes the data produces (and at most 7 beyond them, zeroed again) are
 * written, so a DEFLATE stream that ends short of u leaves the rest of the
 * region untouched (and fails or passes its CRC-32 test on the bytes it
 * produced).
 *  - An entry already extracted: the held buffer again (sizeOut receives u,
 *    lastError 0); nothing is read and nothing is allocated.
 *  - An entry whose opening failed (it stays recorded as the open one):
 *    null, with the code of that failure again (109, 112 or 107).  Every
 *    extraction locates the data afresh from the local file header.
 *  - u = 0xFFFFFFFF: null and 105 (no region of u + 1 bytes exists). */
TOVEXPORT void *TOVAPI tov_vorpDecompressEntry(tov_Archive *archive, uint32_t *sizeOut);

/* ---- Search and sort (ordinals 30, 36, 37) ------------------------------ */

/* count of 0 or less finds nothing. */
TOVEXPORT void *TOVAPI tov_BinarySearch(const void *key, const void *base, int32_t count,
                                        uint32_t elementSize, tov_SearchComparison compare);
/* byteLength is the array's length in bytes, not an element count. */
TOVEXPORT void *TOVAPI tov_LinearSearch(const void *key, const void *base, uint32_t byteLength,
                                        uint32_t elementSize, tov_SearchComparison compare);
/* Sorts count pointer-sized elements (32-bit words on 32-bit Windows). */
TOVEXPORT void TOVAPI tov_QuickSort(void *base, uint32_t count, tov_SortComparison compare);

/* ---- CRC-32, hashes, scrambling (ordinals 31-35) ------------------------ */

/* ZIP's CRC-32, resumable: pass the previous result (0 to start). */
TOVEXPORT uint32_t TOVAPI tov_CreateCrc32(uint32_t crc, const void *data, uint32_t length);
/* 31-bit hashes; the i form folds a-z to A-Z first. */
TOVEXPORT uint32_t TOVAPI tov_CreateHash32(const void *data, uint32_t length);
TOVEXPORT uint32_t TOVAPI tov_CreateHash32i(const void *data, uint32_t length);
/* Reversible byte-shift scrambling of a text by a fixed built-in offset.
 * This is NOT encryption: anyone can undo it.  Never use it to protect a
 * secret.  dest may equal src. */
TOVEXPORT void TOVAPI tov_EncryptStringA(char *dest, const char *src);
TOVEXPORT void TOVAPI tov_DecryptStringA(char *dest, const char *src);

#ifdef __cplusplus
}
#endif

#endif /* TOVKIT_H */
