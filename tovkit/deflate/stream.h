/*
 * stream.h - the DEFLATE decoder as a stream: input taken in pieces, output
 * written into a window of fixed size that the caller slides, so that a
 * stream of any length decodes in bounded memory.  The same state machine,
 * fast loop and tables as DecodeDeflate (which decodes one whole stream
 * into one buffer); Deflate64 (method 9: a 64 KiB window, length symbol 285
 * with 16 extra bits, distance symbols 30 and 31) is a mode of it.
 *
 * Nothing here allocates: the caller owns the state, the scratch and both
 * buffers, so a program that links the decoder without the library's heap
 * (the console program's verifier) can use it.
 */
#ifndef TOV_DEFLATE_STREAM_H
#define TOV_DEFLATE_STREAM_H

#include <stdint.h>

namespace tov
{

enum class StreamStatus : uint32_t {
    Finished,   /* the final block ended; StreamBuffers.in is the byte after the stream */
    NeedInput,  /* give more input: the bytes left in StreamBuffers.in, then what follows them */
    OutputFull, /* take the output and slide the window (below), then call again */
    Failed,     /* the stream is damaged, or the input ended (inputEnds) before it did */
};

/* History a stream may reach back into: 32 KiB, 64 KiB for Deflate64. */
constexpr uint32_t StreamHistoryBytes = 32768;
constexpr uint32_t Stream64HistoryBytes = 65536;

/* While the input does not end (inputEnds false), a call returns NeedInput
 * with up to this many bytes not taken, so that no header or code is ever
 * cut by the end of a piece; a piece should hold at least this much more. */
constexpr uint32_t StreamInputReserve = 1024;
/* A call returns OutputFull once fewer than this many bytes of room remain
 * past outPos (a longest match and the fast loop's overshoot); the window
 * should hold the history and at least this much more. */
constexpr uint32_t StreamOutputReserve = 512;

/* The buffers of one call.  Input: in[0..inLength); on return in and
 * inLength are the bytes not taken.  Output: window[0..outPos) is history,
 * the stream's latest output (a match may reach back into all of it, never
 * further); the call writes from outPos and advances it.  The caller takes
 * the new bytes, and to make room moves the last History bytes (or all, if
 * fewer) of window[0..outPos) to its start and sets outPos to their count.
 * Bytes of the window past outPos may be written and are not output. */
struct StreamBuffers {
    const uint8_t *in;
    uint32_t inLength;
    bool inputEnds; /* no input follows in[0..inLength) */
    uint8_t *window;
    uint32_t windowSize;
    uint32_t outPos;
};

/* The table space and code lengths a stream builds its tables in. */
struct StreamScratch {
    uint32_t words[4096];
};

/* One stream's state; opaque to callers, sized here so that they can hold
 * it without an allocation. */
struct Stream {
    alignas(8) uint8_t opaque[192];
};

/* Starts a stream (deflate64: method 9) with scratch, which it uses until
 * it ends. */
void StreamBegin(Stream *stream, StreamScratch *scratch, bool deflate64);

/* Decodes what it can of buffers (above).  After Finished or Failed the
 * stream stays so. */
[[nodiscard]] StreamStatus StreamDecode(Stream *stream, StreamBuffers *buffers);

} // namespace tov

#endif
