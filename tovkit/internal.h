/*
 * internal.h - what the parts of tovkit share and export to nobody.
 */
#ifndef TOV_INTERNAL_H
#define TOV_INTERNAL_H

#include "platform/win32.h"
#include "text/text.h"
#include "tovkit.h"
#include "tovkit/core/span.h"

namespace tov
{

/* The process heap, set at attach; every heap block comes from it. */
extern HANDLE LibraryHeap;

/* A heap block like tov_AllocMemory's (released by tov_FreeMemory, nullptr
 * when the heap has no room) whose bytes are left as the heap gives them:
 * for scratch that its user writes before it reads. */
[[nodiscard]] void *AllocScratch(uint32_t size);
#ifndef _WIN32
/* Natively, a byte that fills every scratch block when not 0: the tests set
 * it to show that no byte of scratch is read before it is written. */
extern uint32_t ScratchPoison;
#endif

namespace detail
{
/* DecodeDeflate's body, over the views' addresses and lengths.  Views
 * passed by value cost the i686 build about ten instructions a call here
 * (gcc keeps their fields in registers across the scratch allocations
 * instead of reading them from the argument slots), so the body keeps its
 * scalar parameters; nothing but DecodeDeflate calls it. */
[[nodiscard]] int32_t DecodeDeflate(const uint8_t *input, int32_t inputLength, uint8_t *output,
                                    int32_t capacity);
} // namespace detail

/* Decodes a complete raw DEFLATE stream into output.  The number of bytes
 * written (0 to output's length), or -2 when the stream is damaged,
 * truncated or does not fit.  Reads only input's bytes and writes only
 * output's; lengths are taken as signed, so a view of 2^31 bytes or more
 * fails. */
[[nodiscard]] inline int32_t DecodeDeflate(ByteView input, MutableByteView output)
{
    return detail::DecodeDeflate(input.Data(), static_cast<int32_t>(input.Length()), output.Data(),
                                 static_cast<int32_t>(output.Length()));
}

/* The CRC-32 of bytes continued from crc (0 for a fresh one): the exported
 * tov_CreateCrc32 over a view. */
[[nodiscard]] inline uint32_t Crc32(ByteView bytes, uint32_t crc = 0)
{
    return tov_CreateCrc32(crc, bytes.Data(), bytes.Length());
}

/* How far past the last byte it produced DecodeDeflate may have written
 * (inside the capacity): the overshoot of its wide match copies, which
 * write 40 bytes at least per match natively, 24 on i686. */
inline constexpr uint32_t DecoderOvershoot = sizeof(void *) == 8 ? 39 : 23;

} // namespace tov

#endif
