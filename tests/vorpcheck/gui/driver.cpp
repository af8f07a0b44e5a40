/*
 * driver.cpp - drives a running vorpcheck.exe from outside, as a user would,
 * for the tests, the screenshots and tools/run.sh.
 *
 *   driver close-during-run EXE ROOT
 *       starts EXE, starts a run over ROOT, closes the main window while the
 *       run goes on; succeeds when the program has ended.
 *   driver run EXE ROOT PATTERN MARKERS
 *       starts EXE and a run over ROOT with PATTERN.  Once the testing pass
 *       shows in the progress window, the program's other threads are held
 *       and MARKERS\progress.ready is written; they go on once
 *       MARKERS\progress.done exists.  When the run is over,
 *       MARKERS\finished is written and the program is left running.
 *       Both markers hold the main window's place, WxH+X+Y.
 *   driver close
 *       closes a running vorpcheck's main window and waits for it to go.
 *
 * Window messages that carry texts (CB_SELECTSTRING, WM_GETTEXT) are
 * marshalled between processes by the system; the list view's are not, so
 * only its row count is read here.
 */
#include <windows.h>

#include <commctrl.h>
#include <tlhelp32.h>

#include "vorpcheck/resources/resource.h"

constexpr char ClassName[] = "DLGCLASS";
constexpr char MainCaption[] = "vorp Library Tester";
constexpr char ProgressCaption[] = "ZIP Tester Progress Dialog";
constexpr DWORD WaitStep = 20;     /* milliseconds */
constexpr DWORD WaitLimit = 60000; /* milliseconds */

static void Say(const char *text)
{
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, lstrlenA(text), &written, NULL);
}

static HWND WaitForWindow(const char *caption)
{
    for (DWORD waited = 0; waited < WaitLimit; waited += WaitStep) {
        HWND window = FindWindowA(ClassName, caption);
        if (window && IsWindowVisible(window))
            return window;
        Sleep(WaitStep);
    }
    return NULL;
}

static BOOL Exists(const char *path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

static void Touch(const char *dir, const char *name, const char *text)
{
    char path[MAX_PATH];
    wsprintfA(path, "%s\\%s", dir, name);
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    DWORD written;
    WriteFile(file, text, lstrlenA(text), &written, NULL);
    CloseHandle(file);
}

/* The window's place as ImageMagick's -crop takes it: WxH+X+Y. */
static void Geometry(HWND window, char *text)
{
    RECT r;
    GetWindowRect(window, &r);
    wsprintfA(text, "%ldx%ld+%ld+%ld\n", r.right - r.left, r.bottom - r.top, r.left, r.top);
}

static void ControlText(HWND window, int id, char *text, int size)
{
    text[0] = '\0';
    SendMessageA(GetDlgItem(window, id), WM_GETTEXT, size, (LPARAM)text);
}

static HANDLE Launch(const char *exe)
{
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    char commandLine[MAX_PATH];
    lstrcpynA(commandLine, exe, sizeof commandLine);
    if (!CreateProcessA(exe, commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
        return NULL;
    CloseHandle(process.hThread);
    return process.hProcess;
}

/* Picks the root and the pattern and clicks Start. */
static BOOL StartRun(HWND mainWindow, const char *root, const char *pattern)
{
    if (SendMessageA(GetDlgItem(mainWindow, IDC_DRIVE), CB_SELECTSTRING, (WPARAM)-1,
                     (LPARAM)root) == CB_ERR)
        return FALSE;
    if (pattern && SendMessageA(GetDlgItem(mainWindow, IDC_PATTERN), CB_SELECTSTRING, (WPARAM)-1,
                                (LPARAM)pattern) == CB_ERR)
        return FALSE;
    SendMessageA(GetDlgItem(mainWindow, IDC_START), BM_CLICK, 0, 0);
    return TRUE;
}

/* Holds (or releases) every thread of the process but its GUI thread. */
static void HoldOtherThreads(DWORD processId, DWORD guiThread, BOOL hold)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry;
    ZeroMemory(&entry, sizeof entry);
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != processId || entry.th32ThreadID == guiThread)
            continue;
        HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
        if (thread) {
            if (hold)
                SuspendThread(thread);
            else
                ResumeThread(thread);
            CloseHandle(thread);
        }
    }
    CloseHandle(snapshot);
}

