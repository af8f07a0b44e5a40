/*
 * entry.cpp - opening one entry, by position in name order or by name, and
 * checking its local file header.
 */
#include "archive.h"
#include "name_index.h"

namespace tov
{

namespace
{

/* Compares the caller's folded text with a catalogue entry's name, in the
 * order the catalogue was sorted by. */
int32_t TOVCALLBACK CompareNameWithEntry(const void *name, const void *reference)
{
    return TextCompare(static_cast<const char *>(name),
                       (*static_cast<const EntryReference *>(reference))->name);
}

/* Validates and skips the local file header at readPosition.  A header,
 * name or extra field reaching past the last archive byte is rejected like
 * a header that disagrees with the central one. */
[[nodiscard]] bool CheckLocalHeader(tov_Archive *archive, CentralHeader header)
{
    ArchiveCursor cursor(archive);
    LocalHeader local = cursor.TakeStructure<LocalHeaderLength>();

    if (!local.Valid() || local.Get<LocalMagic>() != LocalHeaderSignature)
        return false;
    /* A data descriptor, or a local CRC-32 of 0, excuses any difference. */
    if (!local.Bytes<LocalComparedFields, ComparedFieldsLength>().SameBytes(
            header.Bytes<CentralComparedFields, ComparedFieldsLength>()) &&
        !(local.Get<LocalFlags>() & FlagDataDescriptor) && local.Get<LocalCrc32>() != 0)
        return false;
    return cursor.Skip(local.Get<LocalNameLength>()) && cursor.Skip(local.Get<LocalExtraLength>());
}

/* Records the entry as the open one, failed or not, and prepares it. */
uint32_t OpenEntry(tov_Archive *archive, const EntryRecord *entry)
{
    archive->currentHeader = entry->header;
    archive->currentName = entry->name;
    return PrepareEntry(archive, CentralHeader::Proven(entry->header));
}

} // namespace

uint32_t PrepareEntry(tov_Archive *archive, CentralHeader header)
{
    ArchiveCursor cursor(archive);
    uint32_t code = TOV_OK;

    if (!cursor.Seek(header.Get<CentralLocalHeaderOffset>()) || !CheckLocalHeader(archive, header))
        code = TOV_ERROR_BAD_HEADER; /* 109, reaching past the end included */
    else if (header.Get<CentralFlags>() & FlagEncrypted)
        code = TOV_ERROR_ENCRYPTED;
    else if (header.Get<CentralMethod>() != MethodStored &&
             header.Get<CentralMethod>() != MethodDeflate)
        code = TOV_ERROR_BAD_HANDLE_OR_METHOD;
    archive->lastError = code;
    return code;
}

void ForgetCurrentEntry(tov_Archive *archive)
{
    if (archive->extractedData != nullptr)
        VirtualFree(archive->extractedData, 0, MEM_RELEASE);
    archive->extractedData = nullptr;
    archive->currentHeader = nullptr;
    archive->currentName = nullptr;
}

} // namespace tov

using namespace tov;

uint32_t TOVAPI tov_vorpOpenEntryByIndexA(tov_Archive *archive, int32_t position, char *nameOut)
{
    if (CheckArchiveHandle(archive) != TOV_OK)
        return 0;
    if (archive->extractedData != nullptr) {
        archive->lastError = TOV_ERROR_ENTRY_HELD;
        return 0;
    }
    if (position < 1 || static_cast<uint32_t>(position) > archive->entryCount) {
        archive->lastError = TOV_ERROR_BAD_POSITION;
        return 0;
    }
    const EntryRecord *entry = archive->catalogue[position - 1];
    if (OpenEntry(archive, entry) != TOV_OK)
        return 0;
    if (nameOut != nullptr)
        TextCopy(nameOut, entry->name);
    return 1;
}

uint32_t TOVAPI tov_vorpOpenEntryByNameA(tov_Archive *archive, char *name)
{
    if (CheckArchiveHandle(archive) != TOV_OK)
        return 0;
    if (archive->extractedData != nullptr) {
        archive->lastError = TOV_ERROR_ENTRY_HELD;
        return 0;
    }
    TextFoldCase(name);
    auto *found = static_cast<const EntryReference *>(
        tov_BinarySearch(name, archive->catalogue, static_cast<int32_t>(archive->entryCount),
                         sizeof(EntryReference), CompareNameWithEntry));
    /* The name order is not transitive once names hold bytes of 0x80 and
     * above (the wrapped difference), so the binary search can miss a name
     * that is there; the name index then finds the entry that a scan of
     * the catalogue would (the first with the name), or says that none has
     * it. */
    if (found == nullptr)
        found = FindEntryName(archive, name);
    if (found == nullptr) {
        archive->lastError = TOV_ERROR_NAME_NOT_FOUND;
        return 0;
    }
    return OpenEntry(archive, *found) == TOV_OK;
}

uint32_t TOVAPI tov_vorpCloseEntry(tov_Archive *archive)
{
    uint32_t code = CheckArchiveHandle(archive);

    if (code != TOV_OK)
        return code;
    ForgetCurrentEntry(archive);
    return TOV_OK;
}
