// vorpcheck's windows in this process: the real templates and resources,
// the main and progress windows' handlers, and whole test runs over a
// fixture tree (tests/vorpcheck/gui/make_tree.py) mapped to drive T: of the prefix.
// The test thread is the GUI thread: it sends the clicks and pumps the
// messages, and a WH_CALLWNDPROC hook watches what the worker asks of the
// windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tester.h"
#include "testrun.h"
#include "vorpcheck/resources/resource.h"

#include <commctrl.h>

using namespace vorpcheck;

namespace
{

const char kFixtureRoot[] = "T:\\";
const char kEmptyRoot[] = "U:\\"; // an empty folder

HINSTANCE Instance()
{
    return GetModuleHandleA(nullptr);
}

std::string Text(HWND window)
{
    char text[256] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

std::string ClassOf(HWND window)
{
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string Upper(std::string text)
{
    for (char &ch : text)
        if (ch >= 'a' && ch <= 'z')
            ch = char(ch - 'a' + 'A');
    return text;
}

// Dispatches messages until done() holds; false if it never did (a hung run).
bool PumpUntil(const std::function<bool()> &done)
{
    for (DWORD start = GetTickCount(); !done();) {
        if (GetTickCount() - start > 60000)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    return true;
}

void DiscardQuit()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

// ---- What the windows are asked to do -------------------------------------

struct Seen {
    int control;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::string text;
};
std::vector<Seen> seen;
std::function<void(const CWPSTRUCT &)> onInsertRow;
HHOOK watchHook;

LRESULT CALLBACK Watch(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION) {
        const CWPSTRUCT &m = *reinterpret_cast<CWPSTRUCT *>(lParam);
        int id = GetDlgCtrlID(m.hwnd);
        if ((id == IDC_PHASE || id == IDC_COUNT) && m.message == WM_SETTEXT)
            seen.push_back(
                {id, m.message, m.wParam, m.lParam, reinterpret_cast<const char *>(m.lParam)});
        if (id == IDC_PROGRESS && (m.message == PBM_SETRANGE32 || m.message == PBM_SETPOS))
            seen.push_back({id, m.message, m.wParam, m.lParam, ""});
        if (id == IDC_LIST && m.message == LVM_INSERTITEMA && onInsertRow)
            onInsertRow(m);
    }
    return CallNextHookEx(watchHook, code, wParam, lParam);
}

std::vector<std::string> Texts(int control)
{
    std::vector<std::string> texts;
    for (const Seen &s : seen)
        if (s.control == control && s.message == WM_SETTEXT)
            texts.push_back(s.text);
    return texts;
}

// ---- The windows ------------------------------------------------------------

// One row of the result list.
struct Row {
    std::string status, entries, filespec;
    bool operator<(const Row &o) const { return filespec < o.filespec; }
    bool operator==(const Row &o) const
    {
        return status == o.status && entries == o.entries && filespec == o.filespec;
    }
};

class Tester : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        HICON icon = static_cast<HICON>(LoadImageA(Instance(), MAKEINTRESOURCEA(IDI_APP),
                                                   IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                                   GetSystemMetrics(SM_CYICON), LR_SHARED));
        ASSERT_NE(icon, nullptr);
        ASSERT_TRUE(RegisterDialogClass(Instance(), icon, nullptr));
        AttachMessageTable(MainMessageTable);
        main =
            CreateDialogParamA(Instance(), MAKEINTRESOURCEA(IDD_MAIN), nullptr, NullDialogProc, 0);
        ASSERT_NE(main, nullptr);
        ShowWindow(main, SW_SHOWNORMAL);
        UpdateWindow(main);
        seen.clear();
        onInsertRow = nullptr;
        watchHook = SetWindowsHookExA(WH_CALLWNDPROC, Watch, nullptr, GetCurrentThreadId());
    }
    void TearDown() override
    {
        UnhookWindowsHookEx(watchHook);
        onInsertRow = nullptr;
        if (IsWindow(main))
            DestroyWindow(main);
        DiscardQuit();
    }
    HWND Control(int id) const { return GetDlgItem(main, id); }
    HWND Progress() const { return FindWindowA("DLGCLASS", "ZIP Tester Progress Dialog"); }

    HWND OpenProgress()
    {
        AttachMessageTable(ProgressMessageTable);
        return CreateDialogParamA(Instance(), MAKEINTRESOURCEA(IDD_PROGRESS), main, NullDialogProc,
                                  0);
    }

    // Picks root and pattern and clicks Start; the progress window it opened.
    HWND ClickStart(const char *root, const char *pattern)
    {
        EXPECT_NE(SendMessageA(Control(IDC_DRIVE), CB_SELECTSTRING, WPARAM(-1),
                               reinterpret_cast<LPARAM>(root)),
                  CB_ERR)
            << "drive " << root << " is not listed";
        SendMessageA(Control(IDC_PATTERN), CB_SELECTSTRING, WPARAM(-1),
                     reinterpret_cast<LPARAM>(pattern));
        SendMessageA(Control(IDC_START), BM_CLICK, 0, 0);
        return Progress();
    }

    // A run is over once its progress window is gone and Start is back.
    bool WaitForRunEnd(HWND progress)
    {
        return PumpUntil(
            [&] { return !IsWindow(progress) && IsWindowEnabled(Control(IDC_START)); });
    }

    std::vector<Row> Rows() const
    {
        std::vector<Row> rows;
        HWND list = Control(IDC_LIST);
        int count = int(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; i++) {
            std::string cells[3];
            for (int column = 0; column < 3; column++) {
                char text[MAX_PATH] = "";
                LVITEMA item = {};
                item.iSubItem = column;
                item.pszText = text;
                item.cchTextMax = sizeof text;
                SendMessageA(list, LVM_GETITEMTEXTA, i, reinterpret_cast<LPARAM>(&item));
                cells[column] = text;
            }
            rows.push_back({cells[0], cells[1], cells[2]});
        }
        return rows;
    }

    HWND main = nullptr;
};

void PrintTo(const std::vector<Row> &rows, std::ostream *os)
{
    for (const auto &r : rows)
        *os << "\n  [" << r.status << " | " << r.entries << " | " << r.filespec << "]";
}

// ---- The templates, as the resource holds them ----------------------------

struct TemplateReader {
    const BYTE *at;
    WORD Word()
    {
        WORD value = WORD(at[0] | at[1] << 8);
        at += 2;
        return value;
    }
    DWORD Dword()
    {
        DWORD low = Word();
        return low | DWORD(Word()) << 16;
    }
    short Short() { return short(Word()); }
    // A name or an ordinal: "#130" for 0xFFFF 0x0082.
    std::string NameOrOrdinal()
    {
        if (at[0] == 0xFF && at[1] == 0xFF) {
            Word();
            return "#" + std::to_string(Word());
        }
        std::string text;
        for (WORD ch; (ch = Word()) != 0;)
            text += char(ch);
        return text;
    }
    void AlignDword()
    {
        while (reinterpret_cast<UINT_PTR>(at) % 4)
            at++;
    }
};

struct ControlSpec {
    int id;
    const char *cls; // "#128" button, "#130" static, "#133" combo box
    const char *text;
    short x, y, cx, cy;
    DWORD style, exStyle;
};
struct DialogSpec {
    int resource;
    const char *caption;
    short x, y, cx, cy;
    std::vector<ControlSpec> controls;
};

const DialogSpec kMain = {IDD_MAIN,
                          "vorp Library Tester",
                          6,
                          5,
                          306,
                          252,
                          {{-1, "#130", "Search Drive:", 2, 3, 46, 12, 0x50000E0C, 0},
                           {1001, "#133", "", 50, 3, 54, 231, 0x50210103, 0},
                           {-1, "#130", "Search Ext:", 120, 3, 42, 12, 0x50000E0C, 0},
                           {1004, "#133", "", 162, 3, 62, 225, 0x50210003, 0},
                           {1003, "#128", "&Start", 242, 3, 48, 12, 0x50011F01, 0},
                           {1002, "SysListView32", "", 2, 20, 300, 227, 0x50010001, 0x200}}};
const DialogSpec kProgress = {
    IDD_PROGRESS,
    "ZIP Tester Progress Dialog",
    0,
    0,
    218,
    65,
    {{2, "#128", "Cancel", 87, 44, 50, 14, 0x50011F01, 0},
     {1011, "#130", "Determining number of files to process...", 7, 7, 136, 10, 0x50000E0C, 0},
     {1012, "msctls_progress32", "", 7, 23, 204, 14, 0x50800001, 0},
     {1013, "#130", "", 151, 7, 56, 10, 0x50000E0C, 0}}};

class Template : public ::testing::TestWithParam<DialogSpec>
{
};

TEST_P(Template, ResourceHoldsTheWindowAsDrawn)
{
    const DialogSpec &spec = GetParam();
    HRSRC found = FindResourceA(Instance(), MAKEINTRESOURCEA(spec.resource), RT_DIALOG);
    ASSERT_NE(found, nullptr);
    TemplateReader r{static_cast<const BYTE *>(LockResource(LoadResource(Instance(), found)))};
    EXPECT_EQ(r.Word(), 1); // an extended template
    EXPECT_EQ(r.Word(), 0xFFFF);
    EXPECT_EQ(r.Dword(), 0u); // help id
    EXPECT_EQ(r.Dword(), 0u); // extended style
    EXPECT_EQ(r.Dword(), 0x80C808C4u);
    WORD count = r.Word();
    ASSERT_EQ(count, spec.controls.size());
    EXPECT_EQ(r.Short(), spec.x);
    EXPECT_EQ(r.Short(), spec.y);
    EXPECT_EQ(r.Short(), spec.cx);
    EXPECT_EQ(r.Short(), spec.cy);
    EXPECT_EQ(r.NameOrOrdinal(), ""); // no menu
    EXPECT_EQ(r.NameOrOrdinal(), "DLGCLASS");
    EXPECT_EQ(r.NameOrOrdinal(), spec.caption);
    EXPECT_EQ(r.Word(), 8); // points
    EXPECT_EQ(r.Word(), 0); // weight
    EXPECT_EQ(*r.at++, 0);  // not italic
    EXPECT_EQ(*r.at++, 1);  // character set
    EXPECT_EQ(r.NameOrOrdinal(), "MS Sans Serif");
    for (const ControlSpec &c : spec.controls) {
        SCOPED_TRACE(c.id);
        SCOPED_TRACE(c.text);
        r.AlignDword();
        EXPECT_EQ(r.Dword(), 0u); // help id
        EXPECT_EQ(r.Dword(), c.exStyle);
        EXPECT_EQ(r.Dword(), c.style);
        EXPECT_EQ(r.Short(), c.x);
        EXPECT_EQ(r.Short(), c.y);
        EXPECT_EQ(r.Short(), c.cx);
        EXPECT_EQ(r.Short(), c.cy);
        EXPECT_EQ(int(r.Dword()), c.id);
        // Class names are matched without regard to case, and windres
        // writes them in capitals.
        EXPECT_EQ(Upper(c.cls), r.NameOrOrdinal());
        EXPECT_EQ(r.NameOrOrdinal(), c.text);
        WORD extra = r.Word();
        EXPECT_EQ(extra, 0);
        r.at += extra;
    }
}

INSTANTIATE_TEST_SUITE_P(Resources, Template, ::testing::Values(kMain, kProgress),
                         [](const auto &info) { return std::to_string(info.param.resource); });

TEST(Resources, IconHasA32And16PixelImageOf16Colours)
{
    HRSRC found = FindResourceA(Instance(), MAKEINTRESOURCEA(IDI_APP), RT_GROUP_ICON);
    ASSERT_NE(found, nullptr);
    auto group = static_cast<const BYTE *>(LockResource(LoadResource(Instance(), found)));
    const WORD *header = reinterpret_cast<const WORD *>(group);
    ASSERT_EQ(header[1], 1); // icons
    ASSERT_EQ(header[2], 2);
    std::vector<int> sizes;
    for (int i = 0; i < 2; i++) {
        const BYTE *entry = group + 6 + 14 * i; // width, height, colours, 0, planes, bits, ...
        EXPECT_EQ(entry[0], entry[1]);
        EXPECT_EQ(entry[2], 16);
        EXPECT_EQ(*reinterpret_cast<const WORD *>(entry + 6), 4);
        sizes.push_back(entry[0]);
    }
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int>{16, 32}));
}

