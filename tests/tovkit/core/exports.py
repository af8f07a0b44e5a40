# The export table of tovkit: ordinal -> name.  Slots 18, 19 and 29 stay empty.
EXPORTS = {
    1: "tov_AllocInitialization", 2: "tov_AllocMemory", 3: "tov_AllocStack",
    4: "tov_FreeMemory", 5: "tov_ReAllocMemory", 6: "tov_SetMemory",
    7: "tov_ZeroMemory", 8: "tov_CompareMemory", 9: "tov_CopyMemory",
    10: "tov_CloseFileHandle", 11: "tov_CreateFileA", 12: "tov_GetFileContentsA",
    13: "tov_OpenFileA", 14: "tov_ReadFile", 15: "tov_SearchFileDirectoryA",
    16: "tov_SearchFileDirectoryExA", 17: "tov_WriteFile",
    20: "tov_vorpGetLastError", 21: "tov_vorpCloseArchive",
    22: "tov_vorpOpenFileArchiveA", 23: "tov_vorpOpenMemoryArchive",
    24: "tov_vorpGetEntryCount", 25: "tov_vorpCloseEntry",
    26: "tov_vorpOpenEntryByIndexA", 27: "tov_vorpOpenEntryByNameA",
    28: "tov_vorpDecompressEntry", 30: "tov_BinarySearch", 31: "tov_CreateCrc32",
    32: "tov_CreateHash32", 33: "tov_CreateHash32i", 34: "tov_DecryptStringA",
    35: "tov_EncryptStringA", 36: "tov_LinearSearch", 37: "tov_QuickSort",
}

