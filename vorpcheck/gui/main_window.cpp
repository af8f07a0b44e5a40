/*
 * main_window.cpp - the main window: drive and pattern lists, Start, and the
 * result list.
 */
#include "tester.h"

#include <commctrl.h>

#include "testrun.h"
#include "text/text.h"
#include "vorpcheck/resources/resource.h"

namespace tov
{
}
using namespace tov;

namespace vorpcheck
{

constexpr MessagePair MainMessageTable[] = {
    {WM_INITDIALOG, OnMainInitDialog},
    {WM_COMMAND, OnMainCommand},
    {WM_CLOSE, OnCloseWindow},
    {WM_NCDESTROY, OnMainNcDestroy},
    {0, nullptr},
};
static_assert(IsMessageTable(MainMessageTable));

/* 26 roots of 4 bytes ("C:\" and its terminator) and the list's end fit. */
constexpr DWORD DriveStringsSize = 128;
static_assert(DriveStringsSize >= 26 * 4 + 1);

/* The pattern list, item 0 selected at start. */
constexpr const char *FilePatterns[] = {"*.zip", "*.*"};

struct ListColumn {
    const char *title;
    int width; /* pixels */
};

/* The result list's columns, left to right (cells: testrun.h). */
constexpr ListColumn ResultColumns[] = {
    {"Status", 48},
    {"Entries", 48},
    {"Filespec", 335},
};

static void AddDriveRoots(HWND driveList)
{
    char roots[DriveStringsSize];
    DWORD length = GetLogicalDriveStringsA(sizeof roots, roots);
    /* 0 is a failure and a longer answer is the size it would need: the
     * buffer holds no list then. */
    if (length == 0 || length >= sizeof roots)
        return;
    roots[length] = '\0';
    for (const char *root = roots; *root; root += TextLength(root) + 1)
        SendMessageA(driveList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(root));
    /* The list sorts itself: item 0 is the alphabetically first root. */
    SendMessageA(driveList, CB_SETCURSEL, 0, 0);
}

static void AddPatterns(HWND patternList)
{
    for (const char *pattern : FilePatterns)
        SendMessageA(patternList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(pattern));
    SendMessageA(patternList, CB_SETCURSEL, 0, 0);
}

/* Each index lies past the columns present, so each column is appended. */
static void AddColumns(HWND listView)
{
    int index = 1;
    for (const ListColumn &entry : ResultColumns) {
        LVCOLUMNA column = {};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
        column.fmt = LVCFMT_LEFT;
        column.cx = entry.width;
        column.pszText = const_cast<char *>(entry.title);
        SendMessageA(listView, LVM_INSERTCOLUMNA, index++, reinterpret_cast<LPARAM>(&column));
    }
}

LRESULT CALLBACK OnMainInitDialog(HWND window, UINT, WPARAM, LPARAM)
{
    AddDriveRoots(GetDlgItem(window, IDC_DRIVE));
    AddPatterns(GetDlgItem(window, IDC_PATTERN));
    AddColumns(GetDlgItem(window, IDC_LIST));
    return TRUE;
}

static void OnStartClicked(HWND window)
{
    AttachMessageTable(ProgressMessageTable);
    /* Owned by the main window: it stays above it and goes with it. */
    HWND progressWindow = CreateDialogParamA(
        GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_PROGRESS), window, NullDialogProc, 0);
    if (progressWindow) {
        CenterWindow(window, progressWindow);
        ShowWindow(progressWindow, SW_SHOWNORMAL);
        UpdateWindow(progressWindow);
    }
    /* Without a progress window the run still fills the list. */
    StartTestRun(&Win32Display, window, GetDlgItem(window, IDC_START), progressWindow);
}

LRESULT CALLBACK OnMainCommand(HWND window, UINT, WPARAM wParam, LPARAM)
{
    if (LOWORD(wParam) == IDC_START)
        OnStartClicked(window);
    return 0;
}

LRESULT CALLBACK OnCloseWindow(HWND window, UINT, WPARAM, LPARAM)
{
    DestroyWindow(window);
    return 0;
}

/* The end of the main window is the end of the program. */
LRESULT CALLBACK OnMainNcDestroy(HWND, UINT, WPARAM, LPARAM)
{
    PostQuitMessage(0);
    return 0;
}

} // namespace vorpcheck
