// Icon files: a directory of entries, each a bitmap (colour rows and an AND mask) or a
// PNG image. The entry drawn is chosen from what the entries' own headers say.

#include "IcoCodec.h"

#include "BmpFormat.h"
#include "ByteReader.h"
#include "PngDecode.h"

#include <algorithm>
#include <optional>

namespace mirvane {

namespace {

constexpr std::uint64_t kDirectoryBytes = 6;
constexpr std::uint64_t kEntryBytes = 16;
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
    int Depth = 0;
};

// The entry as its image header describes it; throws when that header is unusable.
TCandidate Probe(std::span<const std::uint8_t> entry) {
    if (IsPng(entry)) {
        const TPngHeader png = ReadPngHeader(entry, TPictureFormat::Icon);
        const std::int64_t area = std::int64_t(png.Width) * png.Height;
        if (area > kMaxPixels) throw TooLargeError();
        return {entry, true, area, png.BitsPerPixel};
    }
    const TBmpHeader bmp = ReadBmpHeader(entry, 0, TBmpContext::IconEntry);
    return {entry, false, std::int64_t(bmp.Width) * bmp.Height, bmp.BitCount};
}

bool Better(const TCandidate& a, const TCandidate& b) {
    return a.Area > b.Area || (a.Area == b.Area && a.Depth > b.Depth);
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

    std::optional<TCandidate> best;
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
            const TCandidate candidate = Probe(file.subspan(std::size_t(offset), std::size_t(size)));
            if (!best || Better(candidate, *best)) best = candidate;
        } catch (const EPictureError& error) {
            if (!firstError) firstError = error;
        }
    }
    if (!best) throw *firstError;

    TIconImage image;
    if (best->Png) {
        TPngImage png = DecodePng(best->Bytes, TPictureFormat::Icon);
        image.Width = png.Width;
        image.Height = png.Height;
        image.Argb = std::move(png.Argb);
    } else {
        image = FromDib(ReadIconDib(best->Bytes));
    }
    image.FileBytes.assign(file.begin(), file.end());
    return image;
}

}  // namespace mirvane
