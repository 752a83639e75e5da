// The plain bitmap file every program reads: file header, 40-byte image header,
// uncompressed rows bottom row first, in the bitmap's own pixel format.

#include "BmpCodec.h"
#include "BmpFormat.h"

namespace mirvane {

namespace {

// Turns a bitmap into the bytes of a file. WriteBmp takes the headers from BmpHeaders, with
// capacity reserved for the pixels, and appends the rows to that same vector. BmpHeaders emits its
// fields through TLittleEndianOut, so the order of calls is the file layout.
constexpr std::uint32_t kFileHeaderBytes = 14;
constexpr std::uint32_t kInfoHeaderBytes = 40;
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitFields = 3;
constexpr std::int32_t kPixelsPerMetre = 3780;  // 96 dots per inch
constexpr std::uint32_t kMasks565[3] = {0xF800, 0x07E0, 0x001F};

class TLittleEndianOut {
public:
    explicit TLittleEndianOut(std::size_t capacity) { bytes_.reserve(capacity); }
    void U16(std::uint32_t v) {
        bytes_.push_back(std::uint8_t(v));
        bytes_.push_back(std::uint8_t(v >> 8));
    }
    void U32(std::uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    void Bytes(const std::uint8_t* data, std::size_t count) { bytes_.insert(bytes_.end(), data, data + count); }
    std::vector<std::uint8_t> Take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace

// like supplies width, format, stride and colours but not the height, so the headers can describe
// a taller or shorter picture. room only reserves capacity.
std::vector<std::uint8_t> BmpHeaders(const TBitmap& like, int height, std::size_t room) {
    const TPixelFormat format = like.PixelFormat();
    const bool masks = format == TPixelFormat::pf16bit;
    const std::size_t colors = HasColorTable(format) ? like.ColorTable().size() : 0;
    // A picture holds at most kMaxPixels pixels, so every size here fits in 32 bits.
    const std::uint32_t offBits = kFileHeaderBytes + kInfoHeaderBytes + (masks ? 12 : 0) + 4 * std::uint32_t(colors);
    const std::uint32_t imageBytes = std::uint32_t(like.Stride() * std::size_t(height));

    TLittleEndianOut out(std::size_t(offBits) + room);
    out.U16(0x4D42);  // "BM"
    out.U32(offBits + imageBytes);
    out.U32(0);
    out.U32(offBits);

    out.U32(kInfoHeaderBytes);
    out.U32(std::uint32_t(like.Width()));
    out.U32(std::uint32_t(height));
    out.U16(1);
    out.U16(std::uint32_t(BitsPerPixel(format)));
    // Plain 16-bit pixels would be read as 5-5-5, so 5-6-5 needs its masks, which put the pixels
    // at 14 + 40 + 12 = 66.
    out.U32(masks ? kBiBitFields : kBiRgb);
    out.U32(imageBytes);
    out.U32(kPixelsPerMetre);
    out.U32(kPixelsPerMetre);
    out.U32(std::uint32_t(colors));
    out.U32(0);
    if (masks)
        for (const std::uint32_t mask : kMasks565) out.U32(mask);
    for (std::size_t i = 0; i < colors; ++i) {
        const TColor color = like.ColorTable()[i];
        // The file wants blue first while TColor has red lowest: clRed, 0x0000FF, becomes 00 00 FF
        // 00.
        const std::uint8_t entry[4] = {BlueOf(color), GreenOf(color), RedOf(color), 0};
        out.Bytes(entry, 4);
    }
    return out.Take();
}

std::vector<std::uint8_t> WriteBmp(const TBitmap& bitmap) {
    std::vector<std::uint8_t> file = BmpHeaders(bitmap, bitmap.Height(), bitmap.Bits().size());
    // The positive height in the header promises this bottom-up order. Rows go out with their
    // padding, matching the Stride used for imageBytes.
    for (int y = bitmap.Height() - 1; y >= 0; --y) file.insert(file.end(), bitmap.ScanLine(y), bitmap.ScanLine(y) + bitmap.Stride());
    return file;
}

}  // namespace mirvane
