/*
 * nested_stream.cpp - the second road: a deflated archive inside an entry,
 * larger than what is left of the nested memory, tested from its entry
 * decoded twice, in memory of fixed size whatever its size.
 *
 *   pass 1  the entry's CRC pass (entry_data.cpp) keeps the archive's last
 *           bytes, as many as are left of the nested block (a ring, put in
 *           order afterwards); the end record and the central directory
 *           are read from that tail as the first road reads them from the
 *           whole archive.  A read the tail cannot serve (the directory
 *           begins before it, or the end record's search looks there) would
 *           read the archive otherwise: it is not tested then (Limit,
 *           LimitMemory).
 *   pass 2  the entry is decoded again, by a decoder of its own; its bytes
 *           pass once, in order, and the sweep (below) reads every local
 *           header from them in local offset order, checks the spans as
 *           spans.cpp checks them, and feeds each testable entry's data to
 *           its own checks: a decoder of its own (or the CRC-32 for a
 *           stored one), the size, the stream's end, the data descriptor.
 *
 * The archive gives what the first road gives: its structure's and its
 * entries' failures are kept in its entry records until the stream has
 * passed, then reported as TestInner reports them (the archive's, the
 * structure's in directory order, the data's in directory order).  An
 * archive inside one of its entries is tested when it fits what is left of
 * the nested block (copied there as it passes), else not (LimitMemory), and
 * never on a second road of its own; its failures come as it is tested,
 * so before those of the entries around it.
 *
 * The nested block from nestedUsed, on this road:
 *   pass 1: the tail, all that is left of the block;
 *   pass 2: SecondRoad (the entry's decoder and read block, the inner
 *           entries' decoder and input, one local header), then what is
 *           left for one archive inside an entry.
 * The directory read from the tail is a heap block, as every directory is.
 * Pass 1 is the decoding that finds an archive; one that is known only by
 * its tail was not kept by it, and is decoded once more to keep it.  Every
 * decoding again counts its bytes against the nested bytes and ratio
 * limits.
 */
#include "tovkit/archive/archive.h"
#include "vorpcheck/verify/directory.h"

namespace vorpcheck
{

namespace
{

/* Copies count bytes (the regions apart, or to below from), eight at a
 * time: every byte of a streamed archive is copied once or twice (into the
 * tail, into an inner entry's input), and CopyBytes goes a byte at a time.
 * A fixed-size __builtin_memcpy is a load and a store, no C runtime call. */
void CopyFast(uint8_t *to, const uint8_t *from, uint32_t count)
{
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t word;
        __builtin_memcpy(&word, from + i, 8);
        __builtin_memcpy(to + i, &word, 8);
    }
    for (; i < count; i++)
        to[i] = from[i];
}

} // namespace

void KeepOutput(Capture *capture, uint64_t at, const uint8_t *bytes, uint32_t count)
{
    if (!capture->tailKept) {
        CopyFast(capture->into + at, bytes, count);
        return;
    }
    const uint32_t room = capture->tailRoom;
    if (count > room) {
        bytes += count - room;
        at += count - room;
        count = room;
    }
    const uint32_t slot = static_cast<uint32_t>(at % room);
    const uint32_t first = room - slot < count ? room - slot : count;
    CopyFast(capture->into + slot, bytes, first);
    CopyFast(capture->into, bytes + first, count - first);
}

