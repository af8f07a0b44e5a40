/*
 * verified_rows_test.cpp - the verifier's side of vorpcheck-cli: the
 * verdict folded from failures in any order (the chunks of a large
 * archive end in any order), failures merged and sorted by position with
 * their exact names, and the rows in each form.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "captured_output.h"
#include "cli.h"

namespace
{

using vorpcheck::Check;
using vorpcheck::Decision;
using vorpcheck::Failure;
using vorpcheck::RowForm;
using vorpcheck::Verdict;

/* A failure with its name's bytes (empty: none, as for position 0). */
struct Given {
    uint64_t position;
    Check check;
    std::string name;
    uint32_t detail = 0;
};

Failure FailureOf(const Given &given)
{
    return Failure{given.position,
                   given.check,
                   vorpcheck::CheckCode(given.check),
                   given.detail,
                   given.name.empty() ? nullptr : (const uint8_t *)given.name.data(),
                   (uint32_t)given.name.size(),
                   0,
                   nullptr,
                   given.position,
                   0};
}

struct DecisionCase {
    const char *fault; /* what a wrong fold would do */
    std::vector<Given> failures;
    Verdict verdict;
    uint32_t status;
    Check check;
};

const std::vector<DecisionCase> &DecisionCases()
{
    static const std::vector<DecisionCase> cases = {
        {"nothing failed: sound with status 0", {}, Verdict::Sound, TOV_OK, Check::Read},
        {"an untested entry before a damaged one must not hide the damage",
         {{2, Check::Encrypted, "e"}, {5, Check::Crc, "c"}},
         Verdict::Damaged,
         TOV_ERROR_BAD_DATA,
         Check::Crc},
        {"among damaged entries the first in directory order gives the status",
         {{7, Check::Crc, "c"}, {3, Check::LocalHeader, "l"}, {9, Check::Overlap, "o"}},
         Verdict::Damaged,
         TOV_ERROR_BAD_HEADER,
         Check::LocalHeader},
        {"the archive as a whole comes before its entries",
         {{4, Check::Crc, "c"}, {0, Check::Directory, ""}},
         Verdict::Damaged,
         TOV_ERROR_DIRECTORY_MISMATCH,
         Check::Directory},
        {"only untested entries: untested, not sound and not damaged",
         {{6, Check::Method, "m", 12}, {3, Check::Encrypted, "e"}},
         Verdict::Untested,
         TOV_ERROR_ENCRYPTED,
         Check::Encrypted},
        {"a file that cannot be read is unreadable",
         {{0, Check::Read, ""}},
         Verdict::Unreadable,
         TOV_ERROR_NO_ARCHIVE,
         Check::Read},
        {"a directory without memory is untested (105), not damaged",
         {{0, Check::Memory, ""}},
         Verdict::Untested,
         TOV_ERROR_NO_MEMORY,
         Check::Memory},
    };
    return cases;
}

/* Every order of the failures, and split into two ranges merged either
 * way, gives one decision. */
