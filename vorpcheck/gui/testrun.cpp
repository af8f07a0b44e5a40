/*
 * testrun.cpp - the archive test run.
 *
 * StartTestRun (GUI thread) makes the job and starts TestWorker, which walks
 * the drive twice with the library's directory search: CountFileCallback
 * counts the matching files, then TestArchiveCallback opens each as an
 * archive and tests every entry with the shared per-archive test
 * (vorpcheck/check/archive_check.cpp).  Every tested file becomes one row of the result list.
 *
 * Orderings between the two threads:
 *  - The worker is created suspended and resumed once its handle is in the
 *    job, so the worker's last step always finds the handle it closes.
 *  - A run is refused while the Start button still links a job.  The link is
 *    made before the worker exists and retired only when the passes are
 *    over, so a click that reaches us before the worker has disabled Start
 *    starts nothing.
 *  - Cancel (GUI thread) reaches the job only through the link.  The worker
 *    retires the link, then waits for the GUI thread to finish the message
 *    it is handling (a Cancel may be half way), and only then closes the
 *    event and later releases the job.
 */
#include "testrun.h"

#include "text/text.h"

namespace vorpcheck
{

namespace
{

/* Progress messages are posted only when more than this many milliseconds
 * have passed since the last one, across both passes. */
constexpr DWORD ProgressInterval = 100;

constexpr char TestingPhaseText[] = "Processing files...";

/* value in unsigned decimal, in the worker's own buffer. */
const char *FormatNumber(TestJob *job, DWORD value)
{
    wsprintfA(job->numberText, "%lu", value);
    return job->numberText;
}

/* An unsigned 32-bit difference stays right when the tick count wraps. */
BOOL ProgressDue(const TestJob *job, DWORD now)
{
    return static_cast<DWORD>(now - job->lastPostTick) > ProgressInterval;
}

/* A failing entry puts the archive's last error code into the row's Status
 * cell. */
struct FailureCell {
    TestJob *job;
    int row;
};

void SetStatusCell(void *user, const FailedEntry &failure)
{
    auto *cell = static_cast<FailureCell *>(user);
    TestJob *job = cell->job;
    job->display->SetCell(job->listView, cell->row, StatusColumn,
                          FormatNumber(job, static_cast<DWORD>(failure.code)));
}

/* The end of the passes: Cancel must never reach a closed event or a
 * released job.  Retire the link (unless another job holds it), let a
 * Cancel that is being handled finish, then close the event unless the
 * search has already closed it. */
void EndCancellation(TestJob *job, tov_SearchContext *context)
{
    const TestDisplay *display = job->display;

    if (display->ReadLink(job->startButton) == job)
        display->WriteLink(job->startButton, nullptr);
    display->WaitForGui(job->startButton);
    if (context->cancelEvent != nullptr)
        CloseHandle(context->cancelEvent);
    context->cancelEvent = nullptr;
}

} // namespace

void TOVCALLBACK CountFileCallback(char *path, uintptr_t userValue)
{
    auto *job = reinterpret_cast<TestJob *>(userValue);
    DWORD now = job->display->ReadTickCount();

    (void)path;
    job->foundCount++;
    if (ProgressDue(job, now)) {
        job->lastPostTick = now;
        job->display->PostProgress(job->progressWindow, WM_FILES_FOUND, 0,
                                   static_cast<LPARAM>(job->foundCount));
    }
}

void TOVCALLBACK TestArchiveCallback(char *path, uintptr_t userValue)
{
    auto *job = reinterpret_cast<TestJob *>(userValue);
    const TestDisplay *display = job->display;
    uint32_t code = 0;
    tov_Archive *archive = tov_vorpOpenFileArchiveA(path, &code);
    int row = display->AppendRow(job->listView, FormatNumber(job, code));
    DWORD now;

    display->SetCell(job->listView, row, FilespecColumn, path);
    if (archive != nullptr) {
        int32_t count = tov_vorpGetEntryCount(archive);
        FailureCell cell = {job, row};

        display->SetCell(job->listView, row, EntriesColumn,
                         FormatNumber(job, static_cast<DWORD>(count)));
        (void)CheckArchiveEntries(archive, count, job->entryName, SetStatusCell, &cell, nullptr);
        tov_vorpCloseArchive(archive);
    }

    job->testedCount++;
    now = display->ReadTickCount();
    if (ProgressDue(job, now)) {
        display->PostProgress(job->progressWindow, WM_ARCHIVES_TESTED,
                              static_cast<WPARAM>(job->testedCount),
                              static_cast<LPARAM>(job->foundCount));
        job->lastPostTick = now;
    }
}

void RunTestPasses(TestJob *job)
{
    const TestDisplay *display = job->display;
    tov_SearchContext context;

    tov_ZeroMemory(&context, sizeof context);
    tov::TextCopy(context.pattern, job->filePattern);
    context.callback = CountFileCallback;
    context.userValue = reinterpret_cast<uintptr_t>(job);
    context.cancelEvent = job->cancelEvent;

    tov_SearchFileDirectoryExA(job->rootPath, &context);
    /* Signalled, or already closed by the search (null): cancelled. */
    if (WaitForSingleObject(context.cancelEvent, 0) != WAIT_TIMEOUT) {
        EndCancellation(job, &context);
        return;
    }

    display->SetPhaseText(job->progressWindow, TestingPhaseText);
    display->SetBarRange(job->progressWindow, job->foundCount);
    display->Repaint(job->progressWindow);

    context.callback = TestArchiveCallback;
    tov_SearchFileDirectoryExA(job->rootPath, &context);
    EndCancellation(job, &context);

    display->SetBarPosition(job->progressWindow, job->foundCount);
    display->Repaint(job->progressWindow);
}

DWORD WINAPI TestWorker(LPVOID parameter)
{
    auto *job = static_cast<TestJob *>(parameter);
    const TestDisplay *display = job->display;

    tov::TextFoldCase(job->filePattern);
    display->EnableStart(job->startButton, FALSE);
    RunTestPasses(job);
    display->EnableStart(job->startButton, TRUE);
    display->PostClose(job->progressWindow);
    /* The link is gone and the event closed: nothing else can reach the
     * job now. */
    CloseHandle(job->workerThread);
    tov_FreeMemory(job);
    return 0;
}

void StartTestRun(const TestDisplay *display, HWND mainWindow, HWND startButton,
                  HWND progressWindow)
{
    TestJob *job;
    HANDLE thread;

    /* A click that reached us before the running worker disabled Start. */
    if (display->ReadLink(startButton) != nullptr) {
        display->PostClose(progressWindow);
        return;
    }

    job = static_cast<TestJob *>(tov_AllocMemory(sizeof *job));
    if (job == nullptr)
        return;
    job->display = display;
    job->cancelEvent = display->CreateCancelEvent();
    job->listView = display->GetControl(mainWindow, IDC_LIST);
    job->startButton = startButton;
    job->progressWindow = progressWindow;
    display->ClearList(job->listView);
    display->ReadSelection(display->GetControl(mainWindow, IDC_DRIVE), job->rootPath,
                           sizeof job->rootPath);
    display->ReadSelection(display->GetControl(mainWindow, IDC_PATTERN), job->filePattern,
                           sizeof job->filePattern);
    display->WriteLink(startButton, job);

    thread = display->CreateWorkerThread(TestWorker, job, CREATE_SUSPENDED);
    if (thread == nullptr) {
        /* No run.  Cancel runs on this thread, so nobody holds the job:
         * take it back, or its link would refuse every later Start. */
        display->WriteLink(startButton, nullptr);
        if (job->cancelEvent != nullptr)
            CloseHandle(job->cancelEvent);
        tov_FreeMemory(job);
        return;
    }
    job->workerThread = thread;
    ResumeThread(thread);
}

} // namespace vorpcheck
