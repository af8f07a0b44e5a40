/*
 * center_window.cpp - centring a window over another.
 */
#include "vorpcheck/dialog/dialog.h"

/* Half of a signed sum, rounded down: screen coordinates left of or above
 * the primary monitor are negative, and C's division would round those
 * toward zero.  The sum is taken in 64 bits so that it cannot overflow. */
static LONG HalfDown(long long value)
{
    return (LONG)(value >= 0 ? value / 2 : (value - 1) / 2);
}

void CenterWindow(HWND reference, HWND window)
{
    LONG style = GetWindowLongA(reference, GWL_STYLE);
    if (!(style & WS_VISIBLE) || (style & WS_MINIMIZE))
        reference = GetDesktopWindow();

    RECT outer, inner;
    GetWindowRect(reference, &outer);
    GetWindowRect(window, &inner);
    LONG x = HalfDown((long long)outer.left + outer.right) -
             HalfDown((long long)inner.right - inner.left);
    LONG y = HalfDown((long long)outer.top + outer.bottom) -
             HalfDown((long long)inner.bottom - inner.top);
    SetWindowPos(window, NULL, x, y, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
