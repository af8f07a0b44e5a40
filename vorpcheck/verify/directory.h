/*
 * directory.h - what the verifier's parts share: the workspace, the
 * directory's compact entry records, and the phases that fill them.
 *
 *   end_record.cpp         the end record, the ZIP64 records, the prefix
 *   central_directory.cpp  the central headers, into entry records
 *   spans.cpp              the local headers and every entry's span, the
 *                          overlap check
 *   entry_data.cpp         one entry's data: stored or decoded, sized, CRC'd
 *   nested.cpp             a range of entries, and the archives inside them
 *   nested_stream.cpp      a deflated one over the budget, from the stream
 *   verify.cpp             OpenDirectory, TestEntries, VerifyFile, verdicts
 */
#ifndef VORPCHECK_VERIFY_DIRECTORY_H
#define VORPCHECK_VERIFY_DIRECTORY_H

#include "tovkit/deflate/stream.h"
#include "vorpcheck/verify/file_reader.h"
#include "vorpcheck/verify/verify.h"

namespace vorpcheck
{

/* ---- The workspace ---------------------------------------------------------- */

/* The read buffer holds the longest tail an end record can have (65,557
 * bytes and the ZIP64 locator before it) and any local header (30 + 2 x
 * 65,535), with room to read data in large pieces. */
constexpr uint32_t ReadBufferSize = 1u << 20;
/* The decoder's window: Deflate64's history, then the output chunk that
 * is CRC'd while it is still in cache. */
constexpr uint32_t OutputChunkSize = 256u << 10;
constexpr uint32_t WindowSize = tov::Stream64HistoryBytes + OutputChunkSize;
static_assert(ReadBufferSize >= 65557 + 20 + 56, "the end record's longest tail fits");
static_assert(ReadBufferSize >= 30 + 2 * 65535u, "a local header fits");
static_assert(OutputChunkSize >= 2 * tov::StreamOutputReserve, "the window gives room each call");

struct Workspace {
    tov::Stream stream;
    tov::StreamScratch scratch;
    uint8_t window[WindowSize];
    uint8_t read[ReadBufferSize];
    NestedLimits limits;
    uint8_t *nestedMemory; /* NestedMemoryBudget bytes, allocated on first need */
    uint32_t nestedUsed;   /* by the deflated archives of the path being tested */
};

/* ---- Entry records ------------------------------------------------------------ */

/* What OpenDirectory left of an entry for its data test. */
enum class EntryState : uint8_t {
    Testable, /* structure sound: the data phase tests it */
    Failed,   /* a structural check failed (failure below) */
    Untested, /* encrypted, or a method not tested (failure below) */
};

struct Entry {
    uint64_t localOffset; /* in the file: the prefix added */
    uint64_t dataOffset;  /* in the file, past the local header */
    uint64_t compressedSize;
    uint64_t uncompressedSize;
    uint64_t spanEnd; /* past the data and its shortest descriptor */
    uint32_t crc;
    uint32_t nameOffset; /* into the central directory's bytes */
    uint16_t nameLength;
    uint16_t method;
    uint16_t flags;
    EntryState state;
    Check failure;   /* when not Testable */
    uint32_t detail; /* Method: the method's number */
};

/* At most this many failures of the archive as a whole are kept. */
constexpr uint32_t ArchiveFailureLimit = 4;

struct Directory {
    DirectoryFacts facts;
    uint64_t directoryStart; /* in the file */
    uint64_t directoryEnd;   /* where the central headers must end */
    uint8_t *centralBytes;   /* the central directory, a heap block */
    Entry *entries;          /* facts.entries records, a heap block */
    uint32_t archiveFailureCount;
    Check archiveFailures[ArchiveFailureLimit];
    char path[1]; /* the path, terminated; the block is made longer */
};

/* Marks an entry failed or untested: a damaging check replaces an untested
 * one, never the reverse, and the first damaging check stays. */
void FailEntry(Entry *entry, Check check, uint32_t detail = 0);
void FailArchive(Directory *directory, Check check);

/* ---- Phases ---------------------------------------------------------------------- */

/* The end record and what it says, once decoded (end_record.cpp). */
struct EndFacts {
    uint64_t diskHeaderCount;
    uint64_t headerCount;
    uint64_t directorySize;
    uint64_t directoryStart; /* in the file: the prefix added */
    uint64_t directoryEnd;   /* the ZIP64 end record's position, or the end record's */
    uint64_t prefix;
    bool zip64;
};

enum class EndOutcome : uint8_t {
    Found,     /* a record whose directory checks out */
    Unchecked, /* only records whose directory does not check out: facts of the nearest */
    Spanned,   /* the nearest record is a split archive's */
    None,      /* no end record: not a ZIP archive */
    ReadFailed,
};

/* tail: room for the file's last EndRecordLongestTail + Zip64LocatorLength bytes. */
[[nodiscard]] EndOutcome FindEndRecord(BlockReader *reader, tov::MutableByteView tail,
                                       EndFacts *facts);

/* Reads every central header between the directory's start and end into
 * records (central_directory.cpp): *directory's block, bytes and records
 * allocated; false when there was no memory (Check::Memory). */
[[nodiscard]] bool ReadCentralDirectory(BlockReader *reader, const EndFacts &end,
                                        Directory *directory);

/* Reads every entry's local header and checks its span (spans.cpp); false
 * when the file could not be read or no memory was left for the sort. */
[[nodiscard]] bool CheckSpans(BlockReader *reader, Directory *directory);

/* CheckSpans' parts, for the second road (nested_stream.cpp), which reads
 * the local headers from a stream: the order by local offset (then
 * position), the check of an entry whose header would reach past the
 * archive's size (true: failed, no span), and the check of the header's
 * bytes (from its offset, LocalHeaderLongest of them or up to size). */
constexpr uint32_t LocalHeaderLongest = 30 + 2 * 65535u;
void SortByOffset(const Entry *entries, uint32_t *order, uint32_t count);
[[nodiscard]] bool LocalHeaderOutside(uint64_t size, Entry *entry);
void CheckLocalHeaderIn(tov::ByteView bytes, uint64_t size, const Directory &directory,
                        Entry *entry);

/* What a deflated entry's data is seen to be while it is decoded: an
 * archive when its first bytes are a local header's signature; its bytes
 * are then kept in the workspace's nested memory from nestedUsed when
 * they fit in room (kept; the block is allocated then), else overBudget,
 * and then, when tailRoom is not 0, its last tailRoom bytes are kept
 * there instead (tailKept: the byte at offset o at into[o % tailRoom]) for
 * the second road (nested_stream.cpp).  windowEnd: where its output ends
 * in the workspace's window once it decoded to its end (its last bytes
 * are there: an archive may also be known by its tail). */
struct Capture {
    bool wanted;       /* look at the first bytes */
    uint32_t room;     /* of the nested memory, for this entry whole */
    uint32_t tailRoom; /* of the nested memory, for its tail */
    uint8_t *into;
    bool archive;
    bool kept;
    bool overBudget;
    bool tailKept;
    uint32_t windowEnd;
};

/* The least nested memory the second road takes: its decoders and a tail
 * that holds any end record's. */
constexpr uint32_t SecondRoadLeast = 1u << 20;

/* Copies count bytes of an entry's output from its offset at into capture
 * (nested_stream.cpp): whole when kept, modulo room when tailKept. */
void KeepOutput(Capture *capture, uint64_t at, const uint8_t *bytes, uint32_t count);

/* Whether the data descriptor in bytes (with or without its signature,
 * 32- or 64-bit sizes) agrees with the central header (entry_data.cpp). */
[[nodiscard]] bool DescriptorAgrees(tov::ByteView bytes, const Entry &entry);

/* Tests one testable entry's data; Check::Read when the file failed
 * (entry_data.cpp).  *produced: the bytes it gave.  capture, when not
 * null, is filled for a deflated entry. */
[[nodiscard]] bool TestEntryData(BlockReader *reader, Workspace *workspace,
                                 const Directory &directory, const Entry &entry,
                                 const std::atomic<int32_t> *stop, Check *failure,
                                 uint64_t *produced, bool *interrupted, Capture *capture);

/* ---- Nested archives (nested.cpp) ------------------------------------------------ */

/* Reads the structure of the archive in file into directory (verify.cpp):
 * facts.opened set when its entries can be tested. */
void ReadStructureFrom(Directory *directory, ArchiveFile *file, Workspace *workspace);
/* What an end record's search says of the archive (verify.cpp): its
 * failure (false), or, found, its prefix and notes (true). */
[[nodiscard]] bool TakeEndRecord(Directory *directory, EndOutcome outcome, const EndFacts &end);
/* The directory given up for want of memory: no entries, Check::Memory. */
void FailForMemory(Directory *directory);

/* Where failures go while a range of one archive is tested: the sink of
 * the file's, and for an archive inside it the path that leads there. */
struct Nest {
    FailureSink sink;
    void *user;
    uint32_t depth;         /* of the archive being tested: 0, the file */
    uint64_t topPosition;   /* at depth 1 or more: the entry of the file that holds it */
    uint32_t order;         /* the next Failure::order at topPosition */
    uint64_t bytesLeft;     /* that the entries of nested archives may still give */
    bool damaged, untested; /* what the archive being tested met so far */
    NamePart names[NestedDepthCeiling];
    uint32_t crcs[NestedDepthCeiling]; /* of the archives holding the one tested (quines) */
    uint64_t sizes[NestedDepthCeiling];
    /* Each nested archive on the path: the bytes its entries and theirs
     * gave, and its compressed size in the archive holding it (the ratio
     * of a level). */
    uint64_t levelProduced[NestedDepthCeiling];
    uint64_t levelCompressed[NestedDepthCeiling];
    bool streaming; /* an archive of the path is on the second road: no other takes it */
};

/* The nested memory an archive decoded whole may take: the limits'
 * memoryBudget (tests set less, so that small archives take the second
 * road), at most NestedMemoryBudget, the block's size, which the second
 * road may use whatever the setting. */
[[nodiscard]] uint32_t NestedBudget(const Workspace &workspace);

/* Reports one failure of the archive being tested, at its own position. */
void ReportNested(Nest *nest, uint64_t position, Check check, uint32_t detail, const uint8_t *name,
                  uint32_t nameLength);

/* Tests the data of entries first..last of directory, read from file, and
 * every archive inside them; interrupted when stop was seen. */
[[nodiscard]] RangeResult TestRange(ArchiveFile *file, const Directory &directory, uint64_t first,
                                    uint64_t last, Workspace *workspace, Nest *nest,
                                    const std::atomic<int32_t> *stop);

/* The archive in directory's deflated entry at position goes into the next
 * level of nest (and back out): its name, CRC-32, size and compressed size
 * on the path.  Leave reports the entry's Check::Nested when the archive
 * was damaged, at the order Enter kept for it. */
struct Level {
    uint32_t order;
    bool damaged, untested;
};
[[nodiscard]] Level EnterLevel(Nest *nest, const Directory &directory, uint64_t position);
void LeaveLevel(Nest *nest, const Directory &directory, uint64_t position, const Level &level);
void ReportEntryOf(Nest *nest, const Directory &directory, uint64_t position, Check check,
                   uint32_t detail);

/* The limit an entry of the archive being tested meets before its data is
 * tested (Limit..., or 0), and the one the archive in an entry that
 * passed meets (depth or quine; memory is the road's to say). */
[[nodiscard]] uint32_t EntryLimit(const Nest &nest, const Workspace &workspace, const Entry &entry);
[[nodiscard]] uint32_t ArchiveLimit(const Nest &nest, const Workspace &workspace,
                                    const Entry &entry);

/* Tests the archive in inner as the next level of nest: its structure,
 * its entries and theirs.  The entry of directory at position holds it;
 * true when stop was seen. */
[[nodiscard]] bool TestInner(ArchiveFile *inner, const Directory &directory, uint64_t position,
                             Workspace *workspace, Nest *nest, const std::atomic<int32_t> *stop);

/* A deflated archive its first decoding did not keep whole (larger than
 * what is left of the budget, or known only by its tail), in directory's
 * entry at position, read from file (nested_stream.cpp): decoded again
 * into memory when it fits, else tested on the second road.  capture is
 * what the first decoding kept (its tail when tailKept).  true when stop
 * was seen. */
[[nodiscard]] bool TestStreamedArchive(ArchiveFile *file, const Directory &directory,
                                       uint64_t position, const Capture &capture,
                                       Workspace *workspace, Nest *nest,
                                       const std::atomic<int32_t> *stop);

} // namespace vorpcheck

#endif
