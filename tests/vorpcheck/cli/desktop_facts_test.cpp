/*
 * desktop_facts_test.cpp - what --desktop tells beyond the library's codes,
 * from the verifier's reading of the file: why a file did not open (one
 * fixture per reason, each as the library reads it), and the failing
 * entries' names as the archive spells them (duplicates that fold alike,
 * in turn).
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cli.h"
#include "support/zip_builder.h"
#include "vorpcheck/verify/verify_files.h"

namespace
{

using vorpcheck::Reason;
using zip_builder::Archive;
using zip_builder::Stored;

/* OpenDirectory, then what --desktop makes of the file. */
Reason ReasonOfFile(const std::string &bytes, uint32_t status)
{
    verify_files::TempFile file("desktop_facts_test.zip");
    file.Write(bytes);
    vorpcheck::Workspace *workspace = vorpcheck::OpenWorkspace();
    vorpcheck::Directory *directory =
        vorpcheck::OpenDirectory(file.path.c_str(), workspace, nullptr, nullptr);
    const Reason reason =
        vorpcheck::ReasonOf(status, vorpcheck::DesktopFactsOf(directory, workspace));
    vorpcheck::CloseDirectory(directory);
    vorpcheck::CloseWorkspace(workspace);
    return reason;
}

Archive TwoEntries()
{
    Archive a;
    a.entries = {Stored("a.txt", "first entry"), Stored("b.txt", "second entry")};
    return a;
}

struct ReasonCase {
    const char *fault; /* what a wrong mapping would miss */
    std::string bytes;
    uint32_t status;
    Reason reason;
};

