// The dialog framework in a process of its own: class registration, the
// creation hook and dispatch through message tables, the message loops and
// window centring.  Runs under Wine on a virtual display (tests/vorpcheck/gui/on-xvfb.sh).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vorpcheck/dialog/dialog.h"

#include <commctrl.h>

using namespace vorpcheck;

namespace
{

// ---- Counting the common controls' initialisation ------------------------
// The framework's call goes through this program's import address table;
// the slot is pointed at a counter before any test registers a class.

int initCalls;
DWORD initSize, initMask;
decltype(&InitCommonControlsEx) realInit;

BOOL WINAPI CountingInit(const INITCOMMONCONTROLSEX *controls)
{
    initCalls++;
    initSize = controls->dwSize;
    initMask = controls->dwICC;
    return realInit(controls);
}

void RedirectImport(const char *dll, void *target, void *replacement)
{
    auto base = reinterpret_cast<BYTE *>(GetModuleHandleA(nullptr));
    auto dos = reinterpret_cast<IMAGE_DOS_HEADER *>(base);
    auto nt = reinterpret_cast<IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    auto &dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + dir.VirtualAddress); d->Name;
         d++) {
        if (_stricmp(reinterpret_cast<char *>(base + d->Name), dll) != 0)
            continue;
        for (auto slot = reinterpret_cast<IMAGE_THUNK_DATA *>(base + d->FirstThunk);
             slot->u1.Function; slot++) {
            if (reinterpret_cast<void *>(slot->u1.Function) != target)
                continue;
            DWORD old;
            VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old);
            slot->u1.Function = reinterpret_cast<DWORD_PTR>(replacement);
            VirtualProtect(slot, sizeof *slot, old, &old);
            return;
        }
    }
    FAIL() << "no import slot for the function in " << dll;
}

class CountCommonControls : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        realInit = &InitCommonControlsEx; // read from the slot before it changes
        RedirectImport("comctl32.dll", reinterpret_cast<void *>(realInit),
                       reinterpret_cast<void *>(&CountingInit));
    }
};
const auto *countEnvironment = ::testing::AddGlobalTestEnvironment(new CountCommonControls);

HINSTANCE Instance()
{
    return GetModuleHandleA(nullptr);
}

HICON TestIcon(int which)
{
    return LoadIconA(nullptr, which == 0 ? IDI_APPLICATION : IDI_QUESTION);
}

void EnsureDialogClass()
{
    ASSERT_TRUE(RegisterDialogClass(Instance(), TestIcon(0), nullptr));
}

// ---- Recording handlers -----------------------------------------------------

struct Call {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    int handler;
};
std::vector<Call> calls;

template <int Id, LRESULT Result, bool PassOn = false>
LRESULT CALLBACK Record(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    calls.push_back({window, message, wParam, lParam, Id});
    return PassOn ? DefWindowProcA(window, message, wParam, lParam) : Result;
}

const UINT kFirst = WM_USER + 1, kSecond = WM_USER + 2;

const MessagePair kTable[] = {
    {WM_NCCREATE, Record<1, 0, true>},
    {kFirst, Record<2, 7>},
    {kFirst, Record<3, 8>}, // a second pair for the same message: never used
    {kSecond, Record<4, 9>},
    {WM_CHAR, Record<5, 0>},
    {WM_COMMAND, Record<6, 0>},
    {WM_KEYDOWN, Record<7, 0>},
    {0, Record<8, 0>}, // the end pair's handler is never called
};
const MessagePair kEmptyTable[] = {{0, Record<9, 0>}};

HWND CreateTestWindow(int x = 0, int y = 0, int width = 100, int height = 50)
{
    return CreateWindowExA(0, DialogClassName, "", WS_POPUP, x, y, width, height, nullptr, nullptr,
                           Instance(), nullptr);
}

class Dispatch : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        EnsureDialogClass();
        calls.clear();
    }
    void TearDown() override
    {
        for (HWND w : windows)
            DestroyWindow(w);
    }
    HWND Make(const MessagePair *table)
    {
        if (table)
            AttachMessageTable(table);
        HWND w = CreateTestWindow();
        windows.push_back(w);
        return w;
    }
    std::vector<HWND> windows;
};

