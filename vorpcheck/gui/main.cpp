/*
 * main.cpp - vorpcheck's start and end.
 *
 * The program links no C runtime: VorpcheckEntry is the image's entry point.
 * It registers the dialog class, creates the main window, runs the message
 * loop until the main window is gone, and ends the process.
 */
#include "tester.h"
#include "vorpcheck/resources/resource.h"

namespace vorpcheck
{

/* Shared, at the system's standard icon size. */
[[nodiscard]] static HICON LoadProgramIcon(HINSTANCE instance)
{
    return static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(IDI_APP), IMAGE_ICON,
                                         GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON),
                                         LR_SHARED));
}

} // namespace vorpcheck

extern "C" void WINAPI VorpcheckEntry();

void WINAPI VorpcheckEntry()
{
    using namespace vorpcheck;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    HICON icon = LoadProgramIcon(instance);
    /* The class's large and small icon: both windows show it.  Should the
     * class fail, so does the main window below. */
    RegisterDialogClass(instance, icon, nullptr);

    AttachMessageTable(MainMessageTable);
    HWND mainWindow =
        CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, NullDialogProc, 0);
    /* Without a main window the loop would wait for nothing. */
    if (mainWindow) {
        ShowWindow(mainWindow, SW_SHOWNORMAL);
        UpdateWindow(mainWindow);
        RunMessageLoop(nullptr);
    }
    /* The icon's release gives the exit code. */
    ExitProcess(DestroyIcon(icon));
}
