/*
 * Holds a picture as packed rows in one of seven pixel formats and converts between those bytes,
 * colours and colour table indices. Allocate sets the shape: it checks the sizes and gives rows a
 * stride that is a multiple of four bytes. Colours are written through PackRow, which for formats
 * with a colour table takes the nearest entry from the matcher, and read back through SpreadRow
 * and the table. The table and matcher_ belong together, so where one is replaced the other is
 * too. Indices must stay below the table's size, because reading uses them directly as positions
 * in it.
 */
#include "Bitmap.h"

#include "Exception.h"
#include "IndexPixels.h"
#include "RowSpread.h"
#include "WordPixels.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace mirvane {

namespace {

// Drops the low three bits of each channel and puts red highest, leaving bit 15 zero: RGB(255,
// 128, 8) gives 31, 16 and 1, packed as 0x7E01.
constexpr std::uint16_t Pack555(TColor c) {
    return std::uint16_t(((RedOf(c) >> 3) << 10) | ((GreenOf(c) >> 3) << 5) | (BlueOf(c) >> 3));
}
constexpr std::uint16_t Pack565(TColor c) {
    return std::uint16_t(((RedOf(c) >> 3) << 11) | ((GreenOf(c) >> 2) << 5) | (BlueOf(c) >> 3));
}
// A channel of 5 or 6 bits widens to 8 with its top bits repeated below it (v << 3 |
// v >> 2, v << 2 | v >> 4): here on the three channels of a colour at once, from each
// channel's bits already at the top of its byte. These are single pixels' forms; whole
// rows go through WordPixels.h, which does the same in vector operations.
constexpr TColor Widen555(TColor top) { return top | ((top >> 5) & 0x070707); }
// Green has six bits here and so needs its own shift. The masks keep bits of the neighbouring
// channel from sliding in: a six-bit green of 33 stands as 132 and becomes 132 | 2 = 134.
constexpr TColor Widen565(TColor top) { return top | ((top >> 5) & 0x070007) | ((top >> 6) & 0x000300); }
constexpr TColor Unpack555(std::uint16_t v) {
    return Widen555(TColor(v >> 10 & 31) << 3 | TColor(v >> 5 & 31) << 11 | TColor(v & 31) << 19);
}
// Green moves up by 10, not 11, since its six bits must end at the top of the second byte.
constexpr TColor Unpack565(std::uint16_t v) {
    return Widen565(TColor(v >> 11 & 31) << 3 | TColor(v >> 5 & 63) << 10 | TColor(v & 31) << 19);
}

// The leftmost pixel sits in the highest bits of its byte: at 1 bit, x = 10 is bit 5 of byte 1.
// The caller must keep x within the row.
std::uint8_t IndexAt(const std::uint8_t* row, int x, int bits) {
    switch (bits) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
    default: return row[x];
    }
}

// Below 8 bits this reads the byte, changes one pixel and writes it back, so the neighbours
// sharing the byte survive. Index bits beyond the pixel's size are cut off.
void SetIndexAt(std::uint8_t* row, int x, int bits, std::uint8_t index) {
    switch (bits) {
    case 1: {
        const int shift = 7 - (x & 7);
        row[x >> 3] = std::uint8_t((row[x >> 3] & ~(1 << shift)) | ((index & 1) << shift));
        break;
    }
    case 4: {
        const int shift = (x & 1) ? 0 : 4;
        row[x >> 1] = std::uint8_t((row[x >> 1] & ~(15 << shift)) | ((index & 15) << shift));
        break;
    }
    default: row[x] = index;
    }
}

// Unpack555(Pack555(c)) and Unpack565(Pack565(c)), without going through the pixel.
constexpr TColor Stored555(TColor c) { return Widen555(c & 0xF8F8F8); }
// Green keeps six bits, hence FC in the middle byte, where the other two channels keep five.
constexpr TColor Stored565(TColor c) { return Widen565(c & 0xF8FCF8); }

