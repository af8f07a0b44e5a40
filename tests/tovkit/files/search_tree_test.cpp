// The directory search on real trees: what is reported, what is skipped,
// how a cancel stops the walk, and paths that would not fit the search's
// 264-byte buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32.h"
#include "support/files_tree.h"
#include "support/zip_builder.h"
#include "tovkit.h"

#ifndef _WIN32
#include <chrono>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace
{

using files_test::TempTree;
using Paths = std::vector<std::string>;

void TOVCALLBACK Collect(char *path, uintptr_t userValue)
{
    reinterpret_cast<Paths *>(userValue)->push_back(path);
}

tov_SearchContext Context(const char *pattern, Paths *found)
{
    tov_SearchContext context;
    std::memset(&context, 0, sizeof context);
    std::strcpy(context.pattern, pattern);
    context.callback = Collect;
    context.userValue = reinterpret_cast<uintptr_t>(found);
    return context;
}

// Runs one search; the sorted paths it reported.
Paths Search(const std::string &root, const char *pattern, bool recurse, intptr_t *result = nullptr)
{
    Paths found;
    tov_SearchContext context = Context(pattern, &found);
    intptr_t r;
    if (recurse) {
        context.cancelEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        r = tov_SearchFileDirectoryExA(root.c_str(), &context);
    } else {
        r = tov_SearchFileDirectoryA(root.c_str(), &context);
    }
    EXPECT_NE(context.cancelEvent, nullptr); // not cancelled: the event is ours to close
    CloseHandle(context.cancelEvent);
    if (result != nullptr)
        *result = r;
    std::sort(found.begin(), found.end());
    return found;
}

Paths Under(const TempTree &tree, Paths relative)
{
    for (std::string &path : relative)
        path = tree.Path(path);
    std::sort(relative.begin(), relative.end());
    return relative;
}

class SearchTree : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        tree.File("a.zip");
        tree.Dir("sub");
        tree.File("sub\\b.ZIP");
        tree.File("sub\\c.txt");
        tree.File("archive.tar.gz");
        tree.File("noext");
        tree.File(".zip");
        tree.Dir(".cache");
        tree.File(".cache\\inside.zip");
    }
    TempTree tree;
};

TEST_F(SearchTree, PatternsAndDepth)
{
    struct Case {
        const char *pattern;
        bool recurse;
        Paths expected;
    } cases[] = {
        // Reported names carry the folded extension.
        {"*.zip", true, {"a.zip", "sub\\b.zip", ".zip"}},
        {"*.zip", false, {"a.zip", ".zip"}},
        // Names are folded and the pattern is not.
        {"*.ZIP", true, {}},
        // Every file, names as the system gave them.
        {"*.*", true, {"a.zip", "sub\\b.ZIP", "sub\\c.txt", "archive.tar.gz", "noext", ".zip"}},
        // Only the tail from the last dot is compared.
        {"*.tar.gz", true, {}},
        {"*.gz", true, {"archive.tar.gz"}},
        {"*.txt", false, {}},
    };
    for (const Case &c : cases) {
        intptr_t result = 0;
        EXPECT_EQ(Search(tree.Root(), c.pattern, c.recurse, &result), Under(tree, c.expected))
            << c.pattern << (c.recurse ? " Ex" : "");
        EXPECT_NE(result, 0) << c.pattern;
        EXPECT_NE(result, -1) << c.pattern;
    }
}

TEST_F(SearchTree, RootWithOrWithoutBackslashAndCurrentDirectory)
{
    Paths plain = Search(tree.Root(), "*.zip", true);
    EXPECT_EQ(Search(tree.Root() + "\\", "*.zip", true), plain);
    EXPECT_EQ(plain.size(), 3u);

    files_test::CurrentDirectory here(tree.Root());
    EXPECT_EQ(Search("", "*.zip", true), (Paths{".zip", "a.zip", "sub\\b.zip"}));
}

TEST(SearchAttributes, HiddenSystemAndTemporaryAreSkipped)
{
    using namespace files_test;
    TempTree tree;
    tree.File("shown.zip");
    const struct {
        const char *name;
        uint32_t attributes;
    } marked[] = {
        {"hidden.zip", kHidden}, {"system.zip", kSystem}, {"temporary.zip", kTemporary},
        {"hdir", kHidden},       {"sdir", kSystem},       {"tdir", kTemporary},
    };
    Paths expected = {"shown.zip"};
    for (const auto &m : marked) {
        std::string reported = m.name;
        if (reported.find('.') == std::string::npos) {
            tree.Dir(m.name);
            reported += "\\inside.zip";
            tree.File(reported);
        } else {
            tree.File(m.name);
        }
        if (!tree.Mark(m.name, m.attributes)) {
            // Wine keeps no temporary attribute: the name stays unmarked.
            EXPECT_EQ(m.attributes, kTemporary) << m.name;
            expected.push_back(reported);
        }
    }
    EXPECT_EQ(Search(tree.Root(), "*.zip", true), Under(tree, expected));
    EXPECT_EQ(Search(tree.Root(), "*.*", true), Under(tree, expected));
}

