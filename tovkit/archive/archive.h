/*
 * archive.h - the archive handle, the catalogue and the ZIP layout they read.
 *
 * Nothing reads an archive byte except through an ArchiveCursor (below): a
 * local view of the archive bytes from some position to the last one, made
 * where structures are read and shrinking from the front as they are read,
 * which never lets a structure reach past the last archive byte.  Fields
 * are then read inside a structure that a cursor took whole: a
 * Structure<Length> reads only fields declared for its length, at offsets
 * the compiler proves to lie below it.  Only a cursor makes a structure, so
 * a header kept for later (the catalogue's, the open entry's) is one that
 * was taken whole.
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

/* ---- Structures --------------------------------------------------------- */

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "ZIP fields are little-endian and are loaded as they lie");

/* A field of every structure of StructureLength bytes: its offset; its width
 * is that of Value (uint16_t or uint32_t). */
template <uint32_t StructureLength_, typename Value_> struct Field {
    static constexpr uint32_t StructureLength = StructureLength_;
    using Value = Value_;
    uint32_t offset;
};
template <uint32_t L> using Field16 = Field<L, uint16_t>;
template <uint32_t L> using Field32 = Field<L, uint32_t>;
template <uint32_t L> using Field64 = Field<L, uint64_t>;

/* A fixed-size ZIP structure that a cursor took whole from the archive, or
 * nothing (Valid() is false).  A value of one pointer, kept in records. */
template <uint32_t Length> class Structure
{
  public:
    constexpr Structure() = default;

    [[nodiscard]] constexpr bool Valid() const { return bytes_ != nullptr; }

    /* The same structure: the same archive bytes. */
    [[nodiscard]] constexpr bool operator==(const Structure &) const = default;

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

    /* Length bytes, or an invalid view. */
    explicit constexpr Structure(ByteView bytes) : bytes_(bytes.Data()) {}

    const uint8_t *bytes_ = nullptr;
};

/* ---- ZIP layout (little-endian; offsets from the start of each structure) */

/* End of central directory record. */
constexpr uint32_t EndRecordLength = 22; /* then the archive comment */
constexpr uint32_t EndRecordSignature = 0x06054B50u;
constexpr Field32<EndRecordLength> EndRecordMagic{0};
constexpr Field16<EndRecordLength> EndRecordDisk{4};             /* this volume's number */
constexpr Field16<EndRecordLength> EndRecordDirectoryDisk{6};    /* where the directory starts */
constexpr Field16<EndRecordLength> EndRecordDiskHeaderCount{8};  /* central headers on this disk */
constexpr Field16<EndRecordLength> EndRecordHeaderCount{10};     /* total central headers */
constexpr Field32<EndRecordLength> EndRecordDirectorySize{12};   /* bytes */
constexpr Field32<EndRecordLength> EndRecordDirectoryOffset{16}; /* from the first archive byte */
constexpr Field16<EndRecordLength> EndRecordCommentLength{20};
/* The longest tail an end record and its comment can make: the farthest
 * back a tester looks. */
constexpr uint32_t EndRecordLongestTail = EndRecordLength + 65535;
/* The end record is looked for this far back at most (a comment of up to
 * 4,074 bytes). */
constexpr uint32_t EndRecordSearchLimit = 4096;

/* Central directory header. */
constexpr uint32_t CentralHeaderLength = 46; /* then name, extra field, comment */
constexpr uint32_t CentralHeaderSignature = 0x02014B50u;
constexpr Field32<CentralHeaderLength> CentralMagic{0};
constexpr uint32_t CentralComparedFields = 6; /* 24 bytes compared with the local header */
constexpr Field16<CentralHeaderLength> CentralVersionMadeBy{4};
constexpr Field16<CentralHeaderLength> CentralVersionNeeded{6};
constexpr Field16<CentralHeaderLength> CentralFlags{8};
constexpr Field16<CentralHeaderLength> CentralMethod{10};
constexpr Field16<CentralHeaderLength> CentralTime{12};
constexpr Field16<CentralHeaderLength> CentralDate{14};
constexpr Field32<CentralHeaderLength> CentralCrc32{16};
constexpr Field32<CentralHeaderLength> CentralCompressedSize{20};
constexpr Field32<CentralHeaderLength> CentralUncompressedSize{24};
constexpr Field16<CentralHeaderLength> CentralNameLength{28};
constexpr Field16<CentralHeaderLength> CentralExtraLength{30};
constexpr Field16<CentralHeaderLength> CentralCommentLength{32};
constexpr Field16<CentralHeaderLength> CentralDiskStart{34}; /* the volume of the local header */
constexpr Field16<CentralHeaderLength> CentralInternalAttributes{36};
constexpr Field32<CentralHeaderLength> CentralExternalAttributes{38};
constexpr Field32<CentralHeaderLength> CentralLocalHeaderOffset{42};

