/*
 * probe.cpp - a look at a file after its test failed: why it did not open,
 * and the names of its failing entries as the archive spells them.
 *
 * Both run only for failed files and only read: a row's status is always
 * the library's.  Every read of the file's bytes goes through ImageBytes,
 * which checks it against the size.
 */
#include "cli.h"

namespace vorpcheck
{

namespace
{

constexpr uint32_t EndSignature = 0x06054B50;
constexpr uint32_t CentralSignature = 0x02014B50;
constexpr uint32_t Zip64LocatorSignature = 0x07064B50;

/* The end record: signature, disk numbers (4, 6), headers on this disk (8)
 * and in all (10), directory size (12) and offset (16), comment length
 * (20); the comment follows. */
constexpr uint32_t EndLength = 22;
/* How far back the reader looks for the end record's start: a comment of
 * up to 4,074 bytes. */
constexpr uint32_t ReaderSearch = 4096;
/* A comment's length is 16 bits. */
constexpr uint32_t LongestSearch = EndLength + 0xFFFF;
/* The ZIP64 locator stands right before the end record. */
constexpr uint32_t Zip64LocatorLength = 20;
/* A central header: name length (28), extra field (30) and comment (32)
 * lengths; the name follows the fixed part. */
constexpr uint32_t CentralLength = 46;

/* The bytes of a loaded file, every read checked against its size. */
struct ImageBytes {
    const uint8_t *data;
    uint32_t size;