TEST(SearchFailures, RootThatCannotBeListed)
{
    TempTree tree;
    tree.File("file.zip");
    const std::string tooLong(400, 'a'); // longer than the search's path buffer
    for (const std::string &root : {tree.Path("missing"), tree.Path("file.zip"), tooLong}) {
        for (bool recurse : {true, false}) {
            intptr_t result = 0;
            EXPECT_TRUE(Search(root, "*.*", recurse, &result).empty());
            EXPECT_EQ(result, -1) << root.size() << " " << recurse;
        }
    }
}

// Signals the search's event on the first match and counts the calls.
struct Canceller {
    tov_SearchContext *context;
    int calls;
};

void TOVCALLBACK CancelOnFirst(char *, uintptr_t userValue)
{
    auto *c = reinterpret_cast<Canceller *>(userValue);
    if (c->calls++ == 0)
        SetEvent(c->context->cancelEvent);
}

TEST_F(SearchTree, CancelFromTheCallbackStopsEveryLevel)
{
    for (bool recurse : {true, false}) {
        tov_SearchContext context = Context("*.*", nullptr);
        Canceller canceller{&context, 0};
        context.callback = CancelOnFirst;
        context.userValue = reinterpret_cast<uintptr_t>(&canceller);
        HANDLE event = nullptr;
        intptr_t result;
        if (recurse) {
            event = context.cancelEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
            result = tov_SearchFileDirectoryExA(tree.Root().c_str(), &context);
        } else {
            result = tov_SearchFileDirectoryA(tree.Root().c_str(), &context);
        }
        EXPECT_EQ(canceller.calls, 1) << recurse;
        EXPECT_EQ(context.cancelEvent, nullptr) << recurse;
        EXPECT_NE(result, 0) << recurse;
        EXPECT_NE(result, -1) << recurse;
        if (event != nullptr) { // the search closed the caller's event
            EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
        }
    }
}

TEST_F(SearchTree, SignalledNullOrNoCallback)
{
    struct Case {
        const char *what;
        bool event, signalled, callback;
    } cases[] = {
        {"signalled before the start", true, true, true},
        {"null event", false, false, true},
        {"no callback, cancelled", true, true, false},
        {"no callback, runs to the end", true, false, false},
    };
    for (const Case &c : cases) {
        Paths found;
        tov_SearchContext context = Context("*.*", &found);
        if (!c.callback)
            context.callback = nullptr;
        if (c.event)
            context.cancelEvent = CreateEventA(nullptr, FALSE, c.signalled, nullptr);
        intptr_t result = tov_SearchFileDirectoryExA(tree.Root().c_str(), &context);
        EXPECT_TRUE(found.empty()) << c.what;
        EXPECT_NE(result, 0) << c.what;
        EXPECT_NE(result, -1) << c.what;
        EXPECT_EQ(context.cancelEvent != nullptr, c.event && !c.signalled) << c.what;
        if (context.cancelEvent != nullptr) {
            EXPECT_TRUE(CloseHandle(context.cancelEvent));
        }
    }
}

// A caller that has only the library's exports (natively libtovkit.so makes
// no events) takes the event tov_SearchFileDirectoryA leaves in its context
// for a recursive walk, and closes it with tov_CloseFileHandle.
TEST_F(SearchTree, TheEventOfAPlainSearchServesARecursiveOne)
{
    Paths found;
    tov_SearchContext context = Context("*.zip", &found);
    context.callback = nullptr;
    EXPECT_NE(tov_SearchFileDirectoryA(tree.Root().c_str(), &context), 0);
    ASSERT_NE(context.cancelEvent, nullptr);
    context.callback = Collect;
    EXPECT_NE(tov_SearchFileDirectoryExA(tree.Root().c_str(), &context), -1);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, Under(tree, {"a.zip", "sub\\b.zip", ".zip"}));
    ASSERT_NE(context.cancelEvent, nullptr);
    EXPECT_EQ(tov_CloseFileHandle(context.cancelEvent), 1u);
}

