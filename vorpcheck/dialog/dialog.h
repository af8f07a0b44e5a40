/*
 * dialog.h - windows made from dialog templates, dispatched by message tables.
 *
 * A window of class "DLGCLASS" carries a message table in its user data:
 * a static list of (message, handler) pairs ended by a pair whose message is
 * 0.  One window procedure, MessageTableWindowProc, looks every message up in
 * that table; what no pair names goes to DefWindowProcA.  AttachMessageTable
 * arms a one-shot WH_CBT hook that gives the table to the next window created
 * on the calling thread, before that window sees its first message.
 *
 * Making a window: RegisterDialogClass once, then per window
 * AttachMessageTable(table) and CreateDialogParamA(..., NullDialogProc, ...).
 *
 * The dialog manager's default procedure is never reached, so these windows
 * have no dialog keyboard interface (Tab, Enter, Escape do nothing special).
 */
#ifndef VORPCHECK_DIALOG_H
#define VORPCHECK_DIALOG_H

#include <stddef.h>

#include "platform/win32.h"

namespace vorpcheck
{

/* Called exactly as a window procedure; its result is the window's result. */
using MessageHandler = LRESULT(CALLBACK *)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

struct MessagePair {
    UINT message; /* 0 ends the table; its handler is never called */
    MessageHandler handler;
};

/* A table the program defines: every pair before the last has a message and a
 * handler, and only the last is the end pair (a 0 earlier would hide the pairs
 * after it).  For static_assert beside each table. */
template <size_t Count> consteval bool IsMessageTable(const MessagePair (&table)[Count])
{
    for (size_t i = 0; i + 1 < Count; i++) {
        if (table[i].message == 0 || table[i].handler == nullptr)
            return false;
    }
    return table[Count - 1].message == 0;
}

/* The class both templates name. */
inline constexpr char DialogClassName[] = "DLGCLASS";

/* Registers "DLGCLASS" for the instance, with the icon as large and small
 * icon and windowProc (MessageTableWindowProc when null).  True when the
 * class exists afterwards (also when it existed before), false when
 * registering failed.  The first attempt in the process also initialises the
 * common controls. */
bool RegisterDialogClass(HINSTANCE instance, HICON icon, WNDPROC windowProc);

/* The same for a plain window class of the given name: no dialog room in the
 * window, COLOR_WINDOW background. */
bool RegisterWindowClass(HINSTANCE instance, HICON icon, const char *className, WNDPROC windowProc);

/* The next window created on this thread gets the table. */
void AttachMessageTable(const MessagePair *table);

LRESULT CALLBACK CreationHookProc(int code, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK MessageTableWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK NullDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

/* GetMessageA / TranslateMessage / DispatchMessageA for the filter window (every
 * window of the thread when null) until GetMessageA gives 0 (WM_QUIT) or -1
 * (failure); returns that last result. */
int RunMessageLoop(HWND filter);

/* The same, offering each message first to the named accelerator table of
 * the instance (no table when instance is null). */
int RunAcceleratorLoop(HINSTANCE instance, const char *tableName, HWND filter);

/* Moves window so that its centre meets the reference's centre (the
 * desktop's when the reference is hidden or minimised); size and Z order
 * are kept and the window is not activated. */
void CenterWindow(HWND reference, HWND window);

/* A window's user data (GWL_USERDATA) read and written as an address: a
 * window's message table, the job a Start button links. */
template <typename Record> [[nodiscard]] Record *ReadUserData(HWND window)
{
    return reinterpret_cast<Record *>(static_cast<LONG_PTR>(GetWindowLongA(window, GWL_USERDATA)));
}

inline void WriteUserData(HWND window, const void *address)
{
    SetWindowLongA(window, GWL_USERDATA, static_cast<LONG>(reinterpret_cast<LONG_PTR>(address)));
}

} // namespace vorpcheck

#endif
