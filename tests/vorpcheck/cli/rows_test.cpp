/*
 * rows_test.cpp - vorpcheck-cli's rows in each form: paths and names with
 * the bytes that need escapes, failing entries with and without -v, files
 * that did not open, JSON's text and bytes.
 *
 * Natively "\" is the walk's separator and written "/", and control bytes
 * are escaped as "\xHH"; on Windows "\" stays and the escape is "<HH>".
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "captured_output.h"
#include "cli.h"

namespace
{

using vorpcheck::FailedStep;
using vorpcheck::Reason;
using vorpcheck::RowForm;

/* A failing entry as the per-archive test reports it; name null: the open
 * by position failed. */
struct Failure {
    int32_t position;
    const char *name;
    uint32_t code;
    FailedStep step;
};

struct RowCase {
    const char *what;
    RowForm form;
    bool verbose;
    uint32_t status;
    int32_t entries;
    const char *path;
    Reason reason;
    std::vector<Failure> failures;
    std::string row;
};

/* The aligned form: the status text in a column of 40, the entries
 * right-aligned in the next 7 (the header's "Entries"), then two spaces. */
std::string Aligned(const std::string &status, const std::string &entries, const std::string &path)
{
    return status + std::string(40 - status.size(), ' ') + std::string(7 - entries.size(), ' ') +
           entries + "  " + path + "\n";
}

const std::vector<Failure> twoFailures = {
    {1, nullptr, TOV_ERROR_BAD_HEADER, FailedStep::OpenByPosition},
    {2, "d\\e\x01.txt", TOV_ERROR_BAD_DATA, FailedStep::Extraction},
};

