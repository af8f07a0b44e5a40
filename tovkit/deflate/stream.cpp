/*
 * stream.cpp - StreamBegin and StreamDecode (stream.h): the state machine of
 * decode.cpp kept in the caller's Stream between calls, over the caller's
 * pieces of input and window.
 */
#include "tovkit/deflate/stream.h"
#include "tovkit/deflate/deflate.h"

namespace tov
{

namespace
{

/* What a Stream's opaque bytes hold. */
struct StreamRecord {
    MachineState machine;
    StreamScratch *scratch;
};
static_assert(sizeof(StreamRecord) <= sizeof(Stream) && alignof(StreamRecord) <= alignof(Stream));
static_assert(sizeof(StreamScratch::words) / sizeof(uint32_t) >= MachineScratchWords);
static_assert(StreamHistoryBytes == MaxDistance && Stream64HistoryBytes == Deflate64Distance);

/* The longest piece and window one call takes (the machine counts in
 * int32_t); what lies beyond is left for the next call. */
constexpr uint32_t LargestPiece = 1u << 30;

[[nodiscard]] StreamRecord *RecordOf(Stream *stream)
{
    return reinterpret_cast<StreamRecord *>(stream->opaque);
}

} // namespace

void StreamBegin(Stream *stream, StreamScratch *scratch, bool deflate64)
{
    StreamRecord *record = RecordOf(stream);
    __builtin_memset(record, 0, sizeof *record);
    record->machine.step = DecoderStep::BlockHeader;
    record->machine.s.deflate64 = deflate64;
    record->machine.s.fixedLitTable =
        deflate64 ? FixedLiteralTable64.entries : FixedLiteralTable.entries;
    record->machine.s.fixedDistTable =
        deflate64 ? FixedDistanceTable64.entries : FixedDistanceTable.entries;
    record->scratch = scratch;
}

StreamStatus StreamDecode(Stream *stream, StreamBuffers *buffers)
{
    StreamRecord *record = RecordOf(stream);
    MachineState *m = &record->machine;
    uint32_t inLength = buffers->inLength;
    bool inputEnds = buffers->inputEnds;
    if (inLength > LargestPiece) {
        inLength = LargestPiece;
        inputEnds = false;
    }
    uint32_t room =
        buffers->outPos <= buffers->windowSize ? buffers->windowSize - buffers->outPos : 0;
    if (room > LargestPiece)
        room = LargestPiece;
    m->s.inPos = buffers->in;
    m->s.inLeft = (int32_t)inLength;
    m->s.outPos = buffers->window + buffers->outPos;
    m->s.outLeft = (int32_t)room;

    CodeEntry *tableSpace = reinterpret_cast<CodeEntry *>(record->scratch->words);
    MachineStop stop = RunDecoder(m, tableSpace, record->scratch->words + MachineTableEntries,
                                  buffers->window, true, inputEnds);

    buffers->inLength -= (uint32_t)(m->s.inPos - buffers->in);
    buffers->in = m->s.inPos;
    buffers->outPos = (uint32_t)(m->s.outPos - buffers->window);
    switch (stop) {
    case MachineStop::Finished:
        return StreamStatus::Finished;
    case MachineStop::NeedInput:
        return StreamStatus::NeedInput;
    case MachineStop::OutputFull:
        return StreamStatus::OutputFull;
    case MachineStop::Failed:
        break;
    }
    return StreamStatus::Failed;
}

} // namespace tov
