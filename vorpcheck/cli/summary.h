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

/* One row printed: the library sequence's, the verifier's. */
void CountRow(Tally &tally, const ArchiveResult &result, Reason reason);
void CountVerifiedRow(Tally &tally, const VerifiedRow &row);

/* The summary: elapsed milliseconds since the run began.  The verifier's
 * counts the four verdicts, each with the checks that decided it:
 * "Damaged:          2 (1 x crc, 1 x end-record)". */
void WriteSummary(const Tally &tally, Output *output, bool interrupted, DWORD elapsed);

} // namespace vorpcheck

#endif