std::string TextOf(HWND window)
{
    char text[64] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// ---- Registration ---------------------------------------------------------

TEST(Registration, DialogClassValuesAndOnce)
{
    HICON first = TestIcon(0);
    ASSERT_TRUE(RegisterDialogClass(Instance(), first, nullptr));
    // A second registration, with other values, changes nothing.
    EXPECT_TRUE(RegisterDialogClass(Instance(), TestIcon(1), DefWindowProcA));

    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    ASSERT_TRUE(GetClassInfoExA(Instance(), "DLGCLASS", &wc));
    EXPECT_EQ(wc.style, 0x00CBu);
    EXPECT_EQ(wc.lpfnWndProc, &MessageTableWindowProc);
    EXPECT_EQ(wc.cbClsExtra, 0);
    EXPECT_EQ(wc.cbWndExtra, 30);
    EXPECT_EQ(wc.hIcon, first);
    EXPECT_EQ(wc.hIconSm, first);
    EXPECT_EQ(wc.hCursor, LoadCursorA(nullptr, IDC_ARROW));
    EXPECT_EQ(wc.hbrBackground, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
    EXPECT_EQ(wc.lpszMenuName, nullptr);

    // Plain window classes: no dialog room, the window colour.
    ASSERT_TRUE(RegisterWindowClass(Instance(), first, "PlainTestClass", nullptr));
    ASSERT_TRUE(GetClassInfoExA(Instance(), "PlainTestClass", &wc));
    EXPECT_EQ(wc.lpfnWndProc, &MessageTableWindowProc);
    EXPECT_EQ(wc.cbWndExtra, 0);
    EXPECT_EQ(wc.hbrBackground, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    ASSERT_TRUE(RegisterWindowClass(Instance(), first, "OwnProcTestClass", DefWindowProcA));
    ASSERT_TRUE(GetClassInfoExA(Instance(), "OwnProcTestClass", &wc));
    EXPECT_EQ(wc.lpfnWndProc, &DefWindowProcA);

    // The common controls, every class, once in the process.
    EXPECT_EQ(initCalls, 1);
    EXPECT_EQ(initSize, 8u);
    EXPECT_EQ(initMask, 0x3FFFu);
}

// ---- Creation hook and dispatch -------------------------------------------

TEST_F(Dispatch, TableReachesEveryMessageFromTheFirst)
{
    HWND w = Make(kTable);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(GetWindowLongA(w, GWL_USERDATA), reinterpret_cast<LONG>(kTable));
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].message, UINT(WM_NCCREATE));
    EXPECT_EQ(calls[0].window, w);
}

TEST_F(Dispatch, HandlerGetsTheArgumentsAndGivesTheResult)
{
    HWND w = Make(kTable);
    calls.clear();
    EXPECT_EQ(SendMessageA(w, kFirst, 11, 22), 7);
    EXPECT_EQ(SendMessageA(w, kSecond, 33, 44), 9);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].handler, 2); // the first pair for kFirst, not the second
    EXPECT_EQ(calls[0].window, w);
    EXPECT_EQ(calls[0].message, kFirst);
    EXPECT_EQ(calls[0].wParam, WPARAM(11));
    EXPECT_EQ(calls[0].lParam, LPARAM(22));
    EXPECT_EQ(calls[1].handler, 4);
}

TEST_F(Dispatch, MessagesNoPairNamesGoToDefWindowProc)
{
    HWND w = Make(kTable);
    calls.clear();
    EXPECT_TRUE(SendMessageA(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("named nowhere")));
    EXPECT_EQ(TextOf(w), "named nowhere");
    EXPECT_EQ(SendMessageA(w, WM_NULL, 0, 0), 0);
    EXPECT_TRUE(calls.empty());
}

TEST_F(Dispatch, EmptyTableMakesAPlainWindow)
{
    HWND w = Make(kEmptyTable);
    ASSERT_NE(w, nullptr); // WM_NCCREATE reached DefWindowProcA
    EXPECT_EQ(GetWindowLongA(w, GWL_USERDATA), reinterpret_cast<LONG>(kEmptyTable));
    SendMessageA(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("plain"));
    EXPECT_EQ(TextOf(w), "plain");
    EXPECT_TRUE(calls.empty());
}

TEST_F(Dispatch, OnlyTheFirstWindowAfterAnAttachGetsTheTable)
{
    HWND first = Make(kTable);
    HWND second = Make(nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetWindowLongA(first, GWL_USERDATA), reinterpret_cast<LONG>(kTable));
    EXPECT_EQ(GetWindowLongA(second, GWL_USERDATA), 0);
    calls.clear();
    SendMessageA(second, kFirst, 0, 0);
    SendMessageA(second, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("no table"));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(TextOf(second), "no table");
}

TEST_F(Dispatch, NullDialogProcHandlesNothing)
{
    EXPECT_EQ(NullDialogProc(nullptr, WM_INITDIALOG, 0, 0), FALSE);
    EXPECT_EQ(NullDialogProc(nullptr, WM_COMMAND, IDOK, 0), FALSE);
}

// ---- Message loops ----------------------------------------------------------

