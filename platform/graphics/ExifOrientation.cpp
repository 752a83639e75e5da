/*
 * Finds the orientation value in an APP1 segment and rearranges a bitmap's pixels to match it. The
 * parser strips the signature, reads the byte order from the TIFF header, then walks the entries
 * of the first directory, with offsets counted from the TIFF header. Whatever doesn't parse yields
 * 1, which the turning step treats as a plain copy.
 */
#include "ExifOrientation.h"

#include "BmpFormat.h"

#include <cstring>

namespace mirvane {

namespace {

constexpr std::uint8_t kExifSignature[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShortType = 3;
constexpr std::size_t kIfdEntryBytes = 12;

// The TIFF structure inside the segment, in the byte order its header names.
class TTiffReader {
public:
    TTiffReader(std::span<const std::uint8_t> bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}
    // Subtracting only after offset is known to fit keeps the test from wrapping: with 100 bytes,
    // offset 98 and count 12, 12 exceeds the 2 left.
    bool Holds(std::uint64_t offset, std::uint64_t count) const {
        return offset <= bytes_.size() && count <= bytes_.size() - offset;
    }
    // Callers check Holds first.
    std::uint32_t U16(std::uint64_t at) const {
        const std::uint8_t* p = bytes_.data() + at;
        return bigEndian_ ? std::uint32_t(p[0] << 8 | p[1]) : std::uint32_t(p[1] << 8 | p[0]);
    }
    std::uint32_t U32(std::uint64_t at) const {
        return bigEndian_ ? U16(at) << 16 | U16(at + 2) : U16(at + 2) << 16 | U16(at);
    }

private:
    std::span<const std::uint8_t> bytes_;
    bool bigEndian_;
};

}  // namespace

int ExifOrientationOf(std::span<const std::uint8_t> app1) {
    if (app1.size() < sizeof kExifSignature || std::memcmp(app1.data(), kExifSignature, sizeof kExifSignature) != 0)
        return 1;
    const std::span<const std::uint8_t> tiff = app1.subspan(sizeof kExifSignature);
    // These eight bytes cover the order mark, the 42 and the directory offset, so the reads at 2
    // and 4 need no Holds.
    if (tiff.size() < 8) return 1;
    const bool bigEndian = tiff[0] == 'M' && tiff[1] == 'M';
    if (!bigEndian && !(tiff[0] == 'I' && tiff[1] == 'I')) return 1;
    const TTiffReader in(tiff, bigEndian);
    if (in.U16(2) != 42) return 1;
    const std::uint64_t ifd = in.U32(4);
    if (!in.Holds(ifd, 2)) return 1;
    const std::uint64_t entries = in.U16(ifd);
    for (std::uint64_t i = 0; i < entries; ++i) {
        // 64-bit sums of a 32-bit offset cannot wrap here. With ifd 8, entries start at 10, 22,
        // 34.
        const std::uint64_t entry = ifd + 2 + i * kIfdEntryBytes;
        if (!in.Holds(entry, kIfdEntryBytes)) return 1;
        if (in.U16(entry) != kOrientationTag) continue;
        // The first entry with the tag decides; a malformed one ends the search.
        if (in.U16(entry + 2) != kShortType || in.U32(entry + 4) != 1) return 1;
        const std::uint32_t value = in.U16(entry + 8);  // a single short sits at the value's start
        return value >= 1 && value <= 8 ? int(value) : 1;
    }
    return 1;
}

TBitmap Oriented(const TBitmap& stored, int orientation) {
    const int width = stored.Width(), height = stored.Height();
    const bool swaps = orientation >= 5 && orientation <= 8;
    TBitmap out = NewBitmap(swaps ? height : width, swaps ? width : height, stored.PixelFormat(), stored.ColorTable());
    const std::size_t pixelBytes = std::size_t(BitsPerPixel(stored.PixelFormat()) / 8);
    // Where the stored picture's pixel (x, y) lands in the one turned upright.
    const auto target = [&](int x, int y) -> std::pair<int, int> {
        // For a 4 x 3 picture and orientation 6, (0, 0) lands at (2, 0) and (3, 2) at (0, 3),
        // inside the 3 x 4 result.
        switch (orientation) {
        case 2: return {width - 1 - x, y};
        case 3: return {width - 1 - x, height - 1 - y};
        case 4: return {x, height - 1 - y};
        case 5: return {y, x};
        case 6: return {height - 1 - y, x};
        case 7: return {height - 1 - y, width - 1 - x};
        case 8: return {y, width - 1 - x};
        default: return {x, y};
        }
    };
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = stored.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            const auto [tx, ty] = target(x, y);
            // The target row is fetched per pixel because for 5 to 8 a stored row becomes a
            // column.
            std::memcpy(out.ScanLine(ty) + std::size_t(tx) * pixelBytes, row + std::size_t(x) * pixelBytes, pixelBytes);
        }
    }
    return out;
}

}  // namespace mirvane