namespace
{

/* ---- The memory of pass 2 ------------------------------------------------------ */

constexpr uint32_t RoadChunk = 128u << 10;    /* the entry's output between two sweeps */
constexpr uint32_t InnerChunk = 64u << 10;    /* an inner entry's output between two CRCs */
constexpr uint32_t RoadReadSize = 128u << 10; /* the entry's compressed data, a block */
constexpr uint32_t StageSize = 64u << 10;     /* an inner entry's input, a piece */
constexpr uint32_t LeastPiece = 64u << 10;
constexpr uint32_t StopInterval = 4u << 20;
/* The local headers' bytes, from the next one's on: twice the longest, so
 * that the bytes are moved down only once the headers have moved on by a
 * longest header (headers that overlap cost no more than the archive's
 * size in copies). */
constexpr uint32_t HeaderBufferSize = 2 * LocalHeaderLongest;

struct SecondRoad {
    tov::Stream outer;
    tov::Stream inner;
    tov::StreamScratch outerScratch;
    tov::StreamScratch innerScratch;
    uint8_t outerWindow[tov::Stream64HistoryBytes + RoadChunk];
    uint8_t innerWindow[tov::Stream64HistoryBytes + InnerChunk];
    uint8_t read[RoadReadSize];
    uint8_t stage[StageSize];
    uint8_t headers[HeaderBufferSize];
};
constexpr uint32_t RoadAlignment = 16;
static_assert(sizeof(SecondRoad) + RoadAlignment <= SecondRoadLeast, "pass 2 fits the least");
static_assert(SecondRoadLeast >= tov::EndRecordLongestTail + tov::Zip64LocatorLength,
              "the least tail holds any end record's");
static_assert(RoadReadSize >= 2 * LeastPiece, "a piece comes from one block");
static_assert(LeastPiece >= 4 * tov::StreamInputReserve && StageSize >= 4 * tov::StreamInputReserve,
              "the decoders get whole headers");
static_assert(InnerChunk >= 2 * tov::StreamOutputReserve &&
                  RoadChunk >= 2 * tov::StreamOutputReserve,
              "the windows give room each call");

[[nodiscard]] bool Stopped(const std::atomic<int32_t> *stop)
{
    return stop != nullptr && stop->load(std::memory_order_relaxed) != 0;
}

[[nodiscard]] bool LocalSignatureAt(const uint8_t *bytes)
{
    return bytes[0] == 'P' && bytes[1] == 'K' && bytes[2] == 3 && bytes[3] == 4;
}

[[nodiscard]] bool EndSignatureAt(const uint8_t *bytes)
{
    return bytes[0] == 'P' && bytes[1] == 'K' && bytes[2] == 5 && bytes[3] == 6;
}

/* ---- The entry decoded again -------------------------------------------------- */

struct Decoder {
    tov::Stream *stream;
    tov::StreamScratch *scratch;
    uint8_t *window;
    uint32_t windowSize;
    tov::MutableByteView read;
};

/* Takes count bytes of the entry's output; false to stop. */
using ChunkSink = bool (*)(void *user, const uint8_t *chunk, uint32_t count);

enum class Again : uint8_t {
    Passed,
    Changed, /* it did not decode to what the first decoding checked: the file changed */
    ReadFailed,
    Stopped,
};

/* Decodes entry's data from file again, every chunk to sink, and checks it
 * gives what its CRC pass checked. */
[[nodiscard]] Again DecodeAgain(ArchiveFile *file, const Entry &entry, const Decoder &decoder,
                                ChunkSink sink, void *user, const std::atomic<int32_t> *stop)
{
    BlockReader reader = ReaderOver(file, decoder.read);
    const bool deflate64 = entry.method == tov::MethodDeflate64;
    const uint32_t history = deflate64 ? tov::Stream64HistoryBytes : tov::StreamHistoryBytes;
    tov::StreamBegin(decoder.stream, decoder.scratch, deflate64);
    tov::StreamBuffers buffers{};
    buffers.window = decoder.window;
    buffers.windowSize = decoder.windowSize;
    uint64_t offset = entry.dataOffset, left = entry.compressedSize, produced = 0, sinceStop = 0;
    uint32_t crc = 0;
    for (;;) {
        const uint32_t least = left < LeastPiece ? static_cast<uint32_t>(left) : LeastPiece;
        tov::ByteView piece = View(&reader, offset, least);
        if (!piece.Valid())
            return Again::ReadFailed;
        if (piece.Length() > left)
            piece = piece.First(static_cast<uint32_t>(left));
        buffers.in = piece.Data();
        buffers.inLength = piece.Length();
        buffers.inputEnds = piece.Length() == left;
        const uint32_t given = piece.Length();
        const uint32_t from = buffers.outPos;
        const tov::StreamStatus status = tov::StreamDecode(decoder.stream, &buffers);
        const uint32_t taken = given - buffers.inLength;
        offset += taken;
        left -= taken;
        const uint32_t made = buffers.outPos - from;
        if (produced + made > entry.uncompressedSize)
            return Again::Changed;
        crc = tov_CreateCrc32(crc, decoder.window + from, made);
        produced += made;
        if (made != 0 && !sink(user, decoder.window + from, made))
            return Again::Stopped;
        switch (status) {
        case tov::StreamStatus::Finished:
            return left == 0 && produced == entry.uncompressedSize && crc == entry.crc
                       ? Again::Passed
                       : Again::Changed;
        case tov::StreamStatus::Failed:
            return Again::Changed;
        case tov::StreamStatus::OutputFull: {
            const uint32_t keep = buffers.outPos < history ? buffers.outPos : history;
            CopyFast(decoder.window, decoder.window + buffers.outPos - keep, keep);
            buffers.outPos = keep;
            break;
        }
        case tov::StreamStatus::NeedInput:
            if (buffers.inputEnds)
                return Again::Changed;
            break;
        }
        sinceStop += made + taken;
        if (sinceStop >= StopInterval) {
            sinceStop = 0;
            if (Stopped(stop))
                return Again::Stopped;
        }
    }
}

struct Keeping {
    Capture *capture;
    uint64_t at;
};

bool KeepChunk(void *user, const uint8_t *chunk, uint32_t count)
{
    auto *keeping = static_cast<Keeping *>(user);
    KeepOutput(keeping->capture, keeping->at, chunk, count);
    keeping->at += count;
    return true;
}

void Reverse(uint8_t *bytes, uint32_t count)
{
    for (uint32_t i = 0, j = count; i + 1 < j; i++) {
        j--;
        const uint8_t swap = bytes[i];
        bytes[i] = bytes[j];
        bytes[j] = swap;
    }
}

/* The ring's bytes in their order, the oldest (at oldest) first. */
void Unwind(uint8_t *ring, uint32_t room, uint32_t oldest)
{
    Reverse(ring, oldest);
    Reverse(ring + oldest, room - oldest);
    Reverse(ring, room);
}

/* ---- The structure from the tail ------------------------------------------------ */

/* Reads the end record and the central directory of the archive of size
 * bytes whose last held of them tail holds into directory, as
 * ReadStructureFrom reads them, the local headers apart; false when the
 * tail does not hold what that reading reads. */
[[nodiscard]] bool ReadTailStructure(Directory *directory, const uint8_t *tail, uint32_t held,
                                     uint64_t size, Workspace *workspace)
{
    ArchiveFile file = MemoryArchive(tail, size);
    file.heldFrom = size - held;
    directory->facts.fileSize = size;
    BlockReader reader = ReaderOver(&file, tov::MutableByteView(workspace->read, ReadBufferSize));
    EndFacts end;
    const EndOutcome outcome =
        FindEndRecord(&reader, tov::MutableByteView(workspace->window, WindowSize), &end);
    if (file.missed)
        return false;
    if (outcome == EndOutcome::ReadFailed ||
        (outcome == EndOutcome::Found && end.directoryStart < file.heldFrom))
        return false;
    if (TakeEndRecord(directory, outcome, end)) {
        if (!ReadCentralDirectory(&reader, end, directory)) {
            FailForMemory(directory);
            return true;
        }
        if (file.missed)
            return false;
        directory->facts.opened = true;
    }
    return true;
}

/* ---- The sweep: the archive's bytes once, in order ------------------------------ */

constexpr uint32_t NoEntry = ~0u;

/* An entry's data outcome, for the report after the sweep: its check + 1
 * and the detail above (0: passed, or not tested). */
[[nodiscard]] uint16_t OutcomeOf(Check check, uint32_t detail)
{
    return static_cast<uint16_t>((static_cast<uint32_t>(check) + 1) | detail << 8);
}
static_assert(CheckCount < 255 && LimitMemory < 256, "an outcome holds a check and a limit");
/* The outcome of an entry that passed and holds an archive to test. */
constexpr uint16_t Replay = 0xFFFF;

struct Sweep {
    Directory *directory;
    Entry *entries;
    const uint32_t *order;
    uint32_t count;
    uint64_t size;
    uint16_t *outcomes;
    SecondRoad *road;
    uint8_t *keep; /* what is left of the nested block after road */
    uint32_t keepRoom;
    Workspace *workspace;
    Nest *nest;
    const std::atomic<int32_t> *stop;
    bool interrupted;
    uint64_t at; /* the offset of the chunk given */