// Row y of the pixels from colours, with indexOf(x) choosing the table entry of pixel x.
template <class IndexOf>
void PackRow(std::uint8_t* row, std::size_t stride, int w, TPixelFormat format, const TColor* in, IndexOf&& indexOf) {
    switch (format) {
    case TPixelFormat::pf1bit:
        // The loop only sets bits, so the old ones must be cleared first; this also zeroes the
        // padding.
        std::memset(row, 0, stride);
        for (int x = 0; x < w; ++x) row[x >> 3] |= std::uint8_t((indexOf(x) & 1) << (7 - (x & 7)));
        break;
    case TPixelFormat::pf4bit: {
        // A byte at a time, two pixels, the first in the high half; an odd last pixel's
        // byte has a zero low half, as has the padding after it.
        const std::size_t pairs = std::size_t(w) / 2, used = (std::size_t(w) + 1) / 2;
        for (std::size_t i = 0; i < pairs; ++i)
            row[i] = std::uint8_t((indexOf(int(2 * i)) & 15) << 4 | (indexOf(int(2 * i + 1)) & 15));
        if (w & 1) row[pairs] = std::uint8_t((indexOf(w - 1) & 15) << 4);
        std::memset(row + used, 0, stride - used);
        break;
    }
    case TPixelFormat::pf8bit:
        for (int x = 0; x < w; ++x) row[x] = indexOf(x);
        break;
    case TPixelFormat::pf15bit: PackWordRow(in, std::size_t(w), TWordLayout::k555, row); break;
    case TPixelFormat::pf16bit: PackWordRow(in, std::size_t(w), TWordLayout::k565, row); break;
    case TPixelFormat::pf24bit:
        for (int x = 0; x < w; ++x) {
            row[3 * x] = BlueOf(in[x]);
            row[3 * x + 1] = GreenOf(in[x]);
            row[3 * x + 2] = RedOf(in[x]);
        }
        break;
    case TPixelFormat::pf32bit:
        for (int x = 0; x < w; ++x) {
            row[4 * x] = BlueOf(in[x]);
            row[4 * x + 1] = GreenOf(in[x]);
            row[4 * x + 2] = RedOf(in[x]);
            // The fourth byte is written too, as a buffer allocated with Unset has no defined
            // value there.
            row[4 * x + 3] = 0;
        }
        break;
    }
}

// A row of pixels of a format with a colour table, from their table indices.
void PackIndexRow(std::uint8_t* row, std::size_t stride, int w, TPixelFormat format, const std::uint8_t* indices) {
    switch (format) {
    case TPixelFormat::pf4bit: {
        PackNibbleRow(indices, std::size_t(w), row);
        const std::size_t used = (std::size_t(w) + 1) / 2;
        std::memset(row + used, 0, stride - used);
        break;
    }
    case TPixelFormat::pf8bit:
        // The indices may already lie in the row itself, and memcpy does not allow its source and
        // destination to overlap.
        if (row != indices) std::memcpy(row, indices, std::size_t(w));
        break;
    // One-bit rows end up here. The null colours are never read, because formats with a table take
    // their pixels from indexOf alone.
    default: PackRow(row, stride, w, format, nullptr, [indices](int x) { return indices[x]; });
    }
}

}  // namespace

// Gives the storage size, so a 15-bit pixel counts as 16 with its unused bit.
int BitsPerPixel(TPixelFormat format) {
    switch (format) {
    case TPixelFormat::pf1bit: return 1;
    case TPixelFormat::pf4bit: return 4;
    case TPixelFormat::pf8bit: return 8;
    case TPixelFormat::pf15bit:
    case TPixelFormat::pf16bit: return 16;
    case TPixelFormat::pf24bit: return 24;
    case TPixelFormat::pf32bit: return 32;
    }
    return 24;
}

bool HasColorTable(TPixelFormat format) {
    return format == TPixelFormat::pf1bit || format == TPixelFormat::pf4bit || format == TPixelFormat::pf8bit;
}

