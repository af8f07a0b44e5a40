/*
 * archive.h - the archive handle, the catalogue and the ZIP layout they read.
 *
 * The handle's archiveData, archiveSize and readPosition are the one cursor
 * over the archive bytes.  Invariant: readPosition <= archiveSize, always.
 * Nothing reads an archive byte except through ArchiveCursor below, which
 * keeps that invariant and never lets a structure reach past the last
 * archive byte.  Fields are then read inside a structure that was taken
 * whole: a Structure<Length> reads only fields declared for its length, at
 * offsets the compiler proves to lie below it.
 */
#ifndef TOV_ARCHIVE_H
#define TOV_ARCHIVE_H

#include "tovkit/internal.h"

namespace tov
{

constexpr uint32_t ArchiveSignature = 0x01000000u;

/* Handle kinds (the handle's int32 kind field): who owns the archive bytes. */
enum class ArchiveKind : int32_t {
    File = 1,  /* loaded by the library; a VirtualAlloc region it releases */
    Memory = 2 /* the caller's bytes */
};

/* One catalogue entry: the central directory header in place, and its
 * folded name (a heap block, or EmptyEntryName for a name of length 0). */
struct EntryRecord {
    const uint8_t *header;
    const char *name;
};

/* The catalogue block: entryCount references (sorted by name), then the
 * entryCount records they point at (central directory order), then one
 * CatalogueTail. */
typedef EntryRecord *EntryReference;

/* What follows the records: the name index (name_index.cpp), a heap block
 * made on the first lookup that the binary search misses, or null. */
struct CatalogueTail {
    const EntryReference **nameIndex;
};

} // namespace tov

struct tov_Archive {
    uint32_t signature;             /* ArchiveSignature while valid */
    int32_t kind;                   /* ArchiveKind; anything else is invalid */
    uint32_t lastError;             /* code of the latest operation that stores one */
    int32_t endRecordOffset;        /* -d: the end record starts at archiveSize - d */
    uint32_t archiveSize;           /* number of archive bytes */
    uint32_t readPosition;          /* where the next structure is read */
    const uint8_t *archiveData;     /* first archive byte */
    uint32_t entryCount;            /* headers announced by the end record */
    tov::EntryReference *catalogue; /* the catalogue block, or null */
    const uint8_t *currentHeader;   /* central header of the open entry, or null */
    const char *currentName;        /* folded name of the open entry, or null */
    uint8_t *extractedData;         /* extraction buffer of the open entry, or null */
};

namespace tov
{

/* ---- Byte views --------------------------------------------------------- */

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "ZIP fields are little-endian and are loaded as they lie");

/* Length archive bytes that lie wholly inside the archive, or nothing (no
 * bytes: Valid() is false).  Passed by value; never owns its bytes.  Only
 * ArchiveCursor and Structure make views, so every view is proven. */
class ByteView
{
  public:
    constexpr ByteView() = default;

    [[nodiscard]] constexpr bool Valid() const { return bytes_ != nullptr; }
    [[nodiscard]] constexpr uint32_t Length() const { return length_; }

    /* For the routines that take an address and a length (copy, decoder,
     * CRC-32); they stay within Length() bytes. */
    [[nodiscard]] constexpr const uint8_t *Data() const { return bytes_; }

    [[nodiscard]] uint8_t operator[](uint32_t index) const
    {
#ifndef NDEBUG
        if (index >= length_)
            __builtin_trap();
#endif
        return bytes_[index];
    }

    /* 1 when both views hold the same bytes (of equal lengths). */
    [[nodiscard]] bool SameBytes(ByteView other) const
    {
        return length_ == other.length_ && __builtin_memcmp(bytes_, other.bytes_, length_) == 0;
    }

  private:
    friend class ArchiveCursor;
    template <uint32_t> friend class Structure;

    constexpr ByteView(const uint8_t *bytes, uint32_t length) : bytes_(bytes), length_(length) {}

    const uint8_t *bytes_ = nullptr;
    uint32_t length_ = 0;
};

/* A field of every structure of StructureLength bytes: its offset; its width
 * is that of Value (uint16_t or uint32_t). */
template <uint32_t StructureLength_, typename Value_> struct Field {
    static constexpr uint32_t StructureLength = StructureLength_;
    using Value = Value_;
    uint32_t offset;
};
template <uint32_t L> using Field16 = Field<L, uint16_t>;
template <uint32_t L> using Field32 = Field<L, uint32_t>;

