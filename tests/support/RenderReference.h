#pragma once
// What the comic renderer makes of a picture, worked out for each pixel alone through
// nothing but pixel reads and writes: the shadow step, the light step and the flag
// step, each step's colour stored as the base's format holds it (the nearest table
// entry, or 15 and 16 bits) before the next step reads it. The renderer's rows must
// give exactly this, byte for byte.

#include "BinGraph.h"
#include "Bitmap.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace mirvane::test {

inline std::uint8_t ChannelOf(TColor c, int channel) { return std::uint8_t(c >> (8 * channel)); }

inline TColor GreyOf(std::uint8_t v) { return RGB(v, v, v); }

// Channel by channel with saturation: shadow max(0, c + m - 255), light min(255, c + m).
inline TColor MaskedColor(TColor c, TColor mask, TMaskMode mode) {
    TColor out = 0;
    for (int channel = 0; channel < 3; ++channel) {
        const int v = ChannelOf(c, channel), m = ChannelOf(mask, channel);
        const int shaded = mode == mmShadow ? std::max(0, v + m - 255) : std::min(255, v + m);
        out |= TColor(shaded) << (8 * channel);
    }
    return out;
}

// The random colour of pixel (x, y): the low 24 bits of SplitMix64 of the seed plus the
// golden-ratio step times one more than the position (y << 32) | x.
inline TColor ReferenceRandomColor(std::uint64_t seed, int x, int y) {
    const std::uint64_t position = (std::uint64_t(std::uint32_t(y)) << 32) | std::uint32_t(x);
    std::uint64_t z = seed + 0x9E3779B97F4A7C15ull * (position + 1);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return TColor(z & 0xFFFFFF);
}

// What the flag colour flag makes of the pixel (x, y), shaded the colour shaded and
// unshaded base; a colour that is no flag code keeps the shaded pixel.
inline TColor FlaggedColor(TColor flag, TColor shaded, TColor base, std::uint64_t seed, int x, int y) {
    const auto average = [](TColor c) { return AverageOf(ChannelOf(c, 0), ChannelOf(c, 1), ChannelOf(c, 2)); };
    switch (flag) {
    case clBlack: return GreyOf(average(base));
    case clMaroon: return shaded & 0x0000FF;
    case clRed: return GreyOf(ChannelOf(shaded, 0));
    case clGreen: return shaded & 0x00FF00;
    case clLime: return GreyOf(ChannelOf(shaded, 1));
    case clNavy: return shaded & 0xFF0000;
    case clBlue: return GreyOf(ChannelOf(shaded, 2));
    case clPurple: return ReferenceRandomColor(seed, x, y);
    case clTeal: return ~base & 0xFFFFFF;
    case clFuchsia: return base;
    case clAqua: return ~shaded & 0xFFFFFF;
    case clWhite: return GreyOf(average(shaded));
    default: return shaded;
    }
}

// The maps of a rendering, each optional and of the base's size.
struct TReferenceMaps {
    const TBitmap* Shadow = nullptr;
    const TBitmap* Light = nullptr;
    const TBitmap* Flags = nullptr;
};

// The rendering of base with maps and seed: with no map the base itself, as it is; else
// a new bitmap of the base's format and table written pixel by pixel.
inline TBitmap ReferenceRender(const TBitmap& base, const TReferenceMaps& maps, std::uint64_t seed) {
    TBitmap result;
    if (!maps.Shadow && !maps.Light && !maps.Flags) {
        result.Assign(base);
        return result;
    }
    result = base.BlankCopy();
    for (int y = 0; y < base.Height(); ++y)
        for (int x = 0; x < base.Width(); ++x) {
            const TColor o = base.Pixel(x, y);
            TColor s = o;
            if (maps.Shadow) s = base.Stored(MaskedColor(s, maps.Shadow->Pixel(x, y), mmShadow));
            if (maps.Light) s = base.Stored(MaskedColor(s, maps.Light->Pixel(x, y), mmLight));
            if (maps.Flags) s = FlaggedColor(maps.Flags->Pixel(x, y), s, o, seed, x, y);
            result.SetPixel(x, y, s);
        }
    return result;
}

inline std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// Where got first differs from expected, byte for byte over the whole buffer with the
// rows' padding, and the pixel there; empty when they are the same.
inline std::string FirstDifference(const TBitmap& expected, const TBitmap& got) {
    if (got.Width() != expected.Width() || got.Height() != expected.Height() || got.PixelFormat() != expected.PixelFormat())
        return "a bitmap of another size or format";
    if (got.ColorTable() != expected.ColorTable()) return "another colour table";
    const auto want = expected.Bits(), have = got.Bits();
    if (want.size() != have.size()) return "buffers of other sizes";
    const auto [wanted, had] = std::ranges::mismatch(want, have);
    if (wanted == want.end()) return "";
    const std::size_t i = std::size_t(wanted - want.begin());
    const int y = int(i / expected.Stride()), at = int(i % expected.Stride());
    // The pixel of the byte's first differing bit: rows of fewer bits a pixel pack the
    // first pixel in a byte's top bits.
    const int bit = std::countl_zero(std::uint8_t(*wanted ^ *had));
    const int x = (at * 8 + bit) / BitsPerPixel(expected.PixelFormat());
    std::string text = "row " + std::to_string(y) + " byte " + std::to_string(at) + ": expected " + Hex(*wanted, 2) +
                       ", got " + Hex(*had, 2);
    if (x >= expected.Width()) return text + " (padding)";
    return text + " (pixel " + std::to_string(x) + ": expected " + Hex(expected.Pixel(x, y), 6) + ", got " +
           Hex(got.Pixel(x, y), 6) + ")";
}

}  // namespace mirvane::test
