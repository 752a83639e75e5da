// Windows metafiles: an optional 22-byte placeable header, the METAHEADER, then records
// of (size in 16-bit words, function) up to META_EOF.

#include "ByteReader.h"
#include "MetafileCodec.h"
#include "MetafileSize.h"

#include <optional>

namespace mirvane {

namespace {

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::uint64_t kPlaceableBytes = 22;
constexpr std::uint64_t kChecksumWords = 10;  // the checksum covers the words before it
constexpr std::uint64_t kMetaHeaderBytes = 18;
constexpr std::uint16_t kMetaHeaderWords = 9;
constexpr std::uint16_t kMemoryMetafile = 1;
constexpr std::uint16_t kDiskMetafile = 2;
constexpr std::uint16_t kVersion100 = 0x0100;
constexpr std::uint16_t kVersion300 = 0x0300;
constexpr std::uint64_t kMinRecordWords = 3;  // size and function
constexpr std::uint16_t kMetaEof = 0x0000;
constexpr std::uint16_t kMetaSetWindowExt = 0x020C;
constexpr std::uint64_t kSetWindowExtWords = 5;  // size, function, y, x

struct TExtent {
    std::int64_t Width;
    std::int64_t Height;
};

EPictureError Damaged() { return DamagedError(TPictureFormat::Metafile); }

// The placeable header's bounding box in pixels at 96 dpi.
TExtent ReadPlaceable(const TByteReader& in) {
    std::uint16_t checksum = 0;
    for (std::uint64_t word = 0; word < kChecksumWords; ++word) checksum ^= in.U16(word * 2);
    const std::uint16_t unitsPerInch = in.U16(14);
    if (checksum != in.U16(20) || unitsPerInch == 0) throw Damaged();
    const std::int64_t width = std::int64_t(in.I16(10)) - in.I16(6);
    const std::int64_t height = std::int64_t(in.I16(12)) - in.I16(8);
    if (width <= 0 || height <= 0) throw Damaged();
    return {PixelsFromExtent(width, unitsPerInch), PixelsFromExtent(height, unitsPerInch)};
}

void CheckMetaHeader(const TByteReader& in, std::uint64_t start) {
    const std::uint16_t type = in.U16(start);
    const std::uint16_t version = in.U16(start + 4);
    if ((type != kMemoryMetafile && type != kDiskMetafile) || in.U16(start + 2) != kMetaHeaderWords ||
        (version != kVersion100 && version != kVersion300))
        throw Damaged();
}

// Checks every record up to META_EOF and returns the first window extent set, if any,
// as magnitudes: a negative extent only flips an axis.
std::optional<TExtent> CheckRecords(const TByteReader& in, std::uint64_t offset) {
    std::optional<TExtent> windowExtent;
    for (std::uint64_t seen = 1;; ++seen) {
        if (seen > kMaxMetafileRecords) throw TooLargeError();
        const std::uint64_t words = in.U32(offset);
        const std::uint16_t function = in.U16(offset + 4);
        if (words < kMinRecordWords || !in.Holds(offset, words * 2)) throw Damaged();
        if (function == kMetaEof) return windowExtent;
        if (function == kMetaSetWindowExt && !windowExtent) {
            if (words < kSetWindowExtWords) throw Damaged();
            const std::int64_t y = in.I16(offset + 6);
            const std::int64_t x = in.I16(offset + 8);
            windowExtent = TExtent{x < 0 ? -x : x, y < 0 ? -y : y};
        }
        offset += words * 2;
    }
}

}  // namespace

TMetafile ReadWmf(std::span<const std::uint8_t> file) {
    const TByteReader in(file, TPictureFormat::Metafile);
    const bool placeable = in.Holds(0, 4) && in.U32(0) == kPlaceableKey;
    TExtent size{0, 0};
    if (placeable) size = ReadPlaceable(in);
    const std::uint64_t start = placeable ? kPlaceableBytes : 0;
    CheckMetaHeader(in, start);
    const std::optional<TExtent> windowExtent = CheckRecords(in, start + kMetaHeaderBytes);

    // Without the placeable header the window extent is all there is; its logical units
    // are taken as pixels. A file that sets none has no size and is refused.
    if (!placeable) size = windowExtent.value_or(TExtent{0, 0});
    if (size.Width <= 0 || size.Height <= 0) throw Damaged();
    return MakeMetafile(TMetafileKind::Wmf, size.Width, size.Height, file);
}

}  // namespace mirvane
