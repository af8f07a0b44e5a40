/*
 * run.cpp - vorpcheck-cli's run: the records of its parts, wired.
 *
 * The main thread walks (walk.cpp); workers test (workers.cpp); rows come
 * out in walk order through a ring of slots (ring.cpp).  Ctrl-C, or a write
 * to standard output that fails, sets the interrupt (interrupt.cpp): the
 * walk stops at its next name, workers between entries; the rows printed
 * stay, and the summary (summary.cpp) says the run was interrupted, or
 * after a failed write only one message says so.  Every wait has a
 * time-out of a tenth of a second, in which the main thread redraws the
 * progress display (progress.cpp).
 */
#include "cli.h"
#include "command_line.h"

#include "interrupt.h"
#include "progress.h"
#include "ring.h"
#include "summary.h"
#include "vorpcheck/verify/file_reader.h"
#include "walk.h"
#include "workers.h"

namespace vorpcheck
{

namespace
{

struct Run {
    Options options;
    uint32_t processors;
    DWORD startTick;
    Output out; /* rows (the printing worker) and the summary (after the workers) */
    Progress progress;
    Paths paths;
    Ring ring;
    Walker walker;
    Workers workers;
};

int ExitStatus(const Run &run, bool interrupted)
{
    if (run.out.failed)
        return ExitOutputFailed;
    if (interrupted)
        return ExitInterrupted;
    if (run.paths.listFailed)
        return ExitUsage;
    const Tally &tally = run.workers.tally;
    if (run.options.desktop) {
        if (tally.printed != tally.sound)
            return ExitFailures;
        return run.walker.incomplete ? ExitIncomplete : ExitSound;
    }
    /* The verifier's: an untested file is no failure, but no sound file. */
    if (tally.verdicts[(uint32_t)Verdict::Damaged] != 0 ||
        tally.verdicts[(uint32_t)Verdict::Unreadable] != 0)
        return ExitFailures;
    if (tally.verdicts[(uint32_t)Verdict::Untested] != 0 || run.walker.incomplete)
        return ExitIncomplete;
    return ExitSound;
}

constinit char currentDirectory[] = "";
constinit char *currentDirectoryOnly[] = {currentDirectory};

/* Both passes, then the summary. */
int Test(Run &run)
{
    Progress &progress = run.progress;
    run.startTick = GetTickCount();
    const bool desktop = run.options.desktop;
    SortPaths(run.walker, run.paths);
    /* The desktop program's walk counts first, then tests; the default
     * lists each folder once, testing as it goes. */
    if (desktop)
        CountingPass(run.walker, run.paths);
    bool started = true;
    if (!Interrupted()) {
        WriteRowHeader(&run.out, run.options.form, !desktop);
        FlushRows(progress, run.out);
        started = StartWorkers(run.workers);
        if (started) {
            if (desktop)
                TestingPass(run.walker, run.paths);
            else
                WalkPaths(run.walker, run.paths);
            EndWalk(run.ring);
            while (!WaitForWorkers(run.workers))
                TickProgress(progress);
        } else {
            Message(progress, "cannot start a worker for", "the tests");
        }
        JoinWorkers(run.workers);
        /* No worker could test: not a run that found nothing. */
        if (started && run.workers.unready.load() == run.workers.jobs) {
            Message(progress, "out of memory for", "the workers");
            started = false;
        }
    }
    bool interrupted = ControlC();
    EraseBar(progress);
    const Options &options = run.options;
    if (!run.out.failed && !Interrupted() && run.workers.tally.printed == 0)
        Message(progress, "no file tested: none found matches",
                options.patternCount > 1 || options.archives || options.sniff
                    ? "the patterns, -a or --sniff"
                    : options.pattern);
    /* After a failed write the one message below is all. */
    if (!run.out.failed)
        WriteSummary(run.workers.tally, run.walker.passed,
                     run.options.form == RowForm::Aligned ? &run.out : &progress.err, interrupted,
                     GetTickCount() - run.startTick);
    if (run.out.failed)
        Message(progress, "cannot write to", "standard output");
    return started ? ExitStatus(run, interrupted) : ExitUsage;
}

int Execute(Run &run, uint32_t jobs)
{
    Options &options = run.options;
    if (options.pathCount == 0) {
        options.paths = currentDirectoryOnly;
        options.pathCount = 1;
    }
    run.paths = {options.pathCount, options.paths, nullptr, false};
    run.paths.isDirectory = (bool *)tov_AllocMemory((uint32_t)options.pathCount);
    run.walker.options = &options;
    run.walker.progress = &run.progress;
    run.walker.ring = &run.ring;
    run.workers.options = &options;
    run.workers.jobs = jobs;
    run.workers.ring = &run.ring;
    run.workers.progress = &run.progress;
    run.workers.out = &run.out;
    run.workers.tally.verified = !options.desktop;

    bool sniff = true;
    if (options.sniff) {
        run.walker.sniffBuffer = (uint8_t *)tov_AllocMemory(SniffBufferSize);
        sniff = run.walker.sniffBuffer != nullptr;
    }
    bool ring = OpenRing(run.ring, jobs);
    bool workers = OpenWorkers(run.workers);
    int status = ExitUsage;
    if (run.paths.isDirectory != nullptr && ring && workers && sniff)
        status = Test(run);
    else
        Message(run.progress, "out of memory for", "the run");
    CloseWorkers(run.workers);
    CloseRing(run.ring);
    ReleaseWalker(run.walker);
    if (run.paths.isDirectory != nullptr)
        tov_FreeMemory(run.paths.isDirectory);
    return status;
}

/* --help or --version. */
int Inform(Run &run)
{
    if (run.options.help)
        WriteHelp(&run.out, run.processors);
    else
        WriteVersion(&run.out);
    OutputFlush(&run.out);
    if (!run.out.failed)
        return ExitSound;
    OutputText(&run.progress.err, "vorpcheck-cli: cannot write to standard output\n");
    OutputFlush(&run.progress.err);
    return ExitOutputFailed;
}

} // namespace

int RunCli(int argc, char **argv)
{
    Run *run = (Run *)tov_AllocMemory(sizeof(Run));
    SYSTEM_INFO system;
    int status;

    if (run == nullptr)
        return ExitUsage;
    OutputOpen(&run->out, STD_OUTPUT_HANDLE);
    OutputOpen(&run->progress.err, STD_ERROR_HANDLE);
    GetSystemInfo(&system);
    run->processors = system.dwNumberOfProcessors == 0 ? 1 : system.dwNumberOfProcessors;
    if (run->processors > MaxJobs)
        run->processors = MaxJobs;

    if (ParseOptions(argc, argv, &run->options) != ParseResult::Run) {
        tov_FreeMemory(run);
        return ExitUsage;
    }
    /* Windows: argv is UTF-8; --desktop keeps the ANSI road exactly, so
     * its arguments are read again as the ANSI code page spells them. */
    if (run->options.desktop && ansiArguments.argv != nullptr &&
        ParseOptions(ansiArguments.argc, ansiArguments.argv, &run->options) != ParseResult::Run) {
        tov_FreeMemory(run);
        return ExitUsage;
    }
    SetUtf8Paths(!run->options.desktop);
    if (run->options.help || run->options.version) {
        status = Inform(*run);
        tov_FreeMemory(run);
        return status;
    }
    OpenProgress(run->progress, !run->options.noProgress);
    bool handler = CatchControlC();
    status = Execute(*run, run->options.jobs != 0 ? run->options.jobs : run->processors);
    if (handler)
        ReleaseControlC();
    CloseProgress(run->progress);
    tov_FreeMemory(run);
    return status;
}

} // namespace vorpcheck
