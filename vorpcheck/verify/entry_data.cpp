/*
 * entry_data.cpp - one entry's data, tested in the workspace's fixed
 * memory: stored data CRC'd straight from the read block, DEFLATE and
 * Deflate64 data decoded into the window and CRC'd a chunk at a time while
 * the chunk is still in cache; the window then slides, keeping the history
 * a match may reach.
 *
 * What is checked, in the order a failure is reported: the stream decodes
 * within its compressed size (Data), it ends exactly there (Trailing), it
 * gives the uncompressed size (Size; decoding stops as soon as it would give
 * more, so a stream that expands past its size costs no more than its
 * size), the data descriptor agrees (Descriptor), and the CRC-32 (Crc).
 */
#include "tovkit/archive/archive.h"
#include "vorpcheck/verify/directory.h"

namespace vorpcheck
{

namespace
{

/* Between two looks at stop, at most this much data. */
constexpr uint32_t StopInterval = 4u << 20;

[[nodiscard]] bool Stopped(const std::atomic<int32_t> *stop)
{
    return stop != nullptr && stop->load(std::memory_order_relaxed) != 0;
}

/* A piece is what the block holds from its offset while that is at least
 * this much (or all that is left): the block is read again only then. */
constexpr uint32_t LeastPiece = 64u << 10;
static_assert(LeastPiece >= 4 * tov::StreamInputReserve, "the decoder gets whole headers");

/* The bytes from offset, up to left of them, from the read block. */
[[nodiscard]] tov::ByteView Piece(BlockReader *reader, uint64_t offset, uint64_t left)
{
    const uint32_t least = left < LeastPiece ? static_cast<uint32_t>(left) : LeastPiece;
    tov::ByteView view = View(reader, offset, least);
    return view.Length() > left ? view.First(static_cast<uint32_t>(left)) : view;
}

enum class Outcome : uint8_t { Passed, Failed, ReadFailed, Stopped, Retry };

[[nodiscard]] Outcome TestStored(BlockReader *reader, const Entry &entry,
                                 const std::atomic<int32_t> *stop, uint32_t *crc,
                                 uint64_t *produced)
{
    uint64_t offset = entry.dataOffset, left = entry.compressedSize;
    uint32_t sinceStop = 0;
    while (left != 0) {
        tov::ByteView piece = Piece(reader, offset, left);
        if (!piece.Valid())
            return Outcome::ReadFailed;
        if (piece.Length() == 0)
            return Outcome::Failed; /* the span check keeps the data inside the file */
        *crc = tov_CreateCrc32(*crc, piece.Data(), piece.Length());
        offset += piece.Length();
        left -= piece.Length();
        *produced += piece.Length();
        sinceStop += piece.Length();
        if (sinceStop >= StopInterval) {
            sinceStop = 0;
            if (left != 0 && Stopped(stop))
                return Outcome::Stopped;
        }
    }
    return Outcome::Passed;
}

/* Moves count bytes from from to to (to below from): the window's slide,
 * written out so that no C runtime routine is called. */
void SlideDown(uint8_t *to, const uint8_t *from, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++)
        to[i] = from[i];
}

/* The first bytes of a deflated entry's data decide whether they are kept
 * (they lie at the window's start: it slides only once full); the nested
 * memory is allocated the first time an archive is kept. */
void Look(Capture *capture, Workspace *workspace, uint64_t produced, uint64_t size)
{
    if (capture == nullptr || !capture->wanted || produced < 4)
        return;
    capture->wanted = false;
    const uint8_t *at = workspace->window;
    capture->archive = at[0] == 'P' && at[1] == 'K' && at[2] == 3 && at[3] == 4;
    if (!capture->archive)
        return;
    const bool fits = size <= capture->room;
    if ((fits || capture->tailRoom != 0) && workspace->nestedMemory == nullptr)
        workspace->nestedMemory = static_cast<uint8_t *>(tov_AllocMemory(NestedMemoryBudget));
    capture->overBudget = !fits || workspace->nestedMemory == nullptr;
    if (workspace->nestedMemory != nullptr && (fits || capture->tailRoom != 0)) {
        capture->into = workspace->nestedMemory + workspace->nestedUsed;
        capture->kept = fits;
        capture->tailKept = !fits;
    }
}

/* The decoder's fast loop stops FastInputMargin bytes before the end of
 * its input, and the end of an entry's data is where most small entries
 * spend their last codes one at a time.  So the last piece of a deflated
 * entry is given with this much of what follows it in the file, as if the
 * stream went on (inputEnds false): a sound stream ends inside its own
 * bytes whatever follows them (the decoder says where it ended), and with
 * more than StreamInputReserve bytes past the end it never stops for
 * input before it.  Any other outcome (the stream ran past its bytes,
 * failed, gave too much, ended early) is decided again from the start on
 * the entry's own bytes alone, so no verdict depends on what follows. */
constexpr uint32_t LookPast = tov::StreamInputReserve + 16;

/* Outcome::Retry: decode again on the entry's own bytes. */
[[nodiscard]] Outcome DecodeDeflated(BlockReader *reader, Workspace *workspace, const Entry &entry,
                                     const std::atomic<int32_t> *stop, uint32_t *crc,
                                     uint64_t *produced, Check *failure, Capture *capture,
                                     bool lookPast)
{
    const bool deflate64 = entry.method == tov::MethodDeflate64;
    const uint32_t history = deflate64 ? tov::Stream64HistoryBytes : tov::StreamHistoryBytes;
    tov::StreamBegin(&workspace->stream, &workspace->scratch, deflate64);
    tov::StreamBuffers buffers{};
    buffers.window = workspace->window;
    buffers.windowSize = WindowSize;
    uint64_t offset = entry.dataOffset, left = entry.compressedSize;
    const uint64_t fileSize = reader->file->size;
    /* The data lies inside the file (the span check). */
    lookPast = lookPast && fileSize - (entry.dataOffset + entry.compressedSize) >= LookPast;
    uint64_t sinceStop = 0;
    for (;;) {
        const uint64_t want = lookPast ? left + LookPast : left;
        tov::ByteView piece = Piece(reader, offset, want);
        if (!piece.Valid())
            return Outcome::ReadFailed;
        const bool past = want != left && piece.Length() == want;
        if (!past && piece.Length() > left)
            piece = piece.First(static_cast<uint32_t>(left));
        buffers.in = piece.Data();
        buffers.inLength = piece.Length();
        buffers.inputEnds = !past && piece.Length() == left;
        const uint32_t given = piece.Length();
        const uint32_t from = buffers.outPos;
        const tov::StreamStatus status = tov::StreamDecode(&workspace->stream, &buffers);
        const uint32_t taken = given - buffers.inLength;
        const uint32_t made = buffers.outPos - from;
        if (past && (taken > left || *produced + made > entry.uncompressedSize ||
                     (status != tov::StreamStatus::OutputFull &&
                      (status != tov::StreamStatus::Finished || taken != left))))
            return Outcome::Retry;
        offset += taken;
        left -= taken;
        if (*produced + made > entry.uncompressedSize) {
            *failure = Check::Size;
            return Outcome::Failed;
        }
        *crc = tov_CreateCrc32(*crc, workspace->window + from, made);
        if (capture != nullptr && capture->into != nullptr)
            KeepOutput(capture, *produced, workspace->window + from, made);
        *produced += made;
        if (capture != nullptr && capture->wanted) {
            Look(capture, workspace, *produced, entry.uncompressedSize);
            if (capture->into != nullptr)
                KeepOutput(capture, 0, workspace->window, buffers.outPos);
        }
        switch (status) {
        case tov::StreamStatus::Finished:
            if (capture != nullptr)
                capture->windowEnd = buffers.outPos;
            if (left != 0) {
                *failure = Check::Trailing;
                return Outcome::Failed;
            }
            return Outcome::Passed;
        case tov::StreamStatus::Failed:
            *failure = Check::Data;
            return Outcome::Failed;
        case tov::StreamStatus::OutputFull: {
            const uint32_t keep = buffers.outPos < history ? buffers.outPos : history;
            SlideDown(workspace->window, workspace->window + buffers.outPos - keep, keep);
            buffers.outPos = keep;
            break;
        }
        case tov::StreamStatus::NeedInput:
            /* With all its bytes given and the input ending, the decoder
             * cannot ask for more; a piece that was not all it could be
             * is read again from where the decoder stopped. */
            if (buffers.inputEnds) {
                *failure = Check::Data;
                return Outcome::Failed;
            }
            break;
        }
        sinceStop += made + taken;
        if (sinceStop >= StopInterval) {
            sinceStop = 0;
            if (Stopped(stop))
                return Outcome::Stopped;
        }
    }
}

[[nodiscard]] Outcome TestDeflated(BlockReader *reader, Workspace *workspace, const Entry &entry,
                                   const std::atomic<int32_t> *stop, uint32_t *crc,
                                   uint64_t *produced, Check *failure, Capture *capture)
{
    const uint32_t startCrc = *crc;
    const uint64_t startProduced = *produced;
    const Capture start = capture != nullptr ? *capture : Capture{};
    const Outcome outcome =
        DecodeDeflated(reader, workspace, entry, stop, crc, produced, failure, capture, true);
    if (outcome != Outcome::Retry)
        return outcome;
    *crc = startCrc;
    *produced = startProduced;
    if (capture != nullptr)
        *capture = start;
    return DecodeDeflated(reader, workspace, entry, stop, crc, produced, failure, capture, false);
}

/* The data descriptor after the data: with or without its signature, with
 * 32- or 64-bit sizes, whichever form agrees with the central header. */
[[nodiscard]] Outcome CheckDescriptor(BlockReader *reader, const Directory &directory,
                                      const Entry &entry)
{
    const uint64_t at = entry.dataOffset + entry.compressedSize;
    const uint64_t room = directory.directoryStart - at;
    tov::ByteView bytes = View(reader, at, tov::DataDescriptorLongest);
    if (!bytes.Valid())
        return Outcome::ReadFailed;
    if (bytes.Length() > room)
        bytes = bytes.First(static_cast<uint32_t>(room));
    return DescriptorAgrees(bytes, entry) ? Outcome::Passed : Outcome::Failed;
}

} // namespace

