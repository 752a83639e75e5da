#pragma once
// The raster picture: one contiguous buffer of rows in the layout of a Windows bitmap
// file (top row first in memory, each row padded to 4 bytes), in one of seven pixel
// formats. Pixel writes store a colour as the format can hold it.

#include "Color.h"
#include "ColorMatcher.h"
#include "PixelBuffer.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace mirvane {

enum class TPixelFormat : std::uint8_t {
    pf1bit,
    pf4bit,
    pf8bit,
    pf15bit,  // 5-5-5 in 16-bit words, top bit unused
    pf16bit,  // 5-6-5
    pf24bit,  // B, G, R
    pf32bit,  // B, G, R, unused
};

int BitsPerPixel(TPixelFormat format);
bool HasColorTable(TPixelFormat format);

// Largest picture any path accepts: 2^28 pixels is 1 GiB at 32 bits per pixel, far past
// any real photograph and still allocatable on an ordinary machine.
inline constexpr std::int64_t kMaxPixels = std::int64_t(1) << 28;

// Bytes in one row padded to 4 bytes, or empty when the size cannot be held.
std::optional<std::size_t> CheckedRowBytes(std::int64_t width, int bitsPerPixel);
// rowBytes * height, or empty on overflow or past what a size_t holds.
std::optional<std::size_t> CheckedImageBytes(std::size_t rowBytes, std::int64_t height);

class TBitmap;

// Per-pixel access and the clip rectangle, as a view on one bitmap.
class TCanvas {
public:
    explicit TCanvas(const TBitmap& bitmap) : bitmap_(&bitmap) {}
    TColor Pixel(int x, int y) const;
    void SetPixel(int x, int y, TColor color) const;
    // (0, 0, width, height); (0, 0, 0, 0) for an empty bitmap.
    TRect ClipRect() const;

private:
    const TBitmap* bitmap_;
};

class TBitmap {
public:
    // An empty (0 x 0) bitmap of 24 bits per pixel.
    TBitmap();
    // Pixels all zero (black, or colour-table entry 0); an indexed format gets the
    // default colour table of its depth.
    TBitmap(int width, int height, TPixelFormat format);
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;
    TBitmap(TBitmap&&) noexcept = default;
    TBitmap& operator=(TBitmap&&) noexcept = default;

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return width_ == 0; }
    TPixelFormat PixelFormat() const { return format_; }

    // Makes this bitmap an independent copy of source: size, format, colour table, pixels.
    void Assign(const TBitmap& source);
    // New size with all pixels zero; a zero side makes the bitmap empty. Throws on a
    // negative side or a picture over kMaxPixels, and then changes nothing.
    void SetSize(int width, int height);
    // Converts every pixel through its colour; an indexed target gets the default table.
    void SetPixelFormat(TPixelFormat format);

    const std::vector<TColor>& ColorTable() const { return colorTable_; }
    // 1 to 2^bits entries (bits 24-31 cleared); pixels whose index falls past the new
    // table take index 0. Throws for a format without a table.
    void SetColorTable(std::vector<TColor> table);

    std::size_t Stride() const { return stride_; }
    std::uint8_t* ScanLine(int y) { return pixels_.Data() + std::size_t(y) * stride_; }
    const std::uint8_t* ScanLine(int y) const { return pixels_.Data() + std::size_t(y) * stride_; }
    std::span<const std::uint8_t> Bits() const { return pixels_.Bytes(); }

    TCanvas Canvas() const { return TCanvas(*this); }
    TColor Pixel(int x, int y) const;
    void SetPixel(int x, int y, TColor color);

    // Whole rows in colour form: out and in hold Width() colours.
    void ReadRow(int y, TColor* out) const;
    void WriteRow(int y, const TColor* in);
    // Whole rows of table indices (indexed formats only, else they throw): out and in
    // hold Width() indices. A write throws, changing nothing, for an index past the table;
    // in may be an 8-bit row itself, which is then only checked.
    void ReadIndexRow(int y, std::uint8_t* out) const;
    void WriteIndexRow(int y, const std::uint8_t* in);
    // The colour a write of color stores: what a read of that pixel then gives.
    TColor Stored(TColor color) const;
    // Index of the table entry a write of color stores (indexed formats only).
    std::uint8_t NearestIndex(TColor color) const;
    // The nearest-colour search over the colour table (indexed formats only, else it
    // throws), made on first use by whichever thread asks first, and shared by the copies
    // that keep this table.
    std::shared_ptr<const TColorMatcher> ColorMatcher() const;
    // A bitmap of this one's size, pixel format and colour table with all pixels zero.
    TBitmap BlankCopy() const;
    // The same for a caller that writes every pixel: the pixels hold whatever the memory
    // held (only the bytes past each row's last pixel are zero), which spares clearing
    // them first.
    TBitmap UnsetCopy() const;

private:
    void Allocate(int width, int height, TPixelFormat format, TPixelBuffer::TFill fill = TPixelBuffer::TFill::Zero);
    TBitmap ShapeCopy(TPixelBuffer::TFill fill) const;
    const TColorMatcher& Matcher() const;

    int width_ = 0;
    int height_ = 0;
    TPixelFormat format_ = TPixelFormat::pf24bit;
    std::size_t stride_ = 0;
    TPixelBuffer pixels_;
    std::vector<TColor> colorTable_;
    std::shared_ptr<const TLazyColorMatcher> matcher_;  // with the table; shared by copies with the same table
};

std::vector<TColor> DefaultColorTable(TPixelFormat format);
// levels (2 to 256) greys evenly from black to white, for pictures stored as grey levels.
std::vector<TColor> GreyColorTable(int levels);

}  // namespace mirvane
