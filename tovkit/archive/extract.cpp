/*
 * extract.cpp - extracting the open entry into a fresh buffer: stored data
 * copied, DEFLATE data decoded in one call and checked against its CRC-32.
 */
#include "archive.h"
#include "tovkit/core/scope_exit.h"

namespace tov
{

namespace
{

/* The largest length the decoder takes (its lengths are signed). */
constexpr uint32_t DecoderLengthLimit = 0x7FFFFFFFu;

/* Fills buffer (u + 1 bytes, zero-filled) from data, the entry's data
 * bytes in the archive. */
[[nodiscard]] uint32_t ExtractEntryData(CentralHeader header, ByteView data, uint8_t *buffer)
{
    uint32_t u = header.Get<CentralUncompressedSize>();

    if (header.Get<CentralMethod>() == MethodStored) {
        /* Stored data has no CRC-32 test. */
        __builtin_memcpy(buffer, data.Data(), u);
        return TOV_OK;
    }
    int32_t produced = DecodeDeflate(
        data, MutableByteView(buffer, u < DecoderLengthLimit ? u : DecoderLengthLimit));
    if (produced < 0 ||
        Crc32(ByteView(buffer, static_cast<uint32_t>(produced))) != header.Get<CentralCrc32>())
        return TOV_ERROR_BAD_DATA;
    /* A stream that ends short of u may leave the decoder's wide-copy
     * overshoot behind its last byte; the rest of the buffer was never
     * written and is zero as committed, and stays untouched (a claimed size
     * far beyond the data costs no time and no memory). */
    uint32_t rest = u - static_cast<uint32_t>(produced);
    __builtin_memset(buffer + produced, 0, rest < DecoderOvershoot ? rest : DecoderOvershoot);
    return TOV_OK;
}

/* Extracts the open entry into a fresh buffer, kept in extractedData; the
 * entry's size goes to sizeOut, when not null, once there is a buffer for
 * it (from the second call on, the same buffer again). */
[[nodiscard]] uint32_t ExtractOpenEntry(tov_Archive *archive, uint32_t *sizeOut)
{
    if (!archive->currentHeader.Valid())
        return TOV_ERROR_NO_ENTRY_OPEN;
    CentralHeader header = archive->currentHeader;
    uint32_t u = header.Get<CentralUncompressedSize>();
    /* Extracted already: the same buffer again, nothing read, nothing lost. */
    if (archive->extractedData != nullptr) {
        if (sizeOut != nullptr)
            *sizeOut = u;
        return TOV_OK;
    }
    /* Locate the data afresh: an entry whose opening failed fails here with
     * the same code. */
    ArchiveCursor cursor;
    uint32_t code = PrepareEntry(archive, header, &cursor);
    if (code != TOV_OK)
        return code;
    ByteView data;
    if (u != 0) {
        data = cursor.Take(EntryDataLength(header));
        bool deflate = header.Get<CentralMethod>() == MethodDeflate;
        if (!data.Valid() || (deflate && data.Length() > DecoderLengthLimit))
            return ErrorDataPastEnd;
    }
    /* u + 1 bytes cannot exist for u = 0xFFFFFFFF (and would wrap to 0). */
    auto *buffer = u == 0xFFFFFFFFu ? nullptr
                                    : static_cast<uint8_t *>(VirtualAlloc(
                                          nullptr, SIZE_T{u} + 1, MEM_COMMIT, PAGE_READWRITE));
    if (buffer == nullptr)
        return TOV_ERROR_NO_MEMORY;
    ScopeExit releaseBuffer{[&] { VirtualFree(buffer, 0, MEM_RELEASE); }};
    if (sizeOut != nullptr)
        *sizeOut = u;
    if (u != 0) {
        code = ExtractEntryData(header, data, buffer);
        if (code != TOV_OK)
            return code;
    }
    releaseBuffer.Dismiss();
    archive->extractedData = buffer;
    return TOV_OK;
}

} // namespace

} // namespace tov

using namespace tov;

void *TOVAPI tov_vorpDecompressEntry(tov_Archive *archive, uint32_t *sizeOut)
{
    if (CheckArchiveHandle(archive) != TOV_OK)
        return nullptr;
    uint32_t code = ExtractOpenEntry(archive, sizeOut);
    archive->lastError = code;
    return code == TOV_OK ? archive->extractedData : nullptr;
}
