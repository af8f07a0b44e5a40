/*
 * end_record.cpp - finds the end record and folds into it what the ZIP64
 * records and a prefix change, once: every later read goes by the facts
 * decoded here, and nothing else knows that a prefix or ZIP64 exists.
 *
 * The end record may lie anywhere in the last 65,557 bytes (its comment can
 * be that long).  A signature inside a comment or inside data can look like
 * one, so every candidate is tried from the file's end backwards, and the
 * nearest whose directory checks out (a central header where it says the
 * directory starts, or an empty directory exactly before it) is taken.
 * Bytes after a record's comment are accepted, as unzip -t accepts them.
 */
#include "tovkit/archive/archive.h"
#include "vorpcheck/verify/directory.h"

namespace vorpcheck
{

namespace
{

/* The 32-bit signature at offset, or 0 when the file does not reach. */
[[nodiscard]] uint32_t SignatureAt(ArchiveFile *file, uint64_t offset, uint64_t before)
{
    uint8_t bytes[4];
    if (offset > before || before - offset < 4 ||
        !ReadAt(file, offset, tov::MutableByteView(bytes, 4)))
        return 0;
    tov::ArchiveCursor cursor = tov::ArchiveCursor::Over(tov::ByteView(bytes, 4));
    return cursor.TakeStructure<4>().Get<tov::Word32Value>();
}

/* The ZIP64 end record's values, read at offset. */
[[nodiscard]] bool ReadZip64End(ArchiveFile *file, uint64_t offset, uint64_t before,
                                EndFacts *facts, bool *spanned)
{
    uint8_t bytes[tov::Zip64EndLength];
    if (offset > before || before - offset < tov::Zip64EndLength ||
        !ReadAt(file, offset, tov::MutableByteView(bytes, sizeof bytes)))
        return false;
    tov::ArchiveCursor cursor = tov::ArchiveCursor::Over(tov::ByteView(bytes, sizeof bytes));
    tov::Zip64End record = cursor.TakeStructure<tov::Zip64EndLength>();
    if (record.Get<tov::Zip64EndMagic>() != tov::Zip64EndSignature)
        return false;
    facts->diskHeaderCount = record.Get<tov::Zip64EndDiskHeaderCount>();
    facts->headerCount = record.Get<tov::Zip64EndHeaderCount>();
    facts->directorySize = record.Get<tov::Zip64EndDirectorySize>();
    facts->directoryStart = record.Get<tov::Zip64EndDirectoryOffset>();
    facts->directoryEnd = offset;
    facts->zip64 = true;
    *spanned = *spanned || record.Get<tov::Zip64EndDisk>() != 0 ||
               record.Get<tov::Zip64EndDirectoryDisk>() != 0;
    return true;
}

/* The prefix that puts a central header where the record says the
 * directory starts, tried as Go's reader tries it: none first (records
 * that count a prefix themselves exist), then the one worked out from
 * where the directory really ends. */
[[nodiscard]] bool ResolvePrefix(ArchiveFile *file, EndFacts *facts, uint64_t zip64Prefix)
{
    const uint64_t end = facts->directoryEnd;
    const uint64_t recorded = facts->directoryStart;
    uint64_t tries[3] = {0, ~0ull, zip64Prefix};
    if (facts->directorySize <= end && recorded <= end - facts->directorySize)
        tries[1] = end - facts->directorySize - recorded;
    for (uint64_t prefix : tries) {
        if (prefix == ~0ull || recorded > end || prefix > end - recorded)
            continue;
        const uint64_t start = recorded + prefix;
        const bool empty = facts->headerCount == 0 && facts->diskHeaderCount == 0;
        if ((empty && start == end && facts->directorySize == 0) ||
            (!empty && SignatureAt(file, start, end) == tov::CentralHeaderSignature)) {
            facts->directoryStart = start;
            facts->prefix = prefix;
            return true;
        }
    }
    return false;
}

enum class Candidate : uint8_t { NotARecord, ChecksOut, Unchecked, Spanned };

/* The record at offset (its bytes in record, and the 20 bytes before it in
 * locator when the file holds them). */
[[nodiscard]] Candidate TryRecord(ArchiveFile *file, uint64_t offset, tov::EndRecord record,
                                  tov::Zip64Locator locator, EndFacts *facts)
{
    const uint32_t commentLength = record.Get<tov::EndRecordCommentLength>();
    if (file->size - offset - tov::EndRecordLength < commentLength)
        return Candidate::NotARecord;
    *facts = EndFacts{};
    facts->diskHeaderCount = record.Get<tov::EndRecordDiskHeaderCount>();
    facts->headerCount = record.Get<tov::EndRecordHeaderCount>();
    facts->directorySize = record.Get<tov::EndRecordDirectorySize>();
    facts->directoryStart = record.Get<tov::EndRecordDirectoryOffset>();
    facts->directoryEnd = offset;
    bool spanned =
        record.Get<tov::EndRecordDisk>() != 0 || record.Get<tov::EndRecordDirectoryDisk>() != 0;
    uint64_t zip64Prefix = ~0ull;
    if (locator.Valid() && locator.Get<tov::Zip64LocatorMagic>() == tov::Zip64LocatorSignature) {
        /* A ZIP64 volume number replaces a 16-bit one of all ones. */
        spanned = locator.Get<tov::Zip64LocatorDisk>() != 0 ||
                  locator.Get<tov::Zip64LocatorDiskCount>() > 1;
        const uint64_t before = offset - tov::Zip64LocatorLength;
        const uint64_t recorded = locator.Get<tov::Zip64LocatorEndOffset>();
        /* With a prefix the ZIP64 end record is not where the locator says;
         * it is usually just before the locator. */
        if (!ReadZip64End(file, recorded, before, facts, &spanned)) {
            if (before < tov::Zip64EndLength ||
                !ReadZip64End(file, before - tov::Zip64EndLength, before, facts, &spanned))
                return spanned ? Candidate::Spanned : Candidate::Unchecked;
            if (before - tov::Zip64EndLength >= recorded)
                zip64Prefix = before - tov::Zip64EndLength - recorded;
        }
    }
    if (spanned)
        return Candidate::Spanned;
    return ResolvePrefix(file, facts, zip64Prefix) ? Candidate::ChecksOut : Candidate::Unchecked;
}

} // namespace

EndOutcome FindEndRecord(BlockReader *reader, tov::MutableByteView tail, EndFacts *facts)
{
    ArchiveFile *file = reader->file;
    const uint64_t size = file->size;
    if (size < tov::EndRecordLength)
        return EndOutcome::None;
    const uint32_t longest = tov::EndRecordLongestTail + tov::Zip64LocatorLength;
    const uint32_t length = size < longest ? static_cast<uint32_t>(size) : longest;
    const uint64_t tailStart = size - length;
    /* The tail is kept apart from the read block: trying a candidate reads
     * elsewhere in the file. */
    if (!ReadAt(file, tailStart, tail.First(length)))
        return EndOutcome::ReadFailed;
    const tov::ByteView bytes(tail.Data(), length);
    bool found = false;
    EndFacts nearest{};
    /* First the records whose comment ends at the file's end, then those
     * followed by bytes that no comment length counts (unzip -t passes
     * them): a record inside another's comment does not win by being
     * nearer the end. */
    for (int pass = 0; pass < 2; pass++) {
        for (uint32_t at = length - tov::EndRecordLength + 1; at-- > 0;) {
            if (bytes[at] != 0x50 || bytes[at + 1] != 0x4B || bytes[at + 2] != 5 ||
                bytes[at + 3] != 6)
                continue;
            tov::ArchiveCursor cursor = tov::ArchiveCursor::Over(bytes.From(at));
            const tov::EndRecord record = cursor.TakeStructure<tov::EndRecordLength>();
            const bool exact =
                record.Get<tov::EndRecordCommentLength>() == length - at - tov::EndRecordLength;
            if (exact != (pass == 0))
                continue;
            tov::Zip64Locator locator;
            if (at >= tov::Zip64LocatorLength) {
                tov::ArchiveCursor before =
                    tov::ArchiveCursor::Over(bytes.From(at - tov::Zip64LocatorLength));
                locator = before.TakeStructure<tov::Zip64LocatorLength>();
            }
            EndFacts candidate;
            switch (TryRecord(file, tailStart + at, record, locator, &candidate)) {
            case Candidate::NotARecord:
                continue;
            case Candidate::ChecksOut:
                *facts = candidate;
                return EndOutcome::Found;
            case Candidate::Spanned:
                if (!found)
                    return EndOutcome::Spanned;
                continue;
            case Candidate::Unchecked:
                if (!found)
                    nearest = candidate;
                found = true;
                continue;
            }
        }
    }
    if (!found)
        return EndOutcome::None;
    *facts = nearest;
    return EndOutcome::Unchecked;
}

} // namespace vorpcheck
