/*
 * extract.cpp - extracting the open entry into a fresh buffer: stored data
 * copied, DEFLATE data decoded in one call and checked against its CRC-32.
 */
#include "archive.h"

/* The largest length the decoder takes (its lengths are signed). */
#define DECODER_LENGTH_LIMIT 0x7FFFFFFFu

/* The number of archive bytes the entry's data occupies. */
static uint32_t EntryDataLength(const uint8_t *header)
{
    if (ReadLe16(header + CENTRAL_METHOD) == METHOD_STORED)
        return ReadLe32(header + CENTRAL_UNCOMPRESSED_SIZE);
    return ReadLe32(header + CENTRAL_COMPRESSED_SIZE);
}

/* Fills buffer (u + 1 bytes, zero-filled) from the data at readPosition,
 * which the caller proved to lie inside the archive. */
static void ExtractEntryData(tov_Archive *archive, uint8_t *buffer)
{
    const uint8_t *header = archive->currentHeader;
    uint32_t u = ReadLe32(header + CENTRAL_UNCOMPRESSED_SIZE);
    const uint8_t *data = ArchiveTake(archive, EntryDataLength(header));
    int32_t produced;

    if (ReadLe16(header + CENTRAL_METHOD) == METHOD_STORED) {
        /* Stored data has no CRC-32 test. */
        __builtin_memcpy(buffer, data, u);
        archive->lastError = TOV_OK;
        return;
    }
    produced = DecodeDeflate(data, (int32_t)ReadLe32(header + CENTRAL_COMPRESSED_SIZE), buffer,
                             (int32_t)(u < DECODER_LENGTH_LIMIT ? u : DECODER_LENGTH_LIMIT));
    if (produced < 0 ||
        tov_CreateCrc32(0, buffer, (uint32_t)produced) != ReadLe32(header + CENTRAL_CRC32)) {
        archive->lastError = TOV_ERROR_BAD_DATA;
        return;
    }
    /* A stream that ends short of u may leave the decoder's wide-copy
     * overshoot behind its last byte; the buffer past the data is zero. */
    if ((uint32_t)produced < u)
        __builtin_memset(buffer + produced, 0, u - (uint32_t)produced);
    archive->lastError = TOV_OK;
}

void *TOVAPI tov_vorpDecompressEntry(tov_Archive *archive, uint32_t *sizeOut)
{
    const uint8_t *header;
    uint32_t u;
    uint8_t *buffer;

    if (CheckArchiveHandle(archive) != TOV_OK)
        return NULL;
    header = archive->currentHeader;
    if (header == NULL) {
        archive->lastError = TOV_ERROR_NO_ENTRY_OPEN;
        return NULL;
    }
    u = ReadLe32(header + CENTRAL_UNCOMPRESSED_SIZE);
    /* Extracted already: the same buffer again, nothing read, nothing lost. */
    if (archive->extractedData != NULL) {
        if (sizeOut != NULL)
            *sizeOut = u;
        archive->lastError = TOV_OK;
        return archive->extractedData;
    }
    /* Locate the data afresh: an entry whose opening failed fails here with
     * the same code, and nothing depends on where readPosition was left. */
    if (PrepareEntry(archive, header) != TOV_OK)
        return NULL;
    if (u != 0) {
        uint32_t length = EntryDataLength(header);
        int deflate = ReadLe16(header + CENTRAL_METHOD) == METHOD_DEFLATE;
        if (!ArchiveHas(archive, length) || (deflate && length > DECODER_LENGTH_LIMIT)) {
            archive->lastError = ERROR_DATA_PAST_END;
            return NULL;
        }
    }
    /* u + 1 bytes cannot exist for u = 0xFFFFFFFF (and would wrap to 0). */
    buffer = u == 0xFFFFFFFFu
                 ? NULL
                 : (uint8_t *)VirtualAlloc(NULL, (SIZE_T)u + 1, MEM_COMMIT, PAGE_READWRITE);
    if (buffer == NULL) {
        archive->lastError = TOV_ERROR_NO_MEMORY;
        return NULL;
    }
    if (sizeOut != NULL)
        *sizeOut = u;
    if (u != 0) {
        ExtractEntryData(archive, buffer);
        if (archive->lastError != TOV_OK) {
            VirtualFree(buffer, 0, MEM_RELEASE);
            return NULL;
        }
    }
    archive->extractedData = buffer;
    return buffer;
}
