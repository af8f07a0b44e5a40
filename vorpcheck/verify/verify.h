/*
 * verify.h - vorpcheck-cli's verifier: one ZIP archive tested as strictly
 * as the strictest testers test it, entry by entry in the central
 * directory's order, in memory of fixed size whatever the size of the file
 * or of its entries.
 *
 * Its face is small: a file in, a verdict and its failing entries out.  The
 * directory is read once (OpenDirectory); its entries can then be tested in
 * ranges, on several file handles at once (TestEntries), so one large
 * archive can be shared by several workers.  VerifyFile does both for one
 * file on one thread.
 *
 * It reads the file through Win32 calls alone (64-bit offsets on every
 * platform), decodes with the library's DEFLATE decoder as a stream
 * (tovkit/deflate/stream.h), checks with the library's CRC-32 and reads the
 * ZIP layout of tovkit/archive/archive.h.  An entry that is itself a ZIP
 * archive is tested as one too (Nested archives, below).
 */
#ifndef VORPCHECK_VERIFY_H
#define VORPCHECK_VERIFY_H

#include <atomic>
#include <stdint.h>

#include "platform/win32.h"

namespace vorpcheck
{

/* ---- Verdicts and checks --------------------------------------------------- */

enum class Verdict : uint8_t {
    Sound,      /* every entry and the structure checked out */
    Damaged,    /* some entry, or the structure, is damaged */
    Untested,   /* nothing damaged, but something could not be tested */
    Unreadable, /* the file could not be opened or read */
};

/* "sound", "damaged", "untested", "unreadable". */
[[nodiscard]] const char *VerdictWord(Verdict verdict);

/* How strongly a verdict decides: the strongest one met is the archive's
 * (unreadable over damaged over untested over sound). */
[[nodiscard]] constexpr uint32_t VerdictRank(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Sound:
        return 0;
    case Verdict::Untested:
        return 1;
    case Verdict::Damaged:
        return 2;
    case Verdict::Unreadable:
        return 3;
    }
    return 0;
}

/* The check that failed: each has one stable word (CheckWord), a code of
 * the library's range, and decides a verdict (CheckVerdict).  Position 0
 * stands for the archive as a whole. */
enum class Check : uint8_t {
    /* The archive as a whole (position 0). */
    Read,      /* "read"       108 unreadable: the file cannot be opened or read */
    EndRecord, /* "end-record" 301 damaged: no end record that checks out, not a ZIP archive */
    Directory, /* "directory"  117 damaged: the central directory, the ZIP64 records or the
                  counts, size and offset of the end record disagree with what was read; at an
                  entry's position, its header or ZIP64 field is damaged */
    Spanned,   /* "spanned"    301 untested: a volume of a split archive */
    /* One entry. */
    LocalHeader, /* "local-header" 109 damaged: no local header at the entry's offset */
    Mismatch,    /* "mismatch"     109 damaged: the local header disagrees with the central one
                    (method, flags, CRC-32 or sizes) */
    Name,        /* "name"         109 damaged: the local header's name differs */
    Descriptor,  /* "descriptor"   109 damaged: the data descriptor is missing or disagrees */
    Outside,     /* "outside"      110 damaged: the entry reaches past the archive's end */
    Overlap,     /* "overlap"      116 damaged: the entry's span overlaps another entry's or the
                    central directory */
    Data,        /* "data"         110 damaged: the compressed data does not decode */
    Size,        /* "size"         110 damaged: the bytes produced differ from the size recorded */
    Trailing,    /* "trailing"     110 damaged: the stream ends before its compressed size */
    Crc,         /* "crc"          110 damaged: the CRC-32 differs */
    Encrypted,   /* "encrypted"    112 untested */
    Method,      /* "method"       107 untested: a method other than 0, 8 and 9 (its number in
                    detail) */
    Memory,      /* "memory"       105 untested: no memory for the directory */
    /* An entry that is itself a ZIP archive (its data begins with a local
     * header, or a stored one ends in an end record): tested too. */
    Nested, /* "nested"       110 damaged: the archive inside the entry is damaged (its
               failures follow, with their paths) */
    Limit,  /* "limit"        107 untested: the archive inside the entry, or an entry of a nested
               archive, was not tested: a limit was reached (Limit... in detail) */
};
constexpr uint32_t CheckCount = 19;

/* Check::Limit's detail: which limit. */
constexpr uint32_t LimitDepth = 1;  /* deeper than NestedLimits::maxDepth */
constexpr uint32_t LimitBytes = 2;  /* the nested bytes of the range would pass maxBytes */
constexpr uint32_t LimitRatio = 3;  /* an entry of a nested archive expands more than maxRatio */
constexpr uint32_t LimitQuine = 4;  /* the archive is one of the archives holding it */
constexpr uint32_t LimitMemory = 5; /* deflated, over what is left of NestedMemoryBudget, and not
                                       testable from the tail it leaves (nested_stream.cpp) */

[[nodiscard]] const char *CheckWord(Check check);
[[nodiscard]] uint32_t CheckCode(Check check);
[[nodiscard]] Verdict CheckVerdict(Check check);
/* Check::Limit's detail as a word: "depth", "bytes", "ratio", "quine",
 * "memory"; "" for another. */