/* The data descriptor in bytes, with or without its signature, with 32- or
 * 64-bit sizes: whether some form agrees with the central header. */
bool DescriptorAgrees(tov::ByteView bytes, const Entry &entry)
{
    for (uint32_t skip = 0; skip <= 4; skip += 4) {
        tov::ArchiveCursor cursor = tov::ArchiveCursor::Over(bytes);
        if (skip != 0) {
            tov::Word32 magic = cursor.TakeStructure<4>();
            if (!magic.Valid() || magic.Get<tov::Word32Value>() != tov::DataDescriptorSignature)
                continue;
        }
        tov::ArchiveCursor wide = cursor;
        tov::Descriptor32 narrow = cursor.TakeStructure<tov::Descriptor32Length>();
        if (narrow.Valid() && narrow.Get<tov::Descriptor32Crc32>() == entry.crc &&
            narrow.Get<tov::Descriptor32CompressedSize>() == entry.compressedSize &&
            narrow.Get<tov::Descriptor32UncompressedSize>() == entry.uncompressedSize)
            return true;
        tov::Descriptor64 large = wide.TakeStructure<tov::Descriptor64Length>();
        if (large.Valid() && large.Get<tov::Descriptor64Crc32>() == entry.crc &&
            large.Get<tov::Descriptor64CompressedSize>() == entry.compressedSize &&
            large.Get<tov::Descriptor64UncompressedSize>() == entry.uncompressedSize)
            return true;
    }
    return false;
}

