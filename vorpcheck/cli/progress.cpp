/*
 * progress.cpp - vorpcheck-cli's progress display and messages.
 */
#include "progress.h"

#include "interrupt.h"

namespace vorpcheck
{

namespace
{

constexpr DWORD ProgressInterval = 100; /* milliseconds */
constexpr uint32_t BarWidth = 24;

/* Standard error's lock for the scope's life. */
class ErrorLock
{
  public:
    explicit ErrorLock(Progress &progress) : progress_(progress)
    {
        EnterCriticalSection(&progress_.lock);
    }
    ~ErrorLock() { LeaveCriticalSection(&progress_.lock); }
    ErrorLock(const ErrorLock &) = delete;
    ErrorLock &operator=(const ErrorLock &) = delete;

  private:
    Progress &progress_;
};

void EraseBar(Progress &progress, const ErrorLock &)
{
    if (progress.barLength == 0)
        return;
    OutputChar(&progress.err, '\r');
    for (uint32_t i = 0; i < progress.barLength; i++)
        OutputChar(&progress.err, ' ');
    OutputChar(&progress.err, '\r');
    OutputFlush(&progress.err);
    progress.barLength = 0;
}

/* Seconds as m:ss. */
void OutputMinutes(Output *output, uint64_t seconds)
{
    OutputNumber(output, seconds / 60u);
    OutputChar(output, ':');
    OutputChar(output, (char)('0' + seconds % 60u / 10u));
    OutputChar(output, (char)('0' + seconds % 10u));
}

} // namespace

void OpenProgress(Progress &progress, bool wanted)
{
    progress.shown = progress.err.terminal && wanted;
    InitializeCriticalSection(&progress.lock);
}

void CloseProgress(Progress &progress)
{
    DeleteCriticalSection(&progress.lock);
}

void EraseBar(Progress &progress)
{
    if (!progress.shown)
        return;
    ErrorLock locked{progress};
    EraseBar(progress, locked);
}

void DrawProgress(Progress &progress)
{
    const uint32_t total = progress.found;
    const DWORD now = GetTickCount();

    ErrorLock locked{progress};
    const uint32_t tested = progress.tested;
    const uint64_t bytes = progress.testedBytes;
    Output *err = &progress.err;
    uint32_t start = err->used;
    OutputChar(err, '\r');
    if (progress.counting) {
        OutputText(err, "Counting files... ");
        OutputNumber(err, total);
    } else if (progress.finding) {
        OutputText(err, "Found ");
        OutputNumber(err, total);
        OutputText(err, "...  ");
        OutputNumber(err, tested);
        OutputText(err, " tested");
    } else {
        uint32_t shown = tested < total ? tested : total;
        uint32_t filled = total == 0 ? BarWidth : (uint32_t)((uint64_t)shown * BarWidth / total);
        DWORD elapsed = now - progress.testStart;
        OutputChar(err, '[');
        for (uint32_t i = 0; i < BarWidth; i++)
            OutputChar(err, i < filled ? '#' : '.');
        OutputText(err, "] ");
        OutputNumber(err, tested);
        OutputText(err, " of ");
        OutputNumber(err, total);
        if (elapsed > 0) {
            OutputText(err, "  ");
            OutputTenths(err, bytes / ((uint64_t)elapsed * 100u));
            OutputText(err, " MB/s");
        }
        if (tested > 0 && tested < total) {
            OutputText(err, "  ");
            OutputMinutes(err, (uint64_t)elapsed * (total - tested) / tested / 1000u);
            OutputText(err, " left");
        }
    }
    uint32_t length = err->used - start - 1;
    /* Cover what a longer line before left. */
    for (; length < progress.barLength; length++)
        OutputChar(err, ' ');
    progress.barLength = length;
    OutputFlush(err);
    progress.lastDraw = now;
}

void TickProgress(Progress &progress)
{
    if (progress.shown && (DWORD)(GetTickCount() - progress.lastDraw) >= ProgressInterval)
        DrawProgress(progress);
}

void BeginCounting(Progress &progress)
{
    progress.counting = true;
}

void EndCounting(Progress &progress)
{
    /* The total, before the bar replaces it (or a row erases it). */
    if (progress.shown && !Interrupted())
        DrawProgress(progress);
    progress.counting = false;
}

void BeginTesting(Progress &progress)
{
    progress.testStart = GetTickCount();
    if (progress.shown && !Interrupted())
        DrawProgress(progress);
}

void BeginFinding(Progress &progress)
{
    progress.finding = true;
    BeginTesting(progress);
}

void EndFinding(Progress &progress)
{
    progress.finding = false;
    if (progress.shown && !Interrupted())
        DrawProgress(progress);
}

void CountTested(Progress &progress, uint64_t bytes)
{
    ErrorLock locked{progress};
    progress.tested++;
    progress.testedBytes += bytes;
}

void Message(Progress &progress, const char *what, const char *path, const char *name)
{
    ErrorLock locked{progress};
    Output *err = &progress.err;
    EraseBar(progress, locked);
    OutputText(err, "vorpcheck-cli: ");
    OutputText(err, what);
    OutputChar(err, ' ');
    OutputPath(err, path);
    if (name != nullptr) {
        uint32_t end = tov::TextLength(path);
        if (end > 0 && path[end - 1] != '\\')
            OutputPath(err, "\\");
        OutputPath(err, name);
    }
    OutputChar(err, '\n');
    OutputFlush(err);
}

void FlushRows(Progress &progress, Output &out)
{
    if (progress.shown && out.terminal) {
        ErrorLock locked{progress};
        EraseBar(progress, locked);
        OutputFlush(&out);
    } else {
        OutputFlush(&out);
    }
    if (out.failed)
        Interrupt();
}

} // namespace vorpcheck
