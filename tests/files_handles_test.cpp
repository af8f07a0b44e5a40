// File handles and whole-file loading, through the library's exports, on
// real files.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32.h"
#include "support/files_tree.h"
#include "tovkit.h"

namespace
{

using files_test::TempTree;

// What tov_GetFileContentsA gave: the bytes and the size it reported.
struct Loaded {
    bool ok;
    std::string bytes;
    uint32_t size;
};

Loaded Load(const std::string &path)
{
    uint32_t size = 0xDEADBEEFu;
    void *image = tov_GetFileContentsA(path.c_str(), &size);
    Loaded result{image != nullptr, "", size};
    if (image != nullptr) {
        result.bytes.assign(static_cast<const char *>(image), size);
        EXPECT_TRUE(VirtualFree(image, 0, MEM_RELEASE));
    }
    return result;
}

std::string AllBytes()
{
    std::string bytes;
    for (int i = 0; i < 300; i++)
        bytes += static_cast<char>(i * 7);
    return bytes;
}

TEST(FileContents, LoadsWholeFilesAndRefusesEmptyOrMissingOnes)
{
    TempTree tree;
    tree.File("empty");
    tree.File("one", "x");
    tree.File("bytes", AllBytes());
    tree.Dir("dir");
    struct Case {
        const char *name;
        bool ok;
        std::string bytes;
        uint32_t size;
    } cases[] = {
        {"missing", false, "", 0},        {"dir", false, "", 0},
        {"empty", false, "", 0},          {"one", true, "x", 1},
        {"bytes", true, AllBytes(), 300},
    };
    for (const Case &c : cases) {
        Loaded loaded = Load(tree.Path(c.name));
        EXPECT_EQ(loaded.ok, c.ok) << c.name;
        EXPECT_EQ(loaded.size, c.size) << c.name;
        EXPECT_EQ(loaded.bytes, c.bytes) << c.name;
    }
}

TEST(FileContents, LoadsAFileAnotherHandleIsWriting)
{
    TempTree tree;
    tree.File("log", "first");
    files_test::WriterHold writer(tree.Path("log"));
    ASSERT_TRUE(writer.Ok());
    EXPECT_EQ(Load(tree.Path("log")).bytes, "first");
    writer.Append(" second");
    Loaded loaded = Load(tree.Path("log"));
    EXPECT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.bytes, "first second");
}

TEST(FileHandles, MissingFileDoesNotOpen)
{
    TempTree tree;
    EXPECT_EQ(tov_OpenFileA(tree.Path("missing").c_str(), GENERIC_READ), INVALID_HANDLE_VALUE);
    EXPECT_EQ(tov_CreateFileA(tree.Path("missing").c_str(), OPEN_EXISTING), INVALID_HANDLE_VALUE);
}

TEST(FileHandles, CreateDispositionsPassThrough)
{
    struct Case {
        uint32_t disposition;
        bool exists;
        bool opens;
        const char *after; // the file after writing "new" through the handle
    } cases[] = {
        {OPEN_ALWAYS, true, true, "newold"}, // opened for writing, not truncated
        {OPEN_ALWAYS, false, true, "new"},   {CREATE_NEW, true, false, "oldold"},
        {CREATE_ALWAYS, true, true, "new"},  {TRUNCATE_EXISTING, true, true, "new"},
    };
    for (const Case &c : cases) {
        TempTree tree;
        if (c.exists)
            tree.File("f", "oldold");
        void *file = tov_CreateFileA(tree.Path("f").c_str(), c.disposition);
        SCOPED_TRACE(testing::Message() << "disposition " << c.disposition);
        ASSERT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
        if (file == INVALID_HANDLE_VALUE) {
            EXPECT_EQ(tree.Read("f"), c.after);
            continue;
        }
        EXPECT_EQ(tov_WriteFile(file, "new", 3), 1u);
        EXPECT_NE(tov_CloseFileHandle(file), 0u);
        EXPECT_EQ(tree.Read("f"), c.after);
    }
}

TEST(FileHandles, ReadsMustBeComplete)
{
    TempTree tree;
    tree.File("forty", std::string(40, 'r'));
    void *file = tov_OpenFileA(tree.Path("forty").c_str(), GENERIC_READ);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char buffer[100] = {};
    EXPECT_EQ(tov_ReadFile(file, buffer, 100), 0u);       // short: a failure
    EXPECT_EQ(std::string(buffer), std::string(40, 'r')); // though it read the 40
    EXPECT_EQ(tov_ReadFile(file, buffer, 1), 0u);         // and the position is at the end
    EXPECT_EQ(tov_ReadFile(file, buffer, 0), 1u);         // nothing asked, nothing missing
    EXPECT_EQ(tov_WriteFile(file, "x", 1), 0u);           // opened for reading only
    EXPECT_NE(tov_CloseFileHandle(file), 0u);
}

TEST(FileHandles, WriteThenReadBack)
{
    TempTree tree;
    const std::string bytes = AllBytes();
    void *file = tov_CreateFileA(tree.Path("w").c_str(), CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(tov_WriteFile(file, bytes.data(), (uint32_t)bytes.size()), 1u);
    EXPECT_NE(tov_CloseFileHandle(file), 0u);

    file = tov_OpenFileA(tree.Path("w").c_str(), GENERIC_READ);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::string back(bytes.size(), '\0');
    EXPECT_EQ(tov_ReadFile(file, &back[0], (uint32_t)back.size()), 1u);
    EXPECT_EQ(back, bytes);
    EXPECT_NE(tov_CloseFileHandle(file), 0u);
}

TEST(FileHandles, InvalidHandleIsNoFile)
{
    char buffer[4] = {};
    EXPECT_EQ(tov_ReadFile(INVALID_HANDLE_VALUE, buffer, 4), 0u);
    EXPECT_EQ(tov_WriteFile(INVALID_HANDLE_VALUE, buffer, 4), 0u);
    EXPECT_EQ(tov_CloseFileHandle(INVALID_HANDLE_VALUE), (uintptr_t)INVALID_HANDLE_VALUE);
}

} // namespace