bool TestEntryData(BlockReader *reader, Workspace *workspace, const Directory &directory,
                   const Entry &entry, const std::atomic<int32_t> *stop, Check *failure,
                   uint64_t *produced, bool *interrupted, Capture *capture)
{
    uint32_t crc = 0;
    *failure = Check::Read;
    Outcome outcome;
    if (entry.method == tov::MethodStored) {
        outcome = TestStored(reader, entry, stop, &crc, produced);
        if (outcome == Outcome::Failed)
            *failure = Check::Data;
        if (outcome == Outcome::Passed && *produced != entry.uncompressedSize) {
            *failure = Check::Size;
            outcome = Outcome::Failed;
        }
    } else {
        outcome = TestDeflated(reader, workspace, entry, stop, &crc, produced, failure, capture);
        if (outcome == Outcome::Passed && *produced != entry.uncompressedSize) {
            *failure = Check::Size;
            outcome = Outcome::Failed;
        }
    }
    if (outcome == Outcome::Passed && (entry.flags & tov::FlagDataDescriptor)) {
        outcome = CheckDescriptor(reader, directory, entry);
        if (outcome == Outcome::Failed)
            *failure = Check::Descriptor;
    }
    if (outcome == Outcome::Passed && crc != entry.crc) {
        *failure = Check::Crc;
        outcome = Outcome::Failed;
    }
    if (outcome == Outcome::ReadFailed)
        *failure = Check::Read;
    *interrupted = outcome == Outcome::Stopped;
    return outcome == Outcome::Passed || outcome == Outcome::Stopped;
}

} // namespace vorpcheck
