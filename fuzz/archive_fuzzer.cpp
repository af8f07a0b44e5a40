// The archive reader on arbitrary bytes, opened from memory and checked by
// the tester's own per-archive check (vorpcheck/check/archive_check.cpp):
// for each position from the count down to 1, open by position, close,
// open by the reported name, close, open by position again, extract,
// close; then close the archive.  The bytes lie in an allocation of exactly
// their size, so AddressSanitizer sees any read outside them; LeakSanitizer
// sees anything left unreleased.
//
// The check's calls to tov_vorpDecompressEntry are linked to the wrapper
// below (-Wl,--wrap, fuzz/archive.cmake), which adds what every extraction
// must give: the terminating zero, and the held buffer on a second call.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tovkit/archive/archive.h"
#include "vorpcheck/check/archive_check.h"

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

// The reported name must find an entry (not necessarily the same one when
// several fold alike).
void CheckFailure(void *, const vorpcheck::FailedEntry &failure)
{
    if (failure.step == vorpcheck::FailedStep::LookupByName &&
        failure.code == TOV_ERROR_NAME_NOT_FOUND)
        abort();
}

} // namespace

extern "C" void *TOVAPI __real_tov_vorpDecompressEntry(tov_Archive *archive, uint32_t *sizeOut);

extern "C" void *TOVAPI __wrap_tov_vorpDecompressEntry(tov_Archive *archive, uint32_t *sizeOut)
{
    if (archive != nullptr && archive->currentHeader.Valid() &&
        AnnouncedSize(archive) > kLargestExtraction)
        return nullptr;
    uint32_t extracted = 0;
    auto *out = static_cast<const uint8_t *>(__real_tov_vorpDecompressEntry(archive, &extracted));
    if (out != nullptr) {
        if (out[extracted] != 0)
            abort();
        // A second extraction hands the held buffer back.
        if (__real_tov_vorpDecompressEntry(archive, nullptr) != out)
            abort();
        if (sizeOut != nullptr)
            *sizeOut = extracted;
    }
    return const_cast<uint8_t *>(out);
}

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
    static std::vector<char> name(vorpcheck::EntryNameSize);
    uint32_t code = 0;
    tov_Archive *archive =
        tov_vorpOpenMemoryArchive(bytes.data(), static_cast<uint32_t>(size), &code);
    if (archive == nullptr) {
        if (code == 0)
            abort();
        return 0;
    }
    (void)vorpcheck::CheckArchiveEntries(archive, tov_vorpGetEntryCount(archive), name.data(),
                                         CheckFailure, nullptr, nullptr);
    if (tov_vorpCloseArchive(archive) == 0)
        abort();
    return 0;
}
