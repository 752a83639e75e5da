// Draws the pictures the end-to-end benchmark renders: a 24-bit base, the same base in
// 8 bits with a 256-colour table, a shadow and a light graymap, and a flag map of the
// sixteen standard colours in 64 x 64 tiles. Deterministic.
//   mirvane-bench-pictures OUTPUT_FOLDER [SIZE]
// Also writes OUTPUT_FOLDER/decoded-bytes: each picture's name and the bytes its pixels
// take once read.

#include "BmpCodec.h"
#include "Exception.h"
#include "FileIO.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace mirvane;

constexpr int kTile = 64;
constexpr TColor kFlagColors[16] = {clBlack, clMaroon, clGreen, clOlive, clNavy,   clPurple, clTeal, clGray,
                                    clSilver, clRed,   clLime,  clYellow, clBlue, clFuchsia, clAqua, clWhite};

std::uint8_t Byte(long v) { return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// A cheap hash for grain, so the base is not made of long flat runs.
std::uint32_t Hash(std::uint32_t x, std::uint32_t y) {
    std::uint32_t h = x * 0x9E3779B1u ^ y * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0xC2B2AE3Du;
    return h ^ (h >> 13);
}

// Smooth gradients with some grain and a few hard edges, as in a photograph.
TColor BasePixel(int x, int y, int size) {
    const long grain = long(Hash(std::uint32_t(x), std::uint32_t(y)) % 24) - 12;
    const long r = long(x) * 255 / size + grain;
    const long g = long(y) * 255 / size - grain;
    const long b = ((x / 200 + y / 150) % 3) * 100 + grain;
    return RGB(Byte(r), Byte(g), Byte(b));
}

TColor Grey(long v) { return RGB(Byte(v), Byte(v), Byte(v)); }

// Darker towards the bottom right, with a soft diagonal band.
TColor ShadowPixel(int x, int y, int size) {
    const long band = (long(x) + y) % 512;
    return Grey(255 - (long(x) + y) * 120 / (2L * size) - (band < 256 ? band : 511 - band) / 4);
}

// Brighter in a disc around the upper left.
TColor LightPixel(int x, int y, int size) {
    const long dx = x - size / 4, dy = y - size / 4;
    const long reach = long(size) * size / 8;
    const long d2 = dx * dx + dy * dy;
    return Grey(d2 >= reach ? 0 : 160 - d2 * 160 / reach);
}

TColor FlagPixel(int x, int y, int) { return kFlagColors[(x / kTile + (y / kTile) * 3) % 16]; }

TBitmap Draw(int size, TPixelFormat format, TColor (*pixel)(int, int, int)) {
    TBitmap bitmap(size, size, format);
    std::vector<TColor> row(static_cast<std::size_t>(size));
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) row[std::size_t(x)] = pixel(x, y, size);
        bitmap.WriteRow(y, row.data());
    }
    return bitmap;
}

void Save(const std::string& folder, const std::string& name, const TBitmap& bitmap, std::ofstream& sizes) {
    WriteFileReplacing(folder + "/" + name, WriteBmp(bitmap));
    sizes << name << ' ' << bitmap.Bits().size() << '\n';
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "Usage: mirvane-bench-pictures OUTPUT_FOLDER [SIZE]\n";
        return 2;
    }
    const std::string folder = argv[1];
    int size = 4096;
    if (argc == 3) {
        const std::string text = argv[2];
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size);
        if (ec != std::errc() || end != text.data() + text.size() || size < 1 || size > 16384) {
            std::cerr << "mirvane-bench-pictures: SIZE must be a whole number from 1 to 16384\n";
            return 2;
        }
    }
    try {
        std::ofstream sizes(folder + "/decoded-bytes");
        Save(folder, "base24.bmp", Draw(size, TPixelFormat::pf24bit, BasePixel), sizes);
        // The default table of 8 bits: the standard colours, a colour cube and a grey ramp.
        Save(folder, "base8.bmp", Draw(size, TPixelFormat::pf8bit, BasePixel), sizes);
        Save(folder, "shadow.bmp", Draw(size, TPixelFormat::pf24bit, ShadowPixel), sizes);
        Save(folder, "light.bmp", Draw(size, TPixelFormat::pf24bit, LightPixel), sizes);
        Save(folder, "flags.bmp", Draw(size, TPixelFormat::pf24bit, FlagPixel), sizes);
        if (!sizes.flush()) throw Exception("cannot write " + folder + "/decoded-bytes");
    } catch (const Exception& e) {
        std::cerr << "mirvane-bench-pictures: " << e.Message() << "\n";
        return 1;
    }
    return 0;
}
