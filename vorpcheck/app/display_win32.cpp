/*
 * display_win32.cpp - a test run's window operations, made with the Win32
 * calls.  The worker thread calls these; SendMessageA and the calls that
 * send to a window of another thread wait until the GUI thread has carried
 * them out, PostMessageA does not.
 */
#include "tester.h"

#include <commctrl.h>

#include "testrun.h"

static HWND GetControl(HWND window, int id)
{
    return GetDlgItem(window, id);
}

static void ClearList(HWND listView)
{
    SendMessageA(listView, LVM_DELETEALLITEMS, 0, 0);
    UpdateWindow(listView);
}

static void ReadSelection(HWND comboBox, char *text, DWORD size)
{
    LRESULT index = SendMessageA(comboBox, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR)
        return;
    /* CB_GETLBTEXT takes no size: an item that would not fit is not read. */
    LRESULT length = SendMessageA(comboBox, CB_GETLBTEXTLEN, index, 0);
    if (length < 0 || (DWORD)length >= size)
        return;
    SendMessageA(comboBox, CB_GETLBTEXT, index, (LPARAM)text);
}

static void *ReadLink(HWND startButton)
{
    return (void *)(LONG_PTR)GetWindowLongA(startButton, GWL_USERDATA);
}

static void WriteLink(HWND startButton, void *job)
{
    SetWindowLongA(startButton, GWL_USERDATA, (LONG)(LONG_PTR)job);
}

static void WaitForGui(HWND window)
{
    SendMessageA(window, WM_NULL, 0, 0);
}

static void EnableStart(HWND startButton, BOOL enable)
{
    EnableWindow(startButton, enable);
}

static int AppendRow(HWND listView, const char *status)
{
    LVITEMA item;
    item.mask = LVIF_TEXT;
    item.iItem = (int)SendMessageA(listView, LVM_GETITEMCOUNT, 0, 0);
    item.iSubItem = 0;
    item.pszText = (char *)status;
    return (int)SendMessageA(listView, LVM_INSERTITEMA, 0, (LPARAM)&item);
}

static void SetCell(HWND listView, int row, int column, const char *text)
{
    LVITEMA item;
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.iSubItem = column;
    item.pszText = (char *)text;
    SendMessageA(listView, LVM_SETITEMA, 0, (LPARAM)&item);
}

static void SetPhaseText(HWND progressWindow, const char *text)
{
    SetWindowTextA(GetDlgItem(progressWindow, IDC_PHASE), text);
}

static void SetBarRange(HWND progressWindow, DWORD total)
{
    SendMessageA(GetDlgItem(progressWindow, IDC_PROGRESS), PBM_SETRANGE32, 1, (LPARAM)total);
}

static void SetBarPosition(HWND progressWindow, DWORD position)
{
    SendMessageA(GetDlgItem(progressWindow, IDC_PROGRESS), PBM_SETPOS, position, 0);
}

static void Repaint(HWND progressWindow)
{
    UpdateWindow(progressWindow);
}

static void PostProgress(HWND progressWindow, UINT message, WPARAM wParam, LPARAM lParam)
{
    PostMessageA(progressWindow, message, wParam, lParam);
}

static void PostClose(HWND progressWindow)
{
    PostMessageA(progressWindow, WM_CLOSE, 0, 0);
}

static DWORD ReadTickCount(void)
{
    return GetTickCount();
}

static HANDLE CreateCancelEvent(void)
{
    return CreateEventA(NULL, FALSE, FALSE, NULL);
}

static HANDLE CreateWorkerThread(LPTHREAD_START_ROUTINE routine, LPVOID parameter, DWORD flags)
{
    DWORD id;
    return CreateThread(NULL, 0, routine, parameter, flags, &id);
}

const TestDisplay Win32Display = {
    GetControl,  ClearList,    ReadSelection, ReadLink,      WriteLink,         WaitForGui,
    EnableStart, AppendRow,    SetCell,       SetPhaseText,  SetBarRange,       SetBarPosition,
    Repaint,     PostProgress, PostClose,     ReadTickCount, CreateCancelEvent, CreateWorkerThread,
};