/* Local file header. */
constexpr uint32_t LocalHeaderLength = 30; /* then name, extra field, then the data */
constexpr uint32_t LocalHeaderSignature = 0x04034B50u;
constexpr Field32<LocalHeaderLength> LocalMagic{0};
constexpr uint32_t LocalComparedFields = 4; /* version needed ... name length */
constexpr uint32_t ComparedFieldsLength = 24;
constexpr Field16<LocalHeaderLength> LocalVersionNeeded{4};
constexpr Field16<LocalHeaderLength> LocalFlags{6};
constexpr Field16<LocalHeaderLength> LocalMethod{8};
constexpr Field16<LocalHeaderLength> LocalTime{10};
constexpr Field16<LocalHeaderLength> LocalDate{12};
constexpr Field32<LocalHeaderLength> LocalCrc32{14}; /* 0 tolerates a mismatch */
constexpr Field32<LocalHeaderLength> LocalCompressedSize{18};
constexpr Field32<LocalHeaderLength> LocalUncompressedSize{22};
constexpr Field16<LocalHeaderLength> LocalNameLength{26};
constexpr Field16<LocalHeaderLength> LocalExtraLength{28};

/* ZIP64 end of central directory locator: just before the end record. */
constexpr uint32_t Zip64LocatorLength = 20;
constexpr uint32_t Zip64LocatorSignature = 0x07064B50u;
constexpr Field32<Zip64LocatorLength> Zip64LocatorMagic{0};
constexpr Field32<Zip64LocatorLength> Zip64LocatorDisk{4}; /* the volume of the ZIP64 end record */
constexpr Field64<Zip64LocatorLength> Zip64LocatorEndOffset{8};
constexpr Field32<Zip64LocatorLength> Zip64LocatorDiskCount{16};

/* ZIP64 end of central directory record. */
constexpr uint32_t Zip64EndLength = 56; /* then an extensible data sector */
constexpr uint32_t Zip64EndSignature = 0x06064B50u;
constexpr Field32<Zip64EndLength> Zip64EndMagic{0};
constexpr Field64<Zip64EndLength> Zip64EndRecordSize{4}; /* the bytes after this field */
constexpr Field32<Zip64EndLength> Zip64EndDisk{16};
constexpr Field32<Zip64EndLength> Zip64EndDirectoryDisk{20};
constexpr Field64<Zip64EndLength> Zip64EndDiskHeaderCount{24};
constexpr Field64<Zip64EndLength> Zip64EndHeaderCount{32};
constexpr Field64<Zip64EndLength> Zip64EndDirectorySize{40};
constexpr Field64<Zip64EndLength> Zip64EndDirectoryOffset{48};

/* The header of one extra field block (then its data). */
constexpr uint32_t ExtraHeaderLength = 4;
constexpr Field16<ExtraHeaderLength> ExtraId{0};
constexpr Field16<ExtraHeaderLength> ExtraDataLength{2};
/* The ZIP64 block: a 64-bit value for each 32-bit field that is all ones,
 * in the order uncompressed size, compressed size, local header offset,
 * then a 32-bit disk number for a 16-bit one of all ones. */
constexpr uint16_t ExtraZip64Id = 0x0001;

/* Data descriptor after an entry's data (flag bit 3): CRC-32 and both sizes,
 * 32 or 64 bits each, with or without this signature before them. */
constexpr uint32_t DataDescriptorSignature = 0x08074B50u;
constexpr uint32_t DataDescriptorLongest = 24; /* signature, CRC-32, two 64-bit sizes */
constexpr uint32_t DataDescriptorShortest = 12;

/* A lone 32- or 64-bit value, for the fields whose place depends on others
 * (the ZIP64 block's values, a data descriptor's signature). */
constexpr Field32<4> Word32Value{0};
constexpr Field64<8> Word64Value{0};

/* The data descriptor's fields past its signature, with 32- or 64-bit sizes. */
constexpr uint32_t Descriptor32Length = 12;
constexpr Field32<Descriptor32Length> Descriptor32Crc32{0};
constexpr Field32<Descriptor32Length> Descriptor32CompressedSize{4};
constexpr Field32<Descriptor32Length> Descriptor32UncompressedSize{8};
constexpr uint32_t Descriptor64Length = 20;
constexpr Field32<Descriptor64Length> Descriptor64Crc32{0};
constexpr Field64<Descriptor64Length> Descriptor64CompressedSize{4};
constexpr Field64<Descriptor64Length> Descriptor64UncompressedSize{12};

using Word32 = Structure<4>;
using Word64 = Structure<8>;
using Descriptor32 = Structure<Descriptor32Length>;
using Descriptor64 = Structure<Descriptor64Length>;
using EndRecord = Structure<EndRecordLength>;
using CentralHeader = Structure<CentralHeaderLength>;
using LocalHeader = Structure<LocalHeaderLength>;
using Zip64Locator = Structure<Zip64LocatorLength>;
using Zip64End = Structure<Zip64EndLength>;
using ExtraHeader = Structure<ExtraHeaderLength>;

