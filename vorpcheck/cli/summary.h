/*
 * summary.h - vorpcheck-cli's tally of the rows printed and the summary
 * written from it.
 */
#ifndef VORPCHECK_CLI_SUMMARY_H
#define VORPCHECK_CLI_SUMMARY_H

#include "cli.h"

namespace vorpcheck
{

/* Failures are counted by group, and in each group by code, or by reason
 * for a file that did not open (after the codes). */
constexpr uint32_t TallyItems = CodeCount + 1 + ReasonCount;

constexpr uint32_t VerdictCount = 4;

struct Tally {
    uint32_t printed;
    uint32_t sound;
    uint64_t bytes;
    uint32_t groupFailures[GroupCount];
    uint32_t groupItems[GroupCount][TallyItems];
    /* The verifier's rows: by verdict, and in each by the check that
     * decided it. */
    bool verified;
    uint32_t verdicts[VerdictCount];
    uint32_t checks[VerdictCount][CheckCount];
};

/* What a walk passed over, by cause: never a name the user gave. */
struct PassedOver {
    uint32_t excluded; /* -x */
    uint32_t links;    /* links to folders, not followed without -L */
    uint32_t notZip;   /* --sniff: no ZIP archive by content */
    uint32_t hidden;   /* --desktop: hidden, system and temporary files, dot folders */
};

/* One row printed: the library sequence's, the verifier's. */
void CountRow(Tally &tally, const ArchiveResult &result, Reason reason);
void CountVerifiedRow(Tally &tally, const VerifiedRow &row);

/* The summary: elapsed milliseconds since the run began.  The verifier's
 * counts the four verdicts, each with the checks that decided it:
 * "Damaged:          2 (1 x crc, 1 x end-record)".  What the walk passed
 * over follows the files tested, when there is any:
 * "Passed over:      3 (2 excluded, 1 link)". */
void WriteSummary(const Tally &tally, const PassedOver &passed, Output *output, bool interrupted,
                  DWORD elapsed);

} // namespace vorpcheck

#endif
