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

struct Tally {
    uint32_t printed;
    uint32_t sound;
    uint64_t bytes;
    uint32_t groupFailures[GroupCount];
    uint32_t groupItems[GroupCount][TallyItems];
};

/* One row printed. */
void CountRow(Tally &tally, const ArchiveResult &result, Reason reason);

/* The summary: elapsed milliseconds since the run began. */
void WriteSummary(const Tally &tally, Output *output, bool interrupted, DWORD elapsed);

} // namespace vorpcheck

#endif
