// The file and listing calls of our Win32 layer, checked against what the
// system gives (this suite runs under Wine too): dispositions, names found
// without regard to case, transfers at the end of a file, and listings with
// their attributes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <cstdio>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/win32.h"
#include "support/files_tree.h"

namespace
{

using files_test::TempTree;

std::string ReadAll(HANDLE file)
{
    std::string out;
    char buffer[64];
    DWORD n;
    while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0)
        out.append(buffer, n);
    return out;
}

struct DispositionCase {
    DWORD disposition;
    bool exists;
    bool opens;
    DWORD error;          // GetLastError after the call
    const char *contents; // the file afterwards
};

TEST(NativeFiles, CreationDispositions)
{
    const DispositionCase cases[] = {
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {CREATE_NEW, false, true, 0, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {CREATE_ALWAYS, false, true, 0, ""},
        {OPEN_EXISTING, true, true, 0, "old"},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "<missing>"},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {OPEN_ALWAYS, false, true, 0, ""},
        {TRUNCATE_EXISTING, true, true, 0, ""},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "<missing>"},
    };
    for (const DispositionCase &c : cases) {
        TempTree tree;
        if (c.exists)
            tree.File("f.bin", "old");
        SetLastError(12345);
        HANDLE file = CreateFileA(tree.Path("f.bin").c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, c.disposition,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD error = GetLastError();
        SCOPED_TRACE(testing::Message()
                     << "disposition " << c.disposition << " exists " << c.exists);
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
        EXPECT_EQ(error, c.error);
        if (file != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(file));
        }
        EXPECT_EQ(tree.Read("f.bin"), c.contents);
    }
}