// The tester's way: another thread signals while the search runs.
struct Handshake {
    HANDLE event;
    std::atomic<int> calls{0};
    std::atomic<bool> signalled{false};
};

void TOVCALLBACK WaitForSignal(char *, uintptr_t userValue)
{
    auto *h = reinterpret_cast<Handshake *>(userValue);
    if (h->calls++ == 0)
        while (!h->signalled)
            std::this_thread::yield();
}

TEST_F(SearchTree, CancelFromAnotherThread)
{
    Handshake handshake;
    handshake.event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    tov_SearchContext context = Context("*.*", nullptr);
    context.callback = WaitForSignal;
    context.userValue = reinterpret_cast<uintptr_t>(&handshake);
    context.cancelEvent = handshake.event;
    std::thread worker([&] { tov_SearchFileDirectoryExA(tree.Root().c_str(), &context); });
    while (handshake.calls == 0)
        std::this_thread::yield();
    EXPECT_TRUE(SetEvent(handshake.event));
    handshake.signalled = true;
    worker.join();
    EXPECT_EQ(handshake.calls, 1);
    EXPECT_EQ(context.cancelEvent, nullptr);
}

// The last component of each path, sorted: which files were reported, and
// how often, whatever path led to them.
std::vector<std::string> Names(const Paths &paths)
{
    std::vector<std::string> names;
    for (const std::string &path : paths)
        names.push_back(path.substr(path.find_last_of('\\') + 1));
    std::sort(names.begin(), names.end());
    return names;
}

