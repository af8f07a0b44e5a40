/*
 * testrun.cpp - the archive test run.
 *
 * StartTestRun (GUI thread) makes the job and starts TestWorker, which walks
 * the drive twice with the library's directory search: CountFileCallback
 * counts the matching files, then TestArchiveCallback opens each as an
 * archive and tests every entry with the shared per-archive test
 * (archive_test.cpp).  Every tested file becomes one row of the result list.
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

#include "archive_test.h"

static_assert(TEST_ENTRY_NAME_SIZE == vorpcheck::kEntryNameSize, "the job holds any entry name");

#include "text/text.h"

/* Progress messages are posted only when more than this many milliseconds
 * have passed since the last one, across both passes. */
#define PROGRESS_INTERVAL 100u

static const char testingPhaseText[] = "Processing files...";

/* value in unsigned decimal, in the worker's own buffer. */
static const char *FormatNumber(TestJob *job, DWORD value)
{
    wsprintfA(job->numberText, "%lu", value);
    return job->numberText;
}

/* An unsigned 32-bit difference stays right when the tick count wraps. */
static BOOL ProgressDue(const TestJob *job, DWORD now)
{
    return (DWORD)(now - job->lastPostTick) > PROGRESS_INTERVAL;
}

void TOVCALLBACK CountFileCallback(char *path, uintptr_t userValue)
{
    TestJob *job = (TestJob *)userValue;
    DWORD now = job->display->ReadTickCount();

    (void)path;
    job->foundCount++;
    if (ProgressDue(job, now)) {
        job->lastPostTick = now;
        job->display->PostProgress(job->progressWindow, WM_FILES_FOUND, 0, (LPARAM)job->foundCount);
    }
}

/* A failing entry puts the archive's last error code into the row's Status
 * cell. */
struct FailureCell {
    TestJob *job;
    int row;
};

static void SetStatusCell(void *user, const vorpcheck::FailedEntry &failure)
{
    FailureCell *cell = (FailureCell *)user;
    TestJob *job = cell->job;
    job->display->SetCell(job->listView, cell->row, TEST_COLUMN_STATUS,
                          FormatNumber(job, (DWORD)failure.code));
}

void TOVCALLBACK TestArchiveCallback(char *path, uintptr_t userValue)
{
    TestJob *job = (TestJob *)userValue;
    const TestDisplay *display = job->display;
    uint32_t code = 0;
    tov_Archive *archive = tov_vorpOpenFileArchiveA(path, &code);
    int row = display->AppendRow(job->listView, FormatNumber(job, code));
    DWORD now;

    display->SetCell(job->listView, row, TEST_COLUMN_FILESPEC, path);
    if (archive != NULL) {
        int32_t count = tov_vorpGetEntryCount(archive);
        FailureCell cell = {job, row};

        display->SetCell(job->listView, row, TEST_COLUMN_ENTRIES, FormatNumber(job, (DWORD)count));
        (void)vorpcheck::TestArchiveEntries(archive, count, job->entryName, SetStatusCell, &cell,
                                            nullptr);
        tov_vorpCloseArchive(archive);
    }

    job->testedCount++;
    now = display->ReadTickCount();
    if (ProgressDue(job, now)) {
        display->PostProgress(job->progressWindow, WM_ARCHIVES_TESTED, (WPARAM)job->testedCount,
                              (LPARAM)job->foundCount);
        job->lastPostTick = now;
    }
}

/* The end of the passes: Cancel must never reach a closed event or a
 * released job.  Retire the link (unless another job holds it), let a
 * Cancel that is being handled finish, then close the event unless the
 * search has already closed it. */
static void EndCancellation(TestJob *job, tov_SearchContext *context)
{
    const TestDisplay *display = job->display;

    if (display->ReadLink(job->startButton) == job)
        display->WriteLink(job->startButton, NULL);
    display->WaitForGui(job->startButton);
    if (context->cancelEvent != NULL)
        CloseHandle(context->cancelEvent);
    context->cancelEvent = NULL;
}

void RunTestPasses(TestJob *job)
{
    const TestDisplay *display = job->display;
    tov_SearchContext context;

    tov_ZeroMemory(&context, sizeof context);
    tov::TextCopy(context.pattern, job->filePattern);
    context.callback = CountFileCallback;
    context.userValue = (uintptr_t)job;
    context.cancelEvent = job->cancelEvent;

    tov_SearchFileDirectoryExA(job->rootPath, &context);
    /* Signalled, or already closed by the search (null): cancelled. */
    if (WaitForSingleObject(context.cancelEvent, 0) != WAIT_TIMEOUT) {
        EndCancellation(job, &context);
        return;
    }

    display->SetPhaseText(job->progressWindow, testingPhaseText);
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
    TestJob *job = (TestJob *)parameter;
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
    if (display->ReadLink(startButton) != NULL) {
        display->PostClose(progressWindow);
        return;
    }

    job = (TestJob *)tov_AllocMemory(sizeof *job);
    if (job == NULL)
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
    if (thread == NULL) {
        /* No run.  Cancel runs on this thread, so nobody holds the job:
         * take it back, or its link would refuse every later Start. */
        display->WriteLink(startButton, NULL);
        if (job->cancelEvent != NULL)
            CloseHandle(job->cancelEvent);
        tov_FreeMemory(job);
        return;
    }
    job->workerThread = thread;
    ResumeThread(thread);
}