    /* The overlap walk, as CheckSpans walks it. */
    uint64_t farthest;
    uint32_t owner;
    bool any;

    /* The next entry, in local offset order, whose local header is to be
     * checked (at its local offset, header), and the bytes of the stream
     * from capStart held in road->headers. */
    uint32_t next;
    uint64_t header;
    uint64_t capStart;
    uint32_t capLength;
    uint32_t capNeed; /* from header; 0 until its first 30 bytes are there */

    /* The entry whose data is tested, and the one whose header says it is
     * next. */
    uint32_t active, queued;
    uint64_t dataAt, dataEnd; /* given to its checks up to dataAt */
    uint64_t produced;
    uint32_t crc;
    bool dataDone, dataFailed, needInput;
    Check dataFailure;
    uint32_t stageLength;
    tov::StreamBuffers inner;
    uint8_t descriptor[tov::DataDescriptorLongest];
    uint32_t descriptorNeed, descriptorLength;
    uint8_t head[4], tail[4]; /* its data's first 4 bytes, and the 4 of an end record's place */
    bool keeping;             /* its data whole at keep */

    /* Pass 3: the entries in local offset order again, from walk, to test
     * the archives inside them (replays of them). */
    uint32_t replays;
    uint32_t walk;
    bool replayed; /* the last was tested: the stream is not needed further */
    bool changed;  /* an entry's data differed from what pass 2 checked */
};

[[nodiscard]] Entry &Next(Sweep *s)
{
    return s->entries[s->order[s->next]];
}

/* An entry whose bytes passed before the sweep could take them: not
 * tested, never sound (the sweep's order is made so that none does). */
void Lost(Sweep *s, uint32_t index)
{
    FailEntry(&s->entries[index], Check::Limit, LimitMemory);
}

/* Moves next on to the first entry whose header needs bytes, failing those
 * that need none as CheckSpans fails them.  p: the offset of the chunk. */
void AdvanceNext(Sweep *s, uint64_t p)
{
    while (s->next < s->count) {
        Entry &entry = Next(s);
        entry.spanEnd = 0;
        if (entry.state == EntryState::Failed || LocalHeaderOutside(s->size, &entry)) {
            s->next++;
            continue;
        }
        const uint64_t offset = entry.localOffset;
        if (offset < s->capStart || offset - s->capStart > s->capLength) {
            if (offset < p) {
                Lost(s, s->order[s->next]);
                s->next++;
                continue;
            }
            s->capStart = offset;
            s->capLength = 0;
        }
        s->header = offset;
        s->capNeed = 0;
        return;
    }
}

/* Copies the bytes of chunk [p, p + n) at offset from up to end into to,
 * which holds the bytes from start; *length: how many it holds. */
void TakeBytes(const uint8_t *chunk, uint64_t p, uint32_t n, uint64_t start, uint64_t end,
               uint8_t *to, uint32_t *length)
{
    const uint64_t from = start + *length;
    const uint64_t until = end < p + n ? end : p + n;
    if (from < p || from >= until)
        return;
    const uint32_t count = static_cast<uint32_t>(until - from);
    CopyBytes(to + *length, chunk + (from - p), count);
    *length += count;
}

/* Whether the next header's bytes are all there: its first 30, and then
 * the name and extra field they give, unless the 30 decide it already (no
 * signature, or a header cut by the archive's end: CheckLocalHeaderIn
 * says so from them). */
[[nodiscard]] bool CaptureHeader(Sweep *s, const uint8_t *chunk, uint64_t p, uint32_t n)
{
    if (s->next >= s->count)
        return false;
    /* Room for the longest header from this one: the bytes before it go. */
    if (s->header - s->capStart > HeaderBufferSize - LocalHeaderLongest) {
        const uint32_t shift = static_cast<uint32_t>(s->header - s->capStart);
        CopyFast(s->road->headers, s->road->headers + shift, s->capLength - shift);
        s->capLength -= shift;
        s->capStart = s->header;
    }
    const uint32_t at = static_cast<uint32_t>(s->header - s->capStart);
    const uint8_t *header = s->road->headers + at;
    if (s->capNeed == 0) {
        TakeBytes(chunk, p, n, s->capStart, s->header + tov::LocalHeaderLength, s->road->headers,
                  &s->capLength);
        if (s->capLength - at < tov::LocalHeaderLength)
            return false;
        tov::ArchiveCursor cursor =
            tov::ArchiveCursor::Over(tov::ByteView(header, tov::LocalHeaderLength));
        const tov::LocalHeader fields = cursor.TakeStructure<tov::LocalHeaderLength>();
        const uint64_t need = static_cast<uint64_t>(tov::LocalHeaderLength) +
                              fields.Get<tov::LocalNameLength>() +
                              fields.Get<tov::LocalExtraLength>();
        const bool decided = fields.Get<tov::LocalMagic>() != tov::LocalHeaderSignature ||
                             need > s->size - s->header;
        s->capNeed = decided ? tov::LocalHeaderLength : static_cast<uint32_t>(need);
    }
    TakeBytes(chunk, p, n, s->capStart, s->header + s->capNeed, s->road->headers, &s->capLength);
    return s->capLength - at >= s->capNeed;
}

/* Checks the next entry's header, and its span against the others', as
 * CheckSpans does; the entry is queued when it stays testable. */
void CheckNextHeader(Sweep *s, uint64_t p)
{
    const uint32_t index = s->order[s->next];
    Entry &entry = s->entries[index];
    CheckLocalHeaderIn(tov::ByteView(s->road->headers + (s->header - s->capStart), s->capNeed),
                       s->size, *s->directory, &entry);
    if (entry.spanEnd != 0) {
        if (s->any && entry.localOffset < s->farthest) {
            FailEntry(&entry, Check::Overlap);
            FailEntry(&s->entries[s->owner], Check::Overlap);
            if (s->owner == s->active)
                s->active = NoEntry;
            if (s->owner == s->queued)
                s->queued = NoEntry;
        }
        if (!s->any || entry.spanEnd > s->farthest) {
            s->farthest = entry.spanEnd;
            s->owner = index;
            s->any = true;
        }
    }
    if (entry.state == EntryState::Testable)
        s->queued = index;
    s->next++;
    AdvanceNext(s, p);
}

/* No entry after the active one can overlap it any more. */
[[nodiscard]] bool Settled(Sweep *s)
{
    return s->next >= s->count || Next(s).localOffset >= s->farthest;
}

/* Sets the entry's data test going from its data offset. */
void BeginData(Sweep *s, uint32_t index)
{
    const Entry &entry = s->entries[index];
    s->active = index;
    s->dataAt = entry.dataOffset;
    s->dataEnd = entry.dataOffset + entry.compressedSize;
    s->produced = 0;
    s->crc = 0;
    s->dataDone = false;
    s->dataFailed = false;
    s->needInput = false;
    s->stageLength = 0;
    s->descriptorLength = 0;
    s->descriptorNeed = 0;
    if (entry.flags & tov::FlagDataDescriptor) {
        const uint64_t room = s->directory->directoryStart - s->dataEnd;
        s->descriptorNeed = room < tov::DataDescriptorLongest ? static_cast<uint32_t>(room)
                                                              : tov::DataDescriptorLongest;
    }
    for (uint32_t i = 0; i < 4; i++)
        s->head[i] = s->tail[i] = 0;
    const bool stored = entry.method == tov::MethodStored;
    const uint64_t whole = stored ? entry.compressedSize : entry.uncompressedSize;
    s->keeping = s->nest->depth < s->workspace->limits.maxDepth && whole <= s->keepRoom;
    if (!stored) {
        tov::StreamBegin(&s->road->inner, &s->road->innerScratch,
                         entry.method == tov::MethodDeflate64);
        s->inner = tov::StreamBuffers{};
        s->inner.window = s->road->innerWindow;
        s->inner.windowSize = sizeof s->road->innerWindow;
    }
}

void StartQueued(Sweep *s, uint64_t p)
{
    const uint32_t index = s->queued;
    s->queued = NoEntry;
    const Entry &entry = s->entries[index];
    const uint32_t limit = EntryLimit(*s->nest, *s->workspace, entry);
    if (limit != 0) {
        s->outcomes[index] = OutcomeOf(Check::Limit, limit);
        return;
    }
    if (entry.dataOffset < p) {
        Lost(s, index);
        return;
    }
    BeginData(s, index);
}

void FailData(Sweep *s, Check check)
{
    s->dataFailed = true;
    s->dataFailure = check;
    s->dataDone = true;
}

/* The bytes at offset of the active entry's data (stored), or of its
 * output (deflated): kept, and the few an archive is known by. */
void LookAtData(Sweep *s, uint64_t offset, const uint8_t *bytes, uint32_t count, uint64_t size)
{
    if (s->keeping)
        CopyFast(s->keep + offset, bytes, count);
    for (uint64_t i = offset; i < 4 && i < offset + count; i++)
        s->head[i] = bytes[i - offset];
    if (size >= tov::EndRecordLength) {
        const uint64_t place = size - tov::EndRecordLength;
        for (uint64_t i = place; i < place + 4; i++)
            if (i >= offset && i < offset + count)
                s->tail[i - place] = bytes[i - offset];
    }
}

void FeedStored(Sweep *s, const uint8_t *chunk, uint64_t p, uint32_t n)
{
    const Entry &entry = s->entries[s->active];
    const uint64_t end = s->dataEnd < p + n ? s->dataEnd : p + n;
    if (s->dataAt < end) {
        const uint32_t count = static_cast<uint32_t>(end - s->dataAt);
        const uint8_t *bytes = chunk + (s->dataAt - p);
        s->crc = tov_CreateCrc32(s->crc, bytes, count);
        LookAtData(s, s->dataAt - entry.dataOffset, bytes, count, entry.compressedSize);
        s->produced += count;
        s->dataAt = end;
    }
    if (s->dataAt == s->dataEnd)
        s->dataDone = true;
}

/* The active entry's compressed bytes of the chunk, through the stage, to
 * its decoder, as TestDeflated gives them (entry_data.cpp). */
void FeedDeflated(Sweep *s, const uint8_t *chunk, uint64_t p, uint32_t n)
{
    const Entry &entry = s->entries[s->active];
    const bool deflate64 = entry.method == tov::MethodDeflate64;
    const uint32_t history = deflate64 ? tov::Stream64HistoryBytes : tov::StreamHistoryBytes;
    uint8_t *stage = s->road->stage;
    const uint64_t end = s->dataEnd < p + n ? s->dataEnd : p + n;
    while (!s->dataDone) {
        if (s->dataAt < end && s->stageLength < StageSize) {
            const uint64_t available = end - s->dataAt;
            const uint32_t room = StageSize - s->stageLength;
            const uint32_t count = available < room ? static_cast<uint32_t>(available) : room;
            CopyFast(stage + s->stageLength, chunk + (s->dataAt - p), count);
            s->stageLength += count;
            s->dataAt += count;
            s->needInput = false;
        }
        const bool ends = s->dataAt == s->dataEnd;
        if (s->needInput && !ends)
            return;
        tov::StreamBuffers &buffers = s->inner;
        buffers.in = stage;
        buffers.inLength = s->stageLength;
        buffers.inputEnds = ends;
        const uint32_t from = buffers.outPos;
        const tov::StreamStatus status = tov::StreamDecode(&s->road->inner, &buffers);
        CopyFast(stage, buffers.in, buffers.inLength);
        s->stageLength = buffers.inLength;
        const uint32_t made = buffers.outPos - from;
        if (s->produced + made > entry.uncompressedSize) {
            FailData(s, Check::Size);
            return;
        }
        const uint8_t *output = s->road->innerWindow + from;
        s->crc = tov_CreateCrc32(s->crc, output, made);
        LookAtData(s, s->produced, output, made, entry.uncompressedSize);
        s->produced += made;
        switch (status) {
        case tov::StreamStatus::Finished:
            if (!ends || s->stageLength != 0)
                FailData(s, Check::Trailing);
            s->dataDone = true;
            return;
        case tov::StreamStatus::Failed:
            FailData(s, Check::Data);
            return;
        case tov::StreamStatus::OutputFull: {
            const uint32_t keep = buffers.outPos < history ? buffers.outPos : history;
            CopyFast(buffers.window, buffers.window + buffers.outPos - keep, keep);
            buffers.outPos = keep;
            break;
        }
        case tov::StreamStatus::NeedInput:
            if (ends) {
                FailData(s, Check::Data);
                return;
            }
            s->needInput = true;
            break;
        }
    }
}

/* The active entry, tested to its end and overlapping no other: its
 * bytes counted, its checks in TestEntryData's order, then the archive
 * in it as TestRange takes one (its failures reported now). */
void Finish(Sweep *s)
{
    const uint32_t index = s->active;
    s->active = NoEntry;
    const Entry &entry = s->entries[index];
    Nest *nest = s->nest;
    nest->bytesLeft -= s->produced < nest->bytesLeft ? s->produced : nest->bytesLeft;
    for (uint32_t i = 0; i < nest->depth; i++)
        nest->levelProduced[i] += s->produced;
    Check failure = s->dataFailure;
    bool passed = !s->dataFailed;
    if (passed && s->produced != entry.uncompressedSize) {
        failure = Check::Size;
        passed = false;
    }
    if (passed && (entry.flags & tov::FlagDataDescriptor) &&
        !DescriptorAgrees(tov::ByteView(s->descriptor, s->descriptorLength), entry)) {
        failure = Check::Descriptor;
        passed = false;
    }
    if (passed && s->crc != entry.crc) {
        failure = Check::Crc;
        passed = false;
    }
    if (!passed) {
        s->outcomes[index] = OutcomeOf(failure, 0);
        return;
    }
    const bool stored = entry.method == tov::MethodStored;
    const uint64_t whole = stored ? entry.compressedSize : entry.uncompressedSize;
    const bool byTail = whole >= tov::EndRecordLength && EndSignatureAt(s->tail);
    const bool archive =
        stored ? whole >= tov::EndRecordLength && (LocalSignatureAt(s->head) || byTail)
               : (whole >= 4 && LocalSignatureAt(s->head)) || byTail;
    if (!archive)
        return;
    const uint32_t limit = ArchiveLimit(*nest, *s->workspace, entry);
    if (limit != 0 || !s->keeping) {
        s->outcomes[index] = OutcomeOf(Check::Limit, limit != 0 ? limit : LimitMemory);
        return;
    }
    /* Tested once the structure's failures are reported (pass 3). */
    s->outcomes[index] = Replay;
    s->replays++;
}

/* Takes one chunk of the archive's bytes (the next ones): every check
 * that waits for them, in turn, until none can go on. */
bool SweepChunk(void *user, const uint8_t *chunk, uint32_t n)
{
    auto *s = static_cast<Sweep *>(user);
    const uint64_t p = s->at;
    for (;;) {
        bool moved = false;
        if (s->active != NoEntry) {
            if (s->entries[s->active].method == tov::MethodStored)
                FeedStored(s, chunk, p, n);
            else
                FeedDeflated(s, chunk, p, n);
            TakeBytes(chunk, p, n, s->dataEnd, s->dataEnd + s->descriptorNeed, s->descriptor,
                      &s->descriptorLength);
            if (s->dataDone && s->descriptorLength >= s->descriptorNeed && Settled(s)) {
                Finish(s);
                moved = true;
            }
        }
        if (s->interrupted)
            return false;
        if (s->active == NoEntry && s->queued != NoEntry) {
            StartQueued(s, p);
            continue;
        }
        /* A header inside the active entry's span is checked as soon as it
         * is there (it may end that entry's test); one past it waits until
         * that entry is finished. */
        if (CaptureHeader(s, chunk, p, n) && ((s->any && Next(s).localOffset < s->farthest) ||
                                              (s->active == NoEntry && s->queued == NoEntry))) {
            CheckNextHeader(s, p);
            moved = true;
        }
        if (!moved)
            break;
    }
    s->at = p + n;
    return true;
}

/* What the sweep left: every entry whose header or data it could not take
 * (none, by its order) untested. */
void EndSweep(Sweep *s)
{
    const uint8_t none = 0;
    SweepChunk(s, &none, 0);
    if (s->active != NoEntry)
        Lost(s, s->active);
    if (s->queued != NoEntry)
        Lost(s, s->queued);
    for (; s->next < s->count; s->next++)
        Lost(s, s->order[s->next]);
}

/* The reports the first road makes once the structure is read: the
 * structure's failures, then the data's, each in directory order. */
void ReportStructure(Nest *nest, const Directory &directory)
{
    for (uint64_t i = 0; i < directory.facts.entries; i++) {
        const Entry &entry = directory.entries[i];
        if (entry.state != EntryState::Testable)
            ReportEntryOf(nest, directory, i + 1, entry.failure, entry.detail);
    }
}

void ReportOutcome(Nest *nest, const Directory &directory, uint32_t index, uint16_t outcome)
{
    ReportEntryOf(nest, directory, index + 1, static_cast<Check>((outcome & 0xFF) - 1),
                  outcome >> 8);
}

void ReportData(Nest *nest, const Directory &directory, const uint16_t *outcomes)
{
    for (uint32_t i = 0; i < directory.facts.entries; i++)
        if (directory.entries[i].state == EntryState::Testable && outcomes[i] != 0)
            ReportOutcome(nest, directory, i, outcomes[i]);
}

/* Pass 3: the data outcomes in local offset order, and the archives in
 * entries tested as the stream brings their bytes again: in the order the
 * first road takes them when the directory's order is the data's. */
void TestReplayed(Sweep *s)
{
    const uint32_t index = s->active;
    s->active = NoEntry;
    const Entry &entry = s->entries[index];
    if (s->dataFailed || s->crc != entry.crc || !s->keeping) {
        s->changed = true;
        return;
    }
    const uint64_t whole =
        entry.method == tov::MethodStored ? entry.compressedSize : entry.uncompressedSize;
    Workspace *workspace = s->workspace;
    const uint32_t used = workspace->nestedUsed;
    workspace->nestedUsed = static_cast<uint32_t>(s->keep - workspace->nestedMemory + whole);
    ArchiveFile inner = MemoryArchive(s->keep, whole);
    if (TestInner(&inner, *s->directory, index + 1, workspace, s->nest, s->stop))
        s->interrupted = true;
    workspace->nestedUsed = used;
}

/* Reports the outcomes up to the next entry to replay and starts it;
 * false when none is left. */
[[nodiscard]] bool WalkToReplay(Sweep *s, uint64_t p)
{
    while (s->walk < s->count) {
        const uint32_t index = s->order[s->walk++];
        const uint16_t outcome = s->outcomes[index];
        if (s->entries[index].state != EntryState::Testable || outcome == 0)
            continue;
        if (outcome != Replay) {
            ReportOutcome(s->nest, *s->directory, index, outcome);
            continue;
        }
        if (s->entries[index].dataOffset < p) {
            ReportOutcome(s->nest, *s->directory, index, OutcomeOf(Check::Limit, LimitMemory));
            continue;
        }
        BeginData(s, index);
        return true;
    }
    return false;
}

bool ReplayChunk(void *user, const uint8_t *chunk, uint32_t n)
{
    auto *s = static_cast<Sweep *>(user);
    const uint64_t p = s->at;
    for (;;) {
        if (s->active != NoEntry) {
            if (s->entries[s->active].method == tov::MethodStored)
                FeedStored(s, chunk, p, n);
            else
                FeedDeflated(s, chunk, p, n);
            if (!s->dataDone)
                break;
            TestReplayed(s);
            if (s->interrupted || s->changed)
                return false;
            continue;
        }
        if (!WalkToReplay(s, p)) {
            s->replayed = true;
            return false;
        }
    }
    s->at = p + n;
    return true;
}

/* Counts another decoding of an entry of size bytes against the nested
 * bytes and the levels' ratio; false when the bytes would pass the limit. */
[[nodiscard]] bool CountAgain(Nest *nest, uint64_t size)
{
    if (size > nest->bytesLeft)
        return false;
    nest->bytesLeft -= size;
    for (uint32_t i = 0; i < nest->depth; i++)
        nest->levelProduced[i] += size;
    return true;
}

/* Pass 2 over the archive whose directory was read from the tail. */
[[nodiscard]] bool SweepArchive(ArchiveFile *file, const Entry &holder, Directory *inner,
                                SecondRoad *road, Workspace *workspace, Nest *nest,
                                const std::atomic<int32_t> *stop, bool *changed)
{
    const uint32_t count = static_cast<uint32_t>(inner->facts.entries);
    auto *order = static_cast<uint32_t *>(tov_AllocMemory(count * 4));
    auto *outcomes = static_cast<uint16_t *>(tov_AllocMemory(count * 2));
    if (order == nullptr || outcomes == nullptr) {
        tov_FreeMemory(order);
        tov_FreeMemory(outcomes);
        ReportNested(nest, 0, Check::Memory, 0, nullptr, 0);
        return false;
    }
    SortByOffset(inner->entries, order, count);
    Sweep s{};
    s.directory = inner;
    s.entries = inner->entries;
    s.order = order;
    s.count = count;
    s.size = holder.uncompressedSize;
    s.outcomes = outcomes;
    s.road = road;
    s.keep = reinterpret_cast<uint8_t *>(road + 1);
    s.keepRoom = NestedMemoryBudget - static_cast<uint32_t>(s.keep - workspace->nestedMemory);
    s.workspace = workspace;
    s.nest = nest;
    s.stop = stop;
    s.active = s.queued = NoEntry;
    AdvanceNext(&s, 0);
    Again again = Again::Passed;
    if (s.next < s.count) {
        const Decoder decoder{&road->outer, &road->outerScratch, road->outerWindow,
                              sizeof road->outerWindow,
                              tov::MutableByteView(road->read, RoadReadSize)};
        again = DecodeAgain(file, holder, decoder, SweepChunk, &s, stop);
    }
    bool interrupted = again == Again::Stopped;
    if (again == Again::Passed) {
        EndSweep(&s);
        interrupted = s.interrupted;
    }
    if (again == Again::Passed && !interrupted) {
        ReportStructure(nest, *inner);
        if (s.replays == 0 || holder.uncompressedSize > nest->bytesLeft) {
            /* Pass 3 decodes again: over the nested bytes, the archives in
             * entries are not tested. */
            for (uint32_t i = 0; i < count; i++)
                if (outcomes[i] == Replay)
                    outcomes[i] = OutcomeOf(Check::Limit, LimitBytes);
            ReportData(nest, *inner, outcomes);
        } else {
            nest->bytesLeft -= holder.uncompressedSize;
            for (uint32_t i = 0; i + 1 < nest->depth; i++)
                nest->levelProduced[i] += holder.uncompressedSize;
            s.at = 0;
            s.active = NoEntry;
            const Decoder decoder{&road->outer, &road->outerScratch, road->outerWindow,
                                  sizeof road->outerWindow,
                                  tov::MutableByteView(road->read, RoadReadSize)};
            again = Again::Passed;
            if (WalkToReplay(&s, 0))
                again = DecodeAgain(file, holder, decoder, ReplayChunk, &s, stop);
            interrupted = s.interrupted || (again == Again::Stopped && !s.replayed && !s.changed);
            if (!interrupted && (s.changed || (again != Again::Passed && again != Again::Stopped)))
                *changed = true;
            else if (!interrupted)
                while (WalkToReplay(&s, ~0ull))
                    s.active = NoEntry;
        }
    } else if (again != Again::Passed && !interrupted) {
        *changed = true;
    }
    tov_FreeMemory(order);
    tov_FreeMemory(outcomes);
    return interrupted;
}

} // namespace

