// Archives opened from files: the codes of a failed load and of bytes that
// are no archive, and a file-backed handle that behaves as the same bytes
// opened from memory, also once the file is gone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/files_tree.h"
#include "support/zip_builder.h"
#include "tovkit.h"

namespace
{

using files_test::TempTree;

std::string Zip()
{
    zip_builder::Archive archive;
    zip_builder::Entry readme, second, empty;
    readme.name = "readme.txt";
    readme.plain = "read me";
    second.name = "Data/Second.BIN";
    second.plain = std::string("\0\1\2\3", 4);
    second.method = 8;
    empty.name = "empty";
    archive.entries = {readme, second, empty};
    return zip_builder::Build(archive);
}

TEST(FileArchive, FilesThatDoNotOpen)
{
    TempTree tree;
    tree.File("empty.zip");
    tree.File("text.zip", std::string(300, 't'));
    tree.File("end-only.zip", zip_builder::Build(zip_builder::Archive()));
    tree.Dir("dir.zip");
    zip_builder::Archive miscounted;
    miscounted.entries.resize(2);
    miscounted.entries[0].name = "a";
    miscounted.entries[1].name = "b";
    miscounted.headerCount = 1;
    tree.File("miscounted.zip", zip_builder::Build(miscounted));
    struct Case {
        const char *name;
        uint32_t code;
    } cases[] = {
        {"missing.zip", TOV_ERROR_NO_ARCHIVE},        // not loadable
        {"empty.zip", TOV_ERROR_NO_ARCHIVE},          // an empty file does not load
        {"dir.zip", TOV_ERROR_NO_ARCHIVE},            // nor does a directory
        {"text.zip", TOV_ERROR_NOT_AN_ARCHIVE},       // loaded, no end record
        {"end-only.zip", TOV_ERROR_NOT_AN_ARCHIVE},   // loaded, no entries
        {"miscounted.zip", TOV_ERROR_NOT_AN_ARCHIVE}, // loaded, more headers than counted
    };
    for (const Case &c : cases) {
        uint32_t code = 12345;
        EXPECT_EQ(tov_vorpOpenFileArchiveA(tree.Path(c.name).c_str(), &code), nullptr) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(tov_vorpOpenFileArchiveA(tree.Path(c.name).c_str(), nullptr), nullptr) << c.name;
    }
}

// Every entry's name by position, as the archive reports them.
std::vector<std::string> Names(tov_Archive *archive)
{
    std::vector<std::string> names;
    int32_t count = tov_vorpGetEntryCount(archive);
    for (int32_t position = 1; position <= count; position++) {
        std::string name(65536, '\0');
        EXPECT_EQ(tov_vorpOpenEntryByIndexA(archive, position, &name[0]), 1u) << position;
        name.resize(std::strlen(name.c_str()));
        names.push_back(name);
        EXPECT_EQ(tov_vorpCloseEntry(archive), 0u);
    }
    return names;
}

TEST(FileArchive, BehavesAsTheSameBytesFromMemory)
{
    TempTree tree;
    const std::string bytes = Zip();
    tree.File("a.zip", bytes);

    uint32_t code = 12345;
    tov_Archive *fromFile = tov_vorpOpenFileArchiveA(tree.Path("a.zip").c_str(), &code);
    ASSERT_NE(fromFile, nullptr);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(tov_vorpGetLastError(fromFile), 0);
    tov_Archive *fromMemory =
        tov_vorpOpenMemoryArchive(bytes.data(), static_cast<uint32_t>(bytes.size()), &code);
    ASSERT_NE(fromMemory, nullptr);

    EXPECT_EQ(tov_vorpGetEntryCount(fromFile), 3);
    EXPECT_EQ(Names(fromFile), Names(fromMemory));
    EXPECT_NE(tov_vorpCloseArchive(fromMemory), 0u);
    EXPECT_NE(tov_vorpCloseArchive(fromFile), 0u); // releases the loaded image too
}

TEST(FileArchive, NullErrorOutAndAFileDeletedWhileOpen)
{
    TempTree tree;
    tree.File("gone.zip", Zip());
    tov_Archive *archive = tov_vorpOpenFileArchiveA(tree.Path("gone.zip").c_str(), nullptr);
    ASSERT_NE(archive, nullptr);
    // The handle holds the bytes, not the file: it can go.
    ASSERT_TRUE(tree.Remove("gone.zip"));
    EXPECT_EQ(tree.Read("gone.zip"), "<missing>");

    char name[] = "Data\\Second.BIN"; // catalogue names use "\"
    EXPECT_EQ(tov_vorpOpenEntryByNameA(archive, name), 1u);
    uint32_t size = 0;
    const char *data = static_cast<const char *>(tov_vorpDecompressEntry(archive, &size));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(data, size), std::string("\0\1\2\3", 4));
    EXPECT_EQ(tov_vorpCloseEntry(archive), 0u);
    EXPECT_NE(tov_vorpCloseArchive(archive), 0u);
}

} // namespace
