/*
 * cli.h - vorpcheck-cli, the console tester: its options, its output and
 * its run.
 */
#ifndef VORPCHECK_CLI_H
#define VORPCHECK_CLI_H

#include "platform/win32.h"
#include "tovkit.h"

namespace vorpcheck
{

/* Exit statuses.  Where several apply, the first of: output failed,
 * interrupted, usage, failures, incomplete. */
constexpr int kExitSound = 0;        /* every file asked for was tested and is sound */
constexpr int kExitFailures = 1;     /* some tested file failed */
constexpr int kExitUsage = 2;        /* a usage error, or a PATH that cannot be listed */
constexpr int kExitIncomplete = 3;   /* none failed, but some place could not be looked at */
constexpr int kExitOutputFailed = 4; /* standard output could not be written */
constexpr int kExitInterrupted = 130;

constexpr uint32_t kMaxJobs = 256;
/* A pattern as the directory search takes it, terminator included. */
constexpr uint32_t kPatternSize = 16;
/* The longest PATH, or path the walk reports, terminator included. */
constexpr uint32_t kPathSize = 1024;

enum class RowForm { kAligned, kTsv, kJson };

struct Options {
    char pattern[kPatternSize]; /* "*.zip", "*.*", ... */
    uint32_t jobs;
    RowForm form;
    bool quiet;
    bool noProgress;
    bool follow; /* -L: links to directories are walked */
    bool help;
    bool version;
    int pathCount;
    char **paths; /* pathCount PATHs, none: the current directory */
};

enum class ParseResult { kRun, kUsageError };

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
[[nodiscard]] uint32_t TextSize(const char *text);

/* The short meaning of an archive reader's code, "sound" for 0. */
[[nodiscard]] const char *CodeMeaning(uint32_t code);
/* The position of code in the table of codes (for counting failures by
 * code), kCodeCount for a code the table does not know. */
[[nodiscard]] uint32_t CodeIndex(uint32_t code);
[[nodiscard]] uint32_t CodeAt(uint32_t index);
constexpr uint32_t kCodeCount = 17;

void WriteUsage(Output *output);
void WriteHelp(Output *output, uint32_t processors);
void WriteVersion(Output *output);

/* A path as the platform writes it: "\" natively becomes "/". */
void OutputPath(Output *output, const char *path);
/* The row header of the form (nothing for JSON). */
void WriteRowHeader(Output *output, RowForm form);
/* One row; entries < 0: the archive did not open. */
void WriteRow(Output *output, RowForm form, uint32_t status, int32_t entries, const char *path);

/* ---- The run ------------------------------------------------------------ */

/* The whole program: the exit status. */
[[nodiscard]] int RunCli(int argc, char **argv);

} // namespace vorpcheck

#endif
