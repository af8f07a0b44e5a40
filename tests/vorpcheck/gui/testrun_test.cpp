// testrun_test.cpp - the archive test run over real trees and real
// archives, driven through a recording display that stands in for the
// windows.  The test thread plays the GUI thread: it starts runs and
// presses Cancel; the run's own worker does the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "run_support.h"
#include "testrun.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

using namespace vorpcheck;
using run_test::BuildZip;
using run_test::ShortTree;
using run_test::ZipEntry;
using Ops = std::vector<std::string>;

// ---- The job's heap block, watched ---------------------------------------
// The run allocates and releases its job through the library.  These two
// definitions take the place of the library's in this program: they forward
// to it, note every job-sized block, and can refuse one.

namespace
{

struct JobWatch {
    std::mutex lock;
    std::condition_variable ended;
    bool failNext = false;
    std::vector<void *> allocated;
    std::vector<void *> freed;
    std::set<void *> live;
    std::set<void *> released; // released jobs whose address is not in use again
    int badReleases = 0;       // releases of a job that was no longer live
};
JobWatch jobs;

using AllocFunction = void *(TOVAPI *)(uint32_t);
using FreeFunction = uintptr_t(TOVAPI *)(void *);

template <typename Function> Function LibraryFunction(const char *name, int ordinal)
{
#ifdef _WIN32
    (void)name;
    return reinterpret_cast<Function>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleA("tovkit.dll"), MAKEINTRESOURCEA(ordinal))));
#else
    (void)ordinal;
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
#endif
}

bool IsLiveJob(void *job)
{
    std::lock_guard<std::mutex> hold(jobs.lock);
    return jobs.live.count(job) != 0;
}

} // namespace

extern "C" void *TOVAPI tov_AllocMemory(uint32_t size)
{
    static AllocFunction library = LibraryFunction<AllocFunction>("tov_AllocMemory", 2);
    std::lock_guard<std::mutex> hold(jobs.lock);
    if (size == sizeof(TestJob) && jobs.failNext) {
        jobs.failNext = false;
        return nullptr;
    }
    void *block = library(size);
    jobs.released.erase(block);
    if (size == sizeof(TestJob) && block != nullptr) {
        jobs.allocated.push_back(block);
        jobs.live.insert(block);
    }
    return block;
}

extern "C" uintptr_t TOVAPI tov_FreeMemory(void *block)
{
    static FreeFunction library = LibraryFunction<FreeFunction>("tov_FreeMemory", 4);
    {
        std::lock_guard<std::mutex> hold(jobs.lock);
        if (jobs.live.erase(block) != 0) {
            jobs.freed.push_back(block);
            jobs.released.insert(block);
            jobs.ended.notify_all();
        } else if (jobs.released.count(block) != 0) {
            jobs.badReleases++;
            return 0; // never hand the library a block twice
        }
    }
    return library(block);
}

namespace
{

// ---- Windows that are only names -----------------------------------------

struct Window {
    const char *name;
};
Window mainWindow{"main"}, startButton{"start"}, listView{"list"}, driveList{"drive"},
    patternList{"pattern"}, progressWindow{"progress"}, secondProgress{"progress2"};

HWND Handle(Window &window)
{
    return reinterpret_cast<HWND>(&window);
}
std::string Name(HWND window)
{
    return window != nullptr ? reinterpret_cast<Window *>(window)->name : "null";
}

// ---- The recording display ------------------------------------------------

struct Recorder {
    // Held by the GUI thread while it handles a message: synchronous
    // operations wait for it, as SendMessageA waits for the window's thread.
    std::mutex gui;