// Rounds a row up to whole 32-bit units: 5 pixels of 24 bits are 120 bits, giving 16 bytes of
// which 15 hold pixels. The limits on width and depth keep the product within 64 bits; an input
// outside them gives nullopt instead of a wrapped size.
std::optional<std::size_t> CheckedRowBytes(std::int64_t width, int bitsPerPixel) {
    if (width < 0 || bitsPerPixel <= 0 || bitsPerPixel > 64 || width > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    const std::uint64_t bits = std::uint64_t(width) * std::uint64_t(bitsPerPixel);
    const std::uint64_t bytes = (bits + 31) / 32 * 4;
    if (bytes > std::numeric_limits<std::size_t>::max()) return std::nullopt;
    return std::size_t(bytes);
}

// Divides before multiplying, so an overflow is found without happening. A height of zero skips
// the division and gives zero bytes.
std::optional<std::size_t> CheckedImageBytes(std::size_t rowBytes, std::int64_t height) {
    if (height < 0) return std::nullopt;
    if (height != 0 && rowBytes > std::numeric_limits<std::size_t>::max() / std::uint64_t(height))
        return std::nullopt;
    return rowBytes * std::size_t(height);
}

std::vector<TColor> DefaultColorTable(TPixelFormat format) {
    switch (format) {
    case TPixelFormat::pf1bit: return {clBlack, clWhite};
    case TPixelFormat::pf4bit:
        return {clBlack, clMaroon, clGreen, clOlive, clNavy, clPurple, clTeal, clSilver,
                clGray,  clRed,    clLime,  clYellow, clBlue, clFuchsia, clAqua, clWhite};
    case TPixelFormat::pf8bit: {
        // The sixteen standard colours, a 6x6x6 colour cube and a ramp of 24 greys.
        std::vector<TColor> table = DefaultColorTable(TPixelFormat::pf4bit);
        // Blue runs fastest, so a cube colour is entry 16 + 36r + 6g + b; pure red (5, 0, 0) is
        // entry 196. Steps of 51 reach exactly 255.
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b) table.push_back(RGB(std::uint8_t(r * 51), std::uint8_t(g * 51), std::uint8_t(b * 51)));
        // The greys run from 8 to 238 and fill the last entries: 16 + 216 + 24 = 256.
        for (int i = 0; i < 24; ++i) {
            const auto v = std::uint8_t(8 + i * 10);
            table.push_back(RGB(v, v, v));
        }
        return table;
    }
    default: return {};
    }
}

// Spreads the levels evenly from black to white, rounding down: four levels give 0, 85, 170 and
// 255. Fewer than two would divide by zero, and more than 256 would not fit a byte index.
std::vector<TColor> GreyColorTable(int levels) {
    if (levels < 2 || levels > 256) throw Exception("Ungültige Farbtabelle");
    std::vector<TColor> table;
    for (int i = 0; i < levels; ++i) {
        const auto v = std::uint8_t(i * 255 / (levels - 1));
        table.push_back(RGB(v, v, v));
    }
    return table;
}

// --- TCanvas ---------------------------------------------------------------------------

TColor TCanvas::Pixel(int x, int y) const { return bitmap_->Pixel(x, y); }

void TCanvas::SetPixel(int x, int y, TColor color) const {
    // A canvas writes through to the bitmap it was taken from.
    const_cast<TBitmap*>(bitmap_)->SetPixel(x, y, color);
}

TRect TCanvas::ClipRect() const { return TRect{0, 0, bitmap_->Width(), bitmap_->Height()}; }

// --- TBitmap ---------------------------------------------------------------------------

TBitmap::TBitmap() = default;

// Formats without a table leave matcher_ null, which is what ColorMatcher tests before it throws.
TBitmap::TBitmap(int width, int height, TPixelFormat format) {
    Allocate(width, height, format);
    if (!HasColorTable(format)) return;
    colorTable_ = DefaultColorTable(format);
    matcher_ = std::make_shared<const TLazyColorMatcher>(colorTable_);
}

