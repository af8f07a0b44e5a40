/*
 * window_class.cpp - registering "DLGCLASS" and plain window classes.
 */
#include "vorpcheck/dialog/dialog.h"

#include <commctrl.h>

namespace vorpcheck
{

/* Every common-control class from the list view (the lowest bit) up to and
 * including the native font control. */
constexpr DWORD AllCommonControlClasses = (ICC_NATIVEFNTCTL_CLASS << 1) - ICC_LISTVIEW_CLASSES;
static_assert(ICC_LISTVIEW_CLASSES == 1 && AllCommonControlClasses == 0x3FFF);

constexpr UINT ClassStyle = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_CLASSDC | CS_PARENTDC;
static_assert(ClassStyle == 0x00CB);

/* What tells a dialog window class from a plain one. */
struct ClassLayout {
    int windowExtra; /* the dialog manager's room in a window it makes */
    int background;  /* a system colour */
};
constexpr ClassLayout DialogLayout = {DLGWINDOWEXTRA, COLOR_BTNFACE};
constexpr ClassLayout PlainLayout = {0, COLOR_WINDOW};

static constinit bool CommonControlsReady = false;

static HCURSOR LoadArrowCursor()
{
    return static_cast<HCURSOR>(LoadImageA(nullptr, IDC_ARROW, IMAGE_CURSOR,
                                           GetSystemMetrics(SM_CXCURSOR),
                                           GetSystemMetrics(SM_CYCURSOR), LR_SHARED));
}

/* Once per process, after the first attempt whether or not it succeeded:
 * the templates name the list view and the progress bar. */
static void InitCommonControlsOnce()
{
    if (CommonControlsReady)
        return;
    CommonControlsReady = true;
    INITCOMMONCONTROLSEX controls = {sizeof controls, AllCommonControlClasses};
    InitCommonControlsEx(&controls);
}

[[nodiscard]] static bool RegisterClassWith(HINSTANCE instance, HICON icon, const char *className,
                                            WNDPROC windowProc, const ClassLayout &layout)
{
    WNDCLASSEXA existing;
    existing.cbSize = sizeof existing;
    if (GetClassInfoExA(instance, className, &existing))
        return true;

    const WNDCLASSEXA wc = {
        .cbSize = sizeof(WNDCLASSEXA),
        .style = ClassStyle,
        .lpfnWndProc = windowProc ? windowProc : MessageTableWindowProc,
        .cbClsExtra = 0,
        .cbWndExtra = layout.windowExtra,
        .hInstance = instance,
        .hIcon = icon,
        .hCursor = LoadArrowCursor(),
        .hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(layout.background + 1)),
        .lpszMenuName = nullptr,
        .lpszClassName = className,
        .hIconSm = icon,
    };
    ATOM atom = RegisterClassExA(&wc);
    InitCommonControlsOnce();
    return atom != 0;
}

bool RegisterDialogClass(HINSTANCE instance, HICON icon, WNDPROC windowProc)
{
    return RegisterClassWith(instance, icon, DialogClassName, windowProc, DialogLayout);
}

bool RegisterWindowClass(HINSTANCE instance, HICON icon, const char *className, WNDPROC windowProc)
{
    return RegisterClassWith(instance, icon, className, windowProc, PlainLayout);
}

} // namespace vorpcheck