TEST(Decide, SameVerdictWhateverTheOrder)
{
    for (const DecisionCase &c : DecisionCases()) {
        SCOPED_TRACE(c.fault);
        std::vector<size_t> order(c.failures.size());
        for (size_t i = 0; i < order.size(); i++)
            order[i] = i;
        do {
            Decision whole = {};
            for (size_t i : order)
                vorpcheck::Decide(&whole, FailureOf(c.failures[i]));
            EXPECT_EQ(whole.verdict, c.verdict);
            EXPECT_EQ(whole.status, c.status);
            if (c.status != 0) {
                EXPECT_EQ(whole.check, c.check);
            }
            for (size_t cut = 0; cut <= order.size(); cut++) {
                Decision first = {}, second = {};
                for (size_t i = 0; i < order.size(); i++)
                    vorpcheck::Decide(i < cut ? &first : &second, FailureOf(c.failures[order[i]]));
                vorpcheck::MergeDecision(&second, first);
                EXPECT_EQ(second.verdict, c.verdict);
                EXPECT_EQ(second.status, c.status);
                EXPECT_EQ(second.position, whole.position);
            }
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

TEST(Decide, NoMemoryIsKeptForTheRetry)
{
    Decision decision = {};
    vorpcheck::Decide(&decision, FailureOf({0, Check::Memory, ""}));
    Decision other = {};
    vorpcheck::Decide(&other, FailureOf({3, Check::Crc, "x"}));
    vorpcheck::MergeDecision(&other, decision);
    EXPECT_TRUE(other.noMemory);
    EXPECT_EQ(other.verdict, Verdict::Damaged);
}

/* Two ranges' failures, gathered in the order the ranges end, merge into
 * position order with every name's bytes whole (a NUL among them). */
TEST(Failures, MergedInPositionOrderWithExactNames)
{
    const std::string withNul("a\0b.txt", 7);
    vorpcheck::FailureList late = {}, early = {}, merged = {};
    vorpcheck::CollectVerifiedFailure(&late, FailureOf({9, Check::Crc, withNul}));
    vorpcheck::CollectVerifiedFailure(&late, FailureOf({7, Check::Data, "seven"}));
    vorpcheck::CollectVerifiedFailure(&early, FailureOf({2, Check::Name, "two"}));
    vorpcheck::CollectVerifiedFailure(&early, FailureOf({0, Check::Directory, ""}));
    vorpcheck::MoveFailures(&merged, &late);
    vorpcheck::MoveFailures(&merged, &early);
    vorpcheck::SortFailures(&merged);
    ASSERT_EQ(merged.count, 4u);
    const uint64_t positions[] = {0, 2, 7, 9};
    for (uint32_t i = 0; i < 4; i++)
        EXPECT_EQ(merged.records[i].position, positions[i]);
    EXPECT_EQ(merged.records[0].name, vorpcheck::NoName);
    const vorpcheck::FailureRecord &last = merged.records[3];
    EXPECT_EQ(std::string(vorpcheck::FailureName(merged, last), last.nameLength), withNul);
    EXPECT_EQ(late.count, 0u);
    vorpcheck::ReleaseFailures(&merged);
}

struct RowCase {
    const char *what;
    RowForm form;
    bool verbose;
    Verdict verdict;
    Check check;      /* the deciding check, when not sound */
    uint64_t entries; /* with opened */
    bool opened;
    uint32_t notes;
    uint64_t prefix;
    std::vector<Given> failures;
    std::string row;
};

std::string Aligned(const std::string &status, const std::string &entries, const std::string &path)
{
    return status + std::string(40 - status.size(), ' ') + std::string(7 - entries.size(), ' ') +
           entries + "  " + path + "\n";
}

const std::vector<Given> damaged = {
    {0, Check::Directory, ""},
    {3, Check::Crc, std::string("d\\e\x01\0z", 6)},
};

const std::vector<RowCase> &RowCases()
{
    static const std::vector<RowCase> cases = {
        {"aligned: a sound archive says so",
         RowForm::Aligned,
         false,
         Verdict::Sound,
         Check::Read,
         3,
         true,
         0,
         0,
         {},
         Aligned("0 sound", "3", "a.zip")},
        {"aligned: the notes follow the verdict",
         RowForm::Aligned,
         false,
         Verdict::Sound,
         Check::Read,
         2,
         true,
         vorpcheck::NotePrefixed | vorpcheck::NoteZip64,
         300,
         {},
         Aligned("0 sound (prefix 300, ZIP64)", "2", "a.zip")},
        {"aligned: the verdict and its check, no lines without -v", RowForm::Aligned, false,
         Verdict::Damaged, Check::Directory, 4, true, 0, 0, damaged,
         Aligned("117 damaged: directory", "4", "a.zip")},
        {"aligned -v: a line for the archive and each entry, names escaped and whole",
         RowForm::Aligned, true, Verdict::Damaged, Check::Directory, 4, true, 0, 0, damaged,
         Aligned("117 damaged: directory", "4", "a.zip") +
             "    archive: 117 directory mismatch (directory)\n"
             "    entry 3: 110 damaged data (crc) " +
             NATIVE_OR_WIN32("d\\\\e\\x01\\x00z", "d\\e<01><00>z") + "\n"},
        {"aligned -v: an untested method gives its number",
         RowForm::Aligned,
         true,
         Verdict::Untested,
         Check::Method,
         1,
         true,
         0,
         0,
         {{1, Check::Method, "m.bin", 12}},
         Aligned("107 untested: method", "1", "a.zip") +
             "    entry 1: 107 unsupported method (method 12) m.bin\n"},
        {"aligned: a file that cannot be read has no entries",
         RowForm::Aligned,
         false,
         Verdict::Unreadable,
         Check::Read,
         0,
         false,
         0,
         0,
         {{0, Check::Read, ""}},
         Aligned("108 unreadable: read", "", "a.zip")},
        {"tsv: the verdict is the fifth column",
         RowForm::Tsv,
         false,
         Verdict::Sound,
         Check::Read,
         3,
         true,
         0,
         0,
         {},
         "0\t3\ta.zip\t\tsound\n"},
        {"tsv: a directory that could not be read gives its check as the reason",
         RowForm::Tsv,
         false,
         Verdict::Damaged,
         Check::EndRecord,
         0,
         false,
         0,
         0,
         {{0, Check::EndRecord, ""}},
         "301\t\ta.zip\tend-record\tdamaged\n"},
        {"tsv -v: entry lines with position, code, check, name; notes", RowForm::Tsv, true,
         Verdict::Damaged, Check::Directory, 4, true, vorpcheck::NotePrefixed, 5, damaged,
         std::string("117\t4\ta.zip\t\tdamaged\n"
                     "entry\t0\t117\tdirectory\t\n"
                     "entry\t3\t110\tcrc\t") +
             NATIVE_OR_WIN32("d\\\\e\\x01\\x00z", "d\\e<01><00>z") + "\nnote\tprefix\t5\n"},
        {"json: a sound archive: the verdict, no failures",
         RowForm::Json,
         false,
         Verdict::Sound,
         Check::Read,
         1,
         true,
         0,
         0,
         {},
         "{\"status\":0,\"entries\":1,\"path\":\"a.zip\",\"message\":\"sound\",\"verdict\":"
         "\"sound\"}\n"},
        {"json: notes as fields",
         RowForm::Json,
         false,
         Verdict::Sound,
         Check::Read,
         1,
         true,
         vorpcheck::NotePrefixed | vorpcheck::NoteZip64,
         1234,
         {},
         "{\"status\":0,\"entries\":1,\"path\":\"a.zip\",\"message\":\"sound\",\"verdict\":"
         "\"sound\",\"prefix\":1234,\"zip64\":true}\n"},
        {"json: failures with position, exact name (a NUL kept, its bytes too), code, check",
         RowForm::Json, false, Verdict::Damaged, Check::Directory, 4, true, 0, 0, damaged,
         "{\"status\":117,\"entries\":4,\"path\":\"a.zip\",\"message\":\"directory "
         "mismatch\",\"verdict\":\"damaged\",\"failures\":[{\"position\":0,\"name\":null,"
         "\"code\":117,\"message\":\"directory mismatch\",\"check\":\"directory\"},{\"position\":"
         "3,\"name\":\"d\\\\e\\u0001\\u0000z\",\"name_bytes\":\"645c6501007a\",\"code\":110,"
         "\"message\":\"damaged data\","
         "\"check\":\"crc\"}]}\n"},
        {"json: a name that is not UTF-8 gives its bytes",
         RowForm::Json,
         false,
         Verdict::Untested,
         Check::Method,
         1,
         true,
         0,
         0,
         {{1, Check::Method, "\xFFm", 14}},
         "{\"status\":107,\"entries\":1,\"path\":\"a.zip\",\"message\":\"unsupported "
         "method\",\"verdict\":\"untested\",\"failures\":[{\"position\":1,\"name\":\"\xEF\xBF\xBDm"
         "\",\"name_bytes\":\"ff6d\",\"code\":107,\"message\":\"unsupported method\",\"check\":"
         "\"method\",\"method\":14}]}\n"},
    };
    return cases;
}

TEST(WriteRow, VerifiedRowsInEachForm)
{
    for (const RowCase &c : RowCases()) {
        SCOPED_TRACE(c.what);
        vorpcheck::FailureList failures = {};
        vorpcheck::VerifiedRow verified = {};
        for (const Given &given : c.failures) {
            vorpcheck::CollectVerifiedFailure(&failures, FailureOf(given));
            vorpcheck::Decide(&verified.decision, FailureOf(given));
        }
        ASSERT_EQ(verified.decision.verdict, c.verdict);
        if (c.verdict != Verdict::Sound) {
            ASSERT_EQ(verified.decision.check, c.check);
        }
        verified.facts.entries = c.entries;
        verified.facts.opened = c.opened;
        verified.facts.notes = c.notes;
        verified.facts.prefix = c.prefix;
        const vorpcheck::RowFacts row = {verified.decision.status, -1,        "a.zip",
                                         vorpcheck::Reason::None,  &failures, &verified};
        Captured out;
        vorpcheck::WriteRow(out.get(), c.form, row, c.verbose);
        EXPECT_EQ(out.Text(), c.row);
        vorpcheck::ReleaseFailures(&failures);
    }
}

TEST(WriteRowHeader, TsvOfTheVerifierEndsInVerdict)
{
    Captured verified, desktop;
    vorpcheck::WriteRowHeader(verified.get(), RowForm::Tsv, true);
    vorpcheck::WriteRowHeader(desktop.get(), RowForm::Tsv, false);
    EXPECT_EQ(verified.Text(), "status\tentries\tpath\treason\tverdict\n");
    EXPECT_EQ(desktop.Text(), "status\tentries\tpath\treason\n");
}

} // namespace