TEST(Resources, VersionIs1000InUsEnglish)
{
    HRSRC found = FindResourceA(Instance(), MAKEINTRESOURCEA(1), RT_VERSION);
    ASSERT_NE(found, nullptr);
    auto data = static_cast<const BYTE *>(LockResource(LoadResource(Instance(), found)));
    DWORD size = SizeofResource(Instance(), found);
    const VS_FIXEDFILEINFO *fixed = nullptr;
    for (DWORD i = 0; i + sizeof *fixed <= size; i += 4)
        if (*reinterpret_cast<const DWORD *>(data + i) == 0xFEEF04BD)
            fixed = reinterpret_cast<const VS_FIXEDFILEINFO *>(data + i);
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);
    std::wstring all(reinterpret_cast<const wchar_t *>(data), size / 2);
    EXPECT_NE(all.find(L"040904b0"), std::wstring::npos);
}

// ---- The windows as made ----------------------------------------------------

TEST_F(Tester, MainWindowIsMadeFromItsTemplate)
{
    EXPECT_EQ(Text(main), "vorp Library Tester");
    EXPECT_EQ(GetWindowLongA(main, GWL_USERDATA), reinterpret_cast<LONG>(MainMessageTable));
    struct {
        int id;
        const char *cls, *text;
    } const expected[] = {{1001, "ComboBox", nullptr}, // a drop-down list's text is its selection
                          {1004, "ComboBox", nullptr},
                          {1003, "Button", "&Start"},
                          {1002, "SysListView32", ""}};
    for (const auto &e : expected) {
        HWND control = Control(e.id);
        ASSERT_NE(control, nullptr) << e.id;
        EXPECT_EQ(ClassOf(control), e.cls);
        if (e.text) {
            EXPECT_EQ(Text(control), e.text);
        }
        EXPECT_EQ(GetWindowLongA(control, GWL_USERDATA), 0) << "only the dialog gets the table";
    }
    EXPECT_EQ(GetWindowLongA(Control(1002), GWL_EXSTYLE) & WS_EX_CLIENTEDGE, WS_EX_CLIENTEDGE);
    EXPECT_EQ(DWORD(GetWindowLongA(Control(1002), GWL_STYLE)), 0x50010001u);
    EXPECT_EQ(DWORD(GetWindowLongA(Control(1003), GWL_STYLE)), 0x50011F01u);
    // The labels, in template order before the drive and pattern lists.
    HWND label = GetWindow(main, GW_CHILD);
    EXPECT_EQ(ClassOf(label), "Static");
    EXPECT_EQ(Text(label), "Search Drive:");
    EXPECT_EQ(GetDlgCtrlID(label), -1);
    EXPECT_EQ(DWORD(GetWindowLongA(label, GWL_STYLE)), 0x50000E0Cu);
    // Both windows show the program's icon.
    EXPECT_NE(GetClassLongA(main, GCL_HICON), 0u);
    EXPECT_NE(GetClassLongA(main, GCL_HICONSM), 0u);

    // Where the template puts the result list, in dialog units.
    RECT expectedList = {2, 20, 2 + 300, 20 + 227};
    MapDialogRect(main, &expectedList);
    RECT list;
    GetWindowRect(Control(1002), &list);
    MapWindowPoints(nullptr, main, reinterpret_cast<POINT *>(&list), 2);
    EXPECT_EQ(list.left, expectedList.left);
    EXPECT_EQ(list.top, expectedList.top);
    EXPECT_EQ(list.right, expectedList.right);
    EXPECT_EQ(list.bottom, expectedList.bottom);
}

