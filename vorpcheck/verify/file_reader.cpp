/*
 * file_reader.cpp - reads the archive file with CreateFileA, ReadFile,
 * SetFilePointer and GetFileSize, their high parts always given, so files
 * past 4 GiB read as any other on both platforms.
 */
#include "vorpcheck/verify/file_reader.h"

namespace vorpcheck
{

bool OpenArchiveFile(const char *path, ArchiveFile *file)
{
    file->handle = OpenFileForReading(path);
    if (file->handle == INVALID_HANDLE_VALUE)
        return false;
    DWORD high = 0;
    SetLastError(0);
    DWORD low = GetFileSize(file->handle, &high);
    /* A low part of all ones is a size unless an error came with it. */
    if (low == INVALID_FILE_SIZE && GetLastError() != 0) {
        CloseHandle(file->handle);
        file->handle = INVALID_HANDLE_VALUE;
        return false;
    }
    file->size = static_cast<uint64_t>(high) << 32 | low;
    file->position = 0;
    file->base = 0;
    file->memory = nullptr;
    file->heldFrom = 0;
    file->missed = false;
    return true;
}

ArchiveFile RangeOf(const ArchiveFile &file, uint64_t offset, uint64_t size)
{
    return ArchiveFile{file.handle,
                       size,
                       ~0ull,
                       file.base + offset,
                       file.memory != nullptr ? file.memory + offset : nullptr,
                       0,
                       false};
}

ArchiveFile MemoryArchive(const uint8_t *bytes, uint64_t size)
{
    return ArchiveFile{INVALID_HANDLE_VALUE, size, 0, 0, bytes, 0, false};
}

void CloseArchiveFile(ArchiveFile *file)
{
    if (file->memory == nullptr && file->handle != INVALID_HANDLE_VALUE)
        CloseHandle(file->handle);
    file->handle = INVALID_HANDLE_VALUE;
}

bool ReadAt(ArchiveFile *file, uint64_t offset, tov::MutableByteView into)
{
    if (file->memory != nullptr) {
        if (offset > file->size || file->size - offset < into.Length())
            return false;
        if (offset < file->heldFrom) {
            file->missed = true;
            return false;
        }
        CopyBytes(into.Data(), file->memory + (offset - file->heldFrom), into.Length());
        return true;
    }
    if (file->size < into.Length() || offset > file->size - into.Length())
        return false;
    offset += file->base;
    if (offset != file->position) {
        LONG high = static_cast<LONG>(offset >> 32);
        SetLastError(0);
        DWORD low = SetFilePointer(file->handle, static_cast<LONG>(offset & 0xFFFFFFFFu), &high,
                                   FILE_BEGIN);
        if (low == INVALID_SET_FILE_POINTER && GetLastError() != 0)
            return false;
        file->position = offset;
    }
    uint32_t done = 0;
    while (done < into.Length()) {
        DWORD got = 0;
        if (!ReadFile(file->handle, into.Data() + done, into.Length() - done, &got, nullptr) ||
            got == 0) {
            /* The pointer is wherever the failed read left it. */
            file->position = ~0ull;
            return false;
        }
        done += got;
        file->position += got;
    }
    return true;
}

tov::ByteView View(BlockReader *reader, uint64_t offset, uint32_t want)
{
    const uint64_t size = reader->file->size;
    if (offset >= size)
        return tov::ByteView(reader->buffer.Data(), 0);
    const uint64_t left = size - offset;
    const uint32_t needed = left < want ? static_cast<uint32_t>(left) : want;
    const bool held = offset >= reader->start && offset - reader->start <= reader->length &&
                      reader->length - (offset - reader->start) >= needed;
    if (!held) {
        const uint32_t capacity = reader->buffer.Length();
        const uint32_t length = left < capacity ? static_cast<uint32_t>(left) : capacity;
        reader->length = 0;
        if (!ReadAt(reader->file, offset, reader->buffer.First(length))) {
            reader->failed = true;
            return tov::ByteView();
        }
        reader->start = offset;
        reader->length = length;
    }
    const uint32_t at = static_cast<uint32_t>(offset - reader->start);
    return tov::ByteView(reader->buffer.Data(), reader->length).From(at);
}

} // namespace vorpcheck
