// Icon files: a directory of entries, each a bitmap (colour rows and an AND mask) or a
// PNG image. The entry drawn is the best of those that decode: the largest, then the
// deepest by the directory's bit count, then by the entry's own header, then the first.

#include "IcoCodec.h"

#include "BmpFormat.h"
#include "ByteReader.h"
#include "PngDecode.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace mirvane {

namespace {

constexpr std::uint64_t kDirectoryBytes = 6;
constexpr std::uint64_t kEntryBytes = 16;
constexpr std::uint64_t kEntryBitCountAt = 6;
constexpr std::uint64_t kEntrySizeAt = 8;
constexpr std::uint64_t kEntryOffsetAt = 12;
constexpr std::uint16_t kIconType = 1;
constexpr std::uint16_t kCursorType = 2;
// Real icons hold a handful of sizes; a directory of more is broken or hostile.
constexpr std::uint32_t kMaxEntries = 256;

struct TCandidate {
    std::span<const std::uint8_t> Bytes;
    bool Png = false;
    std::int64_t Area = 0;
    int DirectoryDepth = 0;  // the directory's bit count, 0 where it gives none
    int Depth = 0;           // the entry's own header's (a PNG's bits per pixel)
};

// The entry as its image header describes it; throws when that header is unusable.
TCandidate Probe(std::span<const std::uint8_t> entry, int directoryDepth) {
    if (IsPng(entry)) {
        const TPngHeader png = ReadPngHeader(entry, TPictureFormat::Icon);
        const std::int64_t area = std::int64_t(png.Width) * png.Height;
        if (area > kMaxPixels) throw TooLargeError();
        return {entry, true, area, directoryDepth, png.BitsPerPixel};
    }
    const TBmpHeader bmp = ReadBmpHeader(entry, 0, TBmpContext::IconEntry);
    return {entry, false, std::int64_t(bmp.Width) * bmp.Height, directoryDepth, bmp.BitCount};
}

// A PNG entry's own header says 32 bits for any RGBA file, whatever the picture was
// made with; the directory says what its writer meant.
bool Better(const TCandidate& a, const TCandidate& b) {
    if (a.Area != b.Area) return a.Area > b.Area;
    if (a.DirectoryDepth != b.DirectoryDepth) return a.DirectoryDepth > b.DirectoryDepth;
    return a.Depth > b.Depth;
}



TIconImage FromDib(const TIconDib& dib) {
    const TBitmap& colors = dib.Colors;
    TIconImage image;
    image.Width = colors.Width();
    image.Height = colors.Height();
    image.Argb.resize(std::size_t(image.Width) * std::size_t(image.Height));
    std::vector<TColor> row(std::size_t(image.Width));
    std::uint32_t* out = image.Argb.data();
    const std::uint8_t* alpha = dib.Alpha.data();
    for (int y = 0; y < image.Height; ++y) {
        colors.ReadRow(y, row.data());
        for (const TColor c : row)
            *out++ = std::uint32_t(*alpha++) << 24 | std::uint32_t(RedOf(c)) << 16 | std::uint32_t(GreenOf(c)) << 8 |
                     BlueOf(c);
    }
    return image;
}

TIconImage Decode(const TCandidate& candidate) {
    if (!candidate.Png) return FromDib(ReadIconDib(candidate.Bytes));
    TPngImage png = DecodePng(candidate.Bytes, TPictureFormat::Icon);
    TIconImage image;
    image.Width = png.Width;
    image.Height = png.Height;
    image.Argb = std::move(png.Argb);
    return image;
}

}  // namespace

TIconImage ReadIco(std::span<const std::uint8_t> file) {
    const TByteReader in(file, TPictureFormat::Icon);
    if (in.U16(0) != 0) throw DamagedError(TPictureFormat::Icon);
    const std::uint16_t type = in.U16(2);
    if (type == kCursorType) throw UnsupportedError(TPictureFormat::Icon, {"Mauszeiger", "a mouse cursor"});
    if (type != kIconType) throw DamagedError(TPictureFormat::Icon);
    const std::uint32_t count = in.U16(4);
    const std::uint64_t directoryEnd = kDirectoryBytes + kEntryBytes * count;
    if (count == 0 || count > kMaxEntries || !in.Holds(0, directoryEnd)) throw DamagedError(TPictureFormat::Icon);

    std::vector<TCandidate> candidates;
    std::optional<EPictureError> firstError;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t at = kDirectoryBytes + kEntryBytes * i;
        const std::uint64_t declared = in.U32(at + kEntrySizeAt);
        const std::uint64_t offset = in.U32(at + kEntryOffsetAt);
        if (declared == 0 || offset < directoryEnd || offset >= in.Size()) throw DamagedError(TPictureFormat::Icon);
        // Writers overstate the last entry's size; its decoder still finds out whether
        // the image inside is whole.
        const std::uint64_t size = std::min(declared, in.Size() - offset);
        // An entry whose header is unusable is passed over while another one can be drawn.
        try {
            candidates.push_back(Probe(file.subspan(std::size_t(offset), std::size_t(size)), in.U16(at + kEntryBitCountAt)));
        } catch (const EPictureError& error) {
            if (!firstError) firstError = error;
        }
    }
    // The best first, entries that rank alike in the directory's order; one that fails
    // to decode (a PNG cut short) gives way to the next.
    std::stable_sort(candidates.begin(), candidates.end(), Better);
    std::optional<TIconImage> decoded;
    for (const TCandidate& candidate : candidates) {
        try {
            decoded = Decode(candidate);
            break;
        } catch (const EPictureError& error) {
            if (!firstError) firstError = error;
        }
    }
    if (!decoded) throw *firstError;

    TIconImage image = std::move(*decoded);
    image.FileBytes.assign(file.begin(), file.end());
    return image;
}

}  // namespace mirvane
