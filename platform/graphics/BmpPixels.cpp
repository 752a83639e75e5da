// Uncompressed and bit-field pixel rows. Rows whose layout TBitmap shares are copied
// whole; everything else is converted once, row by row, with tables built up front.

#include "BmpFormat.h"
#include "ByteReader.h"

#include <array>
#include <bit>
#include <cstring>

namespace mirvane {

namespace {

// Turns pixel rows held in memory into a TBitmap, and pulls the alpha of 32-bit rows out
// separately. BmpTargetFormat picks the destination format and BmpRowsCopyWhole builds on its
// answer, so a change to one has to be matched in the other and in the branches of DecodeBmpRows.
// The byte range is checked once, in CheckedRows, and the row loops rely on that without checks of
// their own. The bitmap must have its colour table before decoding starts, because the index
// tables are sized from it.
constexpr std::uint32_t kMasks555[3] = {0x7C00, 0x03E0, 0x001F};
constexpr std::uint32_t kMasks565[3] = {0xF800, 0x07E0, 0x001F};
constexpr std::uint32_t kMasks888[3] = {0xFF0000, 0x00FF00, 0x0000FF};

// The alpha mask is not compared, so 8-8-8 with an alpha mask still counts as a match and is
// copied whole, its fourth byte then cleared by TBmpRowFinish.
bool HasColorMasks(const TBmpHeader& header, const std::uint32_t (&masks)[3]) {
    return header.Masks[bmRed] == masks[0] && header.Masks[bmGreen] == masks[1] && header.Masks[bmBlue] == masks[2];
}

// Zeroes the bits past the last pixel and the row padding, which files fill at will.
void ClearRowTail(std::uint8_t* row, std::uint64_t width, int bits, std::size_t stride) {
    const std::uint64_t usedBits = width * std::uint64_t(bits);
    std::size_t used = std::size_t(usedBits / 8);
    // For 10 pixels at 1 bit, used is 1 and rest is 2, so row[1] keeps only its top two bits (mask
    // 0xC0) and the clearing below starts at byte 2.
    if (const int rest = int(usedBits % 8); rest != 0) row[used++] &= std::uint8_t(0xFF << (8 - rest));
    std::memset(row + used, 0, stride - used);
}

std::uint8_t InsideTable(std::uint32_t index, std::size_t tableSize) { return index < tableSize ? std::uint8_t(index) : 0; }

// For each byte of packed indices, the byte with every index past the table set to 0.
std::array<std::uint8_t, 256> ClampTable(int bits, std::size_t tableSize) {
    std::array<std::uint8_t, 256> clamp{};
    const std::uint32_t fieldMask = (1u << bits) - 1;
    for (std::uint32_t v = 0; v < 256; ++v) {
        std::uint32_t out = 0;
        // Fields are taken from the top bits down, so bits must divide 8. With 4 bits and a
        // 10-entry table, 0xC3 becomes 0x03: index 12 is outside and turns 0, index 3 stays.
        for (int shift = 8 - bits; shift >= 0; shift -= bits)
            out |= std::uint32_t(InsideTable((v >> shift) & fieldMask, tableSize)) << shift;
        clamp[v] = std::uint8_t(out);
    }
    return clamp;
}

// For each byte of four 2-bit indices, the two bytes of the same indices at 4 bits.
std::array<std::array<std::uint8_t, 2>, 256> WidenTwoBitTable(std::size_t tableSize) {
    std::array<std::array<std::uint8_t, 2>, 256> widen{};
    for (std::uint32_t v = 0; v < 256; ++v) {
        std::uint8_t f[4];
        // The leftmost pixel sits in the top two bits: 0x1B holds 0, 1, 2, 3 and widens to 0x01,
        // 0x23. With a 3-entry table the last index becomes 0, giving 0x01, 0x20.
        for (int k = 0; k < 4; ++k) f[k] = InsideTable((v >> (6 - 2 * k)) & 3, tableSize);
        widen[v] = {std::uint8_t(f[0] << 4 | f[1]), std::uint8_t(f[2] << 4 | f[3])};
    }
    return widen;
}

// One bit-field channel: where its top (at most 8) bits sit, and their 8-bit values.
struct TChannel {
    int Shift = 0;
    std::uint32_t Mask = 0;  // after the shift
    std::array<std::uint8_t, 256> Widen{};
};

// Bits are repeated from the top down, so full scale stays full scale (the rule TBitmap
// uses for its 5- and 6-bit fields).
std::uint8_t Replicate(std::uint32_t value, int bits) {
    std::uint32_t out = 0;
    int have = 0;
    // Needs 1 to 8 bits, since 0 would never end the loop. The 5-bit value 22 becomes 22 << 5 | 22
    // = 726 with 10 bits, and dropping the lowest 2 gives 181.
    while (have < 8) {
        out = out << bits | value;
        have += bits;
    }
    return std::uint8_t(out >> (have - 8));
}

TChannel ChannelOf(std::uint32_t mask) {
    TChannel channel;
    if (mask == 0) return channel;  // reads as 0 from every word
    const int bits = std::popcount(mask);
    const int kept = bits > 8 ? 8 : bits;
    // The bit count stands for the width of the field only because CheckMasks admits single runs
    // of bits. Mask 0x3FF00000 has 10 bits from bit 20, so 8 are kept and the shift is 22,
    // dropping the two lowest.
    channel.Shift = std::countr_zero(mask) + bits - kept;
    channel.Mask = (1u << kept) - 1;
    for (std::uint32_t v = 0; v <= channel.Mask; ++v) channel.Widen[v] = Replicate(v, kept);
    return channel;
}

std::uint8_t Extract(const TChannel& channel, std::uint32_t word) {
    return channel.Widen[(word >> channel.Shift) & channel.Mask];
}

std::uint32_t LoadWord(const std::uint8_t* p, int bytes) {
    // Built byte by byte as little-endian, so neither the alignment of the row nor the host's byte
    // order matters.
    std::uint32_t word = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
    if (bytes == 4) word |= std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    return word;
}

// Where the stored row for picture row y (top row 0) begins.
const std::uint8_t* SourceRow(std::span<const std::uint8_t> bytes, std::uint64_t offset, const TBmpHeader& header,
                              std::size_t rowBytes, int y) {
    // Bottom-up files store the last picture row first: at height 3, picture row 0 is file row 2.
    const std::uint64_t fileRow = header.TopDown ? std::uint64_t(y) : std::uint64_t(header.Height - 1 - y);
    return bytes.data() + offset + fileRow * rowBytes;
}

void DecodeTwoBit(std::span<const std::uint8_t> bytes, std::uint64_t offset, const TBmpHeader& header,
                  std::size_t rowBytes, TBitmap& bitmap) {
    const auto widen = WidenTwoBitTable(bitmap.ColorTable().size());
    // Each source byte writes two bytes, which may pass the last pixel: width 5 reads 2 bytes and
    // writes 4, though five 4-bit pixels need only 3. The extra byte falls in the row padding, and
    // ClearRowTail zeroes it.
    const std::size_t sourceBytes = (std::size_t(header.Width) + 3) / 4;
    for (int y = 0; y < header.Height; ++y) {
        const std::uint8_t* src = SourceRow(bytes, offset, header, rowBytes, y);
        std::uint8_t* dst = bitmap.ScanLine(y);
        for (std::size_t i = 0; i < sourceBytes; ++i) {
            dst[2 * i] = widen[src[i]][0];
            dst[2 * i + 1] = widen[src[i]][1];
        }
        ClearRowTail(dst, std::uint64_t(header.Width), 4, bitmap.Stride());
    }
}

// Rows TBitmap stores byte for byte, each finished once copied.
void DecodeWhole(std::span<const std::uint8_t> bytes, std::uint64_t offset, const TBmpHeader& header,
                 std::size_t rowBytes, TBitmap& bitmap) {
    const TBmpRowFinish finish(header, bitmap);
    for (int y = 0; y < header.Height; ++y) {
        std::uint8_t* dst = bitmap.ScanLine(y);
        std::memcpy(dst, SourceRow(bytes, offset, header, rowBytes, y), rowBytes);
        finish(dst);
    }
}

// Any other masks: each channel widened to 8 bits (or cut to its top 8) into 24 bits.
void DecodeMasked(std::span<const std::uint8_t> bytes, std::uint64_t offset, const TBmpHeader& header,
                  std::size_t rowBytes, TBitmap& bitmap) {
    const TChannel red = ChannelOf(header.Masks[bmRed]);
    const TChannel green = ChannelOf(header.Masks[bmGreen]);
    const TChannel blue = ChannelOf(header.Masks[bmBlue]);
    const int pixelBytes = header.BitCount / 8;
    for (int y = 0; y < header.Height; ++y) {
        const std::uint8_t* src = SourceRow(bytes, offset, header, rowBytes, y);
        std::uint8_t* dst = bitmap.ScanLine(y);
        // Pixels go out as blue, green, red. The padding after them is not written and keeps the
        // zeros NewBitmap left.
        for (int x = 0; x < header.Width; ++x, src += pixelBytes, dst += 3) {
            const std::uint32_t word = LoadWord(src, pixelBytes);
            dst[0] = Extract(blue, word);
            dst[1] = Extract(green, word);
            dst[2] = Extract(red, word);
        }
    }
}

std::size_t CheckedRows(std::span<const std::uint8_t> bytes, std::uint64_t offset, const TBmpHeader& header) {
    // BmpImageBytes throws when the row size cannot be computed, so the optional on the next line
    // is known to hold a value.
    if (!TByteReader(bytes, header.ErrorFormat).Holds(offset, BmpImageBytes(header))) throw DamagedError(header.ErrorFormat);
    return std::size_t(*CheckedRowBytes(header.Width, header.BitCount));
}

}  // namespace

// The smallest pixel format that keeps every colour of the file exactly.
TPixelFormat BmpTargetFormat(const TBmpHeader& header) {
    const bool plain = header.Storage != TBmpStorage::BitFields;
    switch (header.BitCount) {
    case 1: return TPixelFormat::pf1bit;
    case 2:
    case 4: return TPixelFormat::pf4bit;
    case 8: return TPixelFormat::pf8bit;
    case 16:
        // Uncompressed 16-bit rows carry no masks and are read as 5-5-5.
        if (plain || HasColorMasks(header, kMasks555)) return TPixelFormat::pf15bit;
        if (HasColorMasks(header, kMasks565)) return TPixelFormat::pf16bit;
        return TPixelFormat::pf24bit;
    case 32:
        if (plain || HasColorMasks(header, kMasks888)) return TPixelFormat::pf32bit;
        return TPixelFormat::pf24bit;
    default: return TPixelFormat::pf24bit;
    }
}

bool BmpRowsCopyWhole(const TBmpHeader& header) {
    if (header.Storage != TBmpStorage::Rgb && header.Storage != TBmpStorage::BitFields) return false;
    const TPixelFormat format = BmpTargetFormat(header);
    // The 2-bit depth is the one indexed case that must be widened, as its target is pf4bit.
    if (HasColorTable(format)) return header.BitCount != 2;
    return !(format == TPixelFormat::pf24bit && header.BitCount != 24);
}

// Meant for headers BmpRowsCopyWhole accepts, where the file's depth is also the bitmap's. With a
// 2-bit header and a 4-bit bitmap, ClearRowTail would take half the pixels for padding.
TBmpRowFinish::TBmpRowFinish(const TBmpHeader& header, const TBitmap& bitmap)
    : format_(bitmap.PixelFormat()), width_(std::size_t(header.Width)), bits_(header.BitCount), stride_(bitmap.Stride()) {
    const std::size_t tableSize = bitmap.ColorTable().size();
    // A full table leaves no index outside, so the pass is skipped: 256 entries at 8 bits need
    // none, 200 do.
    clamp_ = HasColorTable(format_) && tableSize < (std::size_t(1) << bits_);
    if (clamp_) inside_ = ClampTable(bits_, tableSize);
}

void TBmpRowFinish::operator()(std::uint8_t* row) const {
    // Runs over the padding too, which is harmless because inside_ covers every byte value and the
    // tail is cleared last.
    if (clamp_)
        for (std::size_t i = 0; i < stride_; ++i) row[i] = inside_[row[i]];
    switch (format_) {
    case TPixelFormat::pf15bit:
        for (std::size_t x = 0; x < width_; ++x) row[2 * x + 1] &= 0x7F;
        break;
    case TPixelFormat::pf32bit:
        for (std::size_t x = 0; x < width_; ++x) row[4 * x + 3] = 0;
        break;
    default: break;
    }
    ClearRowTail(row, width_, bits_, stride_);
}

TBitmap NewBitmap(int width, int height, TPixelFormat format, std::vector<TColor> table) {
    TBitmap bitmap(0, 0, format);
    // A table passed for a format that has none is dropped.
    if (HasColorTable(format)) bitmap.SetColorTable(std::move(table));
    bitmap.SetSize(width, height);
    return bitmap;
}

TBitmap DecodeBmpRows(std::span<const std::uint8_t> bytes, std::uint64_t offset, const TBmpHeader& header,
                      const std::vector<TColor>& table) {
    // Checked before the bitmap is made, so a header that promises more rows than the bytes hold
    // fails without allocating the pixels.
    const std::size_t rowBytes = CheckedRows(bytes, offset, header);
    const TPixelFormat format = BmpTargetFormat(header);
    TBitmap bitmap = NewBitmap(header.Width, header.Height, format, table);
    if (BmpRowsCopyWhole(header))
        DecodeWhole(bytes, offset, header, rowBytes, bitmap);
    else if (HasColorTable(format))
        DecodeTwoBit(bytes, offset, header, rowBytes, bitmap);
    else
        DecodeMasked(bytes, offset, header, rowBytes, bitmap);
    return bitmap;
}

std::vector<std::uint8_t> ReadBmpAlpha(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                                       const TBmpHeader& header) {
    if (header.BitCount != 32) return {};
    const bool plain = header.Storage != TBmpStorage::BitFields;
    // An empty result tells the caller there is no alpha; decoding a zero mask would instead give
    // opacity 0 for every pixel.
    if (!plain && header.Masks[bmAlpha] == 0) return {};
    const std::size_t rowBytes = CheckedRows(bytes, offset, header);
    // Without masks the fourth byte is taken as alpha even if it is 0 throughout, so judging an
    // all-zero result is left to the caller.
    const TChannel alpha = ChannelOf(plain ? 0xFF000000u : header.Masks[bmAlpha]);
    std::vector<std::uint8_t> out(std::size_t(header.Width) * std::size_t(header.Height));
    std::uint8_t* dst = out.data();
    for (int y = 0; y < header.Height; ++y) {
        const std::uint8_t* src = SourceRow(bytes, offset, header, rowBytes, y);
        for (int x = 0; x < header.Width; ++x, src += 4) *dst++ = Extract(alpha, LoadWord(src, 4));
    }
    return out;
}

}  // namespace mirvane