TEST_F(Tester, ResultListHasItsThreeColumns)
{
    HWND list = Control(IDC_LIST);
    HWND header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
    EXPECT_EQ(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0), 3);
    struct {
        const char *title;
        int width;
    } const expected[] = {{"Status", 48}, {"Entries", 48}, {"Filespec", 335}};
    for (int i = 0; i < 3; i++) {
        char title[32] = "";
        LVCOLUMNA column = {};
        column.mask = LVCF_TEXT | LVCF_FMT | LVCF_WIDTH;
        column.pszText = title;
        column.cchTextMax = sizeof title;
        ASSERT_TRUE(SendMessageA(list, LVM_GETCOLUMNA, i, reinterpret_cast<LPARAM>(&column)));
        EXPECT_STREQ(title, expected[i].title);
        EXPECT_EQ(column.cx, expected[i].width);
        EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_LEFT);
    }
    EXPECT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 0);
}

TEST_F(Tester, PatternListOffersZipAndAllWithZipSelected)
{
    HWND patterns = Control(IDC_PATTERN);
    ASSERT_EQ(SendMessageA(patterns, CB_GETCOUNT, 0, 0), 2);
    char text[16];
    SendMessageA(patterns, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, "*.zip");
    SendMessageA(patterns, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, "*.*");
    EXPECT_EQ(SendMessageA(patterns, CB_GETCURSEL, 0, 0), 0);
}

