/*
 * summary.cpp - vorpcheck-cli's tally and summary.
 */
#include "summary.h"

namespace vorpcheck
{

void CountRow(Tally &tally, const ArchiveResult &result, Reason reason)
{
    tally.printed++;
    tally.bytes += result.bytes;
    if (result.status == 0) {
        tally.sound++;
        return;
    }
    /* Damage and what is beyond this reader are told by reason where a
     * file did not open; the rest by code. */
    bool opened = result.entries >= 0;
    uint32_t group = (uint32_t)GroupOf(result.status, opened, reason);
    uint32_t item = !opened && reason != Reason::None && group != (uint32_t)FailureGroup::Other
                        ? CodeCount + 1 + (uint32_t)reason
                        : CodeIndex(result.status);
    tally.groupFailures[group]++;
    tally.groupItems[group][item]++;
}

void CountVerifiedRow(Tally &tally, const VerifiedRow &row)
{
    tally.verified = true;
    tally.printed++;
    tally.bytes += row.bytes;
    const uint32_t verdict = (uint32_t)row.decision.verdict;
    tally.verdicts[verdict]++;
    if (row.decision.verdict == Verdict::Sound)
        tally.sound++;
    else
        tally.checks[verdict][(uint32_t)row.decision.check]++;
}

static void WriteVerdicts(const Tally &tally, Output *output)
{
    static constexpr const char *labels[VerdictCount] = {
        "\nSound:            ", "\nDamaged:          ", "\nUntested:         ",
        "\nUnreadable:       "};
    static_assert((uint32_t)Verdict::Unreadable == VerdictCount - 1, "a label per verdict");
    for (uint32_t verdict = 0; verdict < VerdictCount; verdict++) {
        OutputText(output, labels[verdict]);
        OutputNumber(output, tally.verdicts[verdict]);
        bool first = true;
        for (uint32_t check = 0; check < CheckCount; check++) {
            uint32_t count = tally.checks[verdict][check];
            if (count == 0)
                continue;
            OutputText(output, first ? " (" : ", ");
            first = false;
            OutputNumber(output, count);
            OutputText(output, " x ");
            OutputText(output, CheckWord((Check)check));
        }
        if (!first)
            OutputChar(output, ')');
    }
}

/* --desktop's: sound archives, and failures by group. */
static void WriteGroups(const Tally &tally, Output *output)
{
    uint32_t failed = tally.printed - tally.sound;
    OutputText(output, "\nArchives sound:   ");
    OutputNumber(output, tally.sound);
    OutputText(output, "\nFailures:         ");
    OutputNumber(output, failed);
    /* "(3 damaged: 2 x 110 damaged data, 1 x 301 overlapping entries; 1
     * outside this reader: 1 x 301 ZIP64)": each group with its codes, then
     * its reasons. */
    static constexpr const char *groupNames[GroupCount] = {
        " damaged: ", " outside this reader: ", " other: "};
    bool firstGroup = true;
    for (uint32_t group = 0; group < GroupCount; group++) {
        if (tally.groupFailures[group] == 0)
            continue;
        OutputText(output, firstGroup ? " (" : "; ");
        firstGroup = false;
        OutputNumber(output, tally.groupFailures[group]);
        OutputText(output, groupNames[group]);
        bool first = true;
        for (uint32_t item = 0; item < TallyItems; item++) {
            uint32_t count = tally.groupItems[group][item];
            if (count == 0)
                continue;
            OutputText(output, first ? "" : ", ");
            first = false;
            OutputNumber(output, count);
            OutputText(output, " x ");
            if (item < CodeCount) {
                OutputNumber(output, CodeAt(item));
                OutputChar(output, ' ');
                OutputText(output, CodeMeaning(CodeAt(item)));
            } else if (item == CodeCount) {
                OutputText(output, "other codes");
            } else {
                /* Reasons come only with 301: 108's is an empty file. */
                OutputText(output, "301 ");
                OutputText(output, ReasonText((Reason)(item - CodeCount - 1)));
            }
        }
    }
    if (!firstGroup)
        OutputChar(output, ')');
}

static void WritePassedOver(const PassedOver &passed, Output *output)
{
    struct Cause {
        uint32_t count;
        const char *one, *many;
    };
    const Cause causes[] = {{passed.excluded, " excluded", " excluded"},
                            {passed.links, " link", " links"},
                            {passed.notZip, " not ZIP", " not ZIP"},
                            {passed.hidden, " hidden", " hidden"}};
    uint32_t total = 0;
    for (const Cause &cause : causes)
        total += cause.count;
    if (total == 0)
        return;
    OutputText(output, "\nPassed over:      ");
    OutputNumber(output, total);
    bool first = true;
    for (const Cause &cause : causes) {
        if (cause.count == 0)
            continue;
        OutputText(output, first ? " (" : ", ");
        first = false;
        OutputNumber(output, cause.count);
        OutputText(output, cause.count == 1 ? cause.one : cause.many);
    }
    OutputChar(output, ')');
}

void WriteSummary(const Tally &tally, const PassedOver &passed, Output *output, bool interrupted,
                  DWORD elapsed)
{
    if (interrupted)
        OutputText(output, "Interrupted: the rows above are the files tested so far.\n");
    OutputText(output, "Files tested:     ");
    OutputNumber(output, tally.printed);
    WritePassedOver(passed, output);
    if (tally.verified)
        WriteVerdicts(tally, output);
    else
        WriteGroups(tally, output);
    OutputText(output, "\nBytes extracted:  ");
    OutputNumber(output, tally.bytes);
    OutputText(output, "\nElapsed:          ");
    OutputNumber(output, elapsed / 1000u);
    OutputChar(output, '.');
    OutputNumber(output, elapsed / 100u % 10u);
    OutputNumber(output, elapsed / 10u % 10u);
    OutputText(output, " s");
    if (elapsed > 0) {
        OutputText(output, ", ");
        OutputTenths(output, tally.bytes / ((uint64_t)elapsed * 100u));
        OutputText(output, " MB/s");
    }
    OutputChar(output, '\n');
    OutputFlush(output);
}

} // namespace vorpcheck
