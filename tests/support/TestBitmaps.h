#pragma once
// Small bitmaps for tests: filled from a colour list, or with seeded random content.

#include "Bitmap.h"

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <random>
#include <vector>

namespace mirvane::test {

inline constexpr TPixelFormat kAllFormats[] = {TPixelFormat::pf1bit,  TPixelFormat::pf4bit,  TPixelFormat::pf8bit,
                                               TPixelFormat::pf15bit, TPixelFormat::pf16bit, TPixelFormat::pf24bit,
                                               TPixelFormat::pf32bit};

inline const char* FormatName(TPixelFormat format) {
    switch (format) {
    case TPixelFormat::pf1bit: return "1bit";
    case TPixelFormat::pf4bit: return "4bit";
    case TPixelFormat::pf8bit: return "8bit";
    case TPixelFormat::pf15bit: return "15bit";
    case TPixelFormat::pf16bit: return "16bit";
    case TPixelFormat::pf24bit: return "24bit";
    case TPixelFormat::pf32bit: return "32bit";
    }
    return "?";
}

// A bitmap whose pixels, row by row, are the given colours.
inline TBitmap MakeBitmap(int width, int height, std::initializer_list<TColor> colors,
                          TPixelFormat format = TPixelFormat::pf24bit) {
    TBitmap bitmap(width, height, format);
    auto it = colors.begin();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) bitmap.SetPixel(x, y, it == colors.end() ? clBlack : *it++);
    return bitmap;
}

inline TBitmap Filled(int width, int height, TColor color, TPixelFormat format = TPixelFormat::pf24bit) {
    TBitmap bitmap(width, height, format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) bitmap.SetPixel(x, y, color);
    return bitmap;
}

// Random pixels; an indexed format gets a random colour table of random length.
inline TBitmap RandomBitmap(int width, int height, TPixelFormat format, std::uint32_t seed) {
    std::mt19937 rng(seed);
    TBitmap bitmap(width, height, format);
    if (HasColorTable(format)) {
        const int maxEntries = 1 << BitsPerPixel(format);
        std::vector<TColor> table(std::size_t(1 + rng() % maxEntries));
        for (TColor& c : table) c = rng() & 0xFFFFFF;
        bitmap.SetColorTable(table);
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) bitmap.SetPixel(x, y, rng() & 0xFFFFFF);
    return bitmap;
}

// A map whose pixels are drawn from a small set of colours, as flag maps are.
inline TBitmap RandomMap(int width, int height, TPixelFormat format, std::uint32_t seed,
                         const std::vector<TColor>& palette) {
    std::mt19937 rng(seed);
    TBitmap bitmap(width, height, format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) bitmap.SetPixel(x, y, palette[rng() % palette.size()]);
    return bitmap;
}

inline std::vector<TColor> AllPixels(const TBitmap& bitmap) {
    std::vector<TColor> pixels;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) pixels.push_back(bitmap.Pixel(x, y));
    return pixels;
}

// The colour-table index of every pixel of an indexed bitmap, row by row, as its rows
// pack them (the first pixel in the top bits of a byte).
inline std::vector<std::uint8_t> AllIndices(const TBitmap& bitmap) {
    const int bits = BitsPerPixel(bitmap.PixelFormat());
    std::vector<std::uint8_t> indices;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            const std::uint8_t byte = bitmap.ScanLine(y)[x * bits / 8];
            indices.push_back(std::uint8_t(byte >> (8 - bits - x * bits % 8) & ((1 << bits) - 1)));
        }
    return indices;
}

}  // namespace mirvane::test

namespace mirvane {

// Parameterised tests name a pixel format in their titles rather than show its byte.
inline void PrintTo(TPixelFormat format, std::ostream* out) { *out << test::FormatName(format); }

}  // namespace mirvane
