/*
 * file.cpp - file handles and whole-file loading.
 *
 * Thin wrappers with one fixed policy: every file is shared for reading and
 * writing, and a transfer counts only when it moves every byte asked for.
 */
#include "tovkit/internal.h"

/* ReadFile's shape; WriteFile is adapted to it below. */
typedef BOOL(WINAPI *FileTransferFunction)(HANDLE file, LPVOID buffer, DWORD count,
                                           LPDWORD transferred, LPOVERLAPPED overlapped);

static HANDLE CreateFileCommon(const char *name, DWORD access, DWORD disposition)
{
    return CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, disposition,
                       FILE_ATTRIBUTE_NORMAL, NULL);
}

static uint32_t TransferFile(HANDLE file, void *buffer, uint32_t count,
                             FileTransferFunction transfer)
{
    DWORD transferred = 0;
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    return transfer(file, buffer, count, &transferred, NULL) && transferred == count;
}

/* WriteFile takes a constant buffer; calling it through ReadFile's type
 * would be undefined, so this adapter restores the exact signature. */
static BOOL WINAPI WriteFromBuffer(HANDLE file, LPVOID buffer, DWORD count, LPDWORD transferred,
                                   LPOVERLAPPED overlapped)
{
    return WriteFile(file, buffer, count, transferred, overlapped);
}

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
    return TransferFile(handle, (void *)buffer, count, WriteFromBuffer);
}

uintptr_t TOVAPI tov_CloseFileHandle(void *handle)
{
    if (handle == INVALID_HANDLE_VALUE)
        return (uintptr_t)handle;
    return (uintptr_t)CloseHandle(handle);
}

void *TOVAPI tov_GetFileContentsA(const char *name, uint32_t *sizeOut)
{
    HANDLE file;
    void *image;
    DWORD size;

    *sizeOut = 0;
    file = tov_OpenFileA(name, GENERIC_READ);
    if (file == INVALID_HANDLE_VALUE)
        return NULL;
    /* Only the low 32 bits of the size are used. */
    size = GetFileSize(file, NULL);
    *sizeOut = size;
    if (size == INVALID_FILE_SIZE || size == 0) {
        tov_CloseFileHandle(file);
        return NULL;
    }
    image = VirtualAlloc(NULL, size, MEM_COMMIT, PAGE_READWRITE);
    if (image == NULL) {
        tov_CloseFileHandle(file);
        return NULL;
    }
    /* One read straight into the final region; a file that shrank since its
     * size was asked falls short and fails the load. */
    if (tov_ReadFile(file, image, size)) {
        tov_CloseFileHandle(file);
        return image;
    }
    VirtualFree(image, 0, MEM_RELEASE);
    tov_CloseFileHandle(file);
    return NULL;
}
