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

enum class RowForm { Aligned, Tsv, Json };

struct Options {
    char pattern[PatternSize]; /* "*.zip", "*.*", ... */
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
 * disk, a closed pipe) sets failed; what comes after it is dropped. */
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
/* The position of code in the table of codes (for counting failures by
 * code), CodeCount for a code the table does not know. */
[[nodiscard]] uint32_t CodeIndex(uint32_t code);
[[nodiscard]] uint32_t CodeAt(uint32_t index);
constexpr uint32_t CodeCount = 19;

/* Why a file did not open as an archive, found by a look at the file after
 * the failure (probe.cpp); the status stays the library's. */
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

/* ---- The look at a failed file (probe.cpp) ------------------------------ */

/* The reason a file gave status (108 or 301) when it was opened. */
[[nodiscard]] Reason FindReason(const char *path, uint32_t status);
/* Replaces each failure's folded name with the name of the central header
 * that folds to it, as the archive spells it (duplicates in turn); a name
 * not found keeps its folded form.  image is the whole archive. */
void SpellFailureNames(const void *image, uint32_t size, FailureList *failures);
/* The same, loading path. */
void SpellFailureNamesOfFile(const char *path, FailureList *failures);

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