TEST(NativeFiles, NamesAreFoundWithoutRegardToCase)
{
    TempTree tree;
    tree.Dir("Sub");
    tree.File("Sub\\Backup.ZIP", "zip bytes");
    for (const char *name : {"Sub\\Backup.ZIP", "sub\\backup.zip", "SUB\\BACKUP.zip"}) {
        HANDLE file = CreateFileA(tree.Path(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
        EXPECT_EQ(ReadAll(file), "zip bytes") << name;
        CloseHandle(file);
    }
    // An existing name in other case is opened, not created beside it.
    HANDLE file = CreateFileA(tree.Path("SUB\\BACKUP.ZIP").c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);

    file = CreateFileA(tree.Path("missing\\backup.zip").c_str(), GENERIC_READ, 0, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(NativeFiles, DirectoriesDoNotOpenAsFiles)
{
    TempTree tree;
    tree.Dir("d");
    HANDLE file = CreateFileA(tree.Path("d").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// Directories open with FILE_FLAG_BACKUP_SEMANTICS, as the directory search
// opens them to ask who they are: volume and file index name one directory
// whatever path or link reaches it.
struct Identity {
    DWORD attributes, volume, high, low, links;
    bool operator==(const Identity &o) const
    {
        return volume == o.volume && high == o.high && low == o.low;
    }
};

bool Identify(const std::string &path, Identity *identity)
{
    HANDLE handle =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(handle, &info);
    EXPECT_TRUE(CloseHandle(handle));
    *identity = {info.dwFileAttributes, info.dwVolumeSerialNumber, info.nFileIndexHigh,
                 info.nFileIndexLow, info.nNumberOfLinks};
    return ok;
}

TEST(NativeFiles, DirectoriesOpenWithBackupSemanticsAndNameThemselves)
{
    TempTree tree;
    tree.Dir("d");
    tree.Dir("d\\inner");
    tree.Dir("other");
    tree.File("f.txt", "12345");
    ASSERT_TRUE(tree.Link("link", "d"));
    Identity d, same, other, file;
    ASSERT_TRUE(Identify(tree.Path("d"), &d));
    EXPECT_EQ(d.attributes & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_NE(d.low | d.high, 0u);
    for (const char *path : {"d\\.", "link", "link\\.", "d\\inner\\..", "D"}) {
        ASSERT_TRUE(Identify(tree.Path(path), &same)) << path;
        EXPECT_TRUE(same == d) << path;
    }
    ASSERT_TRUE(Identify(tree.Path("other"), &other));
    EXPECT_FALSE(other == d);
    EXPECT_EQ(other.volume, d.volume);
    ASSERT_TRUE(Identify(tree.Path("f.txt"), &file));
    EXPECT_EQ(file.attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(file.links, 1u);
    EXPECT_FALSE(file == d);
    EXPECT_FALSE(Identify(tree.Path("missing"), &file));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // A directory handle is no file to read.
    HANDLE handle = CreateFileA(tree.Path("d").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    char buffer[4];
    DWORD n = 99;
    EXPECT_FALSE(ReadFile(handle, buffer, sizeof buffer, &n, nullptr));
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(CloseHandle(handle));
}

#ifndef _WIN32
// Windows has no FIFOs or devices among its files: our layer opens none of
// them, and never waits for a FIFO's other end.
TEST(NativeFiles, FifosAndDevicesDoNotOpenAndNeverBlock)
{
    TempTree tree;
    ASSERT_TRUE(tree.Fifo("pipe.zip"));
    const struct {
        std::string path;
        DWORD access, disposition;
    } cases[] = {
        {tree.Path("pipe.zip"), GENERIC_READ, OPEN_EXISTING},
        {tree.Path("pipe.zip"), GENERIC_WRITE, OPEN_EXISTING}, // no reader
        {tree.Path("pipe.zip"), GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS},
        {tree.Path("pipe.zip"), GENERIC_WRITE, CREATE_ALWAYS},
        {"/dev/null", GENERIC_READ, OPEN_EXISTING},
        {"/dev/zero", GENERIC_READ, OPEN_EXISTING},
        {"/dev/null", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING},
    };
    for (const auto &c : cases) {
        for (DWORD flags : {FILE_ATTRIBUTE_NORMAL, FILE_FLAG_BACKUP_SEMANTICS}) {
            SetLastError(0);
            HANDLE file = CreateFileA(c.path.c_str(), c.access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, c.disposition, flags, nullptr);
            EXPECT_EQ(file, INVALID_HANDLE_VALUE) << c.path << " " << c.access;
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << c.path << " " << c.access;
        }
    }
}

// A FIFO that takes a file's name between the layer's look at the name and
// its open: the open must not wait for a writer either.  One thread keeps
// moving a FIFO and a file in and out of the name while this one opens
// it; a blocked open would be released by the watchdog's writer.
TEST(NativeFiles, AFifoSwappedInAtTheOpenDoesNotBlock)
{
    TempTree tree;
    tree.File("file", "bytes");
    ASSERT_TRUE(tree.Fifo("fifo"));
    const std::string name = tree.Path("x.zip"), file = tree.Path("file"), fifo = tree.Path("fifo");
    auto native = [](std::string path) {
        for (char &c : path)
            if (c == '\\')
                c = '/';
        return path;
    };
    std::atomic<bool> stop{false}, blocked{false};
    std::thread swapper([&] {
        while (!stop) {
            rename(native(fifo).c_str(), native(name).c_str());
            rename(native(name).c_str(), native(fifo).c_str());
            rename(native(file).c_str(), native(name).c_str());
            rename(native(name).c_str(), native(file).c_str());
        }
    });
    std::atomic<int> opened{0}, refused{0}, done{0};
    std::thread opener([&] {
        for (int i = 0; i < 20000; i++) {
            HANDLE h = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                opened++;
                CloseHandle(h);
            } else if (GetLastError() == ERROR_ACCESS_DENIED) {
                refused++;
            }
        }
        done = 1;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
    swapper.join();
    while (!done) { // release an open that waits for a writer
        blocked = true;
        for (const std::string &path : {name, fifo}) {
            int fd = open(native(path).c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    opener.join();
    EXPECT_FALSE(blocked);
    EXPECT_GT(opened + refused, 0);
}
#endif

TEST(NativeFiles, TransfersAndSizes)
{
    TempTree tree;
    HANDLE file = CreateFileA(tree.Path("t.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD n = 99, high = 99;
    EXPECT_EQ(GetFileSize(file, &high), 0u);
    EXPECT_EQ(high, 0u);
    EXPECT_TRUE(WriteFile(file, "0123456789", 10, &n, nullptr));
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(GetFileSize(file, nullptr), 10u);
    CloseHandle(file);

    file = CreateFileA(tree.Path("t.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char buffer[16] = {};
    EXPECT_TRUE(ReadFile(file, buffer, 4, &n, nullptr));
    EXPECT_EQ(n, 4u);
    EXPECT_TRUE(ReadFile(file, buffer, 16, &n, nullptr)); // short: what is left
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(std::string(buffer, 6), "456789");
    EXPECT_TRUE(ReadFile(file, buffer, 16, &n, nullptr)); // at the end: success, 0
    EXPECT_EQ(n, 0u);
    // Writing needs write access.
    EXPECT_FALSE(WriteFile(file, "x", 1, &n, nullptr));
    EXPECT_EQ(n, 0u);
    CloseHandle(file);

    EXPECT_EQ(GetFileSize(INVALID_HANDLE_VALUE, nullptr), INVALID_FILE_SIZE);
    EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, buffer, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(NativeFiles, FilePointerMoves)
{
    TempTree tree;
    tree.File("p.bin", "0123456789");
    HANDLE file = CreateFileA(tree.Path("p.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    struct Case {
        LONG distance;
        DWORD method;
        DWORD position; // then what a read of 3 bytes gives
        const char *next;
    };
    const Case cases[] = {
        {-4, FILE_END, 6, "678"},    // a tail, as the look at a failed archive reads it
        {2, FILE_BEGIN, 2, "234"},   // from the start
        {1, FILE_CURRENT, 6, "678"}, // from after the read before
        {0, FILE_END, 10, ""},       // the end
        {20, FILE_BEGIN, 20, ""},    // past the end: allowed, reads nothing
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(SetFilePointer(file, c.distance, nullptr, c.method), c.position);
        char buffer[3];
        DWORD n = 99;
        EXPECT_TRUE(ReadFile(file, buffer, 3, &n, nullptr));
        EXPECT_EQ(std::string(buffer, n), c.next);
    }
    // With a high part, and before the start: refused, the position stays.
    LONG high = 0;
    EXPECT_EQ(SetFilePointer(file, 3, &high, FILE_BEGIN), 3u);
    EXPECT_EQ(high, 0);
    EXPECT_EQ(SetFilePointer(file, -20, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 3u);
    CloseHandle(file);
}

struct Listed {
    DWORD attributes;
    DWORD size;
};

std::map<std::string, Listed> List(const std::string &pattern, std::vector<std::string> *order)
{
    std::map<std::string, Listed> names;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        names[data.cFileName] = {data.dwFileAttributes, data.nFileSizeLow};
        if (order != nullptr)
            order->push_back(data.cFileName);
    } while (FindNextFileA(find, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(find));
    return names;
}

TEST(NativeListing, NamesAndAttributes)
{
    using namespace files_test;
    TempTree tree;
    tree.File("a.txt", "12345");
    tree.File("noext");
    tree.File(".zip");
    tree.Dir("d");
    tree.Dir(".cache");
    tree.File("h.zip");
    ASSERT_TRUE(tree.Mark("h.zip", kHidden));
    tree.File("s.zip");
    ASSERT_TRUE(tree.Mark("s.zip", kSystem));
    tree.Dir("hd");
    ASSERT_TRUE(tree.Mark("hd", kHidden));

    std::vector<std::string> order;
    auto names = List(tree.Path("*.*"), &order);
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[0], ".");
    EXPECT_EQ(order[1], "..");

    const DWORD kShown = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                         FILE_ATTRIBUTE_TEMPORARY;
    const std::map<std::string, DWORD> expected = {
        {".", FILE_ATTRIBUTE_DIRECTORY},
        {"..", FILE_ATTRIBUTE_DIRECTORY},
        {"a.txt", 0},
        {"noext", 0},
        {".zip", 0}, // a leading dot hides nothing
        {"d", FILE_ATTRIBUTE_DIRECTORY},
        {".cache", FILE_ATTRIBUTE_DIRECTORY},
        {"h.zip", FILE_ATTRIBUTE_HIDDEN},
        {"s.zip", FILE_ATTRIBUTE_SYSTEM},
        {"hd", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN},
    };
    EXPECT_EQ(names.size(), expected.size());
    for (const auto &e : expected) {
        ASSERT_TRUE(names.count(e.first)) << e.first;
        EXPECT_EQ(names[e.first].attributes & kShown, e.second) << e.first;
    }
    EXPECT_EQ(names["a.txt"].size, 5u);
}

TEST(NativeListing, TemporaryAttribute)
{
    TempTree tree;
    tree.File("t.zip");
    if (!tree.Mark("t.zip", files_test::kTemporary))
        GTEST_SKIP() << "this system keeps no temporary attribute";
    auto names = List(tree.Path("*.*"), nullptr);
    ASSERT_TRUE(names.count("t.zip"));
    EXPECT_EQ(names["t.zip"].attributes & FILE_ATTRIBUTE_TEMPORARY, FILE_ATTRIBUTE_TEMPORARY);
}

TEST(NativeListing, LinksAreReparsePointsDescribedByTheirTargets)
{
    TempTree tree;
    tree.Dir("d");
    tree.File("f.zip", "12345");
    ASSERT_TRUE(tree.Link("to_d", "d"));
    ASSERT_TRUE(tree.Link("to_f.zip", "f.zip"));
#ifndef _WIN32
    // Wine does not list a link that leads nowhere.
    ASSERT_TRUE(tree.Link("dangling.zip", "nowhere"));
#endif
    const DWORD kShown = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    const std::map<std::string, Listed> expected = {
        {"d", {FILE_ATTRIBUTE_DIRECTORY, 0}},
        {"f.zip", {0, 5}},
        {"to_d", {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, 0}},
        {"to_f.zip", {0, 5}}, // the target's size; a link to a file is not marked
#ifndef _WIN32
        {"dangling.zip", {0, 7}}, // listed, as a file: the link's own size
#endif
    };
    auto names = List(tree.Path("*.*"), nullptr);
    for (const auto &e : expected) {
        ASSERT_TRUE(names.count(e.first)) << e.first;
        EXPECT_EQ(names[e.first].attributes & kShown, e.second.attributes) << e.first;
        EXPECT_EQ(names[e.first].size, e.second.size) << e.first;
    }
}

#ifndef _WIN32
// The listing asks for user.DOSATTRIB only where it can be kept: each row is
// a name whose stored attributes must still be read (or must not be made
// up) when that question is skipped or asked relative to the folder.
TEST(NativeListing, StoredAttributesOfEveryKindOfName)
{
    using namespace files_test;
    TempTree tree;
    tree.File("h.zip", "12345");
    ASSERT_TRUE(tree.Mark("h.zip", kHidden));
    tree.Dir("hd");
    ASSERT_TRUE(tree.Mark("hd", kHidden | kSystem));
    ASSERT_TRUE(tree.Link("to_h.zip", "h.zip"));
    ASSERT_TRUE(tree.Link("to_hd", "hd"));
    ASSERT_TRUE(tree.Fifo("pipe"));
    const DWORD kShown = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    const struct {
        const char *name;
        DWORD attributes;
        const char *fault; // what a wrong answer would show
    } rows[] = {
        {"h.zip", FILE_ATTRIBUTE_HIDDEN, "a file's attribute not read by its name in the folder"},
        {"hd", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM,
         "a folder's attribute not read"},
        {"to_h.zip", FILE_ATTRIBUTE_HIDDEN, "the link's own attributes read, not its target's"},
        {"to_hd",
         FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_HIDDEN |
             FILE_ATTRIBUTE_SYSTEM,
         "a link to a folder loses its target's attributes"},
        {"pipe", 0, "a FIFO, which keeps no attributes, given some"},
    };
    auto names = List(tree.Path("*.*"), nullptr);
    for (const auto &row : rows) {
        ASSERT_TRUE(names.count(row.name)) << row.name;
        EXPECT_EQ(names[row.name].attributes & kShown, row.attributes) << row.fault;
    }
    EXPECT_EQ(names["to_h.zip"].size, 5u);

    // /proc keeps no user attributes, so its names are not asked; a link
    // from it to a folder elsewhere still is (the process's cwd, hidden).
    CurrentDirectory here(tree.Path("hd"));
    auto proc = List("/proc/self/*.*", nullptr);
    ASSERT_TRUE(proc.count("cwd"));
    EXPECT_EQ(proc["cwd"].attributes & kShown, FILE_ATTRIBUTE_DIRECTORY |
                                                   FILE_ATTRIBUTE_REPARSE_POINT |
                                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    ASSERT_TRUE(proc.count("status"));
    EXPECT_EQ(proc["status"].attributes & kShown, 0u);
    ASSERT_TRUE(proc.count("fd"));
    EXPECT_EQ(proc["fd"].attributes & kShown, FILE_ATTRIBUTE_DIRECTORY);
}
#endif

TEST(NativeListing, CurrentDirectoryAndFailures)
{
    TempTree tree;
    tree.File("only.txt");
    {
        files_test::CurrentDirectory here(tree.Root());
        EXPECT_TRUE(List("*.*", nullptr).count("only.txt"));
    }
    WIN32_FIND_DATAA data;
    SetLastError(0);
    EXPECT_EQ(FindFirstFileA(tree.Path("missing\\*.*").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
}

#ifndef _WIN32
// How a listing reports a "\" inside a Linux name.
#define U_F05C "\xEF\x81\x9C"

// A Linux name may hold "\", which separates components for our code.  A
// listing reports it as U+F05C and a path maps it back; a path that could
// name two files opens neither, and no path reaches a file other than the
// one the listing named.
struct BackslashOpen {
    const char *path;    // relative, as our code gives it
    const char *reaches; // the Linux name it must reach, or null: it fails with error
    DWORD error;
};

struct BackslashCase {
    const char *what;
    std::vector<std::string> dirs, files; // Linux names; each file holds its own name
    std::multiset<std::string> listed;    // the root's listing without "." and ".."
    std::vector<BackslashOpen> opens;
};

TEST(NativeBackslashNames, ListedAsUF05CAndOpenedAsThemselves)
{
    const BackslashCase cases[] = {
        {"one backslash",
         {},
         {"back\\slash.zip"},
         {"back" U_F05C "slash.zip"},
         {{"back" U_F05C "slash.zip", "back\\slash.zip", 0},
          {"BACK" U_F05C "Slash.ZIP", "back\\slash.zip", 0},    // found without regard to case
          {"back\\slash.zip", nullptr, ERROR_PATH_NOT_FOUND}}}, // "\" separates: no folder back
        {"backslashes leading, doubled and trailing",
         {},
         {"\\a\\\\b\\"},
         {U_F05C "a" U_F05C U_F05C "b" U_F05C},
         {{U_F05C "a" U_F05C U_F05C "b" U_F05C, "\\a\\\\b\\", 0}}},
        {"a damaged evil\\x.zip beside a sound evil/x.zip: each opens itself",
         {"evil"},
         {"evil\\x.zip", "evil/x.zip"},
         {"evil", "evil" U_F05C "x.zip"},
         {{"evil" U_F05C "x.zip", "evil\\x.zip", 0}, {"evil\\x.zip", "evil/x.zip", 0}}},
        {"a real U+F05C",
         {},
         {"x" U_F05C "y"},
         {"x" U_F05C "y"},
         {{"x" U_F05C "y", "x" U_F05C "y", 0}}},
        {"a real U+F05C and a backslash in one name",
         {},
         {"m" U_F05C "n\\o"},
         {"m" U_F05C "n" U_F05C "o"},
         {{"m" U_F05C "n" U_F05C "o", "m" U_F05C "n\\o", 0}}},
        {"a\\b beside a real a<U+F05C>b: listed alike, neither opens",
         {},
         {"a\\b", "a" U_F05C "b"},
         {"a" U_F05C "b", "a" U_F05C "b"},
         {{"a" U_F05C "b", nullptr, ERROR_ACCESS_DENIED},
          {"A" U_F05C "B", nullptr, ERROR_ACCESS_DENIED}}},
        {"a\\b beside A<U+F05C>B: an exact name wins, a folded one is ambiguous",
         {},
         {"a\\b", "A" U_F05C "B"},
         {"a" U_F05C "b", "A" U_F05C "B"},
         {{"a" U_F05C "b", "a\\b", 0},
          {"A" U_F05C "B", "A" U_F05C "B", 0},
          {"a" U_F05C "B", nullptr, ERROR_ACCESS_DENIED}}},
        {"a folder with a backslash",
         {"d\\e"},
         {"d\\e/f.zip"},
         {"d" U_F05C "e"},
         {{"d" U_F05C "e", "d\\e", 0},
          {"d" U_F05C "e\\f.zip", "d\\e/f.zip", 0},
          {"d" U_F05C "e\\missing", nullptr, ERROR_FILE_NOT_FOUND}}},
        {"two folders listed alike: nothing below them opens",
         {"p\\q", "p" U_F05C "q"},
         {"p\\q/f", "p" U_F05C "q/f"},
         {"p" U_F05C "q", "p" U_F05C "q"},
         {{"p" U_F05C "q\\f", nullptr, ERROR_ACCESS_DENIED}}},
        {"neither spelling exists",
         {},
         {"f"},
         {"f"},
         {{"no" U_F05C "such", nullptr, ERROR_FILE_NOT_FOUND},
          {"no" U_F05C "such\\f", nullptr, ERROR_PATH_NOT_FOUND},
          {"f\\a" U_F05C "b", nullptr, ERROR_PATH_NOT_FOUND}}}, // below a file, as plain names
    };
    for (const BackslashCase &c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        for (const std::string &dir : c.dirs)
            tree.LinuxDir(dir);
        for (const std::string &file : c.files)
            tree.LinuxFile(file, file);

        std::multiset<std::string> listed;
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA(tree.Path("*.*").c_str(), &data);
        ASSERT_NE(find, INVALID_HANDLE_VALUE);
        do {
            if (std::string(data.cFileName) != "." && std::string(data.cFileName) != "..")
                listed.insert(data.cFileName);
        } while (FindNextFileA(find, &data));
        EXPECT_TRUE(FindClose(find));
        EXPECT_EQ(listed, c.listed);

        for (const BackslashOpen &open : c.opens) {
            SCOPED_TRACE(open.path);
            const std::string path = tree.Path(open.path);
            Identity identity;
            const bool identified = Identify(path, &identity);
            const DWORD identifyError = GetLastError();
            const DWORD attributes = GetFileAttributesA(path.c_str());
            const DWORD attributesError = GetLastError();
            const HANDLE listing = FindFirstFileA((path + "\\*.*").c_str(), &data);
            if (listing != INVALID_HANDLE_VALUE) {
                EXPECT_TRUE(FindClose(listing));
            }
            if (open.reaches == nullptr) {
                EXPECT_FALSE(identified);
                EXPECT_EQ(identifyError, open.error);
                EXPECT_EQ(attributes, INVALID_FILE_ATTRIBUTES);
                EXPECT_EQ(attributesError, open.error);
                EXPECT_EQ(listing, INVALID_HANDLE_VALUE);
                continue;
            }
            struct stat info;
            ASSERT_EQ(stat((tree.Root() + "/" + open.reaches).c_str(), &info), 0);
            ASSERT_TRUE(identified);
            EXPECT_EQ((uint64_t)identity.high << 32 | identity.low, (uint64_t)info.st_ino);
            EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
            EXPECT_EQ(listing != INVALID_HANDLE_VALUE, S_ISDIR(info.st_mode));
            if (S_ISDIR(info.st_mode))
                continue;
            HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(file, INVALID_HANDLE_VALUE);
            EXPECT_EQ(ReadAll(file), open.reaches);
            EXPECT_TRUE(CloseHandle(file));
        }
    }
}
#endif

#ifndef _WIN32
// ---- Listings by type alone (NativeFindTypeOnly) ----------------------------
// vorpcheck-cli's walk reads of a name only whether it is a folder and
// whether a link led to it; a wrong bit there enters a file, misses a folder
// or follows a link nobody asked to follow.

std::map<std::string, Listed> ListTypes(const std::string &pattern, std::vector<std::string> *order)
{
    std::map<std::string, Listed> names;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileExA(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, NativeFindTypeOnly);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        names[data.cFileName] = {data.dwFileAttributes, data.nFileSizeLow};
        EXPECT_EQ(data.nFileSizeHigh | data.ftLastWriteTime.dwLowDateTime |
                      data.ftLastWriteTime.dwHighDateTime,
                  0u)
            << data.cFileName;
        if (order != nullptr)
            order->push_back(data.cFileName);
    } while (FindNextFileA(find, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(find));
    return names;
}

// Every kind of name, with the type getdents64 gives and with none (as some
// file systems give DT_UNKNOWN, faked here): the type-only listing lists the
// same names in the same order as the full one, and its folder and link
// bits are the full listing's.
TEST(NativeListing, TypesAloneAsTheFullListingGivesThem)
{
    using namespace files_test;
    TempTree tree;
    tree.Dir("d");
    tree.Dir(".dot");
    tree.File("f.zip", "12345");
    tree.File("h.zip");
    ASSERT_TRUE(tree.Mark("h.zip", kHidden));
    ASSERT_TRUE(tree.Link("to_d", "d"));
    ASSERT_TRUE(tree.Link("to_to_d", "to_d"));
    ASSERT_TRUE(tree.Link("up", ".."));
    ASSERT_TRUE(tree.Link("to_f.zip", "f.zip"));
    ASSERT_TRUE(tree.Link("dangling.zip", "nowhere"));
    ASSERT_TRUE(tree.Fifo("pipe"));
    tree.LinuxFile("back\\slash.zip", "x");
    tree.LinuxFile(std::string(90, '\\'), "x"); // 270 bytes listed: too long, not listed
    const DWORD kFolder = FILE_ATTRIBUTE_DIRECTORY;
    const DWORD kLinked = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    const DWORD kOther = FILE_ATTRIBUTE_ARCHIVE;
    const struct {
        const char *name;
        DWORD attributes;
        const char *fault; // what a wrong answer would show
    } rows[] = {
        {".", kFolder, "the folder itself not listed first as a folder"},
        {"..", kFolder, "its parent not listed as a folder"},
        {"d", kFolder, "a folder taken for a file"},
        {".dot", kFolder, "a dot folder taken for a file"},
        {"f.zip", kOther, "a file taken for a folder"},
        {"h.zip", kOther, "a hidden file's stored attributes asked after all"},
        {"to_d", kLinked, "a link to a folder not marked, so followed without -L"},
        {"to_to_d", kLinked, "a link to a link to a folder taken for a file"},
        {"up", kLinked, "a link to an ancestor not marked: a loop without -L"},
        {"to_f.zip", kOther, "a link to a file taken for a folder or a link"},
        {"dangling.zip", kOther, "a link to nowhere dropped, or taken for a folder"},
        {"pipe", kOther, "a FIFO taken for a folder"},
        {"back" U_F05C "slash.zip", kOther, "a backslash in a name not reported as U+F05C"},
    };
    for (const bool unknown : {false, true}) {
        const char *mode = unknown ? "types faked as DT_UNKNOWN" : "types from getdents64";
        NativeFindTypesUnknown(unknown ? TRUE : FALSE);
        std::vector<std::string> fullOrder, typeOrder;
        auto full = List(tree.Path("*.*"), &fullOrder);
        auto types = ListTypes(tree.Path("*.*"), &typeOrder);
        NativeFindTypesUnknown(FALSE);
        EXPECT_EQ(typeOrder, fullOrder) << mode;
        EXPECT_EQ(types.size(), std::size(rows)) << mode;
        for (const auto &row : rows) {
            ASSERT_TRUE(types.count(row.name)) << row.name << ", " << mode;
            EXPECT_EQ(types[row.name].attributes, row.attributes) << row.fault << ", " << mode;
            EXPECT_EQ(types[row.name].attributes & kLinked, full[row.name].attributes & kLinked)
                << row.fault << ", " << mode;
            EXPECT_EQ(types[row.name].size, 0u) << row.name << ", " << mode;
        }
    }
}

// A folder that may be read but not searched: the full listing can take no
// name's status there and lists nothing (the walk says it cannot list it);
// a listing by type alone must not list the names getdents64 still gives.
TEST(NativeListing, AFolderThatCannotBeSearchedListsNothing)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to list as another user";
    TempTree tree;
    tree.Dir("nox");
    tree.File("nox\\a.zip");
    tree.Dir("nox\\sub");
    ASSERT_EQ(chmod(tree.Root().c_str(), 0755), 0);
    ASSERT_EQ(chmod((tree.Root() + "/nox").c_str(), 0644), 0);
    WIN32_FIND_DATAA data;
    ASSERT_EQ(seteuid(65534), 0);
    SetLastError(0);
    HANDLE full = FindFirstFileA(tree.Path("nox\\*.*").c_str(), &data);
    const DWORD fullError = GetLastError();
    SetLastError(0);
    HANDLE types = FindFirstFileExA(tree.Path("nox\\*.*").c_str(), FindExInfoBasic, &data,
                                    FindExSearchNameMatch, nullptr, NativeFindTypeOnly);
    const DWORD typesError = GetLastError();
    ASSERT_EQ(seteuid(0), 0);
    EXPECT_EQ(full, INVALID_HANDLE_VALUE);
    EXPECT_EQ(types, INVALID_HANDLE_VALUE) << "names listed that no call can look at";
    EXPECT_EQ(typesError, fullError);
    EXPECT_EQ(typesError, ERROR_FILE_NOT_FOUND);
    if (types != INVALID_HANDLE_VALUE)
        FindClose(types);
    if (full != INVALID_HANDLE_VALUE)
        FindClose(full);
}

// The identity of a folder, read from the listing's open folder, is the one
// its own open gives, whatever path, link or bind mount reached it: else the
// walk lists a folder twice, or never ends in a loop of links.
TEST(NativeListing, TheListedFolderIsKnownByItsOwnIdentity)
{
    TempTree tree;
    tree.Dir("d");
    tree.Dir("d\\sub");
    tree.File("f.zip");
    ASSERT_TRUE(tree.Link("to_d", "d"));
    ASSERT_TRUE(tree.Link("d\\sub\\up", ".."));
    using Id = std::pair<DWORD, uint64_t>; // volume, file index
    auto byOpen = [&tree](const std::string &relative) {
        HANDLE directory = CreateFileA(tree.Path(relative + "\\.").c_str(), 0,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        BY_HANDLE_FILE_INFORMATION information{};
        EXPECT_NE(directory, INVALID_HANDLE_VALUE) << relative;
        EXPECT_TRUE(GetFileInformationByHandle(directory, &information)) << relative;
        CloseHandle(directory);
        return Id{information.dwVolumeSerialNumber,
                  (uint64_t)information.nFileIndexHigh << 32 | information.nFileIndexLow};
    };
    auto byListing = [&tree](const std::string &relative) {
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileExA(tree.Path(relative + "\\*.*").c_str(), FindExInfoBasic,
                                       &data, FindExSearchNameMatch, nullptr, NativeFindTypeOnly);
        BY_HANDLE_FILE_INFORMATION information{};
        EXPECT_NE(find, INVALID_HANDLE_VALUE) << relative;
        EXPECT_TRUE(NativeFindDirectoryInformation(find, &information)) << relative;
        EXPECT_EQ(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY,
                  FILE_ATTRIBUTE_DIRECTORY);
        FindClose(find);
        return Id{information.dwVolumeSerialNumber,
                  (uint64_t)information.nFileIndexHigh << 32 | information.nFileIndexLow};
    };
    const struct {
        const char *path, *same; // same: the folder path must be known as
        const char *fault;
    } rows[] = {
        {"d", "d", "the listing's folder known apart from its own open"},
        {"to_d", "d", "a folder reached through a link known as another"},
        {"d\\sub\\up", "d", "an ancestor reached through a link known as another: a loop"},
        {"d\\sub\\..", "d", "a folder reached by its child's parent known as another"},
        {"d\\sub", "d\\sub", "a folder below known as its parent"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(byListing(row.path), byOpen(row.same)) << row.fault;
    EXPECT_NE(byListing("d"), byListing("d\\sub"));

    // A bind mount shows the same folder in a second place (as root only).
    const std::string linuxRoot = tree.Root();
    tree.Dir("bound");
    if (mount((linuxRoot + "/d").c_str(), (linuxRoot + "/bound").c_str(), nullptr, MS_BIND,
              nullptr) == 0) {
        EXPECT_EQ(byListing("bound"), byOpen("d")) << "a folder bound elsewhere known as another";
        EXPECT_EQ(umount2((linuxRoot + "/bound").c_str(), MNT_DETACH), 0);
    }

    // Only a listing has a listed folder.
    BY_HANDLE_FILE_INFORMATION information;
    HANDLE file = CreateFileA(tree.Path("f.zip").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    for (HANDLE handle : {INVALID_HANDLE_VALUE, file}) {
        SetLastError(0);
        EXPECT_FALSE(NativeFindDirectoryInformation(handle, &information));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    CloseHandle(file);
}

// FindFirstFileExA takes only the arguments it answers as asked: a filter,
// a search or a flag it does not know is refused, never ignored.
TEST(NativeListing, FindFirstFileExRefusesWhatItDoesNotDo)
{
    TempTree tree;
    tree.File("h.zip");
    ASSERT_TRUE(tree.Mark("h.zip", files_test::kHidden));
    WIN32_FIND_DATAA data, filter;
    const struct {
        FINDEX_INFO_LEVELS level;
        FINDEX_SEARCH_OPS search;
        void *filter;
        DWORD flags;
        const char *fault;
    } refused[] = {
        {FindExInfoMaxInfoLevel, FindExSearchNameMatch, nullptr, 0, "an unknown level"},
        {FindExInfoBasic, FindExSearchLimitToDevices, nullptr, 0, "a search for devices"},
        {FindExInfoBasic, FindExSearchNameMatch, &filter, 0, "a filter ignored"},
        {FindExInfoBasic, FindExSearchNameMatch, nullptr, 0x4, "a flag of Windows's ignored"},
    };
    for (const auto &row : refused) {
        SetLastError(0);
        EXPECT_EQ(FindFirstFileExA(tree.Path("*.*").c_str(), row.level, &data, row.search,
                                   row.filter, row.flags),
                  INVALID_HANDLE_VALUE)
            << row.fault;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << row.fault;
    }
    // Without our flag, at either level, the full listing: attributes too.
    for (const auto level : {FindExInfoStandard, FindExInfoBasic}) {
        HANDLE find = FindFirstFileExA(tree.Path("*.*").c_str(), level, &data,
                                       FindExSearchNameMatch, nullptr, 0);
        ASSERT_NE(find, INVALID_HANDLE_VALUE);
        bool seen = false;
        do {
            if (std::string(data.cFileName) == "h.zip") {
                seen = true;
                EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN);
            }
        } while (FindNextFileA(find, &data));
        FindClose(find);
        EXPECT_TRUE(seen);
    }
}
#endif

} // namespace
