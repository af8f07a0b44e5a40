/*
 * options.cpp - vorpcheck-cli's command line.
 *
 * Short options may be bundled (-qj4) and take their value attached or as
 * the next argument; long options take theirs after "=" or as the next
 * argument.  "--" ends the options.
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
static bool ReadPattern(const char *text, Options *options)
{
    uint32_t length = tov::TextLength(text);
    if (length < 3 || length >= PatternSize || text[0] != '*' || text[1] != '.')
        return false;
    if (!(length == 3 && text[2] == '*'))
        for (uint32_t i = 2; i < length; i++)
            if (text[i] == '*' || text[i] == '?' || text[i] == '.' || text[i] == '\\' ||
                text[i] == '/')
                return false;
    tov::TextCopy(options->pattern, text);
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

enum class Takes { Nothing, Pattern, Jobs, Depth, NestedBytes };

/* Stores the value of an option that takes one. */
static bool TakeValue(Takes takes, const char *option, const char *value, Options *options)
{
    if (value == nullptr) {
        UsageError("missing value for", option);
        return false;
    }
    if (takes == Takes::Pattern && !ReadPattern(value, options)) {
        UsageError("bad pattern (*.EXT, EXT without dots or wildcards, or *.*)", value);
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

    ReadPattern("*.zip", options);
    options->jobs = 0; /* the processors, once known */
    options->form = RowForm::Aligned;
    options->nested = DefaultNestedLimits;
    options->pathCount = 0;
    options->paths = argv + 1; /* PATHs are moved to the front as they come */

    for (int i = 1; i < argc; i++) {
        char *argument = argv[i];
        if (optionsEnded || argument[0] != '-' || argument[1] == '\0') {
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
            } else if (SameText(argument, "--help")) {
                options->help = true;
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
    options->form = tsv ? RowForm::Tsv : json ? RowForm::Json : RowForm::Aligned;
    return ParseResult::Run;
}

} // namespace vorpcheck