/* A fixed-size ZIP structure taken whole from the archive, or nothing
 * (Valid() is false). */
template <uint32_t Length> class Structure
{
  public:
    constexpr Structure() = default;

    /* A structure that a cursor took whole before (a central header that the
     * catalogue keeps, the open entry's header). */
    [[nodiscard]] static constexpr Structure Proven(const uint8_t *bytes)
    {
        return Structure(bytes);
    }

    [[nodiscard]] constexpr bool Valid() const { return bytes_ != nullptr; }
    [[nodiscard]] constexpr const uint8_t *Address() const { return bytes_; }

    /* The field F, declared for this structure and lying inside it. */
    template <auto F> [[nodiscard]] typename decltype(F)::Value Get() const
    {
        using FieldType = decltype(F);
        using Value = typename FieldType::Value;
        static_assert(FieldType::StructureLength == Length, "a field of another structure");
        static_assert(F.offset + sizeof(Value) <= Length, "a field past the structure's end");
        Value value;
        __builtin_memcpy(&value, bytes_ + F.offset, sizeof value);
        return value;
    }

    /* Count bytes from Offset, inside the structure. */
    template <uint32_t Offset, uint32_t Count> [[nodiscard]] ByteView Bytes() const
    {
        static_assert(Offset + Count <= Length, "bytes past the structure's end");
        return ByteView(bytes_ + Offset, Count);
    }

  private:
    friend class ArchiveCursor;

    explicit constexpr Structure(const uint8_t *bytes) : bytes_(bytes) {}

    const uint8_t *bytes_ = nullptr;
};

/* ---- ZIP layout (little-endian; offsets from the start of each structure) */

/* End of central directory record. */
constexpr uint32_t EndRecordLength = 22; /* then the archive comment */
constexpr uint32_t EndRecordSignature = 0x06054B50u;
constexpr Field32<EndRecordLength> EndRecordMagic{0};
constexpr Field16<EndRecordLength> EndRecordHeaderCount{10};     /* total central headers */
constexpr Field32<EndRecordLength> EndRecordDirectorySize{12};   /* bytes */
constexpr Field32<EndRecordLength> EndRecordDirectoryOffset{16}; /* from the first archive byte */
/* The end record is looked for this far back at most (a comment of up to
 * 4,074 bytes). */
constexpr uint32_t EndRecordSearchLimit = 4096;
/* Its signature alone: what the search compares at each position. */
constexpr uint32_t SignatureLength = 4;
using Signature = Structure<SignatureLength>;
constexpr Field32<SignatureLength> SignatureMagic{0};

/* Central directory header. */
constexpr uint32_t CentralHeaderLength = 46; /* then name, extra field, comment */
constexpr uint32_t CentralHeaderSignature = 0x02014B50u;
constexpr Field32<CentralHeaderLength> CentralMagic{0};
constexpr uint32_t CentralComparedFields = 6; /* 24 bytes compared with the local header */
constexpr Field16<CentralHeaderLength> CentralFlags{8};
constexpr Field16<CentralHeaderLength> CentralMethod{10};
constexpr Field32<CentralHeaderLength> CentralCrc32{16};
constexpr Field32<CentralHeaderLength> CentralCompressedSize{20};
constexpr Field32<CentralHeaderLength> CentralUncompressedSize{24};
constexpr Field16<CentralHeaderLength> CentralNameLength{28};
constexpr Field16<CentralHeaderLength> CentralExtraLength{30};
constexpr Field16<CentralHeaderLength> CentralCommentLength{32};
constexpr Field32<CentralHeaderLength> CentralLocalHeaderOffset{42};

/* Local file header. */
constexpr uint32_t LocalHeaderLength = 30; /* then name, extra field, then the data */
constexpr uint32_t LocalHeaderSignature = 0x04034B50u;
constexpr Field32<LocalHeaderLength> LocalMagic{0};
constexpr uint32_t LocalComparedFields = 4; /* version needed ... name length */
constexpr uint32_t ComparedFieldsLength = 24;
constexpr Field16<LocalHeaderLength> LocalFlags{6};
constexpr Field32<LocalHeaderLength> LocalCrc32{14}; /* 0 tolerates a mismatch */
constexpr Field16<LocalHeaderLength> LocalNameLength{26};
constexpr Field16<LocalHeaderLength> LocalExtraLength{28};

using EndRecord = Structure<EndRecordLength>;
using CentralHeader = Structure<CentralHeaderLength>;
using LocalHeader = Structure<LocalHeaderLength>;

