/*
 * file.cpp - file handles and whole-file loading.
 *
 * Thin wrappers with one fixed policy: every file is shared for reading and
 * writing, and a transfer counts only when it moves every byte asked for.
 */
#include "tovkit/core/scope_exit.h"
#include "tovkit/internal.h"

namespace tov
{
namespace
{

/* ReadFile's shape; WriteFile is adapted to it below. */
using FileTransferFunction = BOOL(WINAPI *)(HANDLE file, LPVOID buffer, DWORD count,
                                            LPDWORD transferred, LPOVERLAPPED overlapped);

[[nodiscard]] HANDLE CreateFileCommon(const char *name, DWORD access, DWORD disposition)
{
    return CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

[[nodiscard]] uint32_t TransferFile(HANDLE file, void *buffer, uint32_t count,
                                    FileTransferFunction transfer)
{
    DWORD transferred = 0;
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    return transfer(file, buffer, count, &transferred, nullptr) && transferred == count;
}

/* WriteFile takes a constant buffer; calling it through ReadFile's type
 * would be undefined, so this adapter restores the exact signature. */
BOOL WINAPI WriteFromBuffer(HANDLE file, LPVOID buffer, DWORD count, LPDWORD transferred,
                            LPOVERLAPPED overlapped)
{
    return WriteFile(file, buffer, count, transferred, overlapped);
}

} // namespace
} // namespace tov

using namespace tov;

void *TOVAPI tov_OpenFileA(const char *name, uint32_t access)
{
    return CreateFileCommon(name, access, OPEN_EXISTING);
}

void *TOVAPI tov_CreateFileA(const char *name, uint32_t disposition)
{
    return CreateFileCommon(name, GENERIC_READ | GENERIC_WRITE, disposition);
}

uint32_t TOVAPI tov_ReadFile(void *handle, void *buffer, uint32_t count)
{
    return TransferFile(handle, buffer, count, ReadFile);
}

uint32_t TOVAPI tov_WriteFile(void *handle, const void *buffer, uint32_t count)
{
    return TransferFile(handle, const_cast<void *>(buffer), count, WriteFromBuffer);
}

uintptr_t TOVAPI tov_CloseFileHandle(void *handle)
{
    if (handle == INVALID_HANDLE_VALUE)
        return reinterpret_cast<uintptr_t>(handle);
    return static_cast<uintptr_t>(CloseHandle(handle));
}

void *TOVAPI tov_GetFileContentsA(const char *name, uint32_t *sizeOut)
{
    *sizeOut = 0;
    const HANDLE file = tov_OpenFileA(name, GENERIC_READ);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    ScopeExit closeFile{[&] { tov_CloseFileHandle(file); }};

    /* A file of 4 GiB or more has no 32-bit size: it is refused like a file
     * whose size cannot be asked, with the size INVALID_FILE_SIZE.  (Its
     * low 32 bits would load only the head of the file, and a head that
     * is an archive of its own would pass for the whole file.) */
    DWORD sizeHigh = 0;
    const DWORD lowPart = GetFileSize(file, &sizeHigh);
    const DWORD size = sizeHigh != 0 ? INVALID_FILE_SIZE : lowPart;
    *sizeOut = size;
    if (size == INVALID_FILE_SIZE || size == 0)
        return nullptr;
    void *const image = VirtualAlloc(nullptr, size, MEM_COMMIT, PAGE_READWRITE);
    if (image == nullptr)
        return nullptr;
    ScopeExit releaseImage{[&] { VirtualFree(image, 0, MEM_RELEASE); }};

    /* One read straight into the final region; a file that shrank since its
     * size was asked falls short and fails the load. */
    if (!tov_ReadFile(file, image, size))
        return nullptr;
    releaseImage.Dismiss();
    return image;
}
