// The image header of a bitmap in every size real files use, and its colour table.

#include "BmpFormat.h"
#include "ByteReader.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace mirvane {

namespace {

// Image header sizes.
constexpr std::uint32_t kCoreHeader = 12;       // OS/2 1.x: 16-bit sizes, 3-byte table entries
constexpr std::uint32_t kOs2ShortHeader = 16;   // OS/2 2.x with only the core fields
constexpr std::uint32_t kInfoHeader = 40;
constexpr std::uint32_t kV2Header = 52;         // adds the colour masks
constexpr std::uint32_t kV3Header = 56;         // adds the alpha mask
constexpr std::uint32_t kOs2LongHeader = 64;
constexpr std::uint32_t kV4Header = 108;
constexpr std::uint32_t kV5Header = 124;

// biCompression values. 3 and 4 mean other things in OS/2 2.x headers.
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitFields = 3;  // OS/2: Huffman 1D
constexpr std::uint32_t kBiJpeg = 4;       // OS/2: RLE24
constexpr std::uint32_t kBiPng = 5;
constexpr std::uint32_t kBiAlphaBitFields = 6;
constexpr std::uint32_t kBiCmyk = 11;
constexpr std::uint32_t kBiCmykRle4 = 13;

// Field offsets from the start of a header of 16 bytes or more.
constexpr std::uint64_t kWidthAt = 4;
constexpr std::uint64_t kHeightAt = 8;
constexpr std::uint64_t kPlanesAt = 12;
constexpr std::uint64_t kBitCountAt = 14;
constexpr std::uint64_t kCompressionAt = 16;
constexpr std::uint64_t kImageSizeAt = 20;
constexpr std::uint64_t kColorsUsedAt = 32;
constexpr std::uint64_t kMasksAt = 40;  // inside a V2+ header, or right after a 40-byte one

bool KnownHeaderSize(std::uint32_t size) {
    switch (size) {
    case kCoreHeader:
    case kOs2ShortHeader:
    case kInfoHeader:
    case kV2Header:
    case kV3Header:
    case kOs2LongHeader:
    case kV4Header:
    case kV5Header: return true;
    default: return false;
    }
}

// OS/2 1.x and 2.x headers.
bool IsOs2Header(std::uint32_t size) { return size == kCoreHeader || size == kOs2ShortHeader || size == kOs2LongHeader; }

bool IsContiguous(std::uint32_t mask) {
    if (mask == 0) return false;
    const std::uint32_t shifted = mask >> std::countr_zero(mask);
    return (shifted & (shifted + 1)) == 0;
}

TBmpStorage StorageOf(std::uint32_t compression, int bitCount, bool os2, TPictureFormat format) {
    switch (compression) {
    case kBiRgb: return TBmpStorage::Rgb;
    case kBiRle8:
        if (bitCount != 8) throw DamagedError(format);
        return TBmpStorage::Rle8;
    case kBiRle4:
        if (bitCount != 4) throw DamagedError(format);
        return TBmpStorage::Rle4;
    case kBiBitFields:
        if (os2 || bitCount == 1) throw UnsupportedError(format, {"Huffman-Kompression", "Huffman compression"});
        [[fallthrough]];
    case kBiAlphaBitFields:
        if (os2 || (bitCount != 16 && bitCount != 32)) throw DamagedError(format);
        return TBmpStorage::BitFields;
    case kBiJpeg:
        if (os2) throw UnsupportedError(format, {"RLE24-Kompression", "RLE24 compression"});
        return TBmpStorage::Jpeg;
    case kBiPng: return TBmpStorage::Png;
    default:
        if (compression >= kBiCmyk && compression <= kBiCmykRle4) throw UnsupportedError(format, {"CMYK-Farben", "CMYK colours"});
        throw DamagedError(format);
    }
}

// Masks must each be one run of set bits inside the pixel, and no two may share a bit. A
// zero mask is a channel that is always 0 (writers leave out blue in 8-8-0 layouts).
void CheckMasks(const std::uint32_t (&masks)[4], int bitCount, TPictureFormat format) {
    const std::uint64_t pixelBits = bitCount == 32 ? 0xFFFFFFFFu : (std::uint64_t(1) << bitCount) - 1;
    std::uint32_t seen = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t mask = masks[i];
        if (mask == 0) continue;
        if (!IsContiguous(mask) || (mask & ~pixelBits) != 0 || (mask & seen) != 0) throw DamagedError(format);
        seen |= mask;
    }
}

}  // namespace

