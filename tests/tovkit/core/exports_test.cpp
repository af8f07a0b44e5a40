// Binding the DLL's exports by ordinal under Wine: each ordinal gives the
// same function as its name, and the empty slots give nothing.  (Which
// exports exist at all is checked on the file itself by check_exports.py.)
#include <gtest/gtest.h>

#include <windows.h>

namespace
{

const char *const kNames[38] = {
    nullptr,
    "tov_AllocInitialization",
    "tov_AllocMemory",
    "tov_AllocStack",
    "tov_FreeMemory",
    "tov_ReAllocMemory",
    "tov_SetMemory",
    "tov_ZeroMemory",
    "tov_CompareMemory",
    "tov_CopyMemory",
    "tov_CloseFileHandle",
    "tov_CreateFileA",
    "tov_GetFileContentsA",
    "tov_OpenFileA",
    "tov_ReadFile",
    "tov_SearchFileDirectoryA",
    "tov_SearchFileDirectoryExA",
    "tov_WriteFile",
    nullptr,
    nullptr,
    "tov_vorpGetLastError",
    "tov_vorpCloseArchive",
    "tov_vorpOpenFileArchiveA",
    "tov_vorpOpenMemoryArchive",
    "tov_vorpGetEntryCount",
    "tov_vorpCloseEntry",
    "tov_vorpOpenEntryByIndexA",
    "tov_vorpOpenEntryByNameA",
    "tov_vorpDecompressEntry",
    nullptr,
    "tov_BinarySearch",
    "tov_CreateCrc32",
    "tov_CreateHash32",
    "tov_CreateHash32i",
    "tov_DecryptStringA",
    "tov_EncryptStringA",
    "tov_LinearSearch",
    "tov_QuickSort",
};

class Exports : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        module = LoadLibraryA("tovkit.dll");
        ASSERT_NE(module, nullptr);
    }
    void TearDown() override { FreeLibrary(module); }
    FARPROC ByOrdinal(int ordinal)
    {
        return GetProcAddress(module, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(ordinal)));
    }
    HMODULE module = nullptr;
};

TEST_F(Exports, OrdinalTwoIsAllocMemory)
{
    FARPROC alloc = ByOrdinal(2);
    ASSERT_NE(alloc, nullptr);
    EXPECT_EQ(alloc, GetProcAddress(module, "tov_AllocMemory"));
    auto *fn = reinterpret_cast<void *(__stdcall *)(unsigned)>(reinterpret_cast<void *>(alloc));
    void *block = fn(16);
    EXPECT_NE(block, nullptr);
    auto *release =
        reinterpret_cast<ULONG_PTR(__stdcall *)(void *)>(reinterpret_cast<void *>(ByOrdinal(4)));
    EXPECT_NE(release(block), 0u);
}

TEST_F(Exports, EmptySlotsBindNothing)
{
    for (int ordinal : {18, 19, 29, 38})
        EXPECT_EQ(ByOrdinal(ordinal), nullptr) << ordinal;
}

TEST_F(Exports, EveryOrdinalIsItsName)
{
    for (int ordinal = 1; ordinal <= 37; ordinal++) {
        if (kNames[ordinal] == nullptr)
            continue;
        EXPECT_EQ(ByOrdinal(ordinal), GetProcAddress(module, kNames[ordinal])) << kNames[ordinal];
    }
}

} // namespace