TEST_F(Tester, DriveListHoldsTheRootsSortedWithTheFirstSelected)
{
    char buffer[128];
    DWORD length = GetLogicalDriveStringsA(sizeof buffer, buffer);
    ASSERT_GT(length, 0u);
    std::vector<std::string> roots;
    for (const char *root = buffer; *root; root += roots.back().size() + 1)
        roots.push_back(root);
    std::sort(roots.begin(), roots.end());
    ASSERT_NE(std::find(roots.begin(), roots.end(), kFixtureRoot), roots.end())
        << "the fixture drive is not mapped";

    HWND drives = Control(IDC_DRIVE);
    std::vector<std::string> listed;
    for (int i = 0; i < SendMessageA(drives, CB_GETCOUNT, 0, 0); i++) {
        char text[16] = "";
        SendMessageA(drives, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        listed.push_back(text);
    }
    EXPECT_EQ(listed, roots);
    EXPECT_EQ(SendMessageA(drives, CB_GETCURSEL, 0, 0), 0);
}

TEST_F(Tester, ProgressWindowShowsCountsAndTheBar)
{
    HWND progress = OpenProgress();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(Text(progress), "ZIP Tester Progress Dialog");
    EXPECT_EQ(GetWindowLongA(progress, GWL_USERDATA), reinterpret_cast<LONG>(ProgressMessageTable));
    EXPECT_EQ(GetWindow(progress, GW_OWNER), main);
    EXPECT_EQ(Text(GetDlgItem(progress, IDC_PHASE)), "Determining number of files to process...");
    EXPECT_EQ(ClassOf(GetDlgItem(progress, IDC_PHASE)), "Static");
    EXPECT_EQ(Text(GetDlgItem(progress, IDC_COUNT)), "");
    EXPECT_EQ(Text(GetDlgItem(progress, IDCANCEL)), "Cancel");
    HWND bar = GetDlgItem(progress, IDC_PROGRESS);
    EXPECT_EQ(ClassOf(bar), "msctls_progress32");
    // The bar draws its own edge: it trades WS_BORDER for WS_EX_STATICEDGE.
    EXPECT_EQ(DWORD(GetWindowLongA(bar, GWL_STYLE)) & ~DWORD(WS_BORDER), 0x50000001u);

    // Unsigned decimal throughout.
    SendMessageA(progress, WM_FILES_FOUND, 0, LPARAM(4294967295u));
    EXPECT_EQ(Text(GetDlgItem(progress, IDC_COUNT)), "4294967295");
    SendMessageA(bar, PBM_SETRANGE32, 1, 5);
    SendMessageA(progress, WM_ARCHIVES_TESTED, 3, 5);
    EXPECT_EQ(Text(GetDlgItem(progress, IDC_COUNT)), "3 of 5");
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 3);
    // More tested than found: the bar stays at its end, the larger number first.
    SendMessageA(progress, WM_ARCHIVES_TESTED, 7, 5);
    EXPECT_EQ(Text(GetDlgItem(progress, IDC_COUNT)), "7 of 5");
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 5);
    DestroyWindow(progress);
}

