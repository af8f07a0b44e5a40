/*
 * cli.h - vorpcheck-cli, the console tester: its options, its output and
 * its run.
 */
#ifndef VORPCHECK_CLI_H
#define VORPCHECK_CLI_H

#include "failures.h"
#include "platform/win32.h"
#include "text/text.h"
#include "tovkit.h"

namespace vorpcheck
{

/* Exit statuses.  Where several apply, the first of: output failed,
 * interrupted, usage, failures, incomplete. */
constexpr int ExitSound = 0;        /* every file asked for was tested and is sound */
constexpr int ExitFailures = 1;     /* some tested file is damaged or unreadable (--desktop:
                                       failed) */
constexpr int ExitUsage = 2;        /* a usage error, or a PATH that cannot be listed */
constexpr int ExitIncomplete = 3;   /* none damaged, but something was untested or some place
                                       could not be looked at */
constexpr int ExitOutputFailed = 4; /* standard output could not be written */
constexpr int ExitInterrupted = 130;

constexpr uint32_t MaxJobs = 256;
/* A pattern as the directory search takes it, terminator included. */
constexpr uint32_t PatternSize = 16;
/* The longest PATH, or path the walk reports, terminator included. */
constexpr uint32_t PathSize = 1024;
/* -p and -x may each be given this many times. */
constexpr uint32_t MaxPatterns = 16;
constexpr uint32_t MaxExcludes = 32;

enum class RowForm { Aligned, Tsv, Json };

struct Options {
    char pattern[PatternSize]; /* the first -p: "*.zip", "*.*", ... */
    /* Every -p in turn (the first is pattern); 0: none given, "*.zip" unless
     * -a or --sniff says which files. */
    char patterns[MaxPatterns][PatternSize];
    uint32_t patternCount;
    const char *excludes[MaxExcludes]; /* -x, as given */
    uint32_t excludeCount;
    bool archives; /* -a: the ZIP family by extension */
    bool sniff;    /* every file that is a ZIP archive by content */
    uint32_t jobs;
    RowForm form;
    bool quiet;
    bool verbose; /* a line for every failing entry after its archive's row */
    bool noProgress;
    bool follow;         /* -L: links to directories are walked */
    bool desktop;        /* the library's sequence, as the desktop program tests */
    NestedLimits nested; /* --no-nested, --max-depth, --max-nested-bytes */
    bool help;
    bool version;
    int pathCount;
    char **paths; /* pathCount PATHs, none: the current directory */
};

enum class ParseResult { Run, UsageError };

/* Reads argv[1..argc-1].  A usage error writes its one-line message to
 * standard error. */
[[nodiscard]] ParseResult ParseOptions(int argc, char **argv, Options *options);

/* ---- Output ------------------------------------------------------------- */

/* A standard handle with a buffer of its own.  A write that fails (a full
 * disk, a closed pipe) sets failed; what comes after it is dropped.
 * terminal: a console (on Windows written as UTF-16, output.cpp). */
struct Output {
    HANDLE handle;
    bool terminal;
    bool failed;
    uint32_t used;
    char buffer[16384];
};

void OutputOpen(Output *output, DWORD which);
void OutputBytes(Output *output, const char *bytes, uint32_t length);
void OutputText(Output *output, const char *text);
void OutputChar(Output *output, char c);
void OutputNumber(Output *output, uint64_t value);
/* value in tenths, as "12.3". */
void OutputTenths(Output *output, uint64_t tenths);
void OutputFlush(Output *output);

/* The short meaning of an archive reader's code, "sound" for 0. */
[[nodiscard]] const char *CodeMeaning(uint32_t code);
/* The meaning of a verifier's failure: its code's, but for a limit, whose
 * code (107, the library's "unsupported") says too little. */
[[nodiscard]] const char *FailureMeaning(uint32_t code, Check check);
/* The position of code in the table of codes (for counting failures by
 * code), CodeCount for a code the table does not know. */
[[nodiscard]] uint32_t CodeIndex(uint32_t code);
[[nodiscard]] uint32_t CodeAt(uint32_t index);
constexpr uint32_t CodeCount = 19;

/* Why a file did not open as an archive, found by a look at the file after
 * the failure (ReasonOf); the status stays the library's. */
enum class Reason : uint8_t {
    None,
    EmptyFile,         /* 108: a file of 0 bytes */
    NoEndRecord,       /* no end record anywhere a comment could hide it */
    LongComment,       /* an end record further back than the reader looks */
    Zip64,             /* a ZIP64 locator, or fields that defer to one */
    Spanned,           /* the end record's disk numbers are not 0 */
    Prefixed,          /* the directory lies a consistent shift on: bytes before the archive */
    Overlapping,       /* 116 */
    DirectoryMismatch, /* 117, or n headers that do not take the directory's size */
    NoEntries,         /* 115 */
    DamagedDirectory,  /* a central header without its signature, or count and size disagree */
    NoMemory,          /* 105 */
};
constexpr uint32_t ReasonCount = 12;

/* The reason's short text, null for None. */
[[nodiscard]] const char *ReasonText(Reason reason);

/* How the summary tells failures apart. */
enum class FailureGroup : uint8_t {
    Damaged, /* the archive's bytes are wrong */
    Outside, /* sound perhaps, but beyond this reader: 107, 112, ZIP64, long
                 comment, spanned, bytes before the archive */
    Other,   /* neither: no archive at all, a file that cannot be read, ... */
};
constexpr uint32_t GroupCount = 3;

[[nodiscard]] FailureGroup GroupOf(uint32_t status, bool opened, Reason reason);

/* ---- The look at a failed file (desktop_slots.cpp) ----------------------
 * From the verifier's reading of the file (DesktopFactsOf, SortFoldedNames
 * in vorpcheck/verify/desktop_facts.cpp); the status stays the library's. */

/* The reason a file gave status (108 or 301) when the library opened it:
 * the first that applies, in the order of these tests. */
[[nodiscard]] inline Reason ReasonOf(uint32_t status, const DesktopFacts &facts)
{
    if (status == TOV_ERROR_NO_ARCHIVE) /* the file did not load: only an empty file tells */
        return facts.opened && facts.fileSize == 0 ? Reason::EmptyFile : Reason::None;
    if (status != TOV_ERROR_NOT_AN_ARCHIVE || !facts.opened || !facts.read)
        return Reason::None;
    if (facts.endDistance == 0)
        return facts.longComment ? Reason::LongComment : Reason::NoEndRecord;
    if (facts.zip64)
        return Reason::Zip64;
    if (facts.spanned)
        return Reason::Spanned;
    /* The library's own code says the rest where it is specific. */
    switch (facts.openCode) {
    case TOV_OK:
        return Reason::None; /* the file changed since it failed, or memory ran short */
    case TOV_ERROR_OVERLAPPING_ENTRIES:
        return Reason::Overlapping;
    case TOV_ERROR_DIRECTORY_MISMATCH:
        return Reason::DirectoryMismatch;
    case TOV_ERROR_EMPTY_ARCHIVE:
        return Reason::NoEntries;
    case TOV_ERROR_NO_MEMORY:
        return Reason::NoMemory;
    case TOV_ERROR_BAD_HEADER:
        return Reason::DamagedDirectory; /* count and size: one of them 0 */
    default:
        break;
    }
    if (facts.prefixed)
        return Reason::Prefixed;
    switch (facts.walk) {
    case DesktopWalk::Mismatch:
        return Reason::DirectoryMismatch;
    case DesktopWalk::Damaged:
        return Reason::DamagedDirectory;
    case DesktopWalk::Consistent:
        break;
    }
    return Reason::None;
}

/* Replaces each failure's folded name with the spelling of the entry whose
 * name folds to it, duplicates in turn (failures in ascending position
 * meet the entries in directory order); a name not found keeps its folded
 * form. */
inline void SpellFailures(FoldedNames *names, FailureList *failures)
{
    for (uint32_t i = 0; i < failures->count; i++) {
        const FailureRecord &record = failures->records[i];
        if (record.name == NoName)
            continue;
        const char *folded = FailureName(*failures, record);
        const uint8_t *spelling = nullptr;
        uint32_t length = 0;
        if (!TakeSpelling(names, folded, record.nameLength, &spelling, &length))
            continue;
        bool same = length == record.nameLength;
        for (uint32_t k = 0; same && k < length; k++)
            same = static_cast<uint8_t>(folded[k]) == spelling[k];
        if (!same)
            (void)RenameFailure(failures, i, reinterpret_cast<const char *>(spelling), length);
    }
}

void WriteUsage(Output *output);
void WriteHelp(Output *output, uint32_t processors);
void WriteVersion(Output *output);

/* Copies from into to, which holds size bytes, with "\" for every "/"
 * (the separator of the walk and the library); false, copying nothing, when
 * it does not fit (walk.cpp). */
[[nodiscard]] bool CopyPath(char *to, uint32_t size, const char *from);

/* A path as the platform writes it: "\" natively becomes "/". */
void OutputPath(Output *output, const char *path);
/* The row header of the form (nothing for JSON); verified: the verifier's
 * rows, whose TSV has a verdict column. */
void WriteRowHeader(Output *output, RowForm form, bool verified = false);
/* An entry's name in the default and TSV forms, escaped as paths are. */
void OutputName(Output *output, const char *name);
/* The same for a name of length bytes, which may hold any byte. */
void OutputNameBytes(Output *output, const char *name, uint32_t length);

/* What the verifier found of one file (the default; --desktop has none). */
struct VerifiedRow {
    Decision decision;
    DirectoryFacts facts;
    uint64_t bytes; /* bytes the entries really produced */
};

struct RowFacts {
    uint32_t status;
    int32_t entries; /* < 0: the archive did not open */
    const char *path;
    Reason reason;                         /* for a file that did not open */
    const FailureList *failures;           /* the failing entries, or null */
    const VerifiedRow *verified = nullptr; /* the verifier's row; null: --desktop's */
};

/* One row; verbose adds a line for each failing entry in the default and
 * TSV forms (JSON rows always carry them). */
void WriteRow(Output *output, RowForm form, const RowFacts &row, bool verbose);

/* ---- The run ------------------------------------------------------------ */

/* The whole program: the exit status. */
[[nodiscard]] int RunCli(int argc, char **argv);

} // namespace vorpcheck

#endif
