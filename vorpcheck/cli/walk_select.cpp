/*
 * walk_select.cpp - which names vorpcheck-cli's walk takes: the patterns
 * (the desktop walk's one, and -p, -a in the default walk), -x, and --sniff's
 * look at a file's bytes.
 */
#include "tovkit/core/scope_exit.h"
#include "vorpcheck/verify/file_reader.h"
#include "walk_parts.h"
#include "zip_family.h"

namespace vorpcheck
{

char FoldLetter(char c)
{
    return c >= 'A' && c <= 'Z' ? (char)(c + ('a' - 'A')) : c;
}

/* The search's match without regard to case, the name unchanged. */
bool NameMatches(const char *name, const char *pattern)
{
    if (tov::MatchesEveryName(pattern))
        return true;
    const char *tail = tov::NameTail(name);
    if (tail == nullptr)
        return false;
    for (const char *p = tov::PatternTail(pattern);; p++, tail++) {
        if (FoldLetter(*p) != FoldLetter(*tail))
            return false;
        if (*p == '\0')
            return true;
    }
}

/* Whether name's extension, from its last dot, is text without regard to
 * case. */
static bool ExtensionIs(const char *name, const char *text)
{
    const char *tail = tov::NameTail(name);
    if (tail == nullptr)
        return false;
    for (tail++;; tail++, text++) {
        if (FoldLetter(*tail) != *text)
            return false;
        if (*text == '\0')
            return true;
    }
}

/* Whether a file of this name is asked for by its name. */
bool WantedByName(const Options &options, const char *name)
{
    if (options.patternCount == 0 && !options.archives)
        return NameMatches(name, options.pattern);
    for (uint32_t i = 0; i < options.patternCount; i++)
        if (NameMatches(name, options.patterns[i]))
            return true;
    if (options.archives)
        for (const char *extension : zipFamily)
            if (ExtensionIs(name, extension))
                return true;
    return false;
}

/* One character of an exclude pattern against one of a name or path: "/"
 * stands for the walk's "\"; on Windows without regard to case, as its
 * names are. */
static bool SameCharacter(char pattern, char text)
{
    if (pattern == '/')
        pattern = '\\';
#ifdef _WIN32
    return FoldLetter(pattern) == FoldLetter(text);
#else
    return pattern == text;
#endif
}

/* A simple glob: "*" any run of bytes (separators too), "?" one byte, any
 * other byte itself.  The last "*" seen is widened on a mismatch, which is
 * enough: an earlier one never needs to take more. */
static bool GlobMatches(const char *pattern, const char *text)
{
    const char *star = nullptr, *resume = nullptr;
    while (*text != '\0') {
        if (*pattern == '*') {
            star = ++pattern;
            resume = text;
        } else if (*pattern != '\0' && (*pattern == '?' || SameCharacter(*pattern, *text))) {
            pattern++;
            text++;
        } else if (star != nullptr) {
            pattern = star;
            text = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        pattern++;
    return *pattern == '\0';
}

static bool HoldsSeparator(const char *pattern)
{
    for (; *pattern != '\0'; pattern++)
        if (*pattern == '/' || *pattern == '\\')
            return true;
    return false;
}

/* -x: a pattern with a separator is matched against the whole path as the
 * walk has it (from the PATH as given), any other against the name. */
bool Excluded(const Walker &walker, const char *name)
{
    const Options &options = *walker.options;
    for (uint32_t i = 0; i < options.excludeCount; i++) {
        const char *pattern = options.excludes[i];
        if (GlobMatches(pattern, HoldsSeparator(pattern) ? walker.path : name))
            return true;
    }
    return false;
}

/* --sniff: a local header's signature (or a split archive's marker) at the
 * start, or an end record's signature in the last SniffBufferSize bytes.  A
 * file that does not open is tested, so that its row says so. */
bool LooksLikeZip(Walker &walker, const char *path)
{
    /* As the verifier opens it: nul.zip is a file, not a device. */
    HANDLE file = OpenFileForReading(path);
    if (file == INVALID_HANDLE_VALUE)
        return true;
    tov::ScopeExit close{[file] { CloseHandle(file); }};
    uint8_t *buffer = walker.sniffBuffer;
    DWORD read = 0;
    if (!ReadFile(file, buffer, 4, &read, nullptr))
        return true;
    if (read == 4 && buffer[0] == 'P' && buffer[1] == 'K' &&
        ((buffer[2] == 3 && buffer[3] == 4) || (buffer[2] == 7 && buffer[3] == 8)))
        return true;
    DWORD high = 0;
    DWORD low = GetFileSize(file, &high);
    uint64_t size = (uint64_t)high << 32 | low;
    if (size < 22)
        return false;
    uint32_t tail = size < SniffBufferSize ? (uint32_t)size : SniffBufferSize;
    uint64_t from = size - tail;
    LONG fromHigh = (LONG)(from >> 32);
    if (SetFilePointer(file, (LONG)(uint32_t)from, &fromHigh, FILE_BEGIN) ==
            INVALID_SET_FILE_POINTER &&
        GetLastError() != 0)
        return true;
    if (!ReadFile(file, buffer, tail, &read, nullptr))
        return true;
    for (uint32_t at = read >= 4 ? read - 4 + 1 : 0; at-- > 0;)
        if (buffer[at] == 'P' && buffer[at + 1] == 'K' && buffer[at + 2] == 5 &&
            buffer[at + 3] == 6)
            return true;
    return false;
}

} // namespace vorpcheck