[[nodiscard]] const char *LimitWord(uint32_t detail);

/* The name of one entry that holds a nested archive. */
struct NamePart {
    const uint8_t *name;
    uint32_t length;
};

/* One failing or untested entry, or the archive as a whole (position 0).
 * name points at the entry's name bytes as the archive spells them
 * (nameLength of them, not terminated; they may hold any byte), valid for
 * the call that reports it only.
 *
 * A failure inside a nested archive has depth 1 or more: outer holds the
 * names of the depth entries that hold its archive, outermost first (in
 * the file app.war, WEB-INF/lib/x.jar!com/a/B.class is outer
 * {WEB-INF/lib/x.jar}, name com/a/B.class), position is that of the outermost entry in the file
 * (so that every failure sorts under the entry of the file that holds it),
 * innerPosition the failure's own in its archive (0: that archive as a
 * whole).  order puts the failures at one position in the order they are
 * shown: the entry's Check::Nested before the failures of its archive. */
struct Failure {
    uint64_t position; /* 1-based in central directory order, as unzip -l lists them */
    Check check;
    uint32_t code;   /* CheckCode(check) */
    uint32_t detail; /* Method: the method's number; Limit: Limit...; otherwise 0 */
    const uint8_t *name;
    uint32_t nameLength;
    uint32_t depth;         /* 0: an entry of the file itself */
    const NamePart *outer;  /* depth names, null at depth 0 */
    uint64_t innerPosition; /* position at depth 0 */
    uint32_t order;         /* 0 at depth 0 */
};

/* Called for every failure, in directory order within one range (position
 * 0 first). */
using FailureSink = void (*)(void *user, const Failure &failure);

/* Facts about an archive that are not failures. */
constexpr uint32_t NotePrefixed = 1; /* bytes before the archive: prefix of them */
constexpr uint32_t NoteZip64 = 2;    /* ZIP64 end records were read */

/* ---- Per-thread workspace --------------------------------------------------- */

/* The fixed memory one thread tests with: the read buffer, the decoder's
 * window, its state and tables.  Its size does not depend on the archive. */
struct Workspace;

[[nodiscard]] Workspace *OpenWorkspace();
void CloseWorkspace(Workspace *workspace);

/* ---- Nested archives ----------------------------------------------------------
 * An entry whose data is a ZIP archive is tested as an archive too, with
 * the same checks, to any depth.  A stored one is read in place, as a
 * range of the file that holds it, whatever its size; a deflated one is
 * decoded into memory: a block of NestedMemoryBudget bytes a workspace
 * allocates when it first needs it, shared by the levels of one path.  A
 * deflated archive larger than what is left of it takes the second road
 * (nested_stream.cpp): its tail kept by its CRC pass gives its directory,
 * and it is tested from its entry decoded again; one whose directory that
 * tail does not hold is not tested (Limit, LimitMemory).  Each limit makes
 * the entry that holds the archive (or the entry of the nested archive)
 * untested with Check::Limit, never sound. */
constexpr uint32_t NestedMemoryBudget = 8u << 20;
/* No setting of maxDepth goes deeper (the names of a path are kept in an
 * array of this size). */
constexpr uint32_t NestedDepthCeiling = 64;

struct NestedLimits {
    bool enabled;          /* false: entries are only CRC-checked, as before */
    uint32_t maxDepth;     /* archives inside archives, at most this deep (1: inside the file) */
    uint64_t maxBytes;     /* the bytes the entries of nested archives give, per range tested;
                              0: max(4 x the file's size, NestedBytesFloor) */
    uint32_t maxRatio;     /* an entry of a nested archive over NestedRatioFloor bytes that gives
                              maxRatio times its compressed size or more is not tested, nor one
                              that would take a nested archive on its path there */
    uint32_t memoryBudget; /* the largest deflated archive decoded whole into the nested memory;
                              0: NestedMemoryBudget, never more (tests set less, so that small
                              archives take the second road) */
};
constexpr uint64_t NestedBytesFloor = 1ull << 30;
constexpr uint64_t NestedRatioFloor = 1u << 20;
constexpr NestedLimits DefaultNestedLimits{true, 16, 0, 1000, 0};

/* The workspace's limits (DefaultNestedLimits until set). */
void SetNestedLimits(Workspace *workspace, const NestedLimits &limits);

/* ---- The directory ------------------------------------------------------------ */

/* What OpenDirectory read: every entry's central header, checked, with
 * where its data lies, and the structure's failures.  Its memory follows the
 * directory's size, never the entries' sizes. */
struct Directory;

struct DirectoryFacts {
    uint64_t fileSize;
    uint64_t entries; /* central headers read; 0 when none could be */
    uint64_t prefix;  /* bytes before the archive (NotePrefixed) */
    uint32_t notes;   /* Note... */
    bool opened;      /* the directory was read: entries can be tested */
};