/* General purpose flags and compression methods. */
constexpr uint16_t FlagEncrypted = 0x0001;
constexpr uint16_t FlagDataDescriptor = 0x0008; /* CRC-32 and sizes follow the data */
constexpr uint16_t MethodStored = 0;
constexpr uint16_t MethodDeflate = 8;
constexpr uint16_t MethodDeflate64 = 9;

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

/* ---- The catalogue ------------------------------------------------------ */

/* One catalogue entry: its central directory header, and its folded name (a
 * heap block, or EmptyEntryName for a name of length 0). */
struct EntryRecord {
    CentralHeader header;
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
    uint32_t signature;               /* ArchiveSignature while valid */
    int32_t kind;                     /* ArchiveKind; anything else is invalid */
    uint32_t lastError;               /* code of the latest exported call that stores one */
    uint32_t archiveSize;             /* number of archive bytes */
    const uint8_t *archiveData;       /* first archive byte */
    uint32_t entryCount;              /* headers announced by the end record */
    tov::EntryReference *catalogue;   /* the catalogue block, or null */
    tov::CentralHeader currentHeader; /* central header of the open entry, or invalid */
    const char *currentName;          /* folded name of the open entry, or null */
    uint8_t *extractedData;           /* extraction buffer of the open entry, or null */
};

namespace tov
{

/* ---- The cursor --------------------------------------------------------- */

/* The archive bytes from a position to the last one, read from the front:
 * each Take moves the position past what it took.  A local value, made
 * where structures are read (nothing outside it knows where it stands);
 * invalid, taking nothing, when made at a position past the last byte. */
class ArchiveCursor
{
  public:
    constexpr ArchiveCursor() = default;

    /* The archive's bytes from offset on: empty at offset = archiveSize,
     * invalid beyond. */
    [[nodiscard]] static ArchiveCursor At(const tov_Archive *archive, uint32_t offset)
    {
        return ArchiveCursor(ByteView(archive->archiveData, archive->archiveSize).From(offset));
    }

    /* Archive bytes a reader holds in a buffer of its own (a piece of a
     * file read from disk): the cursor stops at the view's end as at the
     * archive's. */
    [[nodiscard]] static constexpr ArchiveCursor Over(ByteView bytes)
    {
        return ArchiveCursor(bytes);
    }

    [[nodiscard]] constexpr bool Valid() const { return rest_.Valid(); }

    /* The bytes left from the position to the archive's end. */
    [[nodiscard]] constexpr uint32_t Remaining() const { return rest_.Length(); }

    /* The length bytes at the position, the position moved past them; an
     * invalid view (nothing moved) when they do not all lie inside the
     * archive. */
    [[nodiscard]] ByteView Take(uint32_t length) { return rest_.Take(length); }

    /* A whole structure at the position, as Take. */
    template <uint32_t Length> [[nodiscard]] Structure<Length> TakeStructure()
    {
        return Structure<Length>(Take(Length));
    }

    /* Skips length bytes; false (nothing moved) past the last byte. */
    [[nodiscard]] bool Skip(uint32_t length) { return Take(length).Valid(); }

  private:
    explicit constexpr ArchiveCursor(ByteView rest) : rest_(rest) {}

    ByteView rest_;
};

/* ---- Shared within the reader ------------------------------------------- */

/* Every function below that returns a code returns 0 for success; only the
 * exported functions store a code in lastError. */

/* 0 for a valid handle, else 300 (null), 107 (signature) or 304 (kind)
 * (handle.cpp). */
[[nodiscard]] uint32_t CheckArchiveHandle(const tov_Archive *archive);

/* Releases the extraction buffer and forgets the open entry (handle.cpp). */
void ForgetCurrentEntry(tov_Archive *archive);

/* Checks the entry's local header (109, reaching past the end included), its
 * flags (112) and its method (107); on success *data is the cursor at the
 * entry's first data byte (entry.cpp). */
[[nodiscard]] uint32_t PrepareEntry(const tov_Archive *archive, CentralHeader header,
                                    ArchiveCursor *data);

/* Releases the catalogue block, the names it holds and the name index; a
 * catalogue whose build stopped part-way included (catalogue.cpp). */
void ReleaseCatalogue(tov_Archive *archive);

/* Sorts the catalogue's references; the name order of the catalogue
 * (catalogue.cpp). */
int32_t TOVCALLBACK CompareEntryNames(const void *referenceA, const void *referenceB);

/* The catalogue's tail, after its count references and count records. */
[[nodiscard]] inline CatalogueTail *TailOfCatalogue(EntryReference *catalogue, uint32_t count)
{
    return reinterpret_cast<CatalogueTail *>(reinterpret_cast<EntryRecord *>(catalogue + count) +
                                             count);
}

} // namespace tov

#endif