TEST_F(Tester, CancelSignalsTheLinkedJobAndHides)
{
    struct Case {
        bool linked;
    } const cases[] = {{true}, {false}};
    for (const Case &c : cases) {
        HWND progress = OpenProgress();
        ShowWindow(progress, SW_SHOWNORMAL);
        TestJob job = {};
        job.cancelEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        SetWindowLongA(Control(IDC_START), GWL_USERDATA, c.linked ? LONG(&job) : 0);

        SendMessageA(progress, WM_COMMAND, IDOK, 0); // not Cancel: ignored
        EXPECT_TRUE(IsWindowVisible(progress));
        SendMessageA(progress, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(progress, IDCANCEL)));
        EXPECT_EQ(WaitForSingleObject(job.cancelEvent, 0),
                  c.linked ? WAIT_OBJECT_0 : DWORD(WAIT_TIMEOUT));
        EXPECT_TRUE(IsWindow(progress)); // hidden, not destroyed
        EXPECT_FALSE(IsWindowVisible(progress));

        // Its close destroys it and leaves the program running.
        SendMessageA(progress, WM_CLOSE, 0, 0);
        EXPECT_FALSE(IsWindow(progress));
        EXPECT_TRUE(IsWindow(main));
        MSG msg;
        EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
        SetWindowLongA(Control(IDC_START), GWL_USERDATA, 0);
        CloseHandle(job.cancelEvent);
    }
}

