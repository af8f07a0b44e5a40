// The archive reader on arbitrary bytes, opened from memory and driven as
// the tester drives every archive: for each position from the count down to
// 1, open by position, close, open by the reported name, extract, close;
// then close the archive.  The bytes lie in an allocation of exactly their
// size, so AddressSanitizer sees any read outside them; LeakSanitizer sees
// anything left unreleased.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tovkit/archive/archive.h"

namespace
{

// Entries that announce more than this are opened but not extracted: a
// buffer that large only exercises the allocator (and trips libFuzzer's
// allocation limit), while the data checks run before it is made.
constexpr uint32_t kLargestExtraction = 16u << 20;

uint32_t AnnouncedSize(const tov_Archive *archive)
{
    return archive->currentHeader.Get<tov::CentralUncompressedSize>();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    tov_AllocInitialization();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 0xFFFFFFFFu)
        return 0;
    std::vector<uint8_t> bytes(data, data + size);
    static std::vector<char> name(65536);
    uint32_t code = 0;
    tov_Archive *archive =
        tov_vorpOpenMemoryArchive(bytes.data(), static_cast<uint32_t>(size), &code);
    if (archive == nullptr) {
        if (code == 0)
            abort();
        return 0;
    }
    int32_t count = tov_vorpGetEntryCount(archive);
    for (int32_t i = count; i >= 1; i--) {
        if (!tov_vorpOpenEntryByIndexA(archive, i, name.data())) {
            tov_vorpCloseEntry(archive);
            continue;
        }
        tov_vorpCloseEntry(archive);
        // The reported name must find an entry (not necessarily the same
        // one when several fold alike).
        if (!tov_vorpOpenEntryByNameA(archive, name.data())) {
            if (tov_vorpGetLastError(archive) == TOV_ERROR_NAME_NOT_FOUND)
                abort();
        } else if (AnnouncedSize(archive) <= kLargestExtraction) {
            uint32_t extracted = 0;
            auto *out = static_cast<const uint8_t *>(tov_vorpDecompressEntry(archive, &extracted));
            if (out != nullptr) {
                if (out[extracted] != 0)
                    abort();
                // A second extraction hands the held buffer back.
                if (tov_vorpDecompressEntry(archive, nullptr) != out)
                    abort();
            }
        }
        tov_vorpCloseEntry(archive);
    }
    if (tov_vorpCloseArchive(archive) == 0)
        abort();
    return 0;
}
