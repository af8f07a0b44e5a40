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

/* Checks the local file header at the cursor against the central header
 * and moves past it, its name and its extra field.  A header, name or extra
 * field reaching past the last archive byte is rejected like a header that
 * disagrees with the central one (109). */
[[nodiscard]] uint32_t SkipLocalHeader(ArchiveCursor *cursor, CentralHeader header)
{
    LocalHeader local = cursor->TakeStructure<LocalHeaderLength>();

    if (!local.Valid() || local.Get<LocalMagic>() != LocalHeaderSignature)
        return TOV_ERROR_BAD_HEADER;
    /* A data descriptor, or a local CRC-32 of 0, excuses any difference. */
    if (!local.Bytes<LocalComparedFields, ComparedFieldsLength>().SameBytes(
            header.Bytes<CentralComparedFields, ComparedFieldsLength>()) &&
        !(local.Get<LocalFlags>() & FlagDataDescriptor) && local.Get<LocalCrc32>() != 0)
        return TOV_ERROR_BAD_HEADER;
    if (!cursor->Skip(local.Get<LocalNameLength>()) || !cursor->Skip(local.Get<LocalExtraLength>()))
        return TOV_ERROR_BAD_HEADER;
    return TOV_OK;
}

/* Records the entry as the open one, failed or not, and prepares it; where
 * its data starts is found again when it is extracted. */
[[nodiscard]] uint32_t OpenEntry(tov_Archive *archive, const EntryRecord *entry)
{
    archive->currentHeader = entry->header;
    archive->currentName = entry->name;
    ArchiveCursor data;
    return PrepareEntry(archive, entry->header, &data);
}

/* Opens the entry at position (1 to entryCount, in name order) and copies
 * its folded name to nameOut, when not null, once it opened. */
[[nodiscard]] uint32_t OpenEntryAt(tov_Archive *archive, int32_t position, char *nameOut)
{
    if (archive->extractedData != nullptr)
        return TOV_ERROR_ENTRY_HELD;
    if (position < 1 || static_cast<uint32_t>(position) > archive->entryCount)
        return TOV_ERROR_BAD_POSITION;
    const EntryRecord *entry = archive->catalogue[position - 1];
    uint32_t code = OpenEntry(archive, entry);
    if (code == TOV_OK && nameOut != nullptr)
        TextCopy(nameOut, entry->name);
    return code;
}

/* Folds name in place and opens the entry that carries it. */
[[nodiscard]] uint32_t OpenEntryNamed(tov_Archive *archive, char *name)
{
    if (archive->extractedData != nullptr)
        return TOV_ERROR_ENTRY_HELD;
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
    if (found == nullptr)
        return TOV_ERROR_NAME_NOT_FOUND;
    return OpenEntry(archive, *found);
}

} // namespace

uint32_t PrepareEntry(const tov_Archive *archive, CentralHeader header, ArchiveCursor *data)
{
    /* An offset past the last byte gives a cursor that takes nothing. */
    ArchiveCursor cursor = ArchiveCursor::At(archive, header.Get<CentralLocalHeaderOffset>());

    if (SkipLocalHeader(&cursor, header) != TOV_OK)
        return TOV_ERROR_BAD_HEADER;
    if (header.Get<CentralFlags>() & FlagEncrypted)
        return TOV_ERROR_ENCRYPTED;
    if (header.Get<CentralMethod>() != MethodStored && header.Get<CentralMethod>() != MethodDeflate)
        return TOV_ERROR_BAD_HANDLE_OR_METHOD;
    *data = cursor;
    return TOV_OK;
}

} // namespace tov

using namespace tov;

uint32_t TOVAPI tov_vorpOpenEntryByIndexA(tov_Archive *archive, int32_t position, char *nameOut)
{
    if (CheckArchiveHandle(archive) != TOV_OK)
        return 0;
    uint32_t code = OpenEntryAt(archive, position, nameOut);
    archive->lastError = code;
    return code == TOV_OK;
}

uint32_t TOVAPI tov_vorpOpenEntryByNameA(tov_Archive *archive, char *name)
{
    if (CheckArchiveHandle(archive) != TOV_OK)
        return 0;
    uint32_t code = OpenEntryNamed(archive, name);
    archive->lastError = code;
    return code == TOV_OK;
}

uint32_t TOVAPI tov_vorpCloseEntry(tov_Archive *archive)
{
    uint32_t code = CheckArchiveHandle(archive);

    if (code != TOV_OK)
        return code;
    ForgetCurrentEntry(archive);
    return TOV_OK;
}