// Gives the bitmap a new buffer and drops the old pixels; the colour table is left to the caller.
// If either side is zero both become zero, so an empty bitmap has one form. The members change
// only after the checks and the allocation, so a throw leaves the bitmap as it was.
void TBitmap::Allocate(int width, int height, TPixelFormat format, TPixelBuffer::TFill fill) {
    if (width < 0 || height < 0) throw Exception("Ungültige Bitmap-Größe");
    if (width == 0 || height == 0) width = height = 0;
    if (std::int64_t(width) * height > kMaxPixels) throw Exception("Das Bitmap ist zu groß");
    const auto rowBytes = CheckedRowBytes(width, BitsPerPixel(format));
    const auto imageBytes = rowBytes ? CheckedImageBytes(*rowBytes, height) : std::nullopt;
    if (!imageBytes) throw Exception("Das Bitmap ist zu groß");
    TPixelBuffer pixels(*imageBytes, fill);
    // Bytes of a row that hold pixels, a partly used last one included: 10 pixels of 1 bit use 2
    // bytes of a 4-byte row, and the other 2 are padding.
    const std::size_t used = (std::size_t(width) * std::size_t(BitsPerPixel(format)) + 7) / 8;
    if (fill == TPixelBuffer::TFill::Unset && used < *rowBytes) {
        // Pixel writes never touch the padding, and files carry it, so it is zero always.
        for (int y = 0; y < height; ++y) std::memset(pixels.Data() + std::size_t(y) * *rowBytes + used, 0, *rowBytes - used);
    }
    pixels_ = std::move(pixels);
    width_ = width;
    height_ = height;
    format_ = format;
    stride_ = *rowBytes;
}

// Both copies are made before a member changes, so running out of memory leaves this bitmap
// intact. The matcher is shared, not copied: it is const, and a new table brings a new matcher
// instead of altering this one.
void TBitmap::Assign(const TBitmap& source) {
    if (&source == this) return;
    TPixelBuffer pixels = source.pixels_.Clone();
    std::vector<TColor> table = source.colorTable_;
    pixels_ = std::move(pixels);
    colorTable_ = std::move(table);
    width_ = source.width_;
    height_ = source.height_;
    format_ = source.format_;
    stride_ = source.stride_;
    matcher_ = source.matcher_;
}

TBitmap TBitmap::BlankCopy() const { return ShapeCopy(TPixelBuffer::TFill::Zero); }

TBitmap TBitmap::UnsetCopy() const { return ShapeCopy(TPixelBuffer::TFill::Unset); }

// Shares the matcher along with the table, so the copy can look up colours without building its
// own. With Unset the caller must write the pixels before reading them.
TBitmap TBitmap::ShapeCopy(TPixelBuffer::TFill fill) const {
    TBitmap copy;
    copy.colorTable_ = colorTable_;
    copy.matcher_ = matcher_;
    copy.Allocate(width_, height_, format_, fill);
    return copy;
}

// Does not scale or keep the picture, even when the size stays the same; format and colour table
// remain.
void TBitmap::SetSize(int width, int height) {
    Allocate(width, height, format_);
}

// Goes through colours row by row into a separate bitmap, which replaces this one at the end. A
// target format with a table gets its default table, and each pixel the entry nearest to its
// colour. Asking for the current format returns early and so keeps a table set by the caller.
void TBitmap::SetPixelFormat(TPixelFormat format) {
    if (format == format_) return;
    TBitmap converted(width_, height_, format);
    std::vector<TColor> row(static_cast<std::size_t>(width_));
    for (int y = 0; y < height_; ++y) {
        ReadRow(y, row.data());
        converted.WriteRow(y, row.data());
    }
    *this = std::move(converted);
}

