/*
 * names_test.cpp - the escapes of paths and entry names in the default and
 * TSV forms, and the same names in JSON: every control class is escaped,
 * printable text of any script stays, and each escaped text reads back to
 * exactly the bytes it came from.
 *
 * Natively a byte is "\xNN", a code point "\u{NNNN}", a "\" of a name
 * "\\"; on Windows "<NN>", "<U+NNNN>", and "<", ">" are escaped.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "captured_output.h"
#include "rows.h"
#include "vorpcheck/verify/file_reader.h"

namespace
{

std::string ShownName(const std::string &name)
{
    Captured out;
    vorpcheck::OutputNameBytes(out.get(), name.data(), static_cast<uint32_t>(name.size()));
    return out.Text();
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void AppendUtf8(std::string *to, uint32_t code)
{
    if (code < 0x80) {
        to->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        to->push_back(static_cast<char>(0xC0 | code >> 6));
        to->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        to->push_back(static_cast<char>(0xE0 | code >> 12));
        to->push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        to->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        to->push_back(static_cast<char>(0xF0 | code >> 18));
        to->push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
        to->push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        to->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

/* An entry name's shown text read back as a reader of the documented
 * syntax would; false when it is no well-formed escaped text (an escape
 * character standing for itself, a malformed escape). */
bool ReadBack(const std::string &shown, std::string *name)
{
    name->clear();
    for (size_t i = 0; i < shown.size();) {
#ifdef _WIN32
        const char open = '<';
        if (shown[i] == '>')
            return false;
#else
        const char open = '\\';
#endif
        if (shown[i] != open) {
            name->push_back(shown[i++]);
            continue;
        }
#ifdef _WIN32
        const bool codePoint = shown.compare(i, 3, "<U+") == 0;
        const size_t first = i + (codePoint ? 3 : 1);
        const char close = '>';
#else
        if (shown.compare(i, 2, "\\\\") == 0) {
            name->push_back('\\');
            i += 2;
            continue;
        }
        const bool codePoint = shown.compare(i, 3, "\\u{") == 0;
        if (!codePoint && shown.compare(i, 2, "\\x") != 0)
            return false;
        const size_t first = i + (codePoint ? 3 : 2);
#endif
        if (!codePoint) {
            if (first + 2 > shown.size() || HexValue(shown[first]) < 0 ||
                HexValue(shown[first + 1]) < 0)
                return false;
            name->push_back(
                static_cast<char>(HexValue(shown[first]) * 16 + HexValue(shown[first + 1])));
            i = first + 2;
#ifdef _WIN32
            if (i >= shown.size() || shown[i] != close)
                return false;
            i++;
#endif
            continue;
        }
#ifndef _WIN32
        const char close = '}';
#endif
        uint32_t code = 0;
        size_t at = first;
        for (; at < shown.size() && HexValue(shown[at]) >= 0; at++)
            code = code * 16 + static_cast<uint32_t>(HexValue(shown[at]));
        if (at == first || at >= shown.size() || shown[at] != close)
            return false;
        AppendUtf8(name, code);
        i = at + 1;
    }
    return true;
}

/* Whether text is valid UTF-8 holding no control, bidirectional control or
 * separator: what a terminal can be given raw. */
bool SafeForATerminal(const std::string &text)
{
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(text.data());
    const uint32_t length = static_cast<uint32_t>(text.size());
    for (uint32_t i = 0; i < length;) {
        const uint32_t sequence = vorpcheck::Utf8Length(bytes + i, length - i);
        if (sequence == 0 ||
            vorpcheck::IsHiddenCodePoint(vorpcheck::Utf8CodePoint(bytes + i, sequence)))
            return false;
        i += sequence;
    }
    return true;
}

struct NameCase {
    const char *what; /* the fault the row guards against */
    std::string name;
    std::string native, win32;
};