/* Reads path's end record, ZIP64 records and central directory, and every
 * entry's local header and span (the overlap check is made here, before
 * anything is decoded).  Failures of the structure, and of entries found
 * here (local header, name, overlap, outside, directory fields), go to
 * sink, position 0 first, then by position.  Null only when no memory was
 * left for the record itself (then nothing went to sink). */
[[nodiscard]] Directory *OpenDirectory(const char *path, Workspace *workspace, FailureSink sink,
                                       void *user);
[[nodiscard]] DirectoryFacts FactsOf(const Directory *directory);
void CloseDirectory(Directory *directory);

struct RangeResult {
    uint64_t bytes;   /* bytes the entries really produced */
    bool interrupted; /* stop was seen before the last entry */
};

/* Tests the data of entries first..last (1-based, directory order) that
 * OpenDirectory left testable, on a file handle of this call's own: every
 * byte decoded, its size, where the stream ends, the data descriptor and
 * the CRC-32.  Each entry stands alone; ranges of one directory may be
 * tested on several threads at once, each with its own workspace.  stop,
 * when not null, is read before every entry and between pieces of a large
 * one. */
[[nodiscard]] RangeResult TestEntries(const Directory *directory, uint64_t first, uint64_t last,
                                      Workspace *workspace, FailureSink sink, void *user,
                                      const std::atomic<int32_t> *stop);

/* ---- One file --------------------------------------------------------------- */

struct VerifyResult {
    Verdict verdict;
    uint32_t status; /* 0, or the code of the first failure that decides the verdict */
    DirectoryFacts facts;
    uint64_t bytes;          /* bytes produced */
    bool interrupted;        /* stop was seen: the entries from there on were not tested, and the
                                verdict counts only what was */
    uint64_t statusPosition; /* the position of the failure that gave status */
};

/* Folds one failure into a result being built (start from VerifyResult{}):
 * the verdict is the strongest met (unreadable, then damaged, then
 * untested), the status the code of the failure at the lowest position
 * among those of that verdict, whatever order the failures arrive in.
 * (For callers that gather the failures of several ranges.) */
void CountFailure(VerifyResult *result, const Failure &failure);

/* OpenDirectory, TestEntries over every entry, CloseDirectory; the verdict
 * and status from every failure reported (each also goes to sink, when not
 * null). */
[[nodiscard]] VerifyResult VerifyFile(const char *path, Workspace *workspace, FailureSink sink,
                                      void *user, const std::atomic<int32_t> *stop);

/* ---- The library's view, for --desktop (desktop_facts.cpp) -------------------
 * vorpcheck-cli --desktop tests with the library's sequence; what it tells
 * beyond the library's codes comes from the verifier's reading of the file:
 * why a file did not open, as the library reads it, and the names of the
 * failing entries as the archive spells them. */

/* The library's end record's count of central headers, walked from its
 * offset, against its size. */
enum class DesktopWalk : uint8_t {
    Consistent, /* they take exactly its size */
    Mismatch,   /* they end elsewhere, or the last is missing where the size ends */
    Damaged,    /* a header without its signature inside */
};

/* What the library's reader makes of a file (it takes the end record
 * nearest the end within 4,096 bytes, whatever its comment, and walks the
 * headers it counts from the offset it gives). */
struct DesktopFacts {
    bool opened; /* the file opened: fileSize is its size */
    bool read;   /* every byte looked at could be read */
    uint64_t fileSize;
    uint32_t endDistance; /* the library's end record lies this far from the end; 0: none */
    bool longComment;     /* none there, but one further back whose comment runs to the end */
    /* Of the library's end record (endDistance not 0): */
    bool zip64;   /* a ZIP64 locator before it, or fields of 0xFFFF / 0xFFFFFFFF */
    bool spanned; /* disk numbers not 0 */
    /* Unless zip64 or spanned: */
    uint32_t openCode; /* what the library's open of the whole file gives, memory apart:
                          TOV_OK, 115, 109 (count or size 0), 108 (a header missing or past
                          the end), 117, 116 */
    bool prefixed;     /* no central header at its offset, but one where a directory of its
                          size would end right before it */
    DesktopWalk walk;
};

/* The library's view of the file directory was read from (OpenDirectory).
 * Call it right after OpenDirectory, with the same workspace: the file's
 * tail is still in the workspace's window.  A directory the verifier did
 * not read is read through the workspace's read buffer. */
[[nodiscard]] DesktopFacts DesktopFactsOf(const Directory *directory, Workspace *workspace);

/* The directory's names as the library folds them (A-Z to a-z, "/" to
 * ""), sorted once; null when there are none, or no memory. */
struct FoldedNames;
[[nodiscard]] FoldedNames *SortFoldedNames(const Directory *directory);
/* The spelling of the next entry, in directory order, whose name folds to
 * folded (length bytes), one not taken before: duplicates in turn.  false
 * when none is left.  *name points into the directory's bytes. */
[[nodiscard]] bool TakeSpelling(FoldedNames *names, const char *folded, uint32_t length,
                                const uint8_t **name, uint32_t *nameLength);
void ReleaseFoldedNames(FoldedNames *names);

} // namespace vorpcheck

#endif
