/*
 * testrun.h - the archive test run: one job per click on Start, a worker
 * thread that walks the chosen drive twice (count, then test every matching
 * file as a ZIP archive), one result row per tested file, throttled progress
 * messages to the progress window, and Cancel through the job's event.
 */
#ifndef VORPCHECK_TESTRUN_H
#define VORPCHECK_TESTRUN_H

#include "display.h"
#include "tovkit.h"
#include "vorpcheck/check/archive_check.h"
#include "vorpcheck/resources/resource.h"

namespace vorpcheck
{

/* Progress messages to the progress window.
 * WM_FILES_FOUND:     wParam 0,           lParam foundCount.
 * WM_ARCHIVES_TESTED: wParam testedCount, lParam foundCount. */
constexpr UINT WM_FILES_FOUND = WM_APP + 1;
constexpr UINT WM_ARCHIVES_TESTED = WM_APP + 2;

/* Result list columns. */
constexpr int StatusColumn = 0;
constexpr int EntriesColumn = 1;
constexpr int FilespecColumn = 2;

/* Any DWORD in decimal, and its terminator. */
constexpr uint32_t NumberTextSize = 32;

/* One run, a heap block of the library (tov_AllocMemory), zero-filled.  The
 * GUI thread writes it before the worker starts; afterwards only the worker
 * does.  The GUI thread reads only cancelEvent, through the Start button's
 * link (GWL_USERDATA), when Cancel is pressed. */
struct TestJob {
    char rootPath[16];    /* the selected drive root, "D:\" */
    char filePattern[16]; /* "*.zip" or "*.*", lower-cased by the worker */
    HANDLE workerThread;
    HANDLE cancelEvent; /* auto-reset; null when it could not be created */
    HWND startButton;
    HWND listView;
    HWND progressWindow;
    DWORD lastPostTick; /* tick of the last progress message, 0 at the start */
    DWORD testedCount;  /* files handled by the testing pass so far */
    DWORD foundCount;   /* files found by the counting pass */
    const TestDisplay *display;
    /* The worker's own buffers. */
    char numberText[NumberTextSize];
    char entryName[EntryNameSize];
};

/* GUI thread, on a click on Start, once the progress window is shown.
 * Reads the drive and pattern selections of mainWindow, clears its result
 * list and starts the worker.  A click while the Start button still links
 * a running job starts nothing and closes progressWindow (WM_CLOSE). */
void StartTestRun(const TestDisplay *display, HWND mainWindow, HWND startButton,
                  HWND progressWindow);

/* The worker thread's routine; parameter is the job.  Releases the job. */
DWORD WINAPI TestWorker(LPVOID parameter);
/* The counting pass and the testing pass. */
void RunTestPasses(TestJob *job);
/* Directory search callbacks; userValue is the job. */
void TOVCALLBACK CountFileCallback(char *path, uintptr_t userValue);
void TOVCALLBACK TestArchiveCallback(char *path, uintptr_t userValue);

} // namespace vorpcheck

#endif
