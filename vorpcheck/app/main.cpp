/*
 * main.cpp - vorpcheck's start and end.
 *
 * The program links no C runtime: VorpcheckEntry is the image's entry point.
 * It registers the dialog class, creates the main window, runs the message
 * loop until the main window is gone, and ends the process.
 */
#include "tester.h"
#include "vorpcheck/resources/resource.h"

extern "C" void WINAPI VorpcheckEntry(void);

void WINAPI VorpcheckEntry(void)
{
    HINSTANCE instance = GetModuleHandleA(NULL);
    HICON icon =
        (HICON)LoadImageA(instance, MAKEINTRESOURCEA(IDI_APP), IMAGE_ICON,
                          GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), LR_SHARED);
    /* The class's large and small icon: both windows show it. */
    RegisterDialogClass(instance, icon, NULL);

    AttachMessageTable(MainMessageTable);
    HWND mainWindow =
        CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_MAIN), NULL, NullDialogProc, 0);
    /* Without a main window the loop would wait for nothing. */
    if (mainWindow) {
        ShowWindow(mainWindow, SW_SHOWNORMAL);
        UpdateWindow(mainWindow);
        RunMessageLoop(NULL);
    }
    ExitProcess(DestroyIcon(icon));
}
