/*
 * wide_test.cpp - names between UTF-16 and WTF-8 (vorpcheck/cli/wide.h):
 * every sequence of units a Windows name may be converts to bytes and back
 * to exactly those units, what is no WTF-8 is refused, the room given is
 * kept to, and a piece of UTF-8 is never cut inside a sequence.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wide.h"

namespace
{

using vorpcheck::WideUnit;
using Units = std::vector<WideUnit>;

/* Units and bytes that are each other's form, both ways. */
struct Pair {
    const char *what;
    Units units;
    std::string bytes;
};

const Pair pairs[] = {
    {"nothing", {}, ""},
    {"ASCII, one byte a unit", {'a', 'Z', '~'}, "aZ~"},
    {"two bytes: U+00E9, U+07FF", {0xE9, 0x7FF}, "\xC3\xA9\xDF\xBF"},
    {"three bytes: U+0800, U+4E2D", {0x800, 0x4E2D}, "\xE0\xA0\x80\xE4\xB8\xAD"},
    {"three bytes either side of the surrogates: U+D7FF, U+E000",
     {0xD7FF, 0xE000},
     "\xED\x9F\xBF\xEE\x80\x80"},
    {"U+FFFD stays itself, U+FFFF too", {0xFFFD, 0xFFFF}, "\xEF\xBF\xBD\xEF\xBF\xBF"},
    {"a pair is one code point of four bytes: U+1F600", {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
    {"the first and last pairs: U+10000, U+10FFFF",
     {0xD800, 0xDC00, 0xDBFF, 0xDFFF},
     "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
    {"a lone high surrogate between letters",
     {'a', 0xD800, 'b'},
     "a\xED\xA0\x80"
     "b"},
    {"a lone low surrogate", {'a', 0xDC00}, "a\xED\xB0\x80"},
    {"a high surrogate at the end", {'x', 0xD83D}, "x\xED\xA0\xBD"},
    {"a low then a high: two lone ones, no pair", {0xDFFF, 0xDBFF}, "\xED\xBF\xBF\xED\xAF\xBF"},
    {"two highs, the second paired", {0xD83D, 0xD83D, 0xDE00}, "\xED\xA0\xBD\xF0\x9F\x98\x80"},
    {"a pair, then a lone low", {0xD83D, 0xDE00, 0xDE00}, "\xF0\x9F\x98\x80\xED\xB8\x80"},
};

Units Terminated(const Units &units)
{
    Units terminated = units;
    terminated.push_back(0);
    return terminated;
}

TEST(WideToWtf8, EachNameAndBackExactly)
{
    for (const Pair &c : pairs) {
        SCOPED_TRACE(c.what);
        const Units wide = Terminated(c.units);
        char bytes[64];
        ASSERT_EQ(vorpcheck::WideToWtf8(wide.data(), bytes, sizeof bytes), c.bytes.size() + 1);
        EXPECT_EQ(std::string(bytes), c.bytes);

        WideUnit back[32];
        ASSERT_EQ(vorpcheck::Wtf8ToWide(c.bytes.c_str(), back, 32), wide.size());
        EXPECT_EQ(Units(back, back + wide.size()), wide);
    }
}

/* No room given: the count alone, nothing written; one unit or byte short:
 * the count still, which the caller sees is more than the room. */
TEST(WideToWtf8, KeepsToTheRoomGiven)
{
    const Units wide = Terminated({'a', 0xD83D, 0xDE00, 0xD800});
    const std::string bytes = "a\xF0\x9F\x98\x80\xED\xA0\x80";
    EXPECT_EQ(vorpcheck::WideToWtf8(wide.data(), nullptr, 0), bytes.size() + 1);
    std::string to(bytes.size() + 4, '#');
    EXPECT_EQ(vorpcheck::WideToWtf8(wide.data(), to.data(), static_cast<uint32_t>(bytes.size())),
              bytes.size() + 1);
    EXPECT_EQ(to.substr(bytes.size()), "####"); /* nothing past the room */

    EXPECT_EQ(vorpcheck::Wtf8ToWide(bytes.c_str(), nullptr, 0), wide.size());
    Units units(wide.size() + 2, '#');
    EXPECT_EQ(
        vorpcheck::Wtf8ToWide(bytes.c_str(), units.data(), static_cast<uint32_t>(wide.size() - 1)),
        wide.size());
    EXPECT_EQ(units[wide.size() - 1], '#');
    EXPECT_EQ(units[wide.size()], '#');
}

TEST(Wtf8ToWide, RefusesWhatIsNoWtf8)
{
    struct Refused {
        const char *what;
        const char *bytes;
    };
    const Refused cases[] = {
        {"a byte that begins no sequence", "a\xFF"},
        {"a trail byte alone", "\x80"},
        {"an overlong '/' in two bytes", "\xC0\xAF"},
        {"an overlong form in three bytes", "\xE0\x80\xAF"},
        {"an overlong form in four bytes", "\xF0\x80\x80\xAF"},
        {"past U+10FFFF", "\xF4\x90\x80\x80"},
        {"a sequence cut by the end", "a\xE4\xB8"},
        {"a sequence cut by an ASCII byte", "\xE4\xB8z"},
        {"a surrogate cut short", "\xED\xA0"},
        {"a pair spelled as its two halves: the name has one spelling", "\xED\xA0\xBD\xED\xB8\x80"},
    };
    for (const Refused &c : cases) {
        SCOPED_TRACE(c.what);
        WideUnit units[16];
        EXPECT_EQ(vorpcheck::Wtf8ToWide(c.bytes, units, 16), 0u);
    }
}

TEST(LoneSurrogateAt, TheThreeBytesOfEachAndNothingElse)
{
    struct Case {
        const char *what;
        std::string bytes;
        uint32_t code;
    };
    const Case cases[] = {
        {"the first high", "\xED\xA0\x80", 0xD800},
        {"the last high", "\xED\xAF\xBF", 0xDBFF},
        {"the first low", "\xED\xB0\x80", 0xDC00},
        {"the last low", "\xED\xBF\xBF", 0xDFFF},
        {"followed by more", "\xED\xA0\x80z", 0xD800},
        {"U+D7FF is valid UTF-8, no surrogate", "\xED\x9F\xBF", 0},
        {"U+E000", "\xEE\x80\x80", 0},
        {"cut short", "\xED\xA0", 0},
        {"its last byte no trail byte", "\xED\xA0z", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(vorpcheck::LoneSurrogateAt(reinterpret_cast<const uint8_t *>(c.bytes.data()),
                                             static_cast<uint32_t>(c.bytes.size())),
                  c.code);
    }
}

/* Where a buffer of UTF-8 may end for the console: never inside a
 * sequence, whose start waits for the rest. */
TEST(WholeSequencesLength, ABufferCutInsideASequence)
{
    struct Case {
        const char *what;
        std::string bytes;
        uint32_t whole;
    };
    const Case cases[] = {
        {"nothing", "", 0},
        {"ASCII", "ab", 2},
        {"a two-byte sequence whole", "a\xC3\xA9", 3},
        {"a two-byte sequence cut after its lead", "a\xC3", 1},
        {"a three-byte sequence cut after one byte", "ab\xE4", 2},
        {"a three-byte sequence cut after two", "ab\xE4\xB8", 2},
        {"a three-byte sequence whole", "ab\xE4\xB8\xAD", 5},
        {"a four-byte sequence cut after three", "\xF0\x9F\x98", 0},
        {"a four-byte sequence whole", "\xF0\x9F\x98\x80", 4},
        {"a whole sequence before a cut one", "\xE4\xB8\xAD\xF0\x9F", 3},
        {"a lone surrogate's bytes are whole", "\xED\xA0\x80", 3},
        {"trail bytes of no sequence: nothing to wait for", "a\x80\x80\x80\x80", 5},
        {"a byte that begins no sequence", "a\xFF", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(
            vorpcheck::WholeSequencesLength(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())),
            c.whole);
    }
}

} // namespace
