/*
 * progress_window.cpp - the progress window: phase and count texts, the bar,
 * and Cancel.
 */
#include "tester.h"

#include <commctrl.h>

#include "testrun.h"
#include "vorpcheck/resources/resource.h"

namespace vorpcheck
{

constexpr MessagePair ProgressMessageTable[] = {
    {WM_COMMAND, OnProgressCommand},
    {WM_FILES_FOUND, OnFilesFound},
    {WM_ARCHIVES_TESTED, OnArchivesTested},
    {WM_CLOSE, OnCloseWindow},
    {0, nullptr},
};
static_assert(IsMessageTable(ProgressMessageTable));

/* The GUI thread's own; the worker formats into a buffer of its job. */
static constinit char NumberText[NumberTextSize] = {};

/* Cancel signals the run through the job that the main window's Start button
 * links, then hides this window; the run's end destroys it. */
LRESULT CALLBACK OnProgressCommand(HWND window, UINT, WPARAM wParam, LPARAM)
{
    if (LOWORD(wParam) != IDCANCEL)
        return 0;
    const TestJob *job = ReadUserData<const TestJob>(GetDlgItem(GetParent(window), IDC_START));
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
LRESULT CALLBACK OnFilesFound(HWND window, UINT, WPARAM, LPARAM lParam)
{
    wsprintfA(NumberText, "%lu", static_cast<unsigned long>(lParam));
    ShowCount(window);
    return 0;
}

/* wParam: the files tested so far; lParam: the files found. */
LRESULT CALLBACK OnArchivesTested(HWND window, UINT, WPARAM wParam, LPARAM lParam)
{
    SendMessageA(GetDlgItem(window, IDC_PROGRESS), PBM_SETPOS, wParam, 0);
    wsprintfA(NumberText, "%lu of %lu", static_cast<unsigned long>(wParam),
              static_cast<unsigned long>(lParam));
    ShowCount(window);
    return 0;
}

} // namespace vorpcheck
