// Enhanced metafiles: the header record, then records of (type, size) up to EMR_EOF.

#include "ByteReader.h"
#include "MetafileCodec.h"
#include "MetafileSize.h"

#include <cstdlib>

namespace mirvane {

namespace {

constexpr std::uint32_t kEmrHeader = 1;
constexpr std::uint32_t kEmrEof = 14;
constexpr std::uint32_t kEmfSignature = 0x464D4520;    // " EMF"
constexpr std::uint64_t kMinHeaderBytes = 88;          // the header without its extensions
constexpr std::uint64_t kMinRecordBytes = 8;           // type and size
constexpr std::uint64_t kHeaderWithPixelFormat = 100;  // first extension: pixel format descriptor
constexpr std::int64_t kFrameUnitsPerInch = 2540;      // the frame is in 0.01 mm

// Header fields, by offset.
constexpr std::uint64_t kFrameAt = 24;
constexpr std::uint64_t kSignatureAt = 40;
constexpr std::uint64_t kFileBytesAt = 48;
constexpr std::uint64_t kRecordCountAt = 52;
constexpr std::uint64_t kDescriptionCharsAt = 60;
constexpr std::uint64_t kDescriptionOffsetAt = 64;
constexpr std::uint64_t kPixelFormatBytesAt = 88;
constexpr std::uint64_t kPixelFormatOffsetAt = 92;

EPictureError Damaged() { return DamagedError(TPictureFormat::Metafile); }

// A block the header points to must lie inside the header record.
void CheckInsideHeader(std::uint64_t offset, std::uint64_t bytes, std::uint64_t headerBytes) {
    if (bytes != 0 && (offset < kMinHeaderBytes || offset > headerBytes || bytes > headerBytes - offset))
        throw Damaged();
}

// Where the header's own fields end: a writer may put the description (or the pixel
// format) right after the 88 fixed bytes, and then the extensions that the header's size
// would allow are that data, not fields.
std::uint64_t FieldsEnd(std::uint64_t headerBytes, std::uint64_t blockOffset, std::uint64_t blockBytes) {
    return blockBytes != 0 && blockOffset < headerBytes ? blockOffset : headerBytes;
}

// The description and, where the header has the fields for it, the pixel format
// descriptor each lie inside the header record.
void CheckHeaderBlocks(const TByteReader& in, std::uint64_t headerBytes) {
    const std::uint64_t descriptionOffset = in.U32(kDescriptionOffsetAt);
    const std::uint64_t descriptionBytes = std::uint64_t(in.U32(kDescriptionCharsAt)) * 2;
    CheckInsideHeader(descriptionOffset, descriptionBytes, headerBytes);
    if (FieldsEnd(headerBytes, descriptionOffset, descriptionBytes) >= kHeaderWithPixelFormat)
        CheckInsideHeader(in.U32(kPixelFormatOffsetAt), in.U32(kPixelFormatBytesAt), headerBytes);
}

// Every record from the header on lies inside fileBytes, and the last one is EMR_EOF
// ending at fileBytes exactly. There are as many as the header says, or one more: some
// writers leave the end record out of the count. Where the header overstates the file's
// size, its count is not trusted either.
void CheckRecords(const TByteReader& in, std::uint64_t fileBytes, std::uint64_t recordCount, bool overstated) {
    std::uint64_t offset = 0;
    std::uint64_t seen = 0;
    bool ended = false;
    const std::uint64_t most = overstated ? kMaxMetafileRecords : recordCount + 1;
    while (offset < fileBytes) {
        if (ended || fileBytes - offset < kMinRecordBytes || ++seen > most) throw Damaged();
        const std::uint32_t type = in.U32(offset);
        const std::uint64_t size = in.U32(offset + 4);
        if (size < kMinRecordBytes || size % 4 != 0 || size > fileBytes - offset) throw Damaged();
        ended = type == kEmrEof;
        offset += size;
    }
    if (!ended || (!overstated && seen < recordCount)) throw Damaged();
}

}  // namespace

TMetafile ReadEmf(std::span<const std::uint8_t> file) {
    const TByteReader in(file, TPictureFormat::Metafile);
    if (in.U32(0) != kEmrHeader) throw Damaged();
    const std::uint64_t headerBytes = in.U32(4);
    if (headerBytes < kMinHeaderBytes || !in.Holds(0, headerBytes)) throw Damaged();
    if (in.U32(kSignatureAt) != kEmfSignature) throw Damaged();

    const std::uint64_t declaredBytes = in.U32(kFileBytesAt);
    const std::uint64_t recordCount = in.U32(kRecordCountAt);
    if (declaredBytes < headerBytes) throw Damaged();
    // A header that claims more bytes than the file has is read as far as the file goes:
    // the records must still end there with EMR_EOF.
    const bool overstated = !in.Holds(0, declaredBytes);
    const std::uint64_t fileBytes = overstated ? in.Size() : declaredBytes;
    if (!overstated && recordCount > kMaxMetafileRecords) throw TooLargeError();

    CheckHeaderBlocks(in, headerBytes);
    CheckRecords(in, fileBytes, recordCount, overstated);

    // The frame is read with right and bottom exclusive, as a TRect is: the +1 of an
    // inclusive reading is 0.01 mm, a 26th of a pixel, and would only tip the rounding.
    // Corners given the other way round are taken as they are meant.
    const std::int64_t frameWidth = std::abs(std::int64_t(in.I32(kFrameAt + 8)) - in.I32(kFrameAt));
    const std::int64_t frameHeight = std::abs(std::int64_t(in.I32(kFrameAt + 12)) - in.I32(kFrameAt + 4));
    if (frameWidth == 0 || frameHeight == 0) throw Damaged();
    return MakeMetafile(TMetafileKind::Emf, PixelsFromExtent(frameWidth, kFrameUnitsPerInch),
                        PixelsFromExtent(frameHeight, kFrameUnitsPerInch), file);
}

}  // namespace mirvane