TEST_F(Tester, OtherCommandsAreIgnoredAndClosingEndsTheProgram)
{
    SendMessageA(main, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(Progress(), nullptr);
    HWND progress = OpenProgress();
    SendMessageA(main, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(main));
    EXPECT_FALSE(IsWindow(progress)); // owned: it goes with the main window
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 0u);
}

// ---- Whole runs over the fixture tree ---------------------------------------

struct RunCase {
    const char *pattern;
    std::vector<Row> rows; // sorted by Filespec
};

const RunCase kRuns[] = {
    {"*.zip",
     {{"0", "2", "T:\\BACKUP.zip"}, // found as "*.zip": the extension lower-cased
      {"110", "1", "T:\\crc.zip"},
      {"0", "3", "T:\\good.zip"},
      {"301", "", "T:\\sub\\notzip.zip"},
      {"0", "1", "T:\\sub\\one.zip"}}},
    {"*.*",
     {{"0", "2", "T:\\BACKUP.ZIP"}, // names as the system gives them
      {"110", "1", "T:\\crc.zip"},
      {"0", "3", "T:\\good.zip"},
      {"301", "", "T:\\readme.txt"},
      {"301", "", "T:\\sub\\notzip.zip"},
      {"0", "1", "T:\\sub\\one.zip"}}},
};

class Run : public Tester, public ::testing::WithParamInterface<RunCase>
{
};

TEST_P(Run, RowsAndProgressOfAWholeRun)
{
    const RunCase &c = GetParam();
    BOOL startEnabled = TRUE;
    onInsertRow = [&](const CWPSTRUCT &) { startEnabled = IsWindowEnabled(Control(IDC_START)); };
    HWND progress = ClickStart(kFixtureRoot, c.pattern);
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(IsWindowVisible(progress));
    ASSERT_TRUE(WaitForRunEnd(progress));

    std::vector<Row> rows = Rows();
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, c.rows);
    EXPECT_FALSE(startEnabled) << "Start stays disabled while rows come in";

    const std::string total = std::to_string(c.rows.size());
    EXPECT_EQ(Texts(IDC_PHASE), std::vector<std::string>{"Processing files..."});
    std::vector<std::string> counts = Texts(IDC_COUNT);
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.front(), "1"); // the first file found is reported at once
    for (const std::string &text : counts) {
        bool found = text.find(' ') == std::string::npos;
        bool tested =
            text.size() > total.size() + 4 &&
            text.compare(text.size() - total.size() - 4, std::string::npos, " of " + total) == 0;
        EXPECT_TRUE(found || tested) << text;
    }
    // The bar: range 1 to the total when testing begins, at the total in the end.
    auto range = std::find_if(seen.begin(), seen.end(),
                              [](const Seen &s) { return s.message == PBM_SETRANGE32; });
    ASSERT_NE(range, seen.end());
    EXPECT_EQ(range->wParam, 1u);
    EXPECT_EQ(range->lParam, LPARAM(c.rows.size()));
    auto last = std::find_if(seen.rbegin(), seen.rend(),
                             [](const Seen &s) { return s.message == PBM_SETPOS; });
    ASSERT_NE(last, seen.rend());
    EXPECT_EQ(last->wParam, WPARAM(c.rows.size()));

    // A second run clears the first one's rows.
    progress = ClickStart(kFixtureRoot, c.pattern);
    ASSERT_TRUE(WaitForRunEnd(progress));
    EXPECT_EQ(Rows().size(), c.rows.size());
}

