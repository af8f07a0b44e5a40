/*
 * window_class.cpp - registering "DLGCLASS" and plain window classes.
 */
#include "vorpcheck/dialog/dialog.h"

#include <commctrl.h>

/* Every common-control class from the list view up to the native font control. */
#define ALL_COMMON_CONTROL_CLASSES 0x3FFF

static int CommonControlsReady;

static int RegisterClassWith(HINSTANCE instance, HICON icon, const char *className,
                             WNDPROC windowProc, int windowExtra, int background)
{
    WNDCLASSEXA wc;
    wc.cbSize = sizeof wc;
    if (GetClassInfoExA(instance, className, &wc))
        return 1;

    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_CLASSDC | CS_PARENTDC;
    wc.lpfnWndProc = windowProc ? windowProc : MessageTableWindowProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = windowExtra;
    wc.hInstance = instance;
    wc.hIcon = icon;
    wc.hCursor = (HCURSOR)LoadImageA(NULL, IDC_ARROW, IMAGE_CURSOR, GetSystemMetrics(SM_CXCURSOR),
                                     GetSystemMetrics(SM_CYCURSOR), LR_SHARED);
    wc.hbrBackground = (HBRUSH)(INT_PTR)(background + 1);
    wc.lpszMenuName = NULL;
    wc.lpszClassName = className;
    wc.hIconSm = icon;
    ATOM atom = RegisterClassExA(&wc);

    /* Once per process, after the first attempt whether or not it succeeded:
     * the templates name the list view and the progress bar. */
    if (!CommonControlsReady) {
        CommonControlsReady = 1;
        INITCOMMONCONTROLSEX controls = {sizeof controls, ALL_COMMON_CONTROL_CLASSES};
        InitCommonControlsEx(&controls);
    }
    return atom != 0;
}

int RegisterDialogClass(HINSTANCE instance, HICON icon, WNDPROC windowProc)
{
    return RegisterClassWith(instance, icon, DIALOG_CLASS_NAME, windowProc, DLGWINDOWEXTRA,
                             COLOR_BTNFACE);
}

int RegisterWindowClass(HINSTANCE instance, HICON icon, const char *className, WNDPROC windowProc)
{
    return RegisterClassWith(instance, icon, className, windowProc, 0, COLOR_WINDOW);
}
