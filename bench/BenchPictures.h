#pragma once
// The pictures the benchmarks render: a photograph-like base, a shadow and a light
// graymap, a flag map of the sixteen standard colours in 64 x 64 tiles, and the base in
// other pixel formats with the colour tables such pictures come with. Deterministic.

#include "Bitmap.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mirvane::bench {

inline constexpr int kFlagTile = 64;
inline constexpr TColor kFlagColors[16] = {clBlack, clMaroon, clGreen, clOlive, clNavy,   clPurple, clTeal, clGray,
                                           clSilver, clRed,   clLime,  clYellow, clBlue, clFuchsia, clAqua, clWhite};

inline std::uint8_t ClampedByte(long v) { return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// A cheap hash for grain, so the base is not made of long flat runs.
inline std::uint32_t GrainHash(std::uint32_t x, std::uint32_t y) {
    std::uint32_t h = x * 0x9E3779B1u ^ y * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0xC2B2AE3Du;
    return h ^ (h >> 13);
}

// Smooth gradients with some grain and a few hard edges, as in a photograph.
inline TColor BasePixel(int x, int y, int size) {
    const long grain = long(GrainHash(std::uint32_t(x), std::uint32_t(y)) % 24) - 12;
    const long r = long(x) * 255 / size + grain;
    const long g = long(y) * 255 / size - grain;
    const long b = ((x / 200 + y / 150) % 3) * 100 + grain;
    return RGB(ClampedByte(r), ClampedByte(g), ClampedByte(b));
}

inline TColor Grey(long v) { return RGB(ClampedByte(v), ClampedByte(v), ClampedByte(v)); }

// Darker towards the bottom right, with a soft diagonal band.
inline TColor ShadowPixel(int x, int y, int size) {
    const long band = (long(x) + y) % 512;
    return Grey(255 - (long(x) + y) * 120 / (2L * size) - (band < 256 ? band : 511 - band) / 4);
}

// Brighter in a disc around the upper left.
inline TColor LightPixel(int x, int y, int size) {
    const long dx = x - size / 4, dy = y - size / 4;
    const long reach = long(size) * size / 8;
    const long d2 = dx * dx + dy * dy;
    return Grey(d2 >= reach ? 0 : 160 - d2 * 160 / reach);
}

inline TColor FlagPixel(int x, int y, int) { return kFlagColors[(x / kFlagTile + (y / kFlagTile) * 3) % 16]; }

// A size x size bitmap of format (with table, when given, as its colour table) whose
// pixels are written as pixel(x, y, size).
inline TBitmap Draw(int size, TPixelFormat format, TColor (*pixel)(int, int, int), const std::vector<TColor>& table = {}) {
    TBitmap bitmap(size, size, format);
    if (!table.empty()) bitmap.SetColorTable(table);
    std::vector<TColor> row(static_cast<std::size_t>(size));
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) row[std::size_t(x)] = pixel(x, y, size);
        bitmap.WriteRow(y, row.data());
    }
    return bitmap;
}

// Colour tables of the kinds pictures are saved with, and of awkward shapes.
enum class TPalette {
    Standard,   // the default table of 8 bits: standard colours, a colour cube, a grey ramp
    MedianCut,  // 256 colours chosen for the picture by median cut
    MedianCut16,  // 16 of them, at 4 bits
    GreyRamp,   // the 256 greys
    Lines,      // along four lines through the cube
    Clusters,   // eight tight bunches of 32
    NearGreys,  // 256 greys and near-greys within 64 levels
};

inline constexpr TPalette kPalettes[] = {TPalette::Standard, TPalette::MedianCut, TPalette::MedianCut16, TPalette::GreyRamp,
                                         TPalette::Lines,    TPalette::Clusters,  TPalette::NearGreys};

inline std::string PaletteName(TPalette palette) {
    switch (palette) {
    case TPalette::Standard: return "standard";
    case TPalette::MedianCut: return "mediancut";
    case TPalette::MedianCut16: return "mediancut16";
    case TPalette::GreyRamp: return "greyramp";
    case TPalette::Lines: return "lines";
    case TPalette::Clusters: return "clusters";
    case TPalette::NearGreys: return "neargreys";
    }
    return "?";
}

inline TPixelFormat PaletteFormat(TPalette palette) {
    return palette == TPalette::MedianCut16 ? TPixelFormat::pf4bit : TPixelFormat::pf8bit;
}

