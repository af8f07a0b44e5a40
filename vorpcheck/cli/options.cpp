/*
 * options.cpp - vorpcheck-cli's command line.
 *
 * Short options may be bundled (-qj4) and take their value attached or as
 * the next argument; long options take theirs after "=" or as the next
 * argument.  "--" ends the options.  -h and --help end the reading where
 * they stand: whatever follows, the help is printed (as GNU tools do).
 */
#include "cli.h"

namespace vorpcheck
{

static bool SameText(const char *a, const char *b)
{
    return tov::TextCompare(a, b) == 0;
}

/* text when it begins with prefix: the rest of it, else null. */
static const char *AfterPrefix(const char *text, const char *prefix)
{
    while (*prefix != '\0') {
        if (*text != *prefix)
            return nullptr;
        text++;
        prefix++;
    }
    return text;
}

static void UsageError(const char *what, const char *argument)
{
    Output *error = (Output *)tov_AllocMemory(sizeof(Output));
    if (error == nullptr)
        return;
    OutputOpen(error, STD_ERROR_HANDLE);
    OutputText(error, "vorpcheck-cli: ");
    OutputText(error, what);
    if (argument != nullptr) {
        OutputText(error, " '");
        OutputText(error, argument);
        OutputChar(error, '\'');
    }
    OutputChar(error, '\n');
    WriteUsage(error);
    OutputFlush(error);
    tov_FreeMemory(error);
}

/* "*.*", or "*." and an extension, at most 15 characters.  A name is
 * matched on its tail from its last dot, literally: an extension with a dot
 * (*.tar.gz) or a wildcard (*.z?p, *.zi*) could never match, so it is
 * refused rather than quietly testing nothing. */
static bool IsPattern(const char *text)
{
    uint32_t length = tov::TextLength(text);
    if (length < 3 || length >= PatternSize || text[0] != '*' || text[1] != '.')
        return false;
    if (!(length == 3 && text[2] == '*'))
        for (uint32_t i = 2; i < length; i++)
            if (text[i] == '*' || text[i] == '?' || text[i] == '.' || text[i] == '\\' ||
                text[i] == '/')
                return false;
    return true;
}

/* The first -p is also pattern, the one the desktop walk takes. */
static bool ReadPattern(const char *text, Options *options)
{
    if (!IsPattern(text) || options->patternCount == MaxPatterns)
        return false;
    if (options->patternCount == 0)
        tov::TextCopy(options->pattern, text);
    tov::TextCopy(options->patterns[options->patternCount++], text);
    return true;
}

/* Any text but an empty one; the walk reads it (walk.cpp). */
static bool ReadExclude(const char *text, Options *options)
{
    if (*text == '\0' || options->excludeCount == MaxExcludes)
        return false;
    options->excludes[options->excludeCount++] = text;
    return true;
}

static bool ReadJobs(const char *text, Options *options)
{
    uint32_t value = 0;
    if (*text == '\0')
        return false;
    for (; *text != '\0'; text++) {
        if (*text < '0' || *text > '9')
            return false;
        value = value * 10u + (uint32_t)(*text - '0');
        if (value > MaxJobs)
            return false;
    }
    if (value == 0)
        return false;
    options->jobs = value;
    return true;
}

/* A count for --max-depth (1 to NestedDepthCeiling) or --max-nested-bytes
 * (1 or more). */
static bool ReadCount(const char *text, uint64_t most, uint64_t *value)
{
    *value = 0;
    if (*text == '\0')
        return false;
    for (; *text != '\0'; text++) {
        if (*text < '0' || *text > '9')
            return false;
        *value = *value * 10u + (uint64_t)(*text - '0');
        if (*value > most)
            return false;
    }
    return *value != 0;
}

enum class Takes { Nothing, Pattern, Jobs, Exclude, Depth, NestedBytes };

/* Stores the value of an option that takes one. */
static bool TakeValue(Takes takes, const char *option, const char *value, Options *options)
{
    if (value == nullptr) {
        UsageError("missing value for", option);
        return false;
    }
    if (takes == Takes::Pattern && !ReadPattern(value, options)) {
        UsageError(options->patternCount == MaxPatterns
                       ? "too many patterns (16 at most)"
                       : "bad pattern (*.EXT, EXT without dots or wildcards, or *.*)",
                   value);
        return false;
    }
    if (takes == Takes::Exclude && !ReadExclude(value, options)) {
        UsageError(*value == '\0' ? "empty exclude pattern" : "too many excludes (32 at most)",
                   value);
        return false;
    }
    uint64_t count = 0;
    if (takes == Takes::Depth) {
        if (!ReadCount(value, NestedDepthCeiling, &count)) {
            UsageError("bad nesting depth (1 to 64)", value);
            return false;
        }
        options->nested.maxDepth = (uint32_t)count;
    }
    if (takes == Takes::NestedBytes) {
        if (!ReadCount(value, 1ull << 60, &count)) {
            UsageError("bad number of nested bytes", value);
            return false;
        }
        options->nested.maxBytes = count;
    }
    if (takes == Takes::Jobs && !ReadJobs(value, options)) {
        UsageError("bad number of jobs (1 to 256)", value);
        return false;
    }
    return true;
}

ParseResult ParseOptions(int argc, char **argv, Options *options)
{
    bool tsv = false, json = false, optionsEnded = false;

    tov::TextCopy(options->pattern, "*.zip");
    options->patternCount = 0;
    options->excludeCount = 0;
    options->jobs = 0; /* the processors, once known */
    options->form = RowForm::Aligned;
    options->nested = DefaultNestedLimits;
    options->pathCount = 0;
    options->paths = argv + 1; /* PATHs are moved to the front as they come */

    for (int i = 1; i < argc; i++) {
        char *argument = argv[i];
        if (optionsEnded || argument[0] != '-' || argument[1] == '\0') {
            /* Natively "" would name the current directory, on Windows
             * nothing: a mistake in a script either way. */
            if (argument[0] == '\0') {
                UsageError("empty PATH", nullptr);
                return ParseResult::UsageError;
            }
            options->paths[options->pathCount++] = argument;
            continue;
        }
        if (argument[1] == '-') {
            if (argument[2] == '\0') {
                optionsEnded = true;
                continue;
            }
            const char *value = nullptr;
            Takes takes = Takes::Nothing;
            if ((value = AfterPrefix(argument, "--pattern")) != nullptr &&
                (*value == '\0' || *value == '='))
                takes = Takes::Pattern;
            else if ((value = AfterPrefix(argument, "--jobs")) != nullptr &&
                     (*value == '\0' || *value == '='))
                takes = Takes::Jobs;
            else if ((value = AfterPrefix(argument, "--exclude")) != nullptr &&
                     (*value == '\0' || *value == '='))
                takes = Takes::Exclude;
            else if ((value = AfterPrefix(argument, "--max-depth")) != nullptr &&
                     (*value == '\0' || *value == '='))
                takes = Takes::Depth;
            else if ((value = AfterPrefix(argument, "--max-nested-bytes")) != nullptr &&
                     (*value == '\0' || *value == '='))
                takes = Takes::NestedBytes;
            if (takes != Takes::Nothing) {
                value = *value == '=' ? value + 1 : (i + 1 < argc ? argv[++i] : nullptr);
                if (!TakeValue(takes, argument, value, options))
                    return ParseResult::UsageError;
            } else if (SameText(argument, "--tsv")) {
                tsv = true;
            } else if (SameText(argument, "--json")) {
                json = true;
            } else if (SameText(argument, "--quiet")) {
                options->quiet = true;
            } else if (SameText(argument, "--verbose")) {
                options->verbose = true;
            } else if (SameText(argument, "--no-progress")) {
                options->noProgress = true;
            } else if (SameText(argument, "--desktop")) {
                options->desktop = true;
            } else if (SameText(argument, "--no-nested")) {
                options->nested.enabled = false;
            } else if (SameText(argument, "--follow")) {
                options->follow = true;
            } else if (SameText(argument, "--archives")) {
                options->archives = true;
            } else if (SameText(argument, "--sniff")) {
                options->sniff = true;
            } else if (SameText(argument, "--help")) {
                options->help = true;
                return ParseResult::Run;
            } else if (SameText(argument, "--version")) {
                options->version = true;
            } else {
                UsageError("unknown option", argument);
                return ParseResult::UsageError;
            }
            continue;
        }
        for (const char *flag = argument + 1; *flag != '\0'; flag++) {
            char name[3] = {'-', *flag, '\0'};
            Takes takes = *flag == 'p'   ? Takes::Pattern
                          : *flag == 'j' ? Takes::Jobs
                          : *flag == 'x' ? Takes::Exclude
                                         : Takes::Nothing;
            if (takes != Takes::Nothing) {
                const char *value =
                    flag[1] != '\0' ? flag + 1 : (i + 1 < argc ? argv[++i] : nullptr);
                if (!TakeValue(takes, name, value, options))
                    return ParseResult::UsageError;
                break;
            }
            if (*flag == 'q') {
                options->quiet = true;
            } else if (*flag == 'v') {
                options->verbose = true;
            } else if (*flag == 'h') {
                options->help = true;
                return ParseResult::Run;
            } else if (*flag == 'a') {
                options->archives = true;
            } else if (*flag == 'L') {
                options->follow = true;
            } else {
                UsageError("unknown option", name);
                return ParseResult::UsageError;
            }
        }
    }
    if (tsv && json) {
        UsageError("--tsv and --json exclude each other", nullptr);
        return ParseResult::UsageError;
    }
    /* The desktop program's walk takes one pattern and nothing else. */
    if (options->desktop && (options->patternCount > 1 || options->archives || options->sniff ||
                             options->excludeCount != 0)) {
        UsageError("--desktop walks with one -p, without -a, -x or --sniff", nullptr);
        return ParseResult::UsageError;
    }
    options->form = tsv ? RowForm::Tsv : json ? RowForm::Json : RowForm::Aligned;
    return ParseResult::Run;
}

} // namespace vorpcheck