bool TestStreamedArchive(ArchiveFile *file, const Directory &directory, uint64_t position,
                         const Capture &capture, Workspace *workspace, Nest *nest,
                         const std::atomic<int32_t> *stop)
{
    const Entry &entry = directory.entries[position - 1];
    const uint64_t size = entry.uncompressedSize;
    const uint32_t used = workspace->nestedUsed;
    const bool whole = size <= capture.room;
    const uint32_t tailRoom = nest->streaming ? 0 : NestedMemoryBudget - used;
    if (!whole && (capture.tailKept ? capture.tailRoom : tailRoom) < SecondRoadLeast) {
        ReportEntryOf(nest, directory, position, Check::Limit, LimitMemory);
        return false;
    }
    if (workspace->nestedMemory == nullptr)
        workspace->nestedMemory = static_cast<uint8_t *>(tov_AllocMemory(NestedMemoryBudget));
    if (workspace->nestedMemory == nullptr) {
        ReportEntryOf(nest, directory, position, Check::Limit, LimitMemory);
        return false;
    }
    uint8_t *at = workspace->nestedMemory + used;
    uint32_t held = capture.tailRoom;
    if (!capture.tailKept) {
        /* Known by its tail only: its first decoding kept nothing of it. */
        if (!CountAgain(nest, size)) {
            ReportEntryOf(nest, directory, position, Check::Limit, LimitBytes);
            return false;
        }
        Capture keep{};
        keep.room = capture.room;
        keep.tailRoom = held = tailRoom;
        keep.into = at;
        keep.kept = whole;
        keep.tailKept = !whole;
        Keeping keeping{&keep, 0};
        const Decoder decoder{&workspace->stream, &workspace->scratch, workspace->window,
                              WindowSize, tov::MutableByteView(workspace->read, ReadBufferSize)};
        const Again again = DecodeAgain(file, entry, decoder, KeepChunk, &keeping, stop);
        if (again == Again::Stopped)
            return true;
        if (again != Again::Passed) {
            ReportEntryOf(nest, directory, position, Check::Read, 0);
            return false;
        }
        if (whole) {
            workspace->nestedUsed = used + static_cast<uint32_t>(size);
            ArchiveFile inner = MemoryArchive(at, size);
            const bool interrupted = TestInner(&inner, directory, position, workspace, nest, stop);
            workspace->nestedUsed = used;
            return interrupted;
        }
    }

    /* The tail in order (all of the archive when it is no longer), then the
     * structure from it. */
    if (size < held)
        held = static_cast<uint32_t>(size);
    else if (size % held != 0)
        Unwind(at, held, static_cast<uint32_t>(size % held));
    auto *inner = static_cast<Directory *>(tov_AllocMemory(sizeof(Directory)));
    if (inner == nullptr) {
        ReportEntryOf(nest, directory, position, Check::Memory, 0);
        return false;
    }
    inner->path[0] = 0;
    if (!ReadTailStructure(inner, at, held, size, workspace)) {
        CloseDirectory(inner);
        ReportEntryOf(nest, directory, position, Check::Limit, LimitMemory);
        return false;
    }
    if (inner->facts.entries > 0x3FFFFFFFu) {
        tov_FreeMemory(inner->entries);
        inner->entries = nullptr;
        inner->facts.entries = 0;
        inner->facts.opened = false;
        FailArchive(inner, Check::Memory);
    }
    const bool sweep = inner->facts.opened && inner->facts.entries != 0;
    if (sweep && !CountAgain(nest, size)) {
        CloseDirectory(inner);
        ReportEntryOf(nest, directory, position, Check::Limit, LimitBytes);
        return false;
    }

    const Level level = EnterLevel(nest, directory, position);
    nest->streaming = true;
    for (uint32_t i = 0; i < inner->archiveFailureCount; i++)
        ReportNested(nest, 0, inner->archiveFailures[i], 0, nullptr, 0);
    bool interrupted = false, changed = false;
    if (sweep) {
        const uintptr_t start = reinterpret_cast<uintptr_t>(at);
        const uintptr_t aligned =
            (start + RoadAlignment - 1) & ~static_cast<uintptr_t>(RoadAlignment - 1);
        auto *road = reinterpret_cast<SecondRoad *>(aligned);
        interrupted = SweepArchive(file, entry, inner, road, workspace, nest, stop, &changed);
    } else {
        ReportStructure(nest, *inner);
    }
    nest->streaming = false;
    CloseDirectory(inner);
    LeaveLevel(nest, directory, position, level);
    if (changed)
        ReportEntryOf(nest, directory, position, Check::Read, 0);
    return interrupted;
}

} // namespace vorpcheck