std::vector<ReasonCase> ReasonCases()
{
    std::vector<ReasonCase> cases;
    const auto add = [&](const char *fault, std::string bytes, Reason reason,
                         uint32_t status = TOV_ERROR_NOT_AN_ARCHIVE) {
        cases.push_back({fault, std::move(bytes), status, reason});
    };
    add("an empty file is told apart from one that did not load", "", Reason::EmptyFile,
        TOV_ERROR_NO_ARCHIVE);
    add("a file that did not load but has bytes has no reason", std::string(100, 'x'), Reason::None,
        TOV_ERROR_NO_ARCHIVE);
    add("no end record anywhere", std::string(5000, 'x'), Reason::NoEndRecord);
    add("a file shorter than an end record", "PK\x05\x06", Reason::NoEndRecord);
    {
        Archive a = TwoEntries();
        a.comment = std::string(5000, 'c');
        add("an end record further back than the library's 4,096 bytes", zip_builder::Build(a),
            Reason::LongComment);
        /* The library takes the nearest signature in reach, whatever its
         * comment: one inside the long comment, of no entries. */
        a.comment.replace(4900, 22, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
        add("the library's record, not the verifier's: a record inside a long comment",
            zip_builder::Build(a), Reason::NoEntries);
        a.comment = std::string(70000 - 22, 'c'); /* past the 16-bit comment length */
        a.commentLength = 0;
        add("a record followed by more than any comment holds", zip_builder::Build(a),
            Reason::NoEndRecord);
    }
    {
        Archive a = TwoEntries();
        a.zip64 = true;
        add("ZIP64 records and fields of all ones", zip_builder::Build(a), Reason::Zip64);
        a.disk = 1;
        add("ZIP64 before spanned", zip_builder::Build(a), Reason::Zip64);
    }
    {
        Archive a = TwoEntries();
        a.directorySize = 0xFFFFFFFFu;
        add("a directory size of all ones defers to ZIP64", zip_builder::Build(a), Reason::Zip64);
        a = TwoEntries();
        a.headerCount = 0xFFFF;
        add("a count of all ones defers to ZIP64", zip_builder::Build(a), Reason::Zip64);
    }
    {
        /* The library reads no disk numbers: a volume fails it by an
         * offset that counts in the volumes before it. */
        Archive a = TwoEntries();
        a.disk = 1;
        a.directoryOffset = 0x10000;
        add("a volume of a split archive", zip_builder::Build(a), Reason::Spanned);
    }
    {
        /* The directory's offset counts from the archive's start, not the
         * file's; a prefix longer than the verifier's tail puts the offset
         * the library reads outside what OpenDirectory kept. */
        Archive a = TwoEntries();
        a.prefix = std::string(70000, 's');
        const std::string whole = zip_builder::Build(a);
        const uint32_t start =
            static_cast<uint32_t>(whole.find(std::string("PK\x01\x02", 4), 70000));
        a.directoryOffset = start - 70000;
        add("bytes before the archive (a self-extractor)", zip_builder::Build(a), Reason::Prefixed);
    }
    {
        Archive a;
        a.entries = {Stored("a", std::string(1000, 'a'))};
        for (int i = 0; i < 2; i++) {
            zip_builder::Entry again = Stored("again" + std::to_string(i), std::string(1000, 'a'));
            again.centralOnly = true;
            again.localOffset = 0;
            a.entries.push_back(again);
        }
        add("entries that name the same data over and over (116)", zip_builder::Build(a),
            Reason::Overlapping);
    }
    {
        Archive a = TwoEntries();
        a.headerCount = 1;
        a.diskHeaderCount = 1;
        add("headers beyond the count (117)", zip_builder::Build(a), Reason::DirectoryMismatch);
        a.headerCount = 3;
        a.diskHeaderCount = 3;
        add("a count beyond the headers: the last one missing where the size ends",
            zip_builder::Build(a), Reason::DirectoryMismatch);
    }
    {
        Archive a;
        add("an end record of no entries (115)", zip_builder::Build(a), Reason::NoEntries);
        a = TwoEntries();
        a.headerCount = 0;
        a.diskHeaderCount = 0;
        add("a count of 0 with a size (109)", zip_builder::Build(a), Reason::DamagedDirectory);
        a = TwoEntries();
        a.directorySize = 0;
        add("a size of 0 with a count (109)", zip_builder::Build(a), Reason::DamagedDirectory);
        a = TwoEntries();
        a.entries[0].centralSignature = 0x02014B51u;
        add("a central header without its signature", zip_builder::Build(a),
            Reason::DamagedDirectory);
    }
    add("a file the library would open: it changed since", zip_builder::Build(TwoEntries()),
        Reason::None);
    return cases;
}

TEST(DesktopReason, EachFixtureGivesTheLibrarysReason)
{
    for (const ReasonCase &c : ReasonCases())
        EXPECT_EQ(static_cast<int>(ReasonOfFile(c.bytes, c.status)), static_cast<int>(c.reason))
            << c.fault << " ("
            << (vorpcheck::ReasonText(c.reason) ? vorpcheck::ReasonText(c.reason) : "none") << ")";
}

TEST(DesktopReason, AFileThatCannotBeOpenedHasNone)
{
    vorpcheck::Workspace *workspace = vorpcheck::OpenWorkspace();
    vorpcheck::Directory *directory =
        vorpcheck::OpenDirectory((verify_files::TempFile("desktop_facts_missing.zip").path).c_str(),
                                 workspace, nullptr, nullptr);
    const vorpcheck::DesktopFacts facts = vorpcheck::DesktopFactsOf(directory, workspace);
    EXPECT_FALSE(facts.opened);
    EXPECT_EQ(vorpcheck::ReasonOf(TOV_ERROR_NO_ARCHIVE, facts), Reason::None)
        << "a file that cannot be opened is no empty file";
    EXPECT_EQ(vorpcheck::ReasonOf(TOV_ERROR_NOT_AN_ARCHIVE, facts), Reason::None);
    vorpcheck::CloseDirectory(directory);
    vorpcheck::CloseWorkspace(workspace);
}

/* ---- Names ---------------------------------------------------------------- */

/* The library's fold, written again for the reference. */
std::string Folded(const std::string &name)
{
    std::string out = name;
    for (char &c : out)
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c == '/' ? '\\' : c;
    return out;
}

/* Failures named by the library's folded names (positions ascending),
 * spelled from the directory of an archive of these entry names. */
std::vector<std::string> Spell(const std::vector<std::string> &entryNames,
                               const std::vector<std::string> &failureNames)
{
    Archive a;
    for (const std::string &name : entryNames)
        a.entries.push_back(Stored(name, "x"));
    verify_files::TempFile file("desktop_names_test.zip");
    file.Write(zip_builder::Build(a));
    vorpcheck::Workspace *workspace = vorpcheck::OpenWorkspace();
    vorpcheck::Directory *directory =
        vorpcheck::OpenDirectory(file.path.c_str(), workspace, nullptr, nullptr);
    vorpcheck::FailureList list = {};
    for (size_t i = 0; i < failureNames.size(); i++)
        vorpcheck::CollectFailure(
            &list, vorpcheck::FailedEntry{static_cast<int32_t>(i + 1), failureNames[i].c_str(),
                                          TOV_ERROR_BAD_DATA, vorpcheck::FailedStep::Extraction});
    vorpcheck::FoldedNames *names = vorpcheck::SortFoldedNames(directory);
    EXPECT_NE(names, nullptr);
    if (names != nullptr) {
        vorpcheck::SpellFailures(names, &list);
        vorpcheck::ReleaseFoldedNames(names);
    }
    std::vector<std::string> out;
    for (uint32_t i = 0; i < list.count; i++)
        out.emplace_back(vorpcheck::FailureName(list, list.records[i]), list.records[i].nameLength);
    vorpcheck::ReleaseFailures(&list);
    vorpcheck::CloseDirectory(directory);
    vorpcheck::CloseWorkspace(workspace);
    return out;
}

TEST(DesktopNames, DuplicatesThatFoldAlikeAreSpelledInTurn)
{
    const std::vector<std::string> entries = {"Dir/A.txt", "zeta", "dir/a.TXT", "DIR\\a.txt", "b"};
    struct Case {
        const char *fault;
        std::vector<std::string> failures, expected;
    } cases[] = {
        {"each duplicate once, in directory order",
         {"b", "dir\\a.txt", "dir\\a.txt", "dir\\a.txt", "zeta"},
         {"b", "Dir/A.txt", "dir/a.TXT", "DIR\\a.txt", "zeta"}},
        {"fewer failures than duplicates take the first spellings", {"dir\\a.txt"}, {"Dir/A.txt"}},
        {"more failures than duplicates: the rest keep their folded names",
         {"dir\\a.txt", "dir\\a.txt", "dir\\a.txt", "dir\\a.txt"},
         {"Dir/A.txt", "dir/a.TXT", "DIR\\a.txt", "dir\\a.txt"}},
        {"a name no entry folds to, or only a prefix of one, is kept",
         {"dir\\a.tx", "c", "dir\\a.txt2"},
         {"dir\\a.tx", "c", "dir\\a.txt2"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Spell(entries, c.failures), c.expected) << c.fault;
}

TEST(DesktopNames, ManyNamesAgainstAReference)
{
    /* Names in an order that is neither sorted nor reversed, many alike:
     * a sort or search that loses an entry, or gives a duplicate twice,
     * differs from the reference. */
    std::vector<std::string> entries;
    for (uint32_t i = 0; i < 600; i++) {
        const uint32_t k = (i * 7919u) % 97u;
        std::string name = "Folder/File" + std::to_string(k) + ".TXT";
        if (i % 3 == 1)
            name = Folded(name);
        if (i % 5 == 2)
            name[0] = 'f';
        entries.push_back(name);
    }
    std::map<std::string, std::vector<std::string>> spellings;
    for (const std::string &name : entries)
        spellings[Folded(name)].push_back(name);
    std::vector<std::string> failures, expected;
    for (auto &[folded, names] : spellings)
        for (size_t i = 0; i < names.size(); i++) {
            if (i % 2 == 1 && i + 1 != names.size())
                continue; /* not every duplicate fails */
            failures.push_back(folded);
        }
    std::map<std::string, size_t> next;
    for (const std::string &folded : failures)
        expected.push_back(spellings[folded][next[folded]++]);
    EXPECT_EQ(Spell(entries, failures), expected);
}

} // namespace