// Links that lead back to a directory already walked, or to one directory
// by several ways: every directory is listed once, so every file is
// reported once (by one of its paths) and the walk ends.  Under Wine the
// links are Linux symbolic links, which Wine shows as what they point to.
TEST(SearchLinks, EveryDirectoryIsListedOnceWhateverLeadsToIt)
{
    struct Case {
        const char *what;
        std::vector<std::string> dirs, files;
        std::vector<std::pair<std::string, std::string>> links; // link, target
        std::vector<std::string> reported;                      // file names, sorted
    } cases[] = {
        {"a link to the parent",
         {"sub"},
         {"a.zip", "sub\\b.zip"},
         {{"sub\\up", ".."}},
         {"a.zip", "b.zip"}},
        {"two links to the directory itself", {}, {"a.zip"}, {{"l1", "."}, {"l2", "."}}, {"a.zip"}},
        {"a chain of links",
         {"real", "real\\deep"},
         {"x.zip", "real\\deep\\c.zip"},
         {{"l1", "real"}, {"l2", "l1"}, {"l3", "l2"}},
         {"c.zip", "x.zip"}},
        {"siblings linking to each other",
         {"one", "two", "two\\deeper"},
         {"one\\1.zip", "two\\2.zip", "two\\deeper\\3.zip"},
         {{"one\\totwo", "..\\two"}, {"two\\deeper\\toone", "..\\..\\one"}},
         {"1.zip", "2.zip", "3.zip"}},
        {"a loop two levels down to the root",
         {"p", "p\\q"},
         {"r.zip", "p\\q\\s.zip"},
         {{"p\\q\\root", "..\\.."}, {"p\\q\\mid", ".."}},
         {"r.zip", "s.zip"}},
        {"a link to a file is a file of its own",
         {},
         {"a.zip"},
         {{"alias.zip", "a.zip"}},
         {"a.zip", "alias.zip"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        for (const std::string &dir : c.dirs)
            tree.Dir(dir);
        for (const std::string &file : c.files)
            tree.File(file);
        for (const auto &link : c.links)
            ASSERT_TRUE(tree.Link(link.first, link.second));
        for (bool trailing : {false, true}) {
            intptr_t result = 0;
            Paths found = Search(tree.Root() + (trailing ? "\\" : ""), "*.zip", true, &result);
            EXPECT_EQ(Names(found), c.reported);
            EXPECT_EQ(std::set<std::string>(found.begin(), found.end()).size(), found.size());
            EXPECT_NE(result, -1);
            EXPECT_NE(result, 0);
        }
    }
}

// A directory outside the walked tree is walked once, by whichever link
// comes first; a link from there back into the tree leads nowhere new.
TEST(SearchLinks, ADirectoryOutsideTheTreeIsWalkedOnce)
{
    TempTree outside, tree;
    outside.Dir("inner");
    outside.File("o.zip");
    outside.File("inner\\i.zip");
    ASSERT_TRUE(outside.Link("back", tree.Root()));
    tree.Dir("d");
    tree.File("w.zip");
    ASSERT_TRUE(tree.Link("in1", outside.Root()));
    ASSERT_TRUE(tree.Link("d\\in2", outside.Root()));
    ASSERT_TRUE(tree.Link("d\\in3", outside.Path("inner")));
    Paths found = Search(tree.Root(), "*.zip", true);
    EXPECT_EQ(Names(found), (std::vector<std::string>{"i.zip", "o.zip", "w.zip"}));
    for (const std::string &path : found)
        EXPECT_EQ(path.compare(0, tree.Root().size(), tree.Root()), 0) << path;
    // The root itself, reached through a link.
    EXPECT_EQ(Names(Search(outside.Path("back"), "*.zip", true)), Names(found));
}

#ifndef _WIN32
// The tester's way, with a file replaced by a FIFO between the listing and
// the test: the load is refused at once.  (A load still waiting after a
// few seconds is released by opening the FIFO's other end, so a fault
// fails the test instead of hanging it.)
struct Swapper {
    TempTree *tree;
    std::vector<uint32_t> codes;
    bool waited = false;
};

void TOVCALLBACK SwapForFifoAndOpen(char *path, uintptr_t userValue)
{
    auto *swapper = reinterpret_cast<Swapper *>(userValue);
    const std::string name = std::string(path).substr(swapper->tree->Root().size() + 1);
    EXPECT_TRUE(swapper->tree->Remove(name));
    EXPECT_TRUE(swapper->tree->Fifo(name));
    std::atomic<bool> done{false};
    uint32_t code = 12345;
    std::thread opener([&] {
        tov_Archive *archive = tov_vorpOpenFileArchiveA(path, &code);
        EXPECT_EQ(archive, nullptr);
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    swapper->waited = swapper->waited || !done;
    while (!done) {
        int fd = open(path, O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    opener.join();
    swapper->codes.push_back(code);
}

TEST(SearchFifos, AFileReplacedByAFifoAfterTheListingIsRefusedAtOnce)
{
    TempTree tree;
    zip_builder::Archive archive;
    zip_builder::Entry entry;
    entry.name = "e.txt";
    entry.plain = "e";
    archive.entries = {entry};
    tree.File("x.zip", zip_builder::Build(archive));
    tree.Dir("sub");
    tree.File("sub\\y.zip", zip_builder::Build(archive));
    Swapper swapper{&tree, {}};
    tov_SearchContext context = Context("*.zip", nullptr);
    context.callback = SwapForFifoAndOpen;
    context.userValue = reinterpret_cast<uintptr_t>(&swapper);
    context.cancelEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    tov_SearchFileDirectoryExA(tree.Root().c_str(), &context);
    CloseHandle(context.cancelEvent);
    EXPECT_FALSE(swapper.waited);
    EXPECT_EQ(swapper.codes,
              (std::vector<uint32_t>(2, static_cast<uint32_t>(TOV_ERROR_NO_ARCHIVE))));
}
#endif

#ifndef _WIN32
// How a listing reports a "\" inside a Linux name.
#define U_F05C "\xEF\x81\x9C"

// A "\" inside a Linux name is reported as U+F05C, and each reported path
// opens its own archive: a truncated evil\x.zip is never tested in place of
// the sound evil/x.zip beside it, and two names that report alike open
// neither.
TEST(SearchBackslashNames, EachReportedPathOpensItsOwnArchive)
{
    auto archiveOf = [](const char *entryName) {
        zip_builder::Archive archive;
        zip_builder::Entry entry;
        entry.name = entryName;
        entry.plain = "contents";
        archive.entries = {entry};
        return zip_builder::Build(archive);
    };
    TempTree tree;
    tree.LinuxFile("back\\slash.zip", archiveOf("back-slash.txt"));
    tree.LinuxDir("evil");
    tree.LinuxFile("evil/x.zip", archiveOf("evil-folder.txt"));
    const std::string truncated = archiveOf("evil-backslash.txt");
    tree.LinuxFile("evil\\x.zip", truncated.substr(0, truncated.size() / 2));
    tree.LinuxFile("c\\d.zip", archiveOf("c-backslash.txt"));
    tree.LinuxFile("c" U_F05C "d.zip", archiveOf("c-private-use.txt"));

    struct Reported {
        const char *path;
        uint32_t code;
        const char *entry; // the one entry's name when it opens
    } const expected[] = {
        {"back" U_F05C "slash.zip", 0, "back-slash.txt"},
        {"c" U_F05C "d.zip", TOV_ERROR_NO_ARCHIVE, nullptr}, // two names report alike
        {"c" U_F05C "d.zip", TOV_ERROR_NO_ARCHIVE, nullptr},
        {"evil" U_F05C "x.zip", TOV_ERROR_NOT_AN_ARCHIVE, nullptr}, // the truncated one
        {"evil\\x.zip", 0, "evil-folder.txt"},
    };
    Paths paths;
    for (const Reported &r : expected)
        paths.push_back(r.path);
    Paths found = Search(tree.Root(), "*.zip", true);
    ASSERT_EQ(found, Under(tree, paths));
    for (const Reported &r : expected) {
        SCOPED_TRACE(r.path);
        uint32_t code = 12345;
        tov_Archive *archive = tov_vorpOpenFileArchiveA(tree.Path(r.path).c_str(), &code);
        EXPECT_EQ(code, r.code);
        ASSERT_EQ(archive != nullptr, r.entry != nullptr);
        if (archive == nullptr)
            continue;
        EXPECT_EQ(tov_vorpGetEntryCount(archive), 1);
        std::string name(65536, '\0');
        EXPECT_EQ(tov_vorpOpenEntryByIndexA(archive, 1, &name[0]), 1u);
        EXPECT_STREQ(name.c_str(), r.entry);
        tov_vorpCloseArchive(archive);
    }
}
#endif

// Paths near and past the end of the search's 264-byte buffer (263
// characters and the terminator fit).  Listings the search does open stay
// well below MAX_PATH, so the system's own limit plays no part.
TEST(SearchLongPaths, NamesThatWouldNotFitAreSkippedAndTheWalkGoesOn)
{
    TempTree tree;
    const size_t rootLength = tree.Root().size();
    ASSERT_LT(rootLength, 140u);
    Paths expected = {"top.zip"};

    // A chain of directories down to one whose path is 200 characters.
    std::string parent;
    size_t length = rootLength;
    while (200 - length - 1 > 60) {
        parent += (parent.empty() ? "" : "\\") + std::string(40, 'd');
        length += 41;
        tree.Dir(parent);
        tree.File(parent + "\\f.zip");
        expected.push_back(parent + "\\f.zip");
    }
    parent += (parent.empty() ? "" : "\\") + std::string(200 - length - 1, 'p');
    tree.Dir(parent);
    ASSERT_EQ(tree.Path(parent).size(), 200u);

    auto name = [](size_t total, const char *tail) {
        // A name that makes parent\name total characters long.
        return std::string(total - 201 - std::strlen(tail), 'n') + tail;
    };
    const std::string fits = name(263, ".zip"), tooLong = name(264, ".zip");
    tree.File("top.zip");
    tree.File(parent + "\\" + fits);
    expected.push_back(parent + "\\" + fits);
    tree.File(parent + "\\" + tooLong); // skipped
    tree.File(parent + "\\s.zip");
    expected.push_back(parent + "\\s.zip");
    // Entered, but its listing pattern (dir\*.*) would not fit.
    tree.Dir(parent + "\\" + name(262, ""));
    tree.File(parent + "\\" + name(262, "") + "\\x.zip");
    // Not even its own path fits.
    tree.Dir(parent + "\\" + name(270, ""));
    tree.File(parent + "\\" + name(270, "") + "\\y.zip");
    tree.Dir(parent + "\\ok");
    tree.File(parent + "\\ok\\in.zip");
    expected.push_back(parent + "\\ok\\in.zip");

    Paths found = Search(tree.Root(), "*.zip", true);
    EXPECT_EQ(found, Under(tree, expected));
    for (const std::string &path : found)
        EXPECT_LE(path.size(), 263u);
}

#ifdef _WIN32
// A Linux name that holds a backslash (made from outside, seen through
// Wine's Z: drive) would name another file once joined to its folder: the
// file "evil\x.zip" would be reported as the sound evil\x.zip a second time.
TEST(SearchLinuxNames, ANameHoldingABackslashIsPassedOver)
{
    const char *tree = std::getenv("TOV_LINUX_NAMES");
    if (tree == nullptr)
        GTEST_SKIP() << "no tree from tests/support/make_linux_names.py";
    std::string root = std::string("Z:") + tree;
    std::replace(root.begin(), root.end(), '/', '\\');
    EXPECT_EQ(Search(root, "*.zip", true), (Paths{root + "\\evil\\x.zip", root + "\\plain.zip"}));
}
#endif

} // namespace