static int CloseDuringRun(const char *exe, const char *root)
{
    HANDLE process = Launch(exe);
    HWND mainWindow = process ? WaitForWindow(MainCaption) : NULL;
    if (!mainWindow || !StartRun(mainWindow, root, NULL)) {
        Say("driver: no main window or no such drive\n");
        return 2;
    }
    BOOL running = !IsWindowEnabled(GetDlgItem(mainWindow, IDC_START)) ||
                   FindWindowA(ClassName, ProgressCaption) != NULL;
    PostMessageA(mainWindow, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process, WaitLimit) != WAIT_OBJECT_0) {
        Say("driver: the program did not end\n");
        TerminateProcess(process, 1);
        return 1;
    }
    Say(running ? "driver: closed during the run; the program ended\n"
                : "driver: the program ended (the run was already over)\n");
    return running ? 0 : 3;
}

static int Run(const char *exe, const char *root, const char *pattern, const char *markers)
{
    HANDLE process = Launch(exe);
    HWND mainWindow = process ? WaitForWindow(MainCaption) : NULL;
    if (!mainWindow || !StartRun(mainWindow, root, pattern)) {
        Say("driver: no main window or no such drive\n");
        return 2;
    }
    HWND list = GetDlgItem(mainWindow, IDC_LIST);
    HWND start = GetDlgItem(mainWindow, IDC_START);
    char text[64], marker[MAX_PATH];
    BOOL shown = FALSE;
    for (DWORD waited = 0; waited < WaitLimit; waited += WaitStep) {
        HWND progress = FindWindowA(ClassName, ProgressCaption);
        if (!shown && progress && IsWindowVisible(progress)) {
            ControlText(progress, IDC_PHASE, text, sizeof text);
            BOOL testing = lstrcmpA(text, "Processing files...") == 0;
            ControlText(progress, IDC_COUNT, text, sizeof text);
            /* Once the count text shows the tested files ("k of n"). */
            BOOL counting = FALSE;
            for (const char *c = text; *c; c++)
                counting |= c[0] == ' ' && c[1] == 'o' && c[2] == 'f';
            if (testing && counting && SendMessageA(list, LVM_GETITEMCOUNT, 0, 0) >= 6) {
                DWORD processId;
                DWORD guiThread = GetWindowThreadProcessId(mainWindow, &processId);
                HoldOtherThreads(processId, guiThread, TRUE);
                Sleep(500); /* the GUI thread finishes its painting */
                Geometry(mainWindow, text);
                Touch(markers, "progress.ready", text);
                wsprintfA(marker, "%s\\progress.done", markers);
                for (DWORD w = 0; w < WaitLimit && !Exists(marker); w += WaitStep)
                    Sleep(WaitStep);
                HoldOtherThreads(processId, guiThread, FALSE);
                shown = TRUE;
            }
        }
        if (!progress && IsWindowEnabled(start) && waited > 0) {
            Sleep(500);
            Geometry(mainWindow, text);
            Touch(markers, "finished", text);
            wsprintfA(text, "driver: the run is over, %d rows\n",
                      (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
            Say(text);
            return 0;
        }
        Sleep(WaitStep);
    }
    Say("driver: the run did not end\n");
    return 1;
}

static int Close(void)
{
    HWND mainWindow = FindWindowA(ClassName, MainCaption);
    if (!mainWindow)
        return 0;
    PostMessageA(mainWindow, WM_CLOSE, 0, 0);
    for (DWORD waited = 0; waited < WaitLimit && IsWindow(mainWindow); waited += WaitStep)
        Sleep(WaitStep);
    return IsWindow(mainWindow) ? 1 : 0;
}

int main(int argc, char **argv)
{
    if (argc == 4 && lstrcmpA(argv[1], "close-during-run") == 0)
        return CloseDuringRun(argv[2], argv[3]);
    if (argc == 6 && lstrcmpA(argv[1], "run") == 0)
        return Run(argv[2], argv[3], argv[4], argv[5]);
    if (argc == 2 && lstrcmpA(argv[1], "close") == 0)
        return Close();
    Say("usage: driver close-during-run EXE ROOT | run EXE ROOT PATTERN MARKERS | close\n");
    return 2;
}