    [[nodiscard]] bool Has(uint64_t at, uint64_t length) const
    {
        return at <= size && length <= size - at;
    }
    /* 0 past the end. */
    [[nodiscard]] uint32_t U16(uint64_t at) const
    {
        return Has(at, 2) ? (uint32_t)(data[at] | data[at + 1] << 8) : 0;
    }
    [[nodiscard]] uint32_t U32(uint64_t at) const
    {
        return Has(at, 4) ? (uint32_t)data[at] | (uint32_t)data[at + 1] << 8 |
                                (uint32_t)data[at + 2] << 16 | (uint32_t)data[at + 3] << 24
                          : 0;
    }
};

struct EndRecord {
    uint32_t at;
    uint32_t disk, directoryDisk, countHere, count, directorySize, directoryOffset;
};

/* The end record as the reader finds it: the signature nearest the end
 * within the reader's reach. */
[[nodiscard]] bool FindEndRecord(ImageBytes image, EndRecord *end)
{
    for (uint32_t back = EndLength; back <= ReaderSearch && back <= image.size; back++) {
        uint32_t at = image.size - back;
        if (image.U32(at) != EndSignature)
            continue;
        *end = EndRecord{at,
                         image.U16(at + 4),
                         image.U16(at + 6),
                         image.U16(at + 8),
                         image.U16(at + 10),
                         image.U32(at + 12),
                         image.U32(at + 16)};
        return true;
    }
    return false;
}

/* Beyond the reader's reach: an end record whose comment runs exactly to
 * the end of the file. */
[[nodiscard]] bool LongCommentEndRecord(ImageBytes image)
{
    for (uint32_t back = ReaderSearch + 1; back <= LongestSearch && back <= image.size; back++) {
        uint32_t at = image.size - back;
        if (image.U32(at) == EndSignature && image.U16(at + 20) == back - EndLength)
            return true;
    }
    return false;
}

enum class Walk { Consistent, Mismatch, Damaged };

/* The end record's count of central headers, read from the directory's
 * offset: they must take exactly its size. */
[[nodiscard]] Walk WalkDirectory(ImageBytes image, const EndRecord &end)
{
    uint64_t at = end.directoryOffset;
    uint64_t limit = (uint64_t)end.directoryOffset + end.directorySize;
    for (uint32_t i = 0; i < end.count; i++) {
        if (image.U32(at) != CentralSignature || !image.Has(at, CentralLength))
            return at == limit ? Walk::Mismatch : Walk::Damaged;
        at += CentralLength + image.U16(at + 28) + image.U16(at + 30) + image.U16(at + 32);
    }
    return at == limit ? Walk::Consistent : Walk::Mismatch;
}

/* What the file's last bytes tell (tail: up to LongestSearch of them,
 * ending where the file ends); None: the whole file must tell. */
[[nodiscard]] Reason ReasonOfTail(ImageBytes tail)
{
    EndRecord end;
    if (!FindEndRecord(tail, &end))
        return LongCommentEndRecord(tail) ? Reason::LongComment : Reason::NoEndRecord;
    if ((end.at >= Zip64LocatorLength &&
         tail.U32(end.at - Zip64LocatorLength) == Zip64LocatorSignature) ||
        end.count == 0xFFFF || end.countHere == 0xFFFF || end.directorySize == 0xFFFFFFFF ||
        end.directoryOffset == 0xFFFFFFFF)
        return Reason::Zip64;
    if (end.disk != 0 || end.directoryDisk != 0)
        return Reason::Spanned;
    return Reason::None;
}

/* The file's last bytes (the whole of a short file) in a heap block, or
 * null. */
[[nodiscard]] uint8_t *ReadTail(const char *path, uint32_t *length)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    DWORD high = 0;
    DWORD size = GetFileSize(file, &high);
    uint8_t *tail = nullptr;
    *length = size < LongestSearch ? size : LongestSearch;
    if (size != INVALID_FILE_SIZE && high == 0 &&
        SetFilePointer(file, (LONG)(size - *length), nullptr, FILE_BEGIN) !=
            INVALID_SET_FILE_POINTER &&
        (tail = (uint8_t *)tov_AllocMemory(*length + 1)) != nullptr) {
        DWORD read = 0;
        if (!ReadFile(file, tail, *length, &read, nullptr) || read != *length) {
            tov_FreeMemory(tail);
            tail = nullptr;
        }
    }
    CloseHandle(file);
    return tail;
}

/* The rest, from the whole file. */
[[nodiscard]] Reason ReasonOfImage(ImageBytes image)
{
    EndRecord end;
    if (!FindEndRecord(image, &end))
        return Reason::None; /* the file changed since its tail was read */

    /* The reader's own code says the rest where it is specific. */
    uint32_t code = 0;
    tov_Archive *archive = tov_vorpOpenMemoryArchive(image.data, image.size, &code);
    if (archive != nullptr) {
        /* The file changed since it failed. */
        tov_vorpCloseArchive(archive);
        return Reason::None;
    }
    switch (code) {
    case TOV_ERROR_OVERLAPPING_ENTRIES:
        return Reason::Overlapping;
    case TOV_ERROR_DIRECTORY_MISMATCH:
        return Reason::DirectoryMismatch;
    case TOV_ERROR_EMPTY_ARCHIVE:
        return Reason::NoEntries;
    case TOV_ERROR_NO_MEMORY:
        return Reason::NoMemory;
    case TOV_ERROR_BAD_HEADER:
        return Reason::DamagedDirectory; /* count and size: one of them 0 */
    default:
        break;
    }
    /* Offsets that count from the archive's start, with bytes before it (a
     * self-extractor, a prefixed file): no central header where the end
     * record says, but one where a directory of its size would end right
     * before the end record. */
    if (end.directorySize <= end.at) {
        uint32_t expected = end.at - end.directorySize;
        if (expected > end.directoryOffset && image.U32(expected) == CentralSignature &&
            image.U32(end.directoryOffset) != CentralSignature)
            return Reason::Prefixed;
    }
    switch (WalkDirectory(image, end)) {
    case Walk::Mismatch:
        return Reason::DirectoryMismatch;
    case Walk::Damaged:
        return Reason::DamagedDirectory;
    case Walk::Consistent:
        break;
    }
    return Reason::None;
}

/* ---- Names as the archive spells them ------------------------------------ */

/* FNV-1a over the folded bytes: the reader folds A-Z to a-z and "/" to
 * "\", nothing else. */
constexpr uint8_t Fold(uint8_t c)
{
    return c >= 'A' && c <= 'Z' ? (uint8_t)(c + 0x20) : c == '/' ? (uint8_t)'\\' : c;
}
static_assert(Fold('A') == 'a' && Fold('/') == '\\' && Fold(0xC4) == 0xC4, "the reader's fold");

uint32_t FoldedHash(const uint8_t *name, uint32_t length)
{
    uint32_t hash = 2166136261u;
    for (uint32_t i = 0; i < length; i++)
        hash = (hash ^ Fold(name[i])) * 16777619u;
    return hash;
}

/* Table slots: 0 empty, index + 1 a failure still to spell, Spelled one
 * done (probes go on past it). */
constexpr uint32_t Spelled = 0xFFFFFFFFu;

[[nodiscard]] bool SameFolded(const uint8_t *raw, uint32_t length, const char *folded)
{
    for (uint32_t i = 0; i < length; i++)
        if (folded[i] == '\0' || Fold(raw[i]) != (uint8_t)folded[i])
            return false;
    return folded[length] == '\0';
}

[[nodiscard]] bool SameBytes(const uint8_t *raw, uint32_t length, const char *name)
{
    for (uint32_t i = 0; i < length; i++)
        if ((uint8_t)name[i] != raw[i])
            return false;
    return name[length] == '\0';
}

} // namespace

