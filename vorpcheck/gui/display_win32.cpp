/*
 * display_win32.cpp - a test run's window operations, made with the Win32
 * calls.  The worker thread calls these; SendMessageA and the calls that
 * send to a window of another thread wait until the GUI thread has carried
 * them out, PostMessageA does not.
 */
#include "tester.h"

#include <commctrl.h>

#include "testrun.h"

namespace vorpcheck
{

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
    if (length < 0 || static_cast<DWORD>(length) >= size)
        return;
    SendMessageA(comboBox, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text));
}

static void *ReadLink(HWND startButton)
{
    return ReadUserData<void>(startButton);
}

static void WriteLink(HWND startButton, void *job)
{
    WriteUserData(startButton, job);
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
    LVITEMA item = {};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(SendMessageA(listView, LVM_GETITEMCOUNT, 0, 0));
    item.iSubItem = 0;
    item.pszText = const_cast<char *>(status);
    return static_cast<int>(
        SendMessageA(listView, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

static void SetCell(HWND listView, int row, int column, const char *text)
{
    LVITEMA item = {};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.iSubItem = column;
    item.pszText = const_cast<char *>(text);
    SendMessageA(listView, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
}

static void SetPhaseText(HWND progressWindow, const char *text)
{
    SetWindowTextA(GetDlgItem(progressWindow, IDC_PHASE), text);
}

static void SetBarRange(HWND progressWindow, DWORD total)
{
    SendMessageA(GetDlgItem(progressWindow, IDC_PROGRESS), PBM_SETRANGE32, 1,
                 static_cast<LPARAM>(total));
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

static DWORD ReadTickCount()
{
    return GetTickCount();
}

static HANDLE CreateCancelEvent()
{
    return CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

static HANDLE CreateWorkerThread(LPTHREAD_START_ROUTINE routine, LPVOID parameter, DWORD flags)
{
    DWORD id;
    return CreateThread(nullptr, 0, routine, parameter, flags, &id);
}

constexpr TestDisplay Win32Display = {
    .GetControl = GetControl,
    .ClearList = ClearList,
    .ReadSelection = ReadSelection,
    .ReadLink = ReadLink,
    .WriteLink = WriteLink,
    .WaitForGui = WaitForGui,
    .EnableStart = EnableStart,
    .AppendRow = AppendRow,
    .SetCell = SetCell,
    .SetPhaseText = SetPhaseText,
    .SetBarRange = SetBarRange,
    .SetBarPosition = SetBarPosition,
    .Repaint = Repaint,
    .PostProgress = PostProgress,
    .PostClose = PostClose,
    .ReadTickCount = ReadTickCount,
    .CreateCancelEvent = CreateCancelEvent,
    .CreateWorkerThread = CreateWorkerThread,
};

} // namespace vorpcheck
