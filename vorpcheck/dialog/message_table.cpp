/*
 * message_table.cpp - the creation hook that attaches a message table, and the
 * window procedure that dispatches through it.
 *
 * At most one table is pending in the process: an attach and the window
 * creation that follows it happen on one thread with no other attach between.
 */
#include "vorpcheck/dialog/dialog.h"

namespace vorpcheck
{

static constinit const MessagePair *PendingMessageTable = nullptr;
static constinit HHOOK CreationHookHandle = nullptr;

void AttachMessageTable(const MessagePair *table)
{
    PendingMessageTable = table;
    CreationHookHandle = SetWindowsHookExA(WH_CBT, CreationHookProc, nullptr, GetCurrentThreadId());
}

/* HCBT_CREATEWND comes before the window's first message, WM_NCCREATE
 * included; for a dialog it is the dialog window itself, made before its
 * controls. */
LRESULT CALLBACK CreationHookProc(int code, WPARAM wParam, LPARAM lParam)
{
    HHOOK hook = CreationHookHandle;
    if (code != HCBT_CREATEWND)
        return CallNextHookEx(hook, code, wParam, lParam);

    WriteUserData(reinterpret_cast<HWND>(wParam), PendingMessageTable);
    LRESULT result = CallNextHookEx(hook, code, wParam, lParam);
    UnhookWindowsHookEx(hook);
    CreationHookHandle = nullptr;
    PendingMessageTable = nullptr;
    return result;
}

LRESULT CALLBACK MessageTableWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const MessagePair *pair = ReadUserData<const MessagePair>(window);
    if (pair) {
        for (; pair->message != 0; pair++) {
            if (pair->message == message)
                return pair->handler(window, message, wParam, lParam);
        }
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

/* The class's procedure never calls DefDlgProcA, so this is never reached. */
INT_PTR CALLBACK NullDialogProc(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

} // namespace vorpcheck
