// File handles and whole-file loading, through the library's exports, on
// real files.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/win32.h"
#include "support/files_tree.h"
#include "support/zip_builder.h"
#include "tovkit.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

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

// A file of 4 GiB or more has no 32-bit size.  Its low 32 bits alone would
// load its head, and a head that is an archive would pass for the file.
TEST(FileContents, FilesOf4GiBOrMoreAreRefused)
{
    zip_builder::Archive archive;
    zip_builder::Entry entry;
    entry.name = "head.txt";
    entry.plain = "only the head of a larger file";
    archive.entries = {entry};
    const std::string head = zip_builder::Build(archive);
    const uint64_t kFourGiB = uint64_t{1} << 32;

    TempTree tree;
    tree.File("head.zip", head);
    ASSERT_TRUE(Load(tree.Path("head.zip")).ok); // the head alone is sound
    uint32_t code = 12345;
    tov_Archive *alone = tov_vorpOpenFileArchiveA(tree.Path("head.zip").c_str(), &code);
    EXPECT_EQ(code, 0u);
    tov_vorpCloseArchive(alone);

    // Sparse files: the holes take no room on the disk.
    for (uint64_t size : {kFourGiB + head.size(), kFourGiB, kFourGiB + 1, 3 * kFourGiB + 7}) {
        SCOPED_TRACE(testing::Message() << "size " << size);
        tree.File("big.zip", head);
        if (!tree.Resize("big.zip", size))
            GTEST_SKIP() << "this file system makes no file of " << size << " bytes";
        Loaded loaded = Load(tree.Path("big.zip"));
        EXPECT_FALSE(loaded.ok);
        EXPECT_EQ(loaded.size, INVALID_FILE_SIZE);
        code = 12345;
        EXPECT_EQ(tov_vorpOpenFileArchiveA(tree.Path("big.zip").c_str(), &code), nullptr);
        EXPECT_EQ(code, static_cast<uint32_t>(TOV_ERROR_NO_ARCHIVE));
        EXPECT_TRUE(tree.Remove("big.zip"));
    }
}

#ifndef _WIN32
// tov_GetFileContentsA(path) from another thread; a load still waiting
// after a few seconds is released by opening the FIFO's other end, so a
// fault fails the test instead of hanging it.
Loaded LoadWithoutWaiting(const std::string &path, bool *waited)
{
    std::atomic<bool> done{false};
    Loaded loaded;
    std::thread loader([&] {
        loaded = Load(path);
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    *waited = !done;
    for (std::string native = path; !done;) {
        int fd = open(native.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    loader.join();
    return loaded;
}

TEST(FileContents, FifosAndDevicesAreNoFilesAndNeverBlock)
{
    TempTree tree;
    ASSERT_TRUE(tree.Fifo("pipe.zip"));
    for (const std::string &path : {tree.Path("pipe.zip"), std::string("/dev/null")}) {
        bool waited = false;
        Loaded loaded = LoadWithoutWaiting(path, &waited);
        EXPECT_FALSE(waited) << path;
        EXPECT_FALSE(loaded.ok) << path;
        EXPECT_EQ(loaded.size, 0u) << path; // it did not open
        EXPECT_EQ(tov_OpenFileA(path.c_str(), GENERIC_READ), INVALID_HANDLE_VALUE) << path;
    }
}
#endif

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