const std::vector<NameCase> &NameCases()
{
    using std::string;
    static const std::vector<NameCase> cases = {
        {"a tab would split a TSV row", "a\tb", "a\\x09b", "a<09>b"},
        {"a line feed would start a false row", "a\nb\r", "a\\x0ab\\x0d", "a<0a>b<0d>"},
        {"a NUL would end the name early", string("a\0b", 3), "a\\x00b", "a<00>b"},
        {"ESC and a CSI sequence would clear the screen", "\x1b[2J\x1b]0;t\x07",
         "\\x1b[2J\\x1b]0;t\\x07", "<1b>[2J<1b>]0;t<07>"},
        {"DEL", "a\x7f", "a\\x7f", "a<7f>"},
        {"C1 CSI as UTF-8 acts as ESC [ on some terminals",
         "\xc2\x9b"
         "2J",
         "\\u{009B}2J", "<U+009B>2J"},
        {"C1 NEL as UTF-8 breaks a line", "a\xc2\x85z", "a\\u{0085}z", "a<U+0085>z"},
        {"C1 CSI as a raw byte acts on 8-bit terminals",
         "\x9b"
         "2J",
         "\\x9b2J", "<9b>2J"},
        {"LRE", "\xe2\x80\xaa", "\\u{202A}", "<U+202A>"},
        {"RLE", "\xe2\x80\xab", "\\u{202B}", "<U+202B>"},
        {"PDF", "\xe2\x80\xac", "\\u{202C}", "<U+202C>"},
        {"LRO", "\xe2\x80\xad", "\\u{202D}", "<U+202D>"},
        {"RLO would show txt.exe as exe.txt", "a\xe2\x80\xaetxt.exe", "a\\u{202E}txt.exe",
         "a<U+202E>txt.exe"},
        {"LRI", "\xe2\x81\xa6", "\\u{2066}", "<U+2066>"},
        {"RLI", "\xe2\x81\xa7", "\\u{2067}", "<U+2067>"},
        {"FSI", "\xe2\x81\xa8", "\\u{2068}", "<U+2068>"},
        {"PDI", "\xe2\x81\xa9", "\\u{2069}", "<U+2069>"},
        {"the line separator breaks a line in some viewers", "a\xe2\x80\xa8z", "a\\u{2028}z",
         "a<U+2028>z"},
        {"the paragraph separator", "a\xe2\x80\xa9z", "a\\u{2029}z", "a<U+2029>z"},
        {"a byte that is no UTF-8", "caf\xe9", "caf\\xe9", "caf<e9>"},
        {"an overlong form hides a \"/\"", "\xc0\xaf", "\\xc0\\xaf", "<c0><af>"},
        {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", "<ed><a0><80>"},
        {"a sequence cut short by the end", "a\xe2\x82", "a\\xe2\\x82", "a<e2><82>"},
        {"a sequence cut short by another",
         "\xe2\x82"
         "a",
         "\\xe2\\x82a", "<e2><82>a"},
        {"a literal backslash would read as an escape", "a\\b", "a\\\\b", "a\\b"},
        {"text that looks like an escape", "\\x41<41><U+0041>", "\\\\x41<41><U+0041>",
         "\\x41<3c>41<3e><3c>U+0041<3e>"},
        {"printable text of any script stays", "caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80 \xc2\xa0",
         "caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80 \xc2\xa0",
         "caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80 \xc2\xa0"},
        {"neighbours of the bidi controls stay", "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
         "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
         "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
    };
    return cases;
}

TEST(ShownNames, EveryControlEscapedAndReadBackExactly)
{
    for (const NameCase &c : NameCases()) {
        SCOPED_TRACE(c.what);
        const std::string shown = ShownName(c.name);
        EXPECT_EQ(shown, NATIVE_OR_WIN32(c.native, c.win32));
        EXPECT_TRUE(SafeForATerminal(shown));
        std::string back;
        EXPECT_TRUE(ReadBack(shown, &back));
        EXPECT_EQ(back, c.name);
    }
}

/* All names at once: escapes cannot run into each other. */
TEST(ShownNames, OneNameOfEveryCase)
{
    std::string all;
    for (const NameCase &c : NameCases())
        all += c.name;
    const std::string shown = ShownName(all);
    EXPECT_TRUE(SafeForATerminal(shown));
    std::string back;
    EXPECT_TRUE(ReadBack(shown, &back));
    EXPECT_EQ(back, all);
}

/* A path stops at its terminator; natively "\" is the walk's separator. */
TEST(ShownPaths, SeparatorsAndControls)
{
    Captured out;
    vorpcheck::OutputPath(out.get(), "d\\a\x1b[1m<b>\x7f.zip");
    EXPECT_EQ(out.Text(),
              NATIVE_OR_WIN32("d/a\\x1b[1m<b>\\x7f.zip", "d\\a<1b>[1m<3c>b<3e><7f>.zip"));
#ifndef _WIN32
    Captured utf8;
    vorpcheck::OutputPath(utf8.get(), "\xe2\x80\xae\xc2\x9b\x9b\xff\xc3\xa9");
    EXPECT_EQ(utf8.Text(), "\\u{202E}\\u{009B}\\x9b\\xff\xc3\xa9");
#else
    /* Paths are read in the ANSI code page: in 1252 (Wine's default) 0x80
     * is the euro sign and 0xE9 "é"; 0x81 is undefined or C1. */
    if (GetACP() == 1252) {
        Captured ansi;
        vorpcheck::OutputPath(ansi.get(), "\x80\xe9\x81");
        EXPECT_EQ(ansi.Text(), "\x80\xe9<81>");
    }
#endif
}

/* A Windows name holding a lone surrogate, carried as WTF-8 in the
 * default mode: shown as its code point, in JSON as its escape with the
 * bytes after.  Natively, and for entry names, the same bytes are no
 * UTF-8 and shown byte by byte, as ever. */
TEST(ShownPaths, LoneSurrogatesOfWindowsNames)
{
    struct Case {
        const char *what;
        const char *path;
        const char *native, *win32, *json;
    };
    const Case cases[] = {
        {"a lone high surrogate", "d\\a\xED\xA0\x80.zip", "d/a\\xed\\xa0\\x80.zip",
         "d\\a<U+D800>.zip",
         "\"path\":\"d\\\\a\\ud800.zip\",\"path_bytes\":\"645c61eda0802e7a6970\""},
        {"a lone low surrogate beside a pair", "\xED\xBF\xBF\xF0\x9F\x98\x80.zip",
         "\\xed\\xbf\\xbf\xF0\x9F\x98\x80.zip", "<U+DFFF>\xF0\x9F\x98\x80.zip",
         "\"path\":\"\\udfff\xF0\x9F\x98\x80.zip\",\"path_bytes\":\"edbfbff09f98802e7a6970\""},
    };
    vorpcheck::SetUtf8Paths(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Captured out;
        vorpcheck::OutputPath(out.get(), c.path);
        EXPECT_EQ(out.Text(), NATIVE_OR_WIN32(c.native, c.win32));
        EXPECT_TRUE(SafeForATerminal(out.Text()));
#ifdef _WIN32
        const vorpcheck::RowFacts row = {TOV_OK, 1, c.path, vorpcheck::Reason::None, nullptr};
        Captured json;
        vorpcheck::WriteRow(json.get(), vorpcheck::RowForm::Json, row, false);
        EXPECT_NE(json.Text().find(c.json), std::string::npos) << json.Text();
#endif
        /* An entry name is the archive's bytes, never a Windows name. */
        const std::string name = ShownName(c.path);
        EXPECT_EQ(name.find("<U+D"), std::string::npos);
    }
    vorpcheck::SetUtf8Paths(false);
}

/* The verifier's failure as JSON: what the name field holds. */
std::string JsonOfName(const std::string &name)
{
    vorpcheck::FailureList failures = {};
    vorpcheck::Failure failure = {1,
                                  vorpcheck::Check::Crc,
                                  TOV_ERROR_BAD_DATA,
                                  0,
                                  reinterpret_cast<const uint8_t *>(name.data()),
                                  static_cast<uint32_t>(name.size()),
                                  0,
                                  nullptr,
                                  0,
                                  0};
    vorpcheck::VerifiedRow verified = {};
    vorpcheck::CollectVerifiedFailure(&failures, failure);
    vorpcheck::Decide(&verified.decision, failure);
    const vorpcheck::RowFacts row = {verified.decision.status, -1,        "a.zip",
                                     vorpcheck::Reason::None,  &failures, &verified};
    Captured out;
    vorpcheck::WriteRow(out.get(), vorpcheck::RowForm::Json, row, false);
    vorpcheck::ReleaseFailures(&failures);
    const std::string text = out.Text();
    const size_t from = text.find("\"name\":"), to = text.find(",\"code\":");
    return from == std::string::npos || to == std::string::npos ? text
                                                                : text.substr(from, to - from);
}

TEST(JsonNames, ControlsEscapedAsJsonAllowsAndBytesGivenWhenNeeded)
{
    struct JsonCase {
        const char *what;
        std::string name, json;
    };
    const JsonCase cases[] = {
        {"C0 and DEL as \\u00XX", "\x1b[2J\x7f", "\"name\":\"\\u001b[2J\\u007f\""},
        {"C1 as UTF-8", "\xc2\x9b", "\"name\":\"\\u009b\""},
        {"U+2028 and U+2029 end a line in JavaScript", "\xe2\x80\xa8\xe2\x80\xa9",
         "\"name\":\"\\u2028\\u2029\""},
        {"bidi controls", "\xe2\x80\xae\xe2\x81\xa6", "\"name\":\"\\u202e\\u2066\""},
        {"a NUL: the text whole, and its bytes", std::string("a\0b", 3),
         "\"name\":\"a\\u0000b\",\"name_bytes\":\"610062\""},
        {"a raw C1 byte is no UTF-8", "\x9b", "\"name\":\"\xef\xbf\xbd\",\"name_bytes\":\"9b\""},
        {"printable text stays", "\xe4\xb8\xad\xf0\x9f\x98\x80",
         "\"name\":\"\xe4\xb8\xad\xf0\x9f\x98\x80\""},
    };
    for (const JsonCase &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string json = JsonOfName(c.name);
        EXPECT_EQ(json, c.json);
        EXPECT_TRUE(SafeForATerminal(json));
    }
}

} // namespace
