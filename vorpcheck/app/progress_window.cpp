/*
 * progress_window.cpp - the progress window: phase and count texts, the bar,
 * and Cancel.
 */
#include "tester.h"

#include <commctrl.h>

#include "testrun.h"
#include "vorpcheck/resources/resource.h"

const MessagePair ProgressMessageTable[] = {
    {WM_COMMAND, OnProgressCommand},
    {WM_FILES_FOUND, OnFilesFound},
    {WM_ARCHIVES_TESTED, OnArchivesTested},
    {WM_CLOSE, OnCloseWindow},
    {0, NULL},
};

/* The GUI thread's own; the worker formats into a buffer of its job. */
static char NumberText[TEST_NUMBER_TEXT_SIZE];

/* Cancel signals the run through the job that the main window's Start button
 * links, then hides this window; the run's end destroys it. */
LRESULT CALLBACK OnProgressCommand(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)message;
    (void)lParam;
    if (LOWORD(wParam) != IDCANCEL)
        return 0;
    HWND startButton = GetDlgItem(GetParent(window), IDC_START);
    const TestJob *job = (const TestJob *)(LONG_PTR)GetWindowLongA(startButton, GWL_USERDATA);
    if (job)
        SetEvent(job->cancelEvent);
    EndDialog(window, 0);
    return 0;
}

static void ShowCount(HWND window)
{
    SetWindowTextA(GetDlgItem(window, IDC_COUNT), NumberText);
    UpdateWindow(window);
}

/* lParam: the files found so far. */
LRESULT CALLBACK OnFilesFound(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)message;
    (void)wParam;
    wsprintfA(NumberText, "%lu", (unsigned long)lParam);
    ShowCount(window);
    return 0;
}

/* wParam: the files tested so far; lParam: the files found. */
LRESULT CALLBACK OnArchivesTested(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)message;
    SendMessageA(GetDlgItem(window, IDC_PROGRESS), PBM_SETPOS, wParam, 0);
    wsprintfA(NumberText, "%lu of %lu", (unsigned long)wParam, (unsigned long)lParam);
    ShowCount(window);
    return 0;
}
