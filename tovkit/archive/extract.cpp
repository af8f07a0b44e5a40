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

/* Fills buffer (u + 1 bytes, zero-filled) from the data at readPosition,
 * which the caller proved to lie inside the archive. */
void ExtractEntryData(tov_Archive *archive, uint8_t *buffer)
{
    ArchiveCursor cursor(archive);
    CentralHeader header = CentralHeader::Proven(archive->currentHeader);
    uint32_t u = header.Get<CentralUncompressedSize>();
    ByteView data = cursor.Take(EntryDataLength(header));

    if (header.Get<CentralMethod>() == MethodStored) {
        /* Stored data has no CRC-32 test. */
        __builtin_memcpy(buffer, data.Data(), u);
        archive->lastError = TOV_OK;
        return;
    }
    int32_t produced =
        DecodeDeflate(data.Data(), static_cast<int32_t>(data.Length()), buffer,
                      static_cast<int32_t>(u < DecoderLengthLimit ? u : DecoderLengthLimit));
    if (produced < 0 ||
        tov_CreateCrc32(0, buffer, static_cast<uint32_t>(produced)) != header.Get<CentralCrc32>()) {
        archive->lastError = TOV_ERROR_BAD_DATA;
        return;
    }
    /* A stream that ends short of u may leave the decoder's wide-copy
     * overshoot behind its last byte; the rest of the buffer was never
     * written and is zero as committed, and stays untouched (a claimed size
     * far beyond the data costs no time and no memory). */
    uint32_t rest = u - static_cast<uint32_t>(produced);
    __builtin_memset(buffer + produced, 0, rest < DecoderOvershoot ? rest : DecoderOvershoot);
    archive->lastError = TOV_OK;
}

} // namespace

} // namespace tov

using namespace tov;

void *TOVAPI tov_vorpDecompressEntry(tov_Archive *archive, uint32_t *sizeOut)
{
    if (CheckArchiveHandle(archive) != TOV_OK)
        return nullptr;
    if (archive->currentHeader == nullptr) {
        archive->lastError = TOV_ERROR_NO_ENTRY_OPEN;
        return nullptr;
    }
    CentralHeader header = CentralHeader::Proven(archive->currentHeader);
    uint32_t u = header.Get<CentralUncompressedSize>();
    /* Extracted already: the same buffer again, nothing read, nothing lost. */
    if (archive->extractedData != nullptr) {
        if (sizeOut != nullptr)
            *sizeOut = u;
        archive->lastError = TOV_OK;
        return archive->extractedData;
    }
    /* Locate the data afresh: an entry whose opening failed fails here with
     * the same code, and nothing depends on where readPosition was left. */
    if (PrepareEntry(archive, header) != TOV_OK)
        return nullptr;
    if (u != 0) {
        uint32_t length = EntryDataLength(header);
        bool deflate = header.Get<CentralMethod>() == MethodDeflate;
        if (!ArchiveCursor(archive).Has(length) || (deflate && length > DecoderLengthLimit)) {
            archive->lastError = ErrorDataPastEnd;
            return nullptr;
        }
    }
    /* u + 1 bytes cannot exist for u = 0xFFFFFFFF (and would wrap to 0). */
    auto *buffer = u == 0xFFFFFFFFu ? nullptr
                                    : static_cast<uint8_t *>(VirtualAlloc(
                                          nullptr, SIZE_T{u} + 1, MEM_COMMIT, PAGE_READWRITE));
    if (buffer == nullptr) {
        archive->lastError = TOV_ERROR_NO_MEMORY;
        return nullptr;
    }
    ScopeExit releaseBuffer{[&] { VirtualFree(buffer, 0, MEM_RELEASE); }};
    if (sizeOut != nullptr)
        *sizeOut = u;
    if (u != 0) {
        ExtractEntryData(archive, buffer);
        if (archive->lastError != TOV_OK)
            return nullptr;
    }
    releaseBuffer.Dismiss();
    archive->extractedData = buffer;
    return buffer;
}