const std::vector<RowCase> &Cases()
{
    static const std::vector<RowCase> cases = {
        {"aligned: a sound archive",
         RowForm::Aligned,
         false,
         TOV_OK,
         3,
         "dir\\a.zip",
         Reason::None,
         {},
         Aligned("0", "3", NATIVE_OR_WIN32("dir/a.zip", "dir\\a.zip"))},
        {"aligned: a failure with its meaning",
         RowForm::Aligned,
         false,
         TOV_ERROR_BAD_DATA,
         12,
         "b.zip",
         Reason::None,
         {},
         Aligned("110 damaged data", "12", "b.zip")},
        {"aligned: a file that did not open, with its reason",
         RowForm::Aligned,
         false,
         TOV_ERROR_NOT_AN_ARCHIVE,
         -1,
         "c.zip",
         Reason::Zip64,
         {},
         Aligned("301 not an archive: ZIP64", "", "c.zip")},
        {"aligned: the longest status text still leaves a space",
         RowForm::Aligned,
         false,
         TOV_ERROR_NOT_AN_ARCHIVE,
         -1,
         "c.zip",
         Reason::Overlapping,
         {},
         Aligned("301 not an archive: overlapping entries", "", "c.zip")},
        {"aligned: control bytes and separators in a path",
         RowForm::Aligned,
         false,
         TOV_OK,
         1,
         "a\tb\\c\x7F",
         Reason::None,
         {},
         Aligned("0", "1", NATIVE_OR_WIN32("a\\x09b/c\\x7f", "a<09>b\\c<7f>"))},
        {"aligned: failing entries are not listed without -v", RowForm::Aligned, false,
         TOV_ERROR_BAD_DATA, 2, "f.zip", Reason::None, twoFailures,
         Aligned("110 damaged data", "2", "f.zip")},
        {"aligned -v: a line for each failing entry", RowForm::Aligned, true, TOV_ERROR_BAD_DATA, 2,
         "f.zip", Reason::None, twoFailures,
         Aligned("110 damaged data", "2", "f.zip") +
             "    entry 1: 109 bad header (open by position)\n"
             "    entry 2: 110 damaged data (extraction) " +
             NATIVE_OR_WIN32("d\\\\e\\x01.txt", "d\\e<01>.txt") + "\n"},
        {"aligned -v: a sound archive has no lines",
         RowForm::Aligned,
         true,
         TOV_OK,
         2,
         "s.zip",
         Reason::None,
         {},
         Aligned("0", "2", "s.zip")},
        {"tsv: a sound archive",
         RowForm::Tsv,
         false,
         TOV_OK,
         3,
         "dir\\a.zip",
         Reason::None,
         {},
         std::string("0\t3\t") + NATIVE_OR_WIN32("dir/a.zip", "dir\\a.zip") + "\t\n"},
        {"tsv: a file that did not open: no entries, its reason",
         RowForm::Tsv,
         false,
         TOV_ERROR_NO_ARCHIVE,
         -1,
         "e.zip",
         Reason::EmptyFile,
         {},
         "108\t\te.zip\tempty file\n"},
        {"tsv: a tab in a path cannot split the row",
         RowForm::Tsv,
         false,
         TOV_OK,
         0,
         "a\tb",
         Reason::None,
         {},
         std::string("0\t0\t") + NATIVE_OR_WIN32("a\\x09b", "a<09>b") + "\t\n"},
        {"tsv -v: entry lines", RowForm::Tsv, true, TOV_ERROR_BAD_DATA, 2, "f.zip", Reason::None,
         twoFailures,
         std::string("110\t2\tf.zip\t\n"
                     "entry\t1\t109\topen by position\t\n"
                     "entry\t2\t110\textraction\t") +
             NATIVE_OR_WIN32("d\\\\e\\x01.txt", "d\\e<01>.txt") + "\n"},
        {"json: a sound archive",
         RowForm::Json,
         false,
         TOV_OK,
         1,
         "s.zip",
         Reason::None,
         {},
         "{\"status\":0,\"entries\":1,\"path\":\"s.zip\",\"message\":\"sound\"}\n"},
        {"json: quotes and separators in the path",
         RowForm::Json,
         false,
         TOV_OK,
         1,
         "d\\a\"b.zip",
         Reason::None,
         {},
         std::string("{\"status\":0,\"entries\":1,\"path\":\"") +
             NATIVE_OR_WIN32("d/a\\\"b.zip", "d\\\\a\\\"b.zip") + "\",\"message\":\"sound\"}\n"},
        {"json: a file that did not open",
         RowForm::Json,
         false,
         TOV_ERROR_NO_ARCHIVE,
         -1,
         "e.zip",
         Reason::EmptyFile,
         {},
         "{\"status\":108,\"entries\":null,\"path\":\"e.zip\",\"message\":\"cannot be "
         "read\",\"reason\":\"empty file\",\"failures\":[]}\n"},
        {"json: a file that did not open, for no reason found",
         RowForm::Json,
         false,
         TOV_ERROR_NOT_AN_ARCHIVE,
         -1,
         "n.zip",
         Reason::None,
         {},
         "{\"status\":301,\"entries\":null,\"path\":\"n.zip\",\"message\":\"not an "
         "archive\",\"reason\":null,\"failures\":[]}\n"},
        {"json: failing entries always, escaped names", RowForm::Json, false, TOV_ERROR_BAD_DATA, 2,
         "f.zip", Reason::None, twoFailures,
         "{\"status\":110,\"entries\":2,\"path\":\"f.zip\",\"message\":\"damaged "
         "data\",\"failures\":[{\"position\":1,\"name\":null,\"code\":109,\"message\":\"bad "
         "header\",\"step\":\"open by position\"},{\"position\":2,\"name\":\"d\\\\e\\u0001.txt\","
         "\"code\":110,\"message\":\"damaged data\",\"step\":\"extraction\"}]}\n"},
        {"json: a name that is not UTF-8 gives its bytes too",
         RowForm::Json,
         false,
         TOV_ERROR_BAD_DATA,
         1,
         "f.zip",
         Reason::None,
         {{1, "a\xFF\xC3\xA9", TOV_ERROR_BAD_DATA, FailedStep::Extraction}},
         "{\"status\":110,\"entries\":1,\"path\":\"f.zip\",\"message\":\"damaged "
         "data\",\"failures\":[{\"position\":1,\"name\":\"a\xEF\xBF\xBD\xC3\xA9\",\"name_bytes\":"
         "\"61ffc3a9\",\"code\":110,\"message\":\"damaged data\",\"step\":\"extraction\"}]}\n"},
    };
    return cases;
}

TEST(WriteRow, EachFormForSomeRows)
{
    for (const RowCase &c : Cases()) {
        SCOPED_TRACE(c.what);
        vorpcheck::FailureList failures = {};
        for (const Failure &f : c.failures)
            vorpcheck::CollectFailure(&failures,
                                      vorpcheck::FailedEntry{f.position, f.name, f.code, f.step});
        const vorpcheck::RowFacts row = {c.status, c.entries, c.path, c.reason,
                                         c.failures.empty() ? nullptr : &failures};
        Captured out;
        vorpcheck::WriteRow(out.get(), c.form, row, c.verbose);
        EXPECT_EQ(out.Text(), c.row);
        vorpcheck::ReleaseFailures(&failures);
    }
}

/* The aligned header's columns are the rows' columns. */
TEST(WriteRow, AlignedHeaderAboveItsColumns)
{
    Captured header, row;
    vorpcheck::WriteRowHeader(header.get(), RowForm::Aligned);
    const vorpcheck::RowFacts facts = {TOV_OK, 1234567, "p.zip", Reason::None, nullptr};
    vorpcheck::WriteRow(row.get(), RowForm::Aligned, facts, false);
    const std::string top = header.Text(), line = row.Text();
    EXPECT_EQ(top.find("Entries") + 7, line.find("1234567") + 7);
    EXPECT_EQ(top.find("Filespec"), line.find("p.zip"));
    Captured none;
    vorpcheck::WriteRowHeader(none.get(), RowForm::Json);
    EXPECT_EQ(none.Text(), "");
}

} // namespace
