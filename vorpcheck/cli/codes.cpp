/*
 * codes.cpp - the meaning of every code the library gives, the reasons a
 * file did not open, and the summary's groups.
 */
#include "rows.h"

namespace vorpcheck
{

/* ---- Codes ---------------------------------------------------------------- */

struct CodeText {
    uint32_t code;
    const char *meaning;
};

/* Every code the archive reader can give, in increasing order
 * (tests/vorpcheck/cli/check_code_table.py checks it against the header's list). */
static constexpr CodeText codeTexts[] = {
    {TOV_OK, "sound"},
    {TOV_ERROR_NO_MEMORY, "out of memory"},
    {TOV_ERROR_BAD_HANDLE_OR_METHOD, "unsupported method"},
    {TOV_ERROR_NO_ARCHIVE, "cannot be read"},
    {TOV_ERROR_BAD_HEADER, "bad header"},
    {TOV_ERROR_BAD_DATA, "damaged data"},
    {TOV_ERROR_ENCRYPTED, "encrypted"},
    {TOV_ERROR_NAME_NOT_FOUND, "name not found"},
    {TOV_ERROR_EMPTY_ARCHIVE, "empty archive"},
    {TOV_ERROR_OVERLAPPING_ENTRIES, "overlapping entries"},
    {TOV_ERROR_DIRECTORY_MISMATCH, "directory mismatch"},
    {TOV_ERROR_NULL_HANDLE, "no handle"},
    {TOV_ERROR_NOT_AN_ARCHIVE, "not an archive"},
    {TOV_ERROR_NO_DATA, "no archive data"},
    {TOV_ERROR_ENTRY_HELD, "entry still held"},
    {TOV_ERROR_BAD_KIND, "bad handle kind"},
    {TOV_ERROR_BAD_POSITION, "bad position"},
    {TOV_ERROR_NO_ENTRY_OPEN, "no entry open"},
    {(uint32_t)TOV_ERROR_INVALID_HANDLE, "invalid handle"},
};
static_assert(sizeof codeTexts / sizeof codeTexts[0] == CodeCount, "one text for every code");

constexpr bool CodesIncrease()
{
    for (uint32_t i = 1; i < CodeCount; i++)
        if (codeTexts[i - 1].code >= codeTexts[i].code)
            return false;
    return true;
}
static_assert(CodesIncrease(), "codes in increasing order, each once");

/* In the order of Reason. */
static constexpr const char *reasonTexts[] = {
    nullptr,
    "empty file",
    "no end record",
    "long comment",
    "ZIP64",
    "spanned",
    "prefixed",
    "overlapping entries",
    "directory mismatch",
    "no entries",
    "damaged directory",
    "out of memory",
};
static_assert(sizeof reasonTexts / sizeof reasonTexts[0] == ReasonCount, "a text per reason");
static_assert(reasonTexts[(uint32_t)Reason::NoMemory] != nullptr, "texts in the enum's order");

constexpr uint32_t ConstLength(const char *text)
{
    uint32_t length = 0;
    while (text[length] != '\0')
        length++;
    return length;
}

/* The longest status text of the aligned form: the longest meaning, or the
 * meaning of 301 with the longest reason after it. */
constexpr uint32_t LongestStatusText()
{
    uint32_t longest = 0;
    for (const CodeText &text : codeTexts)
        if (ConstLength(text.meaning) > longest)
            longest = ConstLength(text.meaning);
    for (const char *reason : reasonTexts)
        if (reason != nullptr && ConstLength("not an archive: ") + ConstLength(reason) > longest)
            longest = ConstLength("not an archive: ") + ConstLength(reason);
    return longest;
}
static_assert(LongestStatusText() == StatusTextWidth, "the Status column fits its texts");
static_assert(ConstLength("cannot be read: empty file") <= LongestStatusText(),
              "108's reason fits");

uint32_t CodeIndex(uint32_t code)
{
    for (uint32_t i = 0; i < CodeCount; i++)
        if (codeTexts[i].code == code)
            return i;
    return CodeCount;
}

uint32_t CodeAt(uint32_t index)
{
    return codeTexts[index].code;
}

const char *CodeMeaning(uint32_t code)
{
    uint32_t index = CodeIndex(code);
    return index < CodeCount ? codeTexts[index].meaning : "unknown code";
}

const char *FailureMeaning(uint32_t code, Check check)
{
    return check == Check::Limit ? "not tested: a limit was reached" : CodeMeaning(code);
}

const char *ReasonText(Reason reason)
{
    return (uint32_t)reason < ReasonCount ? reasonTexts[(uint32_t)reason] : nullptr;
}

FailureGroup GroupOf(uint32_t status, bool opened, Reason reason)
{
    if (opened) {
        if (status == TOV_ERROR_BAD_HANDLE_OR_METHOD || status == TOV_ERROR_ENCRYPTED)
            return FailureGroup::Outside;
        return status == TOV_ERROR_NO_MEMORY ? FailureGroup::Other : FailureGroup::Damaged;
    }
    switch (reason) {
    case Reason::Zip64:
    case Reason::LongComment:
    case Reason::Spanned:
    case Reason::Prefixed:
        return FailureGroup::Outside;
    case Reason::Overlapping:
    case Reason::DirectoryMismatch:
    case Reason::DamagedDirectory:
        return FailureGroup::Damaged;
    default:
        return FailureGroup::Other;
    }
}

} // namespace vorpcheck
