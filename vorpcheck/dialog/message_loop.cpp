/*
 * message_loop.cpp - the thread's message loops.
 */
#include "vorpcheck/dialog/dialog.h"

namespace vorpcheck
{

int RunMessageLoop(HWND filter)
{
    MSG msg;
    int result;
    while ((result = GetMessageA(&msg, filter, 0, 0)) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return result;
}

int RunAcceleratorLoop(HINSTANCE instance, const char *tableName, HWND filter)
{
    HACCEL table = instance ? LoadAcceleratorsA(instance, tableName) : nullptr;
    MSG msg;
    int result;
    while ((result = GetMessageA(&msg, filter, 0, 0)) > 0) {
        if (!TranslateAcceleratorA(msg.hwnd, table, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    if (table)
        DestroyAcceleratorTable(table);
    return result;
}

} // namespace vorpcheck