// Pixels keep their indices, not their colours, so the picture changes its look with the table.
// The table may have at most as many entries as the format can index, 16 at 4 bits, and fewer are
// allowed.
void TBitmap::SetColorTable(std::vector<TColor> table) {
    if (!HasColorTable(format_)) throw Exception("Dieses Pixelformat hat keine Farbtabelle");
    const std::size_t limit = std::size_t(1) << BitsPerPixel(format_);
    if (table.empty() || table.size() > limit) throw Exception("Ungültige Farbtabelle");
    // Clears the top byte, so that colours read through the table are plain 24-bit values like
    // those of the other formats.
    for (TColor& c : table) c &= 0xFFFFFF;
    const int bits = BitsPerPixel(format_);
    // Only a shorter table can leave indices without an entry, so otherwise the scan is skipped.
    // Going from 256 entries to 16, a pixel of index 200 becomes 0 while one of index 15 stays.
    if (table.size() < colorTable_.size() || colorTable_.empty()) {
        for (int y = 0; y < height_; ++y) {
            std::uint8_t* row = ScanLine(y);
            for (int x = 0; x < width_; ++x)
                if (IndexAt(row, x, bits) >= table.size()) SetIndexAt(row, x, bits, 0);
        }
    }
    colorTable_ = std::move(table);
    // A new object, because other bitmaps may still share the old matcher with the old table.
    matcher_ = std::make_shared<const TLazyColorMatcher>(colorTable_);
}

const TColorMatcher& TBitmap::Matcher() const { return *ColorMatcher(); }

// Returns shared ownership, so a caller can go on using the matcher after this bitmap has been
// given another table.
std::shared_ptr<const TColorMatcher> TBitmap::ColorMatcher() const {
    if (!matcher_) throw Exception("Dieses Pixelformat hat keine Farbtabelle");
    return matcher_->Get();
}

std::uint8_t TBitmap::NearestIndex(TColor color) const { return Matcher().Nearest(color); }

// The colour that would be read back after writing this one, found without touching a pixel. In 16
// bits RGB(100, 100, 100) comes back as RGB(99, 101, 99).
TColor TBitmap::Stored(TColor color) const {
    switch (format_) {
    case TPixelFormat::pf1bit:
    case TPixelFormat::pf4bit:
    case TPixelFormat::pf8bit: return colorTable_[NearestIndex(color)];
    case TPixelFormat::pf15bit: return Stored555(color);
    case TPixelFormat::pf16bit: return Stored565(color);
    default: return color & 0xFFFFFF;
    }
}

TColor TBitmap::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) throw Exception("Pixel außerhalb des Bitmaps");
    const std::uint8_t* row = ScanLine(y);
    switch (format_) {
    case TPixelFormat::pf1bit:
    case TPixelFormat::pf4bit:
    case TPixelFormat::pf8bit: return colorTable_[IndexAt(row, x, BitsPerPixel(format_))];
    // Words are put together from bytes, low byte first, so the result does not depend on the
    // machine's byte order.
    case TPixelFormat::pf15bit: return Unpack555(std::uint16_t(row[2 * x] | row[2 * x + 1] << 8));
    case TPixelFormat::pf16bit: return Unpack565(std::uint16_t(row[2 * x] | row[2 * x + 1] << 8));
    case TPixelFormat::pf24bit: return RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    case TPixelFormat::pf32bit: return RGB(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
    }
    return 0;
}