INSTANTIATE_TEST_SUITE_P(Patterns, Run, ::testing::ValuesIn(kRuns), [](const auto &info) {
    return info.index == 0 ? std::string("zip") : std::string("all");
});

TEST_F(Tester, ADriveWithNothingToTest)
{
    HWND progress = ClickStart(kEmptyRoot, "*.*");
    ASSERT_NE(progress, nullptr);
    ASSERT_TRUE(WaitForRunEnd(progress));
    EXPECT_TRUE(Rows().empty());
    EXPECT_TRUE(Texts(IDC_COUNT).empty()); // nothing found, nothing reported
    EXPECT_EQ(Texts(IDC_PHASE), std::vector<std::string>{"Processing files..."});
    // The bar gets the range 1 to 0 and the position 0.
    std::vector<std::pair<UINT, LPARAM>> bar;
    for (const Seen &s : seen)
        if (s.control == IDC_PROGRESS)
            bar.push_back({s.message, s.message == PBM_SETPOS ? LPARAM(s.wParam) : s.lParam});
    EXPECT_EQ(bar, (std::vector<std::pair<UINT, LPARAM>>{{PBM_SETRANGE32, 0}, {PBM_SETPOS, 0}}));
}

TEST_F(Tester, ASecondClickBeforeTheWorkerBeginsStartsNothing)
{
    // Start is still enabled: the worker cannot disable it before this
    // thread pumps messages again.
    HWND first = ClickStart(kFixtureRoot, "*.zip");
    ASSERT_NE(first, nullptr);
    SendMessageA(Control(IDC_START), BM_CLICK, 0, 0);
    ASSERT_TRUE(PumpUntil([&] {
        return !IsWindow(first) && Progress() == nullptr && IsWindowEnabled(Control(IDC_START));
    }));
    std::vector<Row> rows = Rows();
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, kRuns[0].rows); // one run's rows, once
}

TEST_F(Tester, CancelDuringTheCountingPass)
{
    // The worker waits for this thread before its first step, so the
    // cancel is in before the counting pass has begun.
    HWND progress = ClickStart(kFixtureRoot, "*.zip");
    ASSERT_NE(progress, nullptr);
    SendMessageA(progress, WM_COMMAND, IDCANCEL, 0);
    EXPECT_FALSE(IsWindowVisible(progress));
    EXPECT_TRUE(IsWindow(progress));
    ASSERT_TRUE(WaitForRunEnd(progress));
    EXPECT_TRUE(Rows().empty());
    EXPECT_TRUE(Texts(IDC_PHASE).empty()); // the testing pass never began
}

TEST_F(Tester, CancelDuringTheTestingPassFinishesTheArchiveInHand)
{
    HWND progress = nullptr;
    onInsertRow = [&](const CWPSTRUCT &) {
        onInsertRow = nullptr;
        SendMessageA(progress, WM_COMMAND, IDCANCEL, 0);
    };
    progress = ClickStart(kFixtureRoot, "*.zip");
    ASSERT_TRUE(WaitForRunEnd(progress));
    std::vector<Row> rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    const auto &expected = kRuns[0].rows;
    auto match = std::find_if(expected.begin(), expected.end(),
                              [&](const Row &r) { return r.filespec == rows[0].filespec; });
    ASSERT_NE(match, expected.end()) << rows[0].filespec;
    EXPECT_EQ(rows[0], *match); // its row completed
}

TEST_F(Tester, ProgressWindowClosedDuringARunLetsTheRunGoOn)
{
    HWND progress = nullptr;
    onInsertRow = [&](const CWPSTRUCT &) {
        onInsertRow = nullptr;
        SendMessageA(progress, WM_SYSCOMMAND, SC_CLOSE, 0); // its close box
        EXPECT_FALSE(IsWindow(progress));
    };
    progress = ClickStart(kFixtureRoot, "*.zip");
    ASSERT_TRUE(WaitForRunEnd(progress));
    std::vector<Row> rows = Rows();
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, kRuns[0].rows);
    EXPECT_TRUE(IsWindow(main));
}

} // namespace
