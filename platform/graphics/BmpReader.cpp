// Bitmap files, and the bitmap entries of icons, from their headers to the decoders.

#include "BmpCodec.h"
#include "BmpFormat.h"
#include "ByteReader.h"

#include <algorithm>

namespace mirvane {

namespace {

constexpr std::uint16_t kBitmapMagic = 0x4D42;  // "BM"
constexpr std::uint16_t kArrayMagic = 0x4142;   // "BA", an OS/2 bitmap array
constexpr std::uint64_t kFileHeaderBytes = 14;
constexpr std::uint64_t kOffBitsAt = 10;

// The AND mask: one bit per pixel, bottom row first, set where the icon is transparent.
std::vector<std::uint8_t> MaskOpacity(std::span<const std::uint8_t> entry, std::uint64_t offset,
                                      const TBmpHeader& header) {
    const TBmpHeader mask = [&] {
        TBmpHeader m = header;
        m.BitCount = 1;
        m.TopDown = false;
        return m;
    }();
    if (!TByteReader(entry, header.ErrorFormat).Holds(offset, BmpImageBytes(mask))) throw DamagedError(header.ErrorFormat);
    const std::size_t rowBytes = std::size_t(*CheckedRowBytes(header.Width, 1));
    std::vector<std::uint8_t> opacity(std::size_t(header.Width) * std::size_t(header.Height));
    std::uint8_t* dst = opacity.data();
    for (int y = 0; y < header.Height; ++y) {
        const std::uint8_t* row = entry.data() + offset + std::uint64_t(header.Height - 1 - y) * rowBytes;
        for (int x = 0; x < header.Width; ++x) *dst++ = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255;
    }
    return opacity;
}

}  // namespace

TBmpFront ReadBmpFront(std::span<const std::uint8_t> front, std::uint64_t fileSize) {
    const TByteReader in(front, TPictureFormat::Bitmap);
    const std::uint16_t magic = in.U16(0);
    if (magic != kBitmapMagic) {
        if (magic == kArrayMagic) throw UnsupportedError(TPictureFormat::Bitmap, {"Bitmap-Array", "a bitmap array"});
        throw DamagedError(TPictureFormat::Bitmap);
    }
    const std::uint64_t offBits = in.U32(kOffBitsAt);
    const TBmpHeader header = ReadBmpHeader(front, kFileHeaderBytes, TBmpContext::File);
    // Writers may put colour-space data between the table and the pixels, never the
    // pixels inside the header.
    if (offBits < header.TableOffset || offBits > fileSize) throw DamagedError(TPictureFormat::Bitmap);
    return {header, ReadBmpColorTable(front, header, offBits), offBits};
}

std::uint64_t BmpOffBits(std::span<const std::uint8_t> front) {
    return TByteReader(front, TPictureFormat::Bitmap).U32(kOffBitsAt);
}

TBitmap ReadBmp(std::span<const std::uint8_t> file) {
    const auto [header, table, offBits] = ReadBmpFront(file, file.size());
    if (header.Storage == TBmpStorage::Rgb || header.Storage == TBmpStorage::BitFields)
        return DecodeBmpRows(file, offBits, header, table);

    // biSizeImage bounds the compressed data when it is given; too large a value is cut
    // at the end of the file.
    const std::uint64_t left = file.size() - offBits;
    const std::uint64_t size = header.ImageSize == 0 ? left : std::min<std::uint64_t>(header.ImageSize, left);
    const std::span<const std::uint8_t> data = file.subspan(std::size_t(offBits), std::size_t(size));
    if (IsEmbeddedImage(header.Storage)) return DecodeBmpEmbedded(data, header);
    return DecodeBmpRle(data, header, table);
}

TIconDib ReadIconDib(std::span<const std::uint8_t> entry) {
    const TBmpHeader header = ReadBmpHeader(entry, 0, TBmpContext::IconEntry);
    std::vector<TColor> table = ReadBmpColorTable(entry, header, entry.size());
    // The pixels follow the table as stored.
    const std::uint64_t pixels = header.TableOffset + BmpStoredTableEntries(header) * header.TableEntryBytes;

    TIconDib dib{DecodeBmpRows(entry, pixels, header, table), ReadBmpAlpha(entry, pixels, header)};
    // Icons of 32 bits whose alpha is all zero predate alpha and rely on the mask alone.
    const bool hasAlpha = std::any_of(dib.Alpha.begin(), dib.Alpha.end(), [](std::uint8_t a) { return a != 0; });
    if (!hasAlpha) dib.Alpha = MaskOpacity(entry, pixels + BmpImageBytes(header), header);
    return dib;
}

}  // namespace mirvane