void TBitmap::SetPixel(int x, int y, TColor color) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) throw Exception("Pixel außerhalb des Bitmaps");
    std::uint8_t* row = ScanLine(y);
    switch (format_) {
    case TPixelFormat::pf1bit:
    case TPixelFormat::pf4bit:
    // Each call searches for the nearest entry; for whole rows WriteRow fetches the matcher just
    // once.
    case TPixelFormat::pf8bit: SetIndexAt(row, x, BitsPerPixel(format_), NearestIndex(color)); break;
    case TPixelFormat::pf15bit: {
        const std::uint16_t v = Pack555(color);
        row[2 * x] = std::uint8_t(v);
        row[2 * x + 1] = std::uint8_t(v >> 8);
        break;
    }
    case TPixelFormat::pf16bit: {
        const std::uint16_t v = Pack565(color);
        row[2 * x] = std::uint8_t(v);
        row[2 * x + 1] = std::uint8_t(v >> 8);
        break;
    }
    case TPixelFormat::pf24bit:
        row[3 * x] = BlueOf(color);
        row[3 * x + 1] = GreenOf(color);
        row[3 * x + 2] = RedOf(color);
        break;
    case TPixelFormat::pf32bit:
        row[4 * x] = BlueOf(color);
        row[4 * x + 1] = GreenOf(color);
        row[4 * x + 2] = RedOf(color);
        row[4 * x + 3] = 0;
        break;
    }
}

namespace {

void SpreadRow(const std::uint8_t* row, int w, TPixelFormat format,
                                                                const std::vector<TColor>& table, TColor* out) {
    switch (format) {
    case TPixelFormat::pf1bit: {
        const TColor c0 = table[0], c1 = table.size() > 1 ? table[1] : table[0];
        for (int x = 0; x < w; ++x) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1 ? c1 : c0;
        break;
    }
    case TPixelFormat::pf4bit:
        for (int x = 0; x < w; ++x) out[x] = table[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
        break;
    case TPixelFormat::pf8bit:
        for (int x = 0; x < w; ++x) out[x] = table[row[x]];
        break;
    case TPixelFormat::pf15bit: UnpackWordRow(row, std::size_t(w), TWordLayout::k555, out); break;
    case TPixelFormat::pf16bit: UnpackWordRow(row, std::size_t(w), TWordLayout::k565, out); break;
    case TPixelFormat::pf24bit:
        SpreadBgrRow(row, w, out);
        break;
    case TPixelFormat::pf32bit:
        SpreadBgrxRow(row, w, out);
        break;
    }
}

}  // namespace

void TBitmap::ReadRow(int y, TColor* out) const { SpreadRow(ScanLine(y), width_, format_, colorTable_, out); }

void TBitmap::WriteRow(int y, const TColor* in) {
    if (HasColorTable(format_)) {
        const TColorMatcher& m = Matcher();
        PackRow(ScanLine(y), stride_, width_, format_, in, [&m, in](int x) { return m.Nearest(in[x]); });
    } else {
        // These formats take their pixels from in, so the function passed here only satisfies the
        // parameter and is not called.
        PackRow(ScanLine(y), stride_, width_, format_, in, [](int) { return std::uint8_t(0); });
    }
}

// Gives one byte per pixel whatever the packing, so out needs room for width_ bytes.
void TBitmap::ReadIndexRow(int y, std::uint8_t* out) const {
    if (!HasColorTable(format_)) throw Exception("Dieses Pixelformat hat keine Farbtabelle");
    const std::uint8_t* row = ScanLine(y);
    switch (format_) {
    case TPixelFormat::pf1bit:
        for (int x = 0; x < width_; ++x) out[x] = IndexAt(row, x, 1);
        break;
    case TPixelFormat::pf4bit: UnpackNibbleRow(row, std::size_t(width_), out); break;
    default: std::memcpy(out, row, std::size_t(width_));
    }
}

// The whole row is checked before a byte is written, so a rejected row leaves the bitmap
// unchanged. With 100 entries, index 99 passes and 100 throws. An empty row skips the check,
// having no highest index.
void TBitmap::WriteIndexRow(int y, const std::uint8_t* in) {
    if (!HasColorTable(format_)) throw Exception("Dieses Pixelformat hat keine Farbtabelle");
    // A table of 256 entries holds every byte.
    if (colorTable_.size() < 256 && width_ > 0 && HighestIndex(in, std::size_t(width_)) >= colorTable_.size())
        throw Exception("Farbindex außerhalb der Farbtabelle");
    PackIndexRow(ScanLine(y), stride_, width_, format_, in);
}

}  // namespace mirvane
