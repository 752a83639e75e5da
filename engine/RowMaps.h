#pragma once
// What every row path reads its maps through: a map's row in the layout a path works in
// (where it lies, when it is laid out so), and the runs of the flag map's row.

#include "Bitmap.h"
#include "FlagRuns.h"
#include "PixelLayout.h"
#include "RowKernels.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace mirvane {

// The pixel format whose rows lie in layout L, of the two in-place layouts.
template <class L>
constexpr TPixelFormat kFormatOf = std::is_same_v<L, TBgrLayout> ? TPixelFormat::pf24bit : TPixelFormat::pf32bit;

// A row a thread reads a map into when it is not in the working layout, made on first
// use: most maps are read where they lie.
class TMapBuffer {
public:
    explicit TMapBuffer(int width) : width_(std::size_t(width)) {}
    TColor* Colors() {
        if (colors_.size() != width_) colors_.resize(width_);
        return colors_.data();
    }
    std::uint8_t* Bytes() {
        if (bytes_.size() != 4 * width_) bytes_.resize(4 * width_);
        return bytes_.data();
    }

private:
    std::size_t width_;
    std::vector<TColor> colors_;
    std::vector<std::uint8_t> bytes_;
};

// Row y of a map in layout L: the map's own row when it is already laid out so.
template <class L>
const std::uint8_t* MapRow(const TBitmap& map, int y, TMapBuffer& buffers) {
    if constexpr (kInPlace<L>) {
        if (map.PixelFormat() == kFormatOf<L>) return map.ScanLine(y);
        if (L::kBytes == 3 && map.PixelFormat() == TPixelFormat::pf32bit) {
            NarrowBgrx(buffers.Bytes(), map.ScanLine(y), map.Width());
            return buffers.Bytes();
        }
    }
    TColor* colors = buffers.Colors();
    map.ReadRow(y, colors);
    if constexpr (kInPlace<L>) {
        std::uint8_t* p = buffers.Bytes();
        for (int x = 0; x < map.Width(); ++x, p += L::kBytes) SetColor<L>(p, colors[x]);
        return buffers.Bytes();
    } else {
        return reinterpret_cast<const std::uint8_t*>(colors);
    }
}

// A thread's runs of the flag map's current row.
class TFlagRow {
public:
    // flags is null where a job has no flag map; no row is read then.
    explicit TFlagRow(const TBitmap* flags)
        : flags_(flags),
          width_(flags ? flags->Width() : 0),
          bytes_(flags ? (std::size_t(width_) * std::size_t(BitsPerPixel(flags->PixelFormat())) + 7) / 8 : 0),
          runs_(std::size_t(width_)),
          buffer_(width_) {}

    // Finds the runs of row y, read where it lies when it is 24- or 32-bit and as colours
    // otherwise; returns the first. Flag maps are painted in areas, so a row is most
    // often the one above it again, whose runs are kept; the same row again, as when a
    // row of indices falls back to colours, keeps them too.
    const TFlagRun* Read(int y) {
        if (y == row_) return runs_.data();
        const std::uint8_t* row = flags_->ScanLine(y);
        const bool again = y == row_ + 1 && std::memcmp(row, held_, bytes_) == 0;
        row_ = y;
        held_ = row;
        if (again) return runs_.data();
        if (flags_->PixelFormat() == TPixelFormat::pf24bit)
            FindFlagRuns<TBgrLayout>(row, width_, runs_.data());
        else if (flags_->PixelFormat() == TPixelFormat::pf32bit)
            FindFlagRuns<TBgrxLayout>(row, width_, runs_.data());
        else
            FindFlagRuns<TColorLayout>(MapRow<TColorLayout>(*flags_, y, buffer_), width_, runs_.data());
        return runs_.data();
    }

private:
    const TBitmap* flags_;
    int width_;
    std::size_t bytes_;  // of a row's pixels, without the padding
    std::vector<TFlagRun> runs_;
    TMapBuffer buffer_;
    int row_ = -2;  // whose runs are held
    const std::uint8_t* held_ = nullptr;  // where that row lies
};

}  // namespace mirvane