/* General purpose flags and compression methods. */
constexpr uint16_t FlagEncrypted = 0x0001;
constexpr uint16_t FlagDataDescriptor = 0x0008; /* CRC-32 and sizes follow the data */
constexpr uint16_t MethodStored = 0;
constexpr uint16_t MethodDeflate = 8;

/* What reaches past the last archive byte fails like its nearest kin: the
 * central directory like a header without its signature (108), a local
 * header like one that disagrees (109, in PrepareEntry), entry data like
 * data that fails to decode (110). */
constexpr uint32_t ErrorDirectoryPastEnd = TOV_ERROR_NO_ARCHIVE;
constexpr uint32_t ErrorDataPastEnd = TOV_ERROR_BAD_DATA;

/* The number of archive bytes the entry's data occupies: stored data is
 * read for its uncompressed size, everything else for its compressed size. */
[[nodiscard]] inline uint32_t EntryDataLength(CentralHeader header)
{
    if (header.Get<CentralMethod>() == MethodStored)
        return header.Get<CentralUncompressedSize>();
    return header.Get<CentralCompressedSize>();
}

/* ---- The cursor --------------------------------------------------------- */

/* Reads the archive bytes of a handle from its readPosition. */
class ArchiveCursor
{
  public:
    explicit ArchiveCursor(tov_Archive *archive) : archive_(archive) {}

    /* Moves readPosition to offset; false (nothing moved) when offset lies
     * past the last archive byte.  offset = archiveSize is allowed: an
     * empty rest. */
    [[nodiscard]] bool Seek(uint32_t offset)
    {
        if (offset > archive_->archiveSize)
            return false;
        archive_->readPosition = offset;
        return true;
    }

    /* true when length bytes remain at readPosition.  The subtraction cannot
     * wrap because readPosition never passes archiveSize. */
    [[nodiscard]] bool Has(uint32_t length) const
    {
        return length <= archive_->archiveSize - archive_->readPosition;
    }

    /* The length bytes at readPosition, readPosition moved past them; an
     * invalid view (nothing moved) when they do not all lie inside the
     * archive. */
    [[nodiscard]] ByteView Take(uint32_t length)
    {
        if (!Has(length))
            return ByteView();
        ByteView bytes(archive_->archiveData + archive_->readPosition, length);
        archive_->readPosition += length;
        return bytes;
    }

    /* A whole structure at readPosition, as Take. */
    template <uint32_t Length> [[nodiscard]] Structure<Length> TakeStructure()
    {
        return Structure<Length>(Take(Length).Data());
    }

    /* The structure at offset, as Seek then TakeStructure; invalid when it
     * does not lie wholly inside the archive. */
    template <uint32_t Length> [[nodiscard]] Structure<Length> TakeStructureAt(uint32_t offset)
    {
        if (!Seek(offset))
            return Structure<Length>();
        return TakeStructure<Length>();
    }

    /* Skips length bytes; false (nothing moved) past the last byte. */
    [[nodiscard]] bool Skip(uint32_t length) { return Take(length).Valid(); }

  private:
    tov_Archive *archive_;
};

/* ---- Shared within the reader ------------------------------------------- */

/* 0 for a valid handle, else 300 (null), 107 (signature) or 304 (kind). */
[[nodiscard]] uint32_t CheckArchiveHandle(const tov_Archive *archive);

/* Moves readPosition to the entry's first data byte after checking its
 * local header (109), its flags (112) and its method (107); the code is
 * also left in lastError. */
uint32_t PrepareEntry(tov_Archive *archive, CentralHeader header);

/* Releases the extraction buffer and forgets the open entry. */
void ForgetCurrentEntry(tov_Archive *archive);

/* Sorts the catalogue's references; the name order of the catalogue. */
int32_t TOVCALLBACK CompareEntryNames(const void *referenceA, const void *referenceB);

/* The folded name of an entry whose name is empty (never released).  Four
 * bytes, aligned, so that word-at-a-time comparisons stay inside it. */
extern const char EmptyEntryName[4];

/* The catalogue's tail, after its count references and count records. */
[[nodiscard]] inline CatalogueTail *TailOfCatalogue(EntryReference *catalogue, uint32_t count)
{
    return reinterpret_cast<CatalogueTail *>(reinterpret_cast<EntryRecord *>(catalogue + count) +
                                             count);
}

} // namespace tov

#endif
