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

#ifdef __cplusplus
extern "C" {
#endif

/* Progress messages to the progress window.
 * WM_FILES_FOUND:     wParam 0,           lParam foundCount.
 * WM_ARCHIVES_TESTED: wParam testedCount, lParam foundCount. */
#define WM_FILES_FOUND (WM_APP + 1)
#define WM_ARCHIVES_TESTED (WM_APP + 2)

/* Controls the run reads or writes. */
#define IDC_DRIVE 1001
#define IDC_LIST 1002
#define IDC_START 1003
#define IDC_PATTERN 1004
#define IDC_PHASE 1011
#define IDC_PROGRESS 1012
#define IDC_COUNT 1013

/* Result list columns. */
#define TEST_COLUMN_STATUS 0
#define TEST_COLUMN_ENTRIES 1
#define TEST_COLUMN_FILESPEC 2

#define TEST_NUMBER_TEXT_SIZE 32
/* The longest name a central directory can record, and its terminator
 * (vorpcheck::kEntryNameSize). */
#define TEST_ENTRY_NAME_SIZE 65536

/* One run, a heap block of the library (tov_AllocMemory), zero-filled.  The
 * GUI thread writes it before the worker starts; afterwards only the worker
 * does.  The GUI thread reads only cancelEvent, through the Start button's
 * link (GWL_USERDATA), when Cancel is pressed. */
typedef struct TestJob {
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
    char numberText[TEST_NUMBER_TEXT_SIZE];
    char entryName[TEST_ENTRY_NAME_SIZE];
} TestJob;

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

#ifdef __cplusplus
}
#endif

#endif
