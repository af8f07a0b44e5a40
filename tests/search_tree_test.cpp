// The directory search on real trees: what is reported, what is skipped,
// how a cancel stops the walk, and paths that would not fit the search's
// 264-byte buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32.h"
#include "support/files_tree.h"
#include "tovkit.h"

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

} // namespace