    std::mutex lock; // everything below
    std::condition_variable changed;
    Ops ops;
    std::vector<Ops> rowLog;           // per row: what was done to it
    std::vector<std::string> filespec; // per row
    void *link = nullptr;
    std::string drive, pattern = "*.zip";
    std::vector<DWORD> ticks;
    size_t tickReads = 0;
    bool failEvent = false, failThread = false;
    HANDLE event = nullptr;
    // Called at the start of every operation, outside every lock, with the
    // operation's name; tests use it to act at a chosen moment.
    std::function<void(const std::string &)> hook;
};
Recorder *recorder;

void Hook(const std::string &operation)
{
    if (recorder->hook)
        recorder->hook(operation);
}

void Note(const std::string &operation)
{
    std::lock_guard<std::mutex> hold(recorder->lock);
    recorder->ops.push_back(operation);
    recorder->changed.notify_all();
}

template <typename Action> auto OnGui(Action action)
{
    std::lock_guard<std::mutex> hold(recorder->gui);
    return action();
}

const char *ColumnName(int column)
{
    return column == StatusColumn ? "status" : column == EntriesColumn ? "entries" : "filespec";
}

HWND GetControl(HWND window, int id)
{
    if (window != Handle(mainWindow))
        return nullptr;
    switch (id) {
    case IDC_DRIVE:
        return Handle(driveList);
    case IDC_LIST:
        return Handle(listView);
    case IDC_PATTERN:
        return Handle(patternList);
    case IDC_START:
        return Handle(startButton);
    }
    return nullptr;
}

void ClearList(HWND list)
{
    Hook("clear");
    OnGui([&] {
        {
            std::lock_guard<std::mutex> hold(recorder->lock);
            recorder->rowLog.clear();
            recorder->filespec.clear();
        }
        Note("clear " + Name(list));
    });
}

void ReadSelection(HWND comboBox, char *text, DWORD size)
{
    Hook("read");
    OnGui([&] {
        std::string item = comboBox == Handle(driveList) ? recorder->drive : recorder->pattern;
        item = item.substr(0, size - 1);
        std::copy(item.begin(), item.end(), text);
        text[item.size()] = '\0';
        Note("read " + Name(comboBox));
    });
}

void *ReadLink(HWND button)
{
    Hook("readlink");
    std::lock_guard<std::mutex> hold(recorder->lock);
    EXPECT_EQ(button, Handle(startButton));
    return recorder->link;
}

void WriteLink(HWND button, void *job)
{
    Hook("writelink");
    EXPECT_EQ(button, Handle(startButton));
    {
        std::lock_guard<std::mutex> hold(recorder->lock);
        recorder->link = job;
    }
    Note(job != nullptr ? "link job" : "link none");
}

void WaitForGui(HWND window)
{
    Hook("wait");
    OnGui([&] { Note("wait " + Name(window)); });
}

void EnableStart(HWND button, BOOL enable)
{
    Hook(enable ? "enable" : "disable");
    OnGui([&] { Note(Name(button) + (enable ? " enabled" : " disabled")); });
}

int AppendRow(HWND list, const char *status)
{
    Hook("append");
    return OnGui([&] {
        int row;
        {
            std::lock_guard<std::mutex> hold(recorder->lock);
            row = (int)recorder->rowLog.size();
            recorder->rowLog.push_back({std::string("append ") + status});
            recorder->filespec.emplace_back();
        }
        Note("append " + Name(list) + " " + status);
        return row;
    });
}

void SetCell(HWND list, int row, int column, const char *text)
{
    Hook("cell");
    OnGui([&] {
        {
            std::lock_guard<std::mutex> hold(recorder->lock);
            if (row < 0 || row >= (int)recorder->rowLog.size()) {
                ADD_FAILURE() << "cell of row " << row << " that does not exist";
                return;
            }
            recorder->rowLog[row].push_back(std::string(ColumnName(column)) + " " + text);
            if (column == FilespecColumn)
                recorder->filespec[row] = text;
        }
        Note("cell " + Name(list) + " " + std::to_string(row) + " " + ColumnName(column) + " " +
             text);
    });
}

void SetPhaseText(HWND window, const char *text)
{
    Hook("phase");
    OnGui([&] { Note("phase " + Name(window) + " " + text); });
}

void SetBarRange(HWND window, DWORD total)
{
    Hook("range");
    OnGui([&] { Note("range " + Name(window) + " 1.." + std::to_string(total)); });
}

void SetBarPosition(HWND window, DWORD position)
{
    Hook("position");
    OnGui([&] { Note("position " + Name(window) + " " + std::to_string(position)); });
}

void Repaint(HWND window)
{
    Hook("repaint");
    OnGui([&] { Note("repaint " + Name(window)); });
}

void PostProgress(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Hook("post");
    EXPECT_EQ(window, Handle(progressWindow));
    if (message == WM_FILES_FOUND) {
        EXPECT_EQ(wParam, 0u);
        Note("found " + std::to_string(lParam));
    } else if (message == WM_ARCHIVES_TESTED) {
        Note("tested " + std::to_string(wParam) + " of " + std::to_string(lParam));
    } else {
        ADD_FAILURE() << "progress message " << message;
    }
}

void PostClose(HWND window)
{
    Hook("close");
    Note("close " + Name(window));
}

DWORD ReadTickCount()
{
    Hook("tick");
    std::lock_guard<std::mutex> hold(recorder->lock);
    const std::vector<DWORD> &ticks = recorder->ticks;
    size_t read = recorder->tickReads++;
    return ticks.empty() ? 0 : ticks[std::min(read, ticks.size() - 1)];
}

HANDLE CreateCancelEvent()
{
    std::lock_guard<std::mutex> hold(recorder->lock);
    recorder->event = recorder->failEvent ? nullptr : CreateEventA(nullptr, FALSE, FALSE, nullptr);
    return recorder->event;
}

HANDLE CreateWorkerThread(LPTHREAD_START_ROUTINE routine, LPVOID parameter, DWORD flags)
{
    DWORD id;
    if (recorder->failThread)
        return nullptr;
    return CreateThread(nullptr, 0, routine, parameter, flags, &id);
}

const TestDisplay recordingDisplay = {
    GetControl,  ClearList,    ReadSelection, ReadLink,      WriteLink,         WaitForGui,
    EnableStart, AppendRow,    SetCell,       SetPhaseText,  SetBarRange,       SetBarPosition,
    Repaint,     PostProgress, PostClose,     ReadTickCount, CreateCancelEvent, CreateWorkerThread,
};

// ---- Expected sequences ---------------------------------------------------

const Ops kStart = {"clear list", "read drive", "read pattern", "link job", "start disabled"};
const Ops kEndWithoutTesting = {"link none", "wait start", "start enabled", "close progress"};

Ops Join(std::initializer_list<Ops> parts)
{
    Ops all;
    for (const Ops &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Ops TestingPhase(DWORD total)
{
    return {"phase progress Processing files...", "range progress 1.." + std::to_string(total),
            "repaint progress"};
}

Ops EndOfTesting(DWORD total)
{
    return {"link none",        "wait start",    "position progress " + std::to_string(total),
            "repaint progress", "start enabled", "close progress"};
}

Ops Filter(const Ops &ops, std::initializer_list<const char *> prefixes)
{
    Ops kept;
    for (const std::string &op : ops)
        for (const char *prefix : prefixes)
            if (op.rfind(prefix, 0) == 0) {
                kept.push_back(op);
                break;
            }
    return kept;
}

// The order in which the library's search reports the matching files.
std::vector<std::string> WalkOrder(const std::string &root, const char *pattern)
{
    struct Collector {
        static void TOVCALLBACK Add(char *path, uintptr_t list)
        {
            reinterpret_cast<std::vector<std::string> *>(list)->push_back(path);
        }
    };
    std::vector<std::string> paths;
    tov_SearchContext context = {};
    std::snprintf(context.pattern, sizeof context.pattern, "%s", pattern);
    context.callback = Collector::Add;
    context.userValue = reinterpret_cast<uintptr_t>(&paths);
    context.cancelEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    tov_SearchFileDirectoryExA(root.c_str(), &context);
    CloseHandle(context.cancelEvent);
    return paths;
}

std::string OneEntryZip()
{
    return BuildZip({{"only.txt", "one entry", ZipEntry::kDeflate}});
}

// ---- The fixture ----------------------------------------------------------

class TestRun : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        recorder = &record;
        record.drive = tree.Root();
        ForgetRuns();
        std::lock_guard<std::mutex> hold(jobs.lock);
        jobs.badReleases = 0;
    }

    // A fresh start for the next case of a table: no operations, no jobs.
    void ForgetRuns()
    {
        record.ops.clear();
        record.tickReads = 0;
        record.event = nullptr;
        std::lock_guard<std::mutex> hold(jobs.lock);
        jobs.failNext = false;
        jobs.allocated.clear();
        jobs.freed.clear();
    }

    void TearDown() override
    {
        // A worker held at a step goes on; no run may outlive its test.
        Release();
        EXPECT_TRUE(WaitForJobs());
        record.hook = nullptr;
        std::lock_guard<std::mutex> hold(jobs.lock);
        EXPECT_EQ(jobs.badReleases, 0);
    }

    void Start(Window &progress = progressWindow)
    {
        StartTestRun(&recordingDisplay, Handle(mainWindow), Handle(startButton), Handle(progress));
    }

    // Until every job is released; false when that does not come.
    bool WaitForJobs()
    {
        std::unique_lock<std::mutex> hold(jobs.lock);
        return jobs.ended.wait_for(hold, std::chrono::seconds(60),
                                   [] { return jobs.live.empty(); });
    }

    void Run()
    {
        Start();
        ASSERT_TRUE(WaitForJobs());
    }

    // Every job was released once, and the run's event is closed.
    void ExpectEverythingReleased(size_t jobCount = 1)
    {
        {
            std::lock_guard<std::mutex> hold(jobs.lock);
            EXPECT_EQ(jobs.allocated.size(), jobCount);
            EXPECT_EQ(jobs.freed, jobs.allocated);
        }
        EXPECT_EQ(Link(), nullptr);
#ifndef _WIN32
        // Natively a closed event stays a dead object until this program's
        // copy of the layer makes another (Windows may give its handle value
        // to any new object at once, so the check is native only).
        if (record.event != nullptr) {
            EXPECT_EQ(WaitForSingleObject(record.event, 0), WAIT_FAILED) << "event left open";
        }
#endif
    }

    // Cancel as the progress window's handler does it, on the GUI thread.
    // True when the link led to a job.
    bool PressCancel()
    {
        std::lock_guard<std::mutex> gui(record.gui);
        TestJob *job = static_cast<TestJob *>(ReadLink(Handle(startButton)));
        if (job == nullptr)
            return false;
        EXPECT_TRUE(IsLiveJob(job)) << "the link leads to a released job";
        EXPECT_TRUE(SetEvent(job->cancelEvent)) << "the link leads to a closed event";
        return true;
    }

    void *Link()
    {
        std::lock_guard<std::mutex> hold(record.lock);
        return record.link;
    }

    Ops RowLog(const std::string &path)
    {
        for (size_t row = 0; row < record.filespec.size(); row++)
            if (record.filespec[row] == path)
                return record.rowLog[row];
        return {"<no row>"};
    }

    // A worker held at a chosen step waits here until Release().
    void HoldWorker(const char *what)
    {
        std::unique_lock<std::mutex> hold(stepLock);
        reached.insert(what);
        step.notify_all();
        step.wait(hold, [&] { return released; });
    }
    void Reached(const char *what)
    {
        std::lock_guard<std::mutex> hold(stepLock);
        reached.insert(what);
        step.notify_all();
    }
    // Until the worker has reached what, or until done() holds.
    bool WaitForWorker(
        const char *what, std::function<bool()> done = [] { return false; })
    {
        std::unique_lock<std::mutex> hold(stepLock);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (reached.count(what) == 0 && !done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            step.wait_for(hold, std::chrono::milliseconds(1));
        }
        return true;
    }
    void Release()
    {
        std::lock_guard<std::mutex> hold(stepLock);
        released = true;
        step.notify_all();
    }

    ShortTree tree;
    Recorder record;
    std::mutex stepLock;
    std::condition_variable step;
    std::set<std::string> reached;
    bool released = false;
};

// ---- Rows -----------------------------------------------------------------

TEST_F(TestRun, RowsFollowTheWalkWithTheirCellsInOrder)
{
    tree.Dir("sub\\deep");
    tree.File("a.zip", BuildZip({{"one.txt", "first"}, {"two.txt", "second", ZipEntry::kDeflate}}));
    tree.File("sub\\b.ZIP", OneEntryZip());
    tree.File("sub\\c.txt", "not an archive, and not matched");
    tree.File("sub\\deep\\z.zip", BuildZip({{"x", "1"}, {"y", "2"}, {"dir/z", "3"}}));
    std::map<std::string, std::string> entries = {{tree.Path("a.zip"), "2"},
                                                  {tree.Path("sub\\b.zip"), "1"},
                                                  {tree.Path("sub\\deep\\z.zip"), "3"}};
    std::vector<std::string> walk = WalkOrder(tree.Root(), "*.zip");
    ASSERT_EQ(walk.size(), 3u);

    // The list offers the pattern in capitals: the worker folds it.
    record.pattern = "*.ZIP";
    Run();

    Ops rows;
    for (size_t row = 0; row < walk.size(); row++) {
        std::string r = std::to_string(row);
        ASSERT_EQ(entries.count(walk[row]), 1u) << walk[row];
        rows.insert(rows.end(), {"append list 0", "cell list " + r + " filespec " + walk[row],
                                 "cell list " + r + " entries " + entries[walk[row]]});
    }
    EXPECT_EQ(record.ops, Join({kStart, TestingPhase(3), rows, EndOfTesting(3)}));
    ExpectEverythingReleased();
}

struct FileCase {
    const char *name;
    std::string contents;
    Ops row; // "@" stands for the file's path
};

TEST_F(TestRun, StatusAndEntriesOfEachKindOfFile)
{
    std::string longName = "d/" + std::string(5000, 'n');
    const FileCase cases[] = {
        {"good.zip", OneEntryZip(), {"append 0", "filespec @", "entries 1"}},
        // One entry: position 1 alone is tested (no 305 from a position 0).
        {"single.zip",
         BuildZip({{"only", "x", ZipEntry::kUnknownMethod}}),
         {"append 0", "filespec @", "entries 1", "status 107"}},
        // Tested from the fifth down to the third: the third's code stays.
        {"six.zip",
         BuildZip({{"e1", "1"},
                   {"e2", "2"},
                   {"e3", "3", ZipEntry::kEncrypted},
                   {"e4", "4"},
                   {"e5", "5", ZipEntry::kUnknownMethod},
                   {"e6", "6"}}),
         {"append 0", "filespec @", "entries 6", "status 107", "status 112"}},
        {"crc.zip",
         BuildZip({{"a", "fine"}, {"b", "damaged", ZipEntry::kBadCrc}}),
         {"append 0", "filespec @", "entries 2", "status 110"}},
        {"header.zip",
         BuildZip({{"a", "x", ZipEntry::kBadLocalHeader}, {"b", "y"}}),
         {"append 0", "filespec @", "entries 2", "status 109"}},
        {"long.zip",
         BuildZip({{longName, "named at length", ZipEntry::kDeflate}}),
         {"append 0", "filespec @", "entries 1"}},
        {"notes.txt",
         "a text file of some length, with no archive in it",
         {"append 301", "filespec @"}},
        {"empty.zip", "", {"append 108", "filespec @"}},
        // Entries whose names fold to one: the lookup by name finds one of
        // them, yet each entry's own data is extracted, whichever copy is
        // damaged.
        {"dup1.zip",
         BuildZip({{"A.TXT", "x", ZipEntry::kBadCrc}, {"a.txt", "y", ZipEntry::kDeflate}}),
         {"append 0", "filespec @", "entries 2", "status 110"}},
        {"dup2.zip",
         BuildZip({{"A.TXT", "x", ZipEntry::kDeflate}, {"a.txt", "y", ZipEntry::kBadCrc}}),
         {"append 0", "filespec @", "entries 2", "status 110"}},
        {"dup3.zip",
         BuildZip({{"d\\x", "1", ZipEntry::kDeflate},
                   {"d/x", "2", ZipEntry::kDeflate},
                   {"d/x", "3", ZipEntry::kBadCrc}}),
         {"append 0", "filespec @", "entries 3", "status 110"}},
    };
    for (const FileCase &file : cases)
        tree.File(file.name, file.contents);
    record.pattern = "*.*";
    Run();

    EXPECT_EQ(record.rowLog.size(), std::size(cases));
    for (const FileCase &file : cases) {
        Ops expected = file.row;
        for (std::string &op : expected)
            if (op.back() == '@')
                op = op.substr(0, op.size() - 1) + tree.Path(file.name);
        EXPECT_EQ(RowLog(tree.Path(file.name)), expected) << file.name;
    }
    ExpectEverythingReleased();
}

TEST_F(TestRun, NothingToTestLeavesTheListEmpty)
{
    struct {
        const char *what;
        bool missingRoot;
    } cases[] = {{"no matching file", false}, {"root that cannot be listed", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ForgetRuns();
        tree.File("readme.txt", "text");
        record.drive = c.missingRoot ? tree.Root() + "x" : tree.Root();
        Run();
        EXPECT_EQ(record.ops, Join({kStart, TestingPhase(0), EndOfTesting(0)}));
        ExpectEverythingReleased();
    }
}

// ---- Progress -------------------------------------------------------------

struct ProgressCase {
    const char *what;
    std::vector<DWORD> ticks; // one read per file: three counted, then tested
    bool fileAddedBetweenPasses;
    Ops expected;
};

TEST_F(TestRun, ProgressIsThrottledAcrossBothPasses)
{
    const ProgressCase cases[] = {
        {"first file at once, more than 100 ms apart, carried into the testing pass",
         {500, 550, 600, 601, 700, 702},
         false,
         {"found 1", "phase", "tested 1 of 3", "tested 3 of 3"}},
        {"the tick count wraps past 2^32",
         {0xFFFFFF00u, 0xFFFFFF60u, 0x0000000Au, 0x6Eu, 0x6Fu, 0x6Fu},
         false,
         {"found 1", "found 3", "phase", "tested 2 of 3"}},
        {"a run that starts within 100 ms of tick 0",
         {50, 100, 101, 150, 202, 303},
         false,
         {"found 3", "phase", "tested 2 of 3", "tested 3 of 3"}},
        {"a file added between the passes",
         {1000, 1200, 1400, 1600, 1800, 2000, 2200},
         true,
         {"found 1", "found 2", "found 3", "phase", "tested 1 of 3", "tested 2 of 3",
          "tested 3 of 3", "tested 4 of 3"}},
    };
    for (const ProgressCase &c : cases) {
        SCOPED_TRACE(c.what);
        ShortTree files;
        for (const char *name : {"p.zip", "q.zip", "r.zip"})
            files.File(name, OneEntryZip());
        ForgetRuns();
        record.drive = files.Root();
        record.ticks = c.ticks;
        record.hook = [&](const std::string &op) {
            if (op == "phase" && c.fileAddedBetweenPasses)
                files.File("s.zip", OneEntryZip());
        };
        Run();
        record.hook = nullptr;

        Ops posts;
        for (const std::string &op : Filter(record.ops, {"found", "tested", "phase"}))
            posts.push_back(op.rfind("phase", 0) == 0 ? "phase" : op);
        EXPECT_EQ(posts, c.expected);
        // The bar ends at the count of the first pass, whatever the second found.
        EXPECT_EQ(Filter(record.ops, {"range", "position"}),
                  Ops({"range progress 1..3", "position progress 3"}));
        ExpectEverythingReleased();
    }
}

// ---- Cancellation ---------------------------------------------------------

TEST_F(TestRun, CancelDuringCountingEndsTheRunWithoutTesting)
{
    struct {
        const char *what;
        int files;
        size_t cancelAtCount; // the count callback (1-based) during which Cancel is pressed
    } cases[] = {
        {"the search stops on the event and closes it", 3, 2},
        {"the walk ends before the search sees it: the worker does", 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ShortTree files;
        for (int i = 0; i < c.files; i++)
            files.File("f" + std::to_string(i) + ".zip", OneEntryZip());
        ForgetRuns();
        record.drive = files.Root();
        size_t counted = 0;
        record.hook = [&](const std::string &op) {
            if (op == "tick" && ++counted == c.cancelAtCount) {
                EXPECT_TRUE(PressCancel());
            }
        };
        Run();
        record.hook = nullptr;
        EXPECT_EQ(record.ops, Join({kStart, kEndWithoutTesting}));
        ExpectEverythingReleased();
    }
}

TEST_F(TestRun, CancelDuringTestingFinishesTheArchiveInHand)
{
    for (const char *name : {"a.zip", "b.zip", "c.zip"})
        tree.File(name, BuildZip({{"x", "1"}, {"y", "2", ZipEntry::kDeflate}}));
    record.hook = [&](const std::string &op) {
        if (op == "append" && record.rowLog.size() == 1) {
            EXPECT_TRUE(PressCancel());
        }
    };
    Run();

    ASSERT_EQ(record.rowLog.size(), 2u);
    EXPECT_EQ(record.rowLog[1], Ops({"append 0", "filespec " + record.filespec[1], "entries 2"}));
    Ops tail(record.ops.end() - (long)EndOfTesting(3).size(), record.ops.end());
    EXPECT_EQ(tail, EndOfTesting(3));
    ExpectEverythingReleased();
}

TEST_F(TestRun, CancelHandledAsTheRunEndsFindsTheJobWhole)
{
    tree.File("a.zip", OneEntryZip());
    std::thread::id gui = std::this_thread::get_id();
    record.hook = [&](const std::string &op) {
        if (std::this_thread::get_id() == gui)
            return;
        // The worker is about to retire the link: the GUI thread reads it
        // first and is still handling that Cancel while the worker goes on.
        if (op == "readlink")
            HoldWorker("retiring");
        else if (op == "wait")
            Reached("waiting");
    };
    Start();
    ASSERT_TRUE(WaitForWorker("retiring"));
    {
        std::lock_guard<std::mutex> guiBusy(record.gui);
        TestJob *job = static_cast<TestJob *>(ReadLink(Handle(startButton)));
        ASSERT_NE(job, nullptr);
        Release();
        // However far the worker gets while this Cancel is handled, the
        // job and its event must still be there for it.
        EXPECT_TRUE(WaitForWorker("waiting", [&] {
            return !IsLiveJob(job) || WaitForSingleObject(job->cancelEvent, 0) == WAIT_FAILED;
        }));
        ASSERT_TRUE(IsLiveJob(job)) << "the job was released under a Cancel";
        EXPECT_TRUE(SetEvent(job->cancelEvent)) << "the event was closed under a Cancel";
        EXPECT_EQ(Link(), nullptr);
    }
    ASSERT_TRUE(WaitForJobs());
    EXPECT_EQ(record.ops, Join({kStart,
                                TestingPhase(1),
                                {"append list 0", "cell list 0 filespec " + tree.Path("a.zip"),
                                 "cell list 0 entries 1"},
                                EndOfTesting(1)}));
    ExpectEverythingReleased();
}

TEST_F(TestRun, CancelAtAnyMomentNeverReachesAClosedEventOrReleasedJob)
{
    for (const char *name : {"a.zip", "b.zip"})
        tree.File(name, OneEntryZip());
    const int runs = 40;
    for (int run = 0; run < runs; run++) {
        Start();
        // From at once to after the end of the run.
        for (int spin = 0; spin < run * run * 10; spin++)
            std::this_thread::yield();
        PressCancel();
        ASSERT_TRUE(WaitForJobs());
        Ops tail(record.ops.end() - 2, record.ops.end());
        EXPECT_EQ(tail, Ops({"start enabled", "close progress"}));
    }
    ExpectEverythingReleased(runs);
}

// ---- Starting -------------------------------------------------------------

TEST_F(TestRun, SecondStartIsRefusedUntilThePassesAreOver)
{
    tree.File("a.zip", OneEntryZip());
    // The worker has started but not yet disabled Start.
    record.hook = [&](const std::string &op) {
        if (op == "disable")
            HoldWorker("started");
    };
    Start();
    ASSERT_TRUE(WaitForWorker("started"));
    Start(secondProgress);
    EXPECT_EQ(record.ops, Join({Ops(kStart.begin(), kStart.end() - 1), {"close progress2"}}));
    Release();
    ASSERT_TRUE(WaitForJobs());
    record.hook = nullptr;

    // Once the run is over, Start works again.
    record.ops.clear();
    Run();
    EXPECT_EQ(Filter(record.ops, {"link", "close"}),
              Ops({"link job", "link none", "close progress"}));
    ExpectEverythingReleased(2);
}

TEST_F(TestRun, FailuresWhileStarting)
{
    tree.File("a.zip", OneEntryZip());
    struct {
        const char *what;
        bool failJob, failEvent, failThread;
        Ops expected;
        size_t jobs;
    } cases[] = {
        // Start stays enabled, the progress window keeps its first texts.
        {"no job", true, false, false, {}, 0},
        // The search stops at once without an event: no rows.
        {"no event", false, true, false, Join({kStart, kEndWithoutTesting}), 1},
        {"no thread",
         false,
         false,
         true,
         {"clear list", "read drive", "read pattern", "link job", "link none"},
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ForgetRuns();
        record.failEvent = c.failEvent;
        record.failThread = c.failThread;
        {
            std::lock_guard<std::mutex> hold(jobs.lock);
            jobs.failNext = c.failJob;
        }
        Run();
        EXPECT_EQ(record.ops, c.expected);
        ExpectEverythingReleased(c.jobs);
    }
}

} // namespace
