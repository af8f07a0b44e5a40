// DecodeDeflate on arbitrary bytes, into several capacities, against zlib.
// Whatever zlib decodes within a capacity must decode to the same bytes
// here; the one thing we accept and zlib does not is a lone literal/length
// or distance code longer than one bit (zlib: an incomplete set).  Then the
// same bytes as a stream (stream.h), in pieces whose sizes the input gives,
// through the smallest window: the one-shot result, bytes and success; and
// as Deflate64, where only staying in bounds is checked.  TOV_FAST_LOOP=plain
// fuzzes the plain fast loop on a BMI2 processor.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tovkit/deflate/deflate.h"
#include "tovkit/deflate/stream.h"
#include "tovkit/internal.h"

namespace
{

constexpr size_t MaxOutput = 1 << 17;

bool ZlibRefusesLoneCode(const char *message)
{
    return message && (std::strcmp(message, "invalid literal/lengths set") == 0 ||
                       std::strcmp(message, "invalid distances set") == 0);
}

/* Streams data through a window of history + StreamOutputReserve bytes,
 * each piece an exact-size copy (for ASan), the piece sizes taken from the
 * input's own bytes; the output goes to out until it passes limit. */
tov::StreamStatus DecodeAsStream(const uint8_t *data, size_t size, bool deflate64, size_t limit,
                                 std::vector<uint8_t> *out)
{
    static tov::StreamScratch scratch;
    tov::Stream stream;
    tov::StreamBegin(&stream, &scratch, deflate64);
    uint32_t history = deflate64 ? tov::Stream64HistoryBytes : tov::StreamHistoryBytes;
    std::vector<uint8_t> window(history + tov::StreamOutputReserve);
    size_t taken = 0, end = 0, draw = 0;
    uint32_t outPos = 0;
    out->clear();
    for (;;) {
        if (end < size && end - taken < tov::StreamInputReserve) {
            size_t piece = 1 + data[draw % size] + 256u * (data[(draw + 1) % size] % 8);
            draw += 2;
            end = end + piece < size ? end + piece : size;
            continue;
        }
        std::vector<uint8_t> piece(data + taken, data + end);
        tov::StreamBuffers b{piece.data(),  static_cast<uint32_t>(piece.size()),  end == size,
                             window.data(), static_cast<uint32_t>(window.size()), outPos};
        tov::StreamStatus status = tov::StreamDecode(&stream, &b);
        if (b.in < piece.data() || b.in + b.inLength != piece.data() + piece.size() ||
            b.outPos < outPos || b.outPos > window.size())
            abort();
        taken += static_cast<size_t>(b.in - piece.data());
        out->insert(out->end(), window.data() + outPos, window.data() + b.outPos);
        outPos = b.outPos;
        if (out->size() > limit)
            return tov::StreamStatus::OutputFull;
        if (status == tov::StreamStatus::OutputFull) {
            uint32_t keep = outPos < history ? outPos : history;
            std::memmove(window.data(), window.data() + outPos - keep, keep);
            outPos = keep;
        } else if (status == tov::StreamStatus::NeedInput) {
            if (end == size || b.inLength >= tov::StreamInputReserve)
                abort(); /* asked for more after the input ended, or too soon */
        } else {
            return status;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const char *loop = std::getenv("TOV_FAST_LOOP");
    if (loop != nullptr && std::strcmp(loop, "plain") == 0 &&
        !tov::ChooseFastLoop(tov::FastLoopKind::Plain))
        abort();
    return 0;
}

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

    /* The stream against the one-shot decode with the most room: the same
     * bytes where that succeeds; where it fails, a failure or more output
     * than that room. */
    std::vector<uint8_t> input(data, data + size);
    int32_t whole = tov::DecodeDeflate({input.data(), static_cast<uint32_t>(size)},
                                       {ours.data(), static_cast<uint32_t>(MaxOutput)});
    static std::vector<uint8_t> streamed;
    tov::StreamStatus status = DecodeAsStream(data, size, false, MaxOutput, &streamed);
    if (whole >= 0) {
        if (status != tov::StreamStatus::Finished ||
            streamed.size() != static_cast<size_t>(whole) ||
            (whole > 0 && std::memcmp(streamed.data(), ours.data(), streamed.size()) != 0))
            abort();
    } else if (status != tov::StreamStatus::Failed && status != tov::StreamStatus::OutputFull) {
        abort();
    }
    (void)DecodeAsStream(data, size, true, 4 * MaxOutput, &streamed);
    return 0;
}