Reason FindReason(const char *path, uint32_t status)
{
    if (status == TOV_ERROR_NO_ARCHIVE) {
        /* 108: the file did not load.  Only an empty file is told apart. */
        HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return Reason::None;
        DWORD high = 0;
        DWORD size = GetFileSize(file, &high);
        CloseHandle(file);
        return size == 0 && high == 0 ? Reason::EmptyFile : Reason::None;
    }
    if (status != TOV_ERROR_NOT_AN_ARCHIVE)
        return Reason::None;
    /* Most files that are no archive tell by their tail alone: only that
     * is read of them. */
    uint32_t length = 0;
    uint8_t *tail = ReadTail(path, &length);
    if (tail == nullptr)
        return Reason::None;
    Reason reason = ReasonOfTail(ImageBytes{tail, length});
    tov_FreeMemory(tail);
    if (reason != Reason::None)
        return reason;
    uint32_t size = 0;
    void *image = tov_GetFileContentsA(path, &size);
    if (image == nullptr)
        return Reason::None;
    reason = ReasonOfImage(ImageBytes{(const uint8_t *)image, size});
    VirtualFree(image, 0, MEM_RELEASE);
    return reason;
}

void SpellFailureNames(const void *data, uint32_t size, FailureList *failures)
{
    ImageBytes image{(const uint8_t *)data, size};
    EndRecord end;
    if (failures->count == 0 || !FindEndRecord(image, &end))
        return;
    /* A power of two at least twice the failures. */
    uint32_t tableSize = 16;
    while (tableSize < failures->count * 2u)
        tableSize *= 2;
    uint32_t *table = (uint32_t *)tov_AllocMemory(tableSize * (uint32_t)sizeof(uint32_t));
    if (table == nullptr)
        return;
    uint32_t unspelled = 0;
    for (uint32_t i = 0; i < failures->count; i++) {
        const FailureRecord &record = failures->records[i];
        if (record.name == NoName)
            continue;
        const char *name = FailureName(*failures, record);
        /* Ascending positions go in first: among equal names the probe
         * meets the lowest position first. */
        uint32_t slot = FoldedHash((const uint8_t *)name, tov::TextLength(name)) & (tableSize - 1);
        while (table[slot] != 0)
            slot = (slot + 1) & (tableSize - 1);
        table[slot] = i + 1;
        unspelled++;
    }
    uint64_t at = end.directoryOffset;
    for (uint32_t n = 0; n < end.count && unspelled != 0; n++) {
        if (image.U32(at) != CentralSignature || !image.Has(at, CentralLength))
            break;
        uint32_t length = image.U16(at + 28);
        if (!image.Has(at + CentralLength, length))
            break;
        const uint8_t *raw = image.data + at + CentralLength;
        for (uint32_t slot = FoldedHash(raw, length) & (tableSize - 1); table[slot] != 0;
             slot = (slot + 1) & (tableSize - 1)) {
            if (table[slot] == Spelled)
                continue;
            uint32_t index = table[slot] - 1;
            const char *folded = FailureName(*failures, failures->records[index]);
            if (!SameFolded(raw, length, folded))
                continue;
            table[slot] = Spelled;
            unspelled--;
            if (!SameBytes(raw, length, folded))
                (void)RenameFailure(failures, index, (const char *)raw, length);
            break;
        }
        at += CentralLength + length + image.U16(at + 30) + image.U16(at + 32);
    }
    tov_FreeMemory(table);
}

void SpellFailureNamesOfFile(const char *path, FailureList *failures)
{
    if (failures->count == 0)
        return;
    uint32_t size = 0;
    void *image = tov_GetFileContentsA(path, &size);
    if (image == nullptr)
        return;
    SpellFailureNames(image, size, failures);
    VirtualFree(image, 0, MEM_RELEASE);
}

} // namespace vorpcheck
