/*
 * center_window.cpp - centring a window over another.
 */
#include "vorpcheck/dialog/dialog.h"

namespace vorpcheck
{

/* Half of a signed sum, rounded down: screen coordinates left of or above
 * the primary monitor are negative, and the language's division would round
 * those toward zero.  The sum is taken in 64 bits so that it cannot
 * overflow. */
constexpr LONG HalfDown(long long value)
{
    return static_cast<LONG>(value >= 0 ? value / 2 : (value - 1) / 2);
}
static_assert(HalfDown(5) == 2 && HalfDown(-5) == -3 && HalfDown(-4) == -2);

/* Where the span [innerLow, innerHigh] starts once it is moved so that its
 * middle meets the middle of [outerLow, outerHigh]. */
constexpr LONG CentredStart(LONG outerLow, LONG outerHigh, LONG innerLow, LONG innerHigh)
{
    return HalfDown(static_cast<long long>(outerLow) + outerHigh) -
           HalfDown(static_cast<long long>(innerHigh) - innerLow);
}

void CenterWindow(HWND reference, HWND window)
{
    LONG style = GetWindowLongA(reference, GWL_STYLE);
    if (!(style & WS_VISIBLE) || (style & WS_MINIMIZE))
        reference = GetDesktopWindow();

    RECT outer, inner;
    GetWindowRect(reference, &outer);
    GetWindowRect(window, &inner);
    LONG x = CentredStart(outer.left, outer.right, inner.left, inner.right);
    LONG y = CentredStart(outer.top, outer.bottom, inner.top, inner.bottom);
    SetWindowPos(window, nullptr, x, y, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace vorpcheck
