// The internal text primitives.  Texts that end right before a page that
// cannot be read show any read past the terminator as a crash; exact-size
// heap copies show the same to AddressSanitizer in the sanitizer build.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "support/algo_guard.h"
#include "text/text.h"

namespace
{

using namespace tov;

// The definition of the order, byte by byte: the wrapped 8-bit difference.
int32_t ReferenceCompare(const std::string &a, const std::string &b)
{
    for (size_t i = 0;; i++) {
        uint8_t x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
        if (x != y || x == 0)
            return static_cast<int8_t>(static_cast<uint8_t>(x - y));
    }
}

std::unique_ptr<char[]> HeapText(const std::string &s)
{
    std::unique_ptr<char[]> p(new char[s.size() + 1]);
    std::memcpy(p.get(), s.c_str(), s.size() + 1);
    return p;
}

TEST(TextLength, CountsBytesBeforeTheTerminator)
{
    EXPECT_EQ(TextLength(""), 0u);
    EXPECT_EQ(TextLength("A\xE9\x42\x43"), 4u); // bytes from 0x80 up do not end a text
    EXPECT_EQ(TextLength("\x80\x81\xFF\x01\x7F"), 5u);
}

TEST(TextLength, EveryLengthAndAlignmentStopsAtTheTerminator)
{
    GuardedPage page;
    ASSERT_TRUE(page.ok());
    const std::string filler = "0123456789abcdefghijklmnopqrstu\x80\xFF";
    for (size_t n = 0; n <= filler.size(); n++) {
        std::string s = filler.substr(0, n);
        for (size_t gap = 0; gap < 4; gap++)
            EXPECT_EQ(TextLength(page.PlaceText(s.c_str(), gap)), n) << n << " " << gap;
        EXPECT_EQ(TextLength(HeapText(s).get()), n);
    }
}

TEST(TextCopy, CopiesUpToAndWithTheTerminatorOnly)
{
    GuardedPage from, to;
    ASSERT_TRUE(from.ok() && to.ok());
    const std::string filler = "D:\\some\\dir\\a.zip\xE9\x80";
    for (size_t n = 0; n <= filler.size(); n++) {
        std::string s = filler.substr(0, n);
        for (size_t sourceGap = 0; sourceGap < 4; sourceGap++) {
            const char *src = from.PlaceText(s.c_str(), sourceGap);
            // The destination ends where its page does: a write past the
            // terminator would crash.
            char *dest = to.Room(n + 1);
            std::memset(dest, '#', n + 1);
            EXPECT_EQ(TextCopy(dest, src), dest);
            EXPECT_EQ(std::string(dest), s) << n << " " << sourceGap;
            // And with slack after it, the slack stays as it was.
            for (size_t destGap = 1; destGap < 4; destGap++) {
                dest = to.Room(n + 1 + destGap);
                std::memset(dest, '#', n + 1 + destGap);
                TextCopy(dest, src);
                EXPECT_EQ(std::string(dest), s);
                EXPECT_EQ(std::string(dest + n + 1, destGap), std::string(destGap, '#'));
            }
        }
        auto heap = HeapText(s);
        std::unique_ptr<char[]> dest(new char[n + 1]);
        TextCopy(dest.get(), heap.get());
        EXPECT_EQ(std::string(dest.get()), s);
    }
}

TEST(TextCopy, NullArgumentsAndCopyOntoItself)
{
    char dest[8] = "keep";
    EXPECT_EQ(TextCopy(dest, nullptr), dest);
    EXPECT_STREQ(dest, "keep");
    EXPECT_EQ(TextCopy(nullptr, "x"), nullptr);

    char same[] = "copied onto itself";
    EXPECT_EQ(TextCopy(same, same), same);
    EXPECT_STREQ(same, "copied onto itself");
}

TEST(TextAppend, AppendsAtTheTerminator)
{
    struct {
        const char *dest, *src, *expected;
    } cases[] = {
        {"abc", "def", "abcdef"}, {"", "def", "def"}, {"abc", "", "abc"},
        {"abc", nullptr, "abc"},  {"", "", ""},
    };
    for (const auto &c : cases) {
        char buffer[16] = {};
        std::strcpy(buffer, c.dest);
        EXPECT_EQ(TextAppend(buffer, c.src), buffer);
        EXPECT_STREQ(buffer, c.expected) << c.dest;
    }
}

TEST(PathAddBackslash, AddsOneUnlessPresentOrEmpty)
{
    struct {
        const char *text, *expected;
    } cases[] = {{"D:", "D:\\"}, {"D:\\", "D:\\"}, {"", ""}, {"a\\b", "a\\b\\"}, {"\\", "\\"}};
    for (const auto &c : cases) {
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        std::strcpy(buffer, c.text);
        PathAddBackslash(buffer);
        EXPECT_STREQ(buffer, c.expected) << c.text;
        EXPECT_EQ(buffer[std::strlen(c.expected) + 1], '#') << c.text;
    }
    PathAddBackslash(nullptr);
}

TEST(PathJoin, JoinsWithOneBackslashAlsoInPlace)
{
    struct {
        const char *dir, *name, *expected;
    } cases[] = {
        {"D:\\dir", "a.zip", "D:\\dir\\a.zip"},
        {"D:\\", "a.zip", "D:\\a.zip"},
        {"", "x", "x"},
        {"D:\\dir", "", "D:\\dir\\"},
    };
    for (const auto &c : cases) {
        char dest[32];
        EXPECT_EQ(PathJoin(dest, c.dir, c.name), dest);
        EXPECT_STREQ(dest, c.expected);
        char inPlace[32];
        std::strcpy(inPlace, c.dir);
        EXPECT_EQ(PathJoin(inPlace, inPlace, c.name), inPlace);
        EXPECT_STREQ(inPlace, c.expected);
    }
}

TEST(TextFoldCase, LowersAsciiLettersAndNothingElse)
{
    char all[256];
    for (int i = 1; i < 256; i++)
        all[i - 1] = static_cast<char>(i);
    all[255] = 0;
    EXPECT_EQ(TextFoldCase(all), all);
    for (int i = 1; i < 256; i++) {
        int expected = i >= 'A' && i <= 'Z' ? i + 0x20 : i;
        EXPECT_EQ(static_cast<uint8_t>(all[i - 1]), expected) << i;
    }
    char empty[1] = "";
    EXPECT_EQ(TextFoldCase(empty), empty);
}

TEST(TextCompare, WrappedSignedByteDifference)
{
    struct {
        const char *a, *b;
        int32_t expected;
    } cases[] = {
        {"abc", "abc", 0},
        {"abc", "abd", -1},
        {"abd", "abc", 1},
        {"ab", "abc", -99},
        {"abc", "ab", 99},
        {"", "", 0},
        {"", "a", -97},
        {"\xFF", "\x01", -2},
        {"\x01", "\xFF", 2},
        {"\xE9", "a", -120},
        {"a", "\xE9", 120},
        {"\x80", "", -128},
        {"\x81", "\x01", -128},
        {"abcdefgh", "abcdefgX", 'h' - 'X'},
        {"abcdefgh\xFF", "abcdefgh", -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TextCompare(c.a, c.b), c.expected) << c.a << " / " << c.b;
        EXPECT_EQ(TextCompare(HeapText(c.a).get(), HeapText(c.b).get()), c.expected);
    }
}

TEST(TextCompare, EveryAlignmentPairAgreesWithTheDefinition)
{
    GuardedPage pageA, pageB;
    ASSERT_TRUE(pageA.ok() && pageB.ok());
    const std::string base = "abcdefghijk";
    for (size_t la = 0; la <= base.size(); la++)
        for (size_t lb = 0; lb <= base.size(); lb++)
            for (size_t change = 0; change <= lb; change++) { // lb: no change
                std::string a = base.substr(0, la), b = base.substr(0, lb);
                if (change < lb)
                    b[change] = static_cast<char>(b[change] ^ 0x80);
                const int32_t expected = ReferenceCompare(a, b);
                for (size_t ga = 0; ga < 4; ga++)
                    for (size_t gb = 0; gb < 4; gb++) {
                        const char *x = pageA.PlaceText(a.c_str(), ga);
                        const char *y = pageB.PlaceText(b.c_str(), gb);
                        ASSERT_EQ(TextCompare(x, y), expected)
                            << a << " / " << b << " gaps " << ga << gb;
                    }
            }
}

TEST(TextFindLastChar, LastOccurrenceTerminatorIncluded)
{
    struct {
        const char *text;
        uint32_t ch;
        int expected; // position, -1 for none
    } cases[] = {
        {"a.b.zip", '.', 3},
        {".zip", '.', 0},
        {"zip", '.', -1},
        {"", '.', -1},
        {"abc", 0, 3},
        {"", 0, 0},
        {"\x2E\xE9\x2E\x7A", '.', 2},
        {"a\xE9z", 0xE9, 1},
        {"a.b", 0x12E, 1}, // only the low 8 bits count
    };
    GuardedPage page;
    ASSERT_TRUE(page.ok());
    for (const auto &c : cases) {
        const char *text = page.PlaceText(c.text);
        const char *found = TextFindLastChar(text, c.ch);
        if (c.expected < 0)
            EXPECT_EQ(found, nullptr) << c.text;
        else
            EXPECT_EQ(found, text + c.expected) << c.text;
    }
}

} // namespace
