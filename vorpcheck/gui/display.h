/*
 * display.h - the window operations of a test run, as function addresses.
 *
 * The run (testrun.cpp) reaches the windows only through this record, so the
 * same logic drives the program's Win32 windows and a test's recording
 * display.  Operations marked "synchronous" must not return before the GUI
 * thread has carried them out (on Win32: SendMessageA and the calls that
 * send messages to a window of another thread); the posts return at once.
 * Every operation may be called on the worker thread.
 *
 * The record also carries the few system services whose failures and
 * timing a test must control: the tick source, the cancel event and the
 * worker thread.  The program fills them with the system's own calls.
 *
 * A run keeps the record's address in its job: it must stay valid until
 * every run started with it has ended (the program's is a constant).
 */
#ifndef VORPCHECK_DISPLAY_H
#define VORPCHECK_DISPLAY_H

#include "platform/win32.h"

#ifndef _WIN32
/* The run logic only passes window handles on; natively they are whatever
 * a display makes of them. */
struct NativeWindow;
using HWND = NativeWindow *;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
constexpr UINT WM_APP = 0x8000u;
#endif

namespace vorpcheck
{

struct TestDisplay {
    /* ---- Windows -------------------------------------------------------- */

    /* The child control id of window: GetDlgItem. */
    HWND (*GetControl)(HWND window, int id);
    /* Synchronous.  Remove every row and repaint at once: SendMessageA
     * LVM_DELETEALLITEMS, then UpdateWindow on the list. */
    void (*ClearList)(HWND listView);
    /* Synchronous.  The text of the combo box's selected item into text
     * (size bytes, always terminated; left as it is when nothing is
     * selected): CB_GETCURSEL, then CB_GETLBTEXT with that index. */
    void (*ReadSelection)(HWND comboBox, char *text, DWORD size);
    /* The job linked to the Start button, or null: GetWindowLongA with
     * GWL_USERDATA. */
    void *(*ReadLink)(HWND startButton);
    /* Link job (or null: no job) to the Start button: SetWindowLongA with
     * GWL_USERDATA. */
    void (*WriteLink)(HWND startButton, void *job);
    /* Synchronous.  Returns once the GUI thread has finished the message it
     * was handling, if any: SendMessageA of WM_NULL to window. */
    void (*WaitForGui)(HWND window);
    /* Synchronous.  EnableWindow on the Start button. */
    void (*EnableStart)(HWND startButton, BOOL enable);
    /* Synchronous.  Append a row whose Status cell is status; the index of
     * the new row: LVM_GETITEMCOUNT, then LVM_INSERTITEMA with an LVITEMA of
     * mask LVIF_TEXT, item = that count, subitem 0, text = status. */
    int (*AppendRow)(HWND listView, const char *status);
    /* Synchronous.  LVM_SETITEMA with mask LVIF_TEXT, item = row, subitem =
     * column (0 Status, 1 Entries, 2 Filespec). */
    void (*SetCell)(HWND listView, int row, int column, const char *text);
    /* Synchronous.  SetWindowTextA on control IDC_PHASE of the window. */
    void (*SetPhaseText)(HWND progressWindow, const char *text);
    /* Synchronous.  PBM_SETRANGE32 with wParam 1 and lParam total to control
     * IDC_PROGRESS: range 1 to total. */
    void (*SetBarRange)(HWND progressWindow, DWORD total);
    /* Synchronous.  PBM_SETPOS with wParam position, lParam 0, to control
     * IDC_PROGRESS. */
    void (*SetBarPosition)(HWND progressWindow, DWORD position);
    /* Synchronous.  UpdateWindow on the progress window. */
    void (*Repaint)(HWND progressWindow);
    /* Posted.  PostMessageA of WM_FILES_FOUND or WM_ARCHIVES_TESTED. */
    void (*PostProgress)(HWND progressWindow, UINT message, WPARAM wParam, LPARAM lParam);
    /* Posted.  PostMessageA of WM_CLOSE with wParam and lParam 0. */
    void (*PostClose)(HWND progressWindow);

    /* ---- System services ------------------------------------------------ */

    /* Milliseconds, wrapping at 2^32: GetTickCount. */
    DWORD (*ReadTickCount)();
    /* An unnamed auto-reset event, not signalled, or null:
     * CreateEventA(NULL, FALSE, FALSE, NULL). */
    HANDLE (*CreateCancelEvent)();
    /* A thread on routine with parameter, or null: CreateThread(NULL, 0,
     * routine, parameter, flags, &id) with the id thrown away. */
    HANDLE (*CreateWorkerThread)(LPTHREAD_START_ROUTINE routine, LPVOID parameter, DWORD flags);
};

} // namespace vorpcheck

#endif