// Median cut of a sample of the base's colours into entries boxes, each box split at the
// median of its widest channel; an entry is its box's mean.
inline std::vector<TColor> MedianCutTable(int size, std::size_t entries) {
    std::vector<std::array<std::uint8_t, 3>> sample;
    const int step = std::max(1, size / 256);
    for (int y = 0; y < size; y += step)
        for (int x = 0; x < size; x += step) {
            const TColor c = BasePixel(x, y, size);
            sample.push_back({RedOf(c), GreenOf(c), BlueOf(c)});
        }
    struct TBox {
        std::size_t Begin, End;
    };
    const auto widest = [&sample](const TBox& box, int& range) {
        int channel = 0;
        range = -1;
        for (int c = 0; c < 3; ++c) {
            const auto [lo, hi] = std::minmax_element(sample.begin() + std::ptrdiff_t(box.Begin), sample.begin() + std::ptrdiff_t(box.End),
                                                      [c](const auto& a, const auto& b) { return a[std::size_t(c)] < b[std::size_t(c)]; });
            const int r = (*hi)[std::size_t(c)] - (*lo)[std::size_t(c)];
            if (r > range) range = r, channel = c;
        }
        return channel;
    };
    std::vector<TBox> boxes{{0, sample.size()}};
    while (boxes.size() < entries) {
        std::size_t pick = boxes.size();
        int pickRange = 0, pickChannel = 0;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            int range = 0;
            const int channel = boxes[i].End - boxes[i].Begin > 1 ? widest(boxes[i], range) : 0;
            if (range > pickRange) pick = i, pickRange = range, pickChannel = channel;
        }
        if (pick == boxes.size()) break;  // every box holds one colour
        const TBox box = boxes[pick];
        const auto first = sample.begin() + std::ptrdiff_t(box.Begin), last = sample.begin() + std::ptrdiff_t(box.End);
        const auto middle = first + (last - first) / 2;
        std::nth_element(first, middle, last,
                         [c = std::size_t(pickChannel)](const auto& a, const auto& b) { return a[c] < b[c]; });
        boxes[pick] = {box.Begin, box.Begin + std::size_t(middle - first)};
        boxes.push_back({box.Begin + std::size_t(middle - first), box.End});
    }
    std::vector<TColor> table;
    for (const TBox& box : boxes) {
        long sum[3] = {0, 0, 0};
        for (std::size_t i = box.Begin; i < box.End; ++i)
            for (int c = 0; c < 3; ++c) sum[c] += sample[i][std::size_t(c)];
        const long n = long(box.End - box.Begin);
        table.push_back(RGB(std::uint8_t(sum[0] / n), std::uint8_t(sum[1] / n), std::uint8_t(sum[2] / n)));
    }
    return table;
}

inline std::vector<TColor> PaletteTable(TPalette palette, int size) {
    std::vector<TColor> table;
    switch (palette) {
    case TPalette::Standard: return DefaultColorTable(TPixelFormat::pf8bit);
    case TPalette::MedianCut: return MedianCutTable(size, 256);
    case TPalette::MedianCut16: return MedianCutTable(size, 16);
    case TPalette::GreyRamp:
        for (int v = 0; v < 256; ++v) table.push_back(Grey(v));
        break;
    case TPalette::Lines:
        // Black to white, red to cyan, green to magenta, blue to yellow: 64 steps each.
        for (int line = 0; line < 4; ++line)
            for (int i = 0; i < 64; ++i) {
                const long t = i * 255 / 63;
                const TColor from = line == 0 ? clBlack : line == 1 ? clRed : line == 2 ? clLime : clBlue;
                const TColor to = from ^ 0xFFFFFF;
                const auto mix = [t](int a, int b) { return ClampedByte(a + (b - a) * t / 255); };
                table.push_back(RGB(mix(RedOf(from), RedOf(to)), mix(GreenOf(from), GreenOf(to)), mix(BlueOf(from), BlueOf(to))));
            }
        break;
    case TPalette::Clusters:
        for (int cluster = 0; cluster < 8; ++cluster)
            for (int i = 0; i < 32; ++i) {
                const long r = 40 + (cluster & 1) * 170 + i % 4 * 3, g = 40 + (cluster >> 1 & 1) * 170 + i / 4 % 4 * 3,
                           b = 40 + (cluster >> 2) * 170 + i / 16 * 3;
                table.push_back(RGB(ClampedByte(r), ClampedByte(g), ClampedByte(b)));
            }
        break;
    case TPalette::NearGreys:
        for (int i = 0; i < 256; ++i) {
            const long v = 96 + i / 4;
            table.push_back(RGB(ClampedByte(v + (i & 1)), ClampedByte(v + (i >> 1 & 1)), ClampedByte(v)));
        }
        break;
    }
    return table;
}

// The base in palette's pixel format and table.
inline TBitmap PaletteBase(TPalette palette, int size) {
    return Draw(size, PaletteFormat(palette), BasePixel, PaletteTable(palette, size));
}

}  // namespace mirvane::bench
