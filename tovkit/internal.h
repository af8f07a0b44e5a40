/*
 * internal.h - what the parts of tovkit share and export to nobody.
 */
#ifndef TOV_INTERNAL_H
#define TOV_INTERNAL_H

#include "platform/win32.h"
#include "text/text.h"
#include "tovkit.h"

namespace tov
{

/* The process heap, set at attach; every heap block comes from it. */
extern HANDLE LibraryHeap;

/* Decodes a complete raw DEFLATE stream into output.  The number of bytes
 * written (0 to capacity), or -2 when the stream is damaged, truncated or
 * does not fit.  Reads only the inputLength bytes at input and writes only
 * the capacity bytes at output. */
[[nodiscard]] int32_t DecodeDeflate(const uint8_t *input, int32_t inputLength, uint8_t *output,
                                    int32_t capacity);

/* How far past the last byte it produced DecodeDeflate may have written
 * (inside the capacity): the overshoot of its wide match copies. */
inline constexpr uint32_t DecoderOvershoot = 7;

} // namespace tov

#endif
