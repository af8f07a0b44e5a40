// DecodeDeflate on arbitrary bytes, into several capacities, against zlib.
// Whatever zlib decodes within a capacity must decode to the same bytes
// here; the one thing we accept and zlib does not is a lone literal/length
// or distance code longer than one bit (zlib: an incomplete set).
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tovkit/internal.h"

namespace
{

constexpr size_t MaxOutput = 1 << 17;

bool ZlibRefusesLoneCode(const char *message)
{
    return message && (std::strcmp(message, "invalid literal/lengths set") == 0 ||
                       std::strcmp(message, "invalid distances set") == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    static std::vector<uint8_t> theirs(MaxOutput + 1), ours(MaxOutput + 1);

    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        abort();
    z.next_in = const_cast<uint8_t *>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = theirs.data();
    z.avail_out = MaxOutput;
    bool zlibEnded = inflate(&z, Z_FINISH) == Z_STREAM_END;
    size_t zlibLength = z.total_out;
    bool loneCode = ZlibRefusesLoneCode(z.msg);
    inflateEnd(&z);

    const size_t capacities[] = {0, 1, 258, 4096, zlibLength, zlibLength + 1, MaxOutput};
    for (size_t capacity : capacities) {
        if (capacity > MaxOutput)
            continue;
        std::vector<uint8_t> input(data, data + size); // exact size, for ASan
        int32_t result = tov::DecodeDeflate({input.data(), static_cast<uint32_t>(size)},
                                            {ours.data(), static_cast<uint32_t>(capacity)});
        bool zlibFits = zlibEnded && zlibLength <= capacity;
        if (zlibFits) {
            if (result != static_cast<int32_t>(zlibLength) ||
                std::memcmp(ours.data(), theirs.data(), zlibLength) != 0)
                abort();
        } else if (result != -2 && !loneCode) {
            abort();
        }
    }
    return 0;
}