TEST_F(Dispatch, MessageLoopDispatchesTranslatesAndEndsWithQuit)
{
    HWND w = Make(kTable);
    calls.clear();
    PostMessageA(w, kSecond, 5, 6);
    // A key press, translated into a character before it is dispatched.
    PostMessageA(w, WM_KEYDOWN, 'A', 0x001E0001);
    PostQuitMessage(0);
    EXPECT_EQ(RunMessageLoop(nullptr), 0);
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0].message, kSecond);
    EXPECT_EQ(calls[1].message, UINT(WM_KEYDOWN));
    EXPECT_EQ(calls[2].message, UINT(WM_CHAR));
    EXPECT_EQ(calls[2].wParam, WPARAM('a'));
}

TEST_F(Dispatch, MessageLoopFailsOnABadFilter)
{
    EXPECT_EQ(RunMessageLoop(reinterpret_cast<HWND>(0x7654321)), -1);
}

TEST_F(Dispatch, AcceleratorLoopTranslatesItsTable)
{
    HWND w = Make(kTable);
    calls.clear();
    PostMessageA(w, WM_KEYDOWN, VK_F5, 0x003F0001);
    PostQuitMessage(0);
    EXPECT_EQ(RunAcceleratorLoop(Instance(), "TESTKEYS", nullptr), 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].message, UINT(WM_COMMAND));
    EXPECT_EQ(LOWORD(calls[0].wParam), 4242);

    // Without an instance there is no table: the key goes to the window.
    calls.clear();
    PostMessageA(w, WM_KEYDOWN, VK_F5, 0x003F0001);
    PostQuitMessage(0);
    EXPECT_EQ(RunAcceleratorLoop(nullptr, "TESTKEYS", nullptr), 0);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].message, UINT(WM_KEYDOWN));
}

// ---- Centring ---------------------------------------------------------------

struct CenterCase {
    const char *name;
    RECT reference;
    int show; // SW_SHOWNOACTIVATE, SW_HIDE or SW_SHOWMINNOACTIVE
    SIZE window;
    bool overDesktop;
    POINT expected; // when not over the desktop
};

const CenterCase kCenterCases[] = {
    {"visible", {100, 50, 400, 250}, SW_SHOWNOACTIVATE, {100, 60}, false, {200, 120}},
    // Sums of -401 and -249 halve to -201 and -125 (rounded down, not toward zero).
    {"negative", {-301, -199, -100, -50}, SW_SHOWNOACTIVATE, {101, 61}, false, {-251, -155}},
    {"smaller reference", {10, 10, 50, 30}, SW_SHOWNOACTIVATE, {201, 101}, false, {-70, -30}},
    {"hidden", {100, 50, 400, 250}, SW_HIDE, {100, 60}, true, {}},
    {"minimised", {100, 50, 400, 250}, SW_SHOWMINNOACTIVE, {100, 60}, true, {}},
};

void PrintTo(const CenterCase &c, std::ostream *os)
{
    *os << c.name;
}

class Centring : public ::testing::TestWithParam<CenterCase>
{
  protected:
    void SetUp() override { EnsureDialogClass(); }
};

TEST_P(Centring, CentreMeetsTheReferenceCentre)
{
    const CenterCase &c = GetParam();
    const RECT &r = c.reference;
    HWND reference = CreateTestWindow(r.left, r.top, r.right - r.left, r.bottom - r.top);
    HWND window = CreateTestWindow(500, 500, c.window.cx, c.window.cy);
    ASSERT_NE(reference, nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(reference, c.show);

    CenterWindow(reference, window);

    POINT expected = c.expected;
    if (c.overDesktop) {
        RECT desktop;
        GetWindowRect(GetDesktopWindow(), &desktop);
        expected.x = (desktop.left + desktop.right) / 2 - c.window.cx / 2;
        expected.y = (desktop.top + desktop.bottom) / 2 - c.window.cy / 2;
    }
    RECT moved;
    GetWindowRect(window, &moved);
    EXPECT_EQ(moved.left, expected.x);
    EXPECT_EQ(moved.top, expected.y);
    EXPECT_EQ(moved.right - moved.left, c.window.cx); // size kept
    EXPECT_EQ(moved.bottom - moved.top, c.window.cy);
    EXPECT_FALSE(IsWindowVisible(window)); // moved, not shown
    DestroyWindow(window);
    DestroyWindow(reference);
}

INSTANTIATE_TEST_SUITE_P(Cases, Centring, ::testing::ValuesIn(kCenterCases), [](const auto &info) {
    std::string name = info.param.name;
    for (char &ch : name)
        if (ch == ' ')
            ch = '_';
    return name;
});

} // namespace