TBmpHeader ReadBmpHeader(std::span<const std::uint8_t> bytes, std::uint64_t offset, TBmpContext context) {
    const bool inIcon = context == TBmpContext::IconEntry;
    TBmpHeader header;
    header.ErrorFormat = inIcon ? TPictureFormat::Icon : TPictureFormat::Bitmap;
    const TPictureFormat format = header.ErrorFormat;
    const TByteReader in(bytes, format);

    const std::uint32_t size = in.U32(offset);
    if (!KnownHeaderSize(size) || !in.Holds(offset, size)) throw DamagedError(format);
    const bool os2 = IsOs2Header(size);
    header.TableMayBeShort = os2 && !inIcon;

    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t planes = 0;
    std::uint32_t compression = kBiRgb;
    if (size == kCoreHeader) {
        width = in.U16(offset + 4);
        height = in.U16(offset + 6);
        planes = in.U16(offset + 8);
        header.BitCount = in.U16(offset + 10);
        header.TableEntryBytes = 3;
    } else {
        width = in.I32(offset + kWidthAt);
        height = in.I32(offset + kHeightAt);
        planes = in.U16(offset + kPlanesAt);
        header.BitCount = in.U16(offset + kBitCountAt);
        if (size >= kInfoHeader) {
            compression = in.U32(offset + kCompressionAt);
            header.ImageSize = in.U32(offset + kImageSizeAt);
            header.ColorsUsed = in.U32(offset + kColorsUsedAt);
        }
    }

    if (planes != 1) throw DamagedError(format);
    // JPEG and PNG bitmaps may leave the bit count 0, so the storage is judged first.
    header.Storage = StorageOf(compression, header.BitCount, os2, format);
    switch (header.BitCount) {
    case 0:
        if (!IsEmbeddedImage(header.Storage)) throw DamagedError(format);
        break;
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: break;
    case 64: throw UnsupportedError(format, {"64 Bit pro Pixel", "64 bits per pixel"});
    default: throw DamagedError(format);
    }

    if (width < 0 || height == std::numeric_limits<std::int32_t>::min()) throw DamagedError(format);
    if (height < 0) {
        header.TopDown = true;
        height = -height;
    }
    const bool compressed = header.Storage == TBmpStorage::Rle8 || header.Storage == TBmpStorage::Rle4;
    if (inIcon) {
        // The stored height counts the colour rows and the mask rows.
        height /= 2;
        if (header.TopDown || width == 0 || height == 0) throw DamagedError(format);
        if (compressed) throw UnsupportedError(format, {"RLE-Kompression", "RLE compression"});
        if (header.Storage == TBmpStorage::Png) throw UnsupportedError(format, {"PNG-Kompression", "PNG compression"});
        if (header.Storage == TBmpStorage::Jpeg) throw UnsupportedError(format, {"JPEG-Kompression", "JPEG compression"});
    }
    if ((width == 0) != (height == 0)) throw DamagedError(format);
    if (width * height > kMaxPixels) throw TooLargeError();
    header.Width = int(width);
    header.Height = int(height);

    header.TableOffset = offset + size;
    if (header.Storage == TBmpStorage::BitFields) {
        if (size == kInfoHeader) {
            // The masks follow a 40-byte header: three, or four with alpha.
            const int count = compression == kBiAlphaBitFields ? 4 : 3;
            for (int i = 0; i < count; ++i) header.Masks[i] = in.U32(header.TableOffset + 4 * std::uint64_t(i));
            header.TableOffset += 4 * std::uint64_t(count);
        } else {
            for (int i = 0; i < 3; ++i) header.Masks[i] = in.U32(offset + kMasksAt + 4 * std::uint64_t(i));
            if (size >= kV3Header) header.Masks[bmAlpha] = in.U32(offset + kMasksAt + 12);
        }
        CheckMasks(header.Masks, header.BitCount, format);
    }
    return header;
}

// Whether the pixels are indices into a colour table. An embedded image brings its own
// colours, whatever bit count the header gives.
bool HasIndices(const TBmpHeader& header) {
    return !IsEmbeddedImage(header.Storage) && header.BitCount != 0 && header.BitCount <= 8;
}

std::uint64_t BmpStoredTableEntries(const TBmpHeader& header) {
    if (header.ColorsUsed != 0) return header.ColorsUsed;
    return HasIndices(header) ? std::uint64_t(1) << header.BitCount : 0;
}

std::vector<TColor> ReadBmpColorTable(std::span<const std::uint8_t> bytes, const TBmpHeader& header,
                                      std::uint64_t tableEnd) {
    if (!HasIndices(header)) return {};
    const std::uint64_t stored = BmpStoredTableEntries(header);
    const std::uint64_t end = std::min<std::uint64_t>(tableEnd, bytes.size());
    const std::uint64_t room = end > header.TableOffset ? (end - header.TableOffset) / header.TableEntryBytes : 0;
    if (stored > room && !header.TableMayBeShort) throw DamagedError(header.ErrorFormat);
    const std::uint64_t count = std::min({stored, room, std::uint64_t(1) << header.BitCount});
    if (count == 0) throw DamagedError(header.ErrorFormat);

    std::vector<TColor> table(count);
    const std::uint8_t* entry = bytes.data() + header.TableOffset;
    for (TColor& color : table) {
        color = RGB(entry[2], entry[1], entry[0]);  // stored blue, green, red
        entry += header.TableEntryBytes;
    }
    return table;
}

std::uint64_t BmpImageBytes(const TBmpHeader& header) {
    // Width * height is inside the pixel budget, so neither can fail.
    const auto rowBytes = CheckedRowBytes(header.Width, header.BitCount);
    const auto imageBytes = rowBytes ? CheckedImageBytes(*rowBytes, header.Height) : std::nullopt;
    if (!imageBytes) throw TooLargeError();
    return *imageBytes;
}

}  // namespace mirvane
