/*
 * command_line_test.cpp - Windows command lines and the arguments
 * vorpcheck-cli splits them into (the program's own name first).
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"
#include "text/text.h"

namespace
{

struct SplitCase {
    const char *what;
    const char *line;
    std::vector<std::string> argv;
};

const SplitCase splitCases[] = {
    {"nothing at all", "", {}},
    {"blanks only", " \t ", {}},
    {"words by spaces", "prog a b", {"prog", "a", "b"}},
    {"runs of tabs and spaces, leading and trailing", "  prog\ta \t b\t ", {"prog", "a", "b"}},
    {"a quoted part keeps its blanks", "prog \"a b\tc\" d", {"prog", "a b\tc", "d"}},
    {"quoted parts join their neighbours", "prog a\"b c\"d", {"prog", "ab cd"}},
    {"an empty quoted argument", "prog \"\"", {"prog", ""}},
    {"empty arguments between others", "prog \"\" a \"\"", {"prog", "", "a", ""}},
    {"two quotes inside quotes give one", "prog \"a\"\"b\"", {"prog", "a\"b"}},
    {"an unclosed quote runs to the end", "prog \"a b", {"prog", "a b"}},
    {"backslashes not before a quote are literal", "prog a\\\\b c\\", {"prog", "a\\\\b", "c\\"}},
    {"one backslash before a quote: a literal quote", "prog a\\\"b", {"prog", "a\"b"}},
    {"two backslashes before a quote: one, and the quote opens",
     "prog a\\\\\"b c\"",
     {"prog", "a\\b c"}},
    {"three backslashes before a quote: one and a literal quote",
     "prog a\\\\\\\"b",
     {"prog", "a\\\"b"}},
    {"four backslashes before a closing quote", "prog \"a\\\\\\\\\" b", {"prog", "a\\\\", "b"}},
    {"a folder's trailing backslash inside quotes escapes the quote",
     "prog \"C:\\dir\\\" x",
     {"prog", "C:\\dir\" x"}},
    {"the program's name: quoted, with its blanks",
     "\"C:\\Program Files\\v.exe\" -q",
     {"C:\\Program Files\\v.exe", "-q"}},
    {"the program's name: backslashes before a quote stay literal",
     "C:\\dir\\\"a b\" c",
     {"C:\\dir\\a b", "c"}},
    {"the program's name may be empty", "\"\" a", {"", "a"}},
};

TEST(SplitCommandLine, SplitsAsWindowsRulesSplit)
{
    for (const SplitCase &c : splitCases) {
        SCOPED_TRACE(c.what);
        const uint32_t length = tov::TextLength(c.line);
        std::vector<char> words(vorpcheck::CommandWordsSize(length), '\x7F');
        std::vector<char *> argv(vorpcheck::CommandArgumentCount(length), nullptr);
        const int argc = vorpcheck::SplitCommandLine(c.line, words.data(), argv.data());
        std::vector<std::string> got(argv.data(), argv.data() + argc);
        EXPECT_EQ(got, c.argv);
        EXPECT_EQ(argv[argc], nullptr);
    }
}

/* The room the entry point allocates holds the worst lines: every other
 * character a blank (the most words), or all quotes. */
TEST(SplitCommandLine, WorstLinesFitTheRoomGiven)
{
    const std::string lines[] = {"a a a a a a a", "a \"\" \"\" \"\" \"\" \"\"",
                                 std::string(40, '"'), "a " + std::string(39, '\\')};
    for (const std::string &line : lines) {
        SCOPED_TRACE(line);
        const uint32_t length = (uint32_t)line.size();
        std::vector<char> words(vorpcheck::CommandWordsSize(length) + 64, '\x7F');
        std::vector<char *> argv(vorpcheck::CommandArgumentCount(length) + 8, nullptr);
        const int argc = vorpcheck::SplitCommandLine(line.c_str(), words.data(), argv.data());
        EXPECT_LT((uint32_t)argc, vorpcheck::CommandArgumentCount(length));
        uint32_t used = 0;
        while (used < words.size() && words[used] != '\x7F')
            used++;
        EXPECT_LE(used, vorpcheck::CommandWordsSize(length));
    }
}

} // namespace
