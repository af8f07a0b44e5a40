/*
 * main_window.cpp - the main window: drive and pattern lists, Start, and the
 * result list.
 */
#include "tester.h"

#include <commctrl.h>

#include "testrun.h"
#include "text/text.h"
#include "vorpcheck/resources/resource.h"

const MessagePair MainMessageTable[] = {
    {WM_INITDIALOG, OnMainInitDialog},
    {WM_COMMAND, OnMainCommand},
    {WM_CLOSE, OnCloseWindow},
    {WM_NCDESTROY, OnMainNcDestroy},
    {0, NULL},
};

/* 26 roots of 4 bytes ("C:\" and its terminator) and the list's end fit. */
#define DRIVE_STRINGS_SIZE 128

static void AddDriveRoots(HWND driveList)
{
    char roots[DRIVE_STRINGS_SIZE];
    DWORD length = GetLogicalDriveStringsA(sizeof roots, roots);
    /* 0 is a failure and a longer answer is the size it would need: the
     * buffer holds no list then. */
    if (length == 0 || length >= sizeof roots)
        return;
    roots[length] = '\0';
    for (const char *root = roots; *root; root += tov::TextLength(root) + 1)
        SendMessageA(driveList, CB_ADDSTRING, 0, (LPARAM)root);
    /* The list sorts itself: item 0 is the alphabetically first root. */
    SendMessageA(driveList, CB_SETCURSEL, 0, 0);
}

static void AddColumn(HWND listView, int index, const char *title, int width)
{
    LVCOLUMNA column;
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.fmt = LVCFMT_LEFT;
    column.cx = width;
    column.pszText = (char *)title;
    SendMessageA(listView, LVM_INSERTCOLUMNA, index, (LPARAM)&column);
}

LRESULT CALLBACK OnMainInitDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)message;
    (void)wParam;
    (void)lParam;
    AddDriveRoots(GetDlgItem(window, IDC_DRIVE));

    HWND patternList = GetDlgItem(window, IDC_PATTERN);
    SendMessageA(patternList, CB_ADDSTRING, 0, (LPARAM) "*.zip");
    SendMessageA(patternList, CB_ADDSTRING, 0, (LPARAM) "*.*");
    SendMessageA(patternList, CB_SETCURSEL, 0, 0);

    /* Each index lies past the columns present, so each is appended. */
    HWND listView = GetDlgItem(window, IDC_LIST);
    AddColumn(listView, 1, "Status", 48);
    AddColumn(listView, 2, "Entries", 48);
    AddColumn(listView, 3, "Filespec", 335);
    return TRUE;
}

static void OnStartClicked(HWND window)
{
    AttachMessageTable(ProgressMessageTable);
    /* Owned by the main window: it stays above it and goes with it. */
    HWND progressWindow = CreateDialogParamA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(IDD_PROGRESS),
                                             window, NullDialogProc, 0);
    if (progressWindow) {
        CenterWindow(window, progressWindow);
        ShowWindow(progressWindow, SW_SHOWNORMAL);
        UpdateWindow(progressWindow);
    }
    /* Without a progress window the run still fills the list. */
    StartTestRun(&Win32Display, window, GetDlgItem(window, IDC_START), progressWindow);
}

LRESULT CALLBACK OnMainCommand(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)message;
    (void)lParam;
    if (LOWORD(wParam) == IDC_START)
        OnStartClicked(window);
    return 0;
}

LRESULT CALLBACK OnCloseWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)message;
    (void)wParam;
    (void)lParam;
    DestroyWindow(window);
    return 0;
}

/* The end of the main window is the end of the program. */
LRESULT CALLBACK OnMainNcDestroy(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)window;
    (void)message;
    (void)wParam;
    (void)lParam;
    PostQuitMessage(0);
    return 0;
}
