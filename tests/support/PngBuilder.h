#pragma once
// Small PNG files written with libpng in memory, for the PNG entries of icons.

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace mirvane::test {

struct TPngLayout {
    int Width = 1;
    int Height = 1;
    int ColorType = PNG_COLOR_TYPE_RGB_ALPHA;
    int BitDepth = 8;
    std::vector<std::uint8_t> Pixels;  // packed rows as PNG stores them, top row first
    std::vector<png_color> Palette;    // for PNG_COLOR_TYPE_PALETTE
    std::vector<std::uint8_t> Transparency;  // tRNS alpha per palette entry
};

namespace detail {
extern "C" inline void AppendPngBytes(png_structp png, png_bytep data, size_t count) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}
extern "C" inline void FlushNothing(png_structp) {}
}  // namespace detail

inline std::vector<std::uint8_t> BuildPng(const TPngLayout& layout) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Test input is well formed; libpng's default handler jumps here only on misuse.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng could not write the test image");
    }
    png_set_write_fn(png, &out, detail::AppendPngBytes, detail::FlushNothing);
    png_set_IHDR(png, info, png_uint_32(layout.Width), png_uint_32(layout.Height), layout.BitDepth, layout.ColorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!layout.Palette.empty()) png_set_PLTE(png, info, layout.Palette.data(), int(layout.Palette.size()));
    if (!layout.Transparency.empty())
        png_set_tRNS(png, info, layout.Transparency.data(), int(layout.Transparency.size()), nullptr);
    png_write_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    for (int y = 0; y < layout.Height; ++y)
        png_write_row(png, const_cast<png_bytep>(layout.Pixels.data() + std::size_t(y) * rowBytes));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Rewrites the IHDR's size and its CRC, so the file claims another size than it holds.
inline void ClaimPngSize(std::vector<std::uint8_t>& png, std::uint32_t width, std::uint32_t height) {
    const auto putBigEndian = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) png.at(at + std::size_t(i)) = std::uint8_t(v >> (24 - 8 * i));
    };
    putBigEndian(16, width);
    putBigEndian(20, height);
    putBigEndian(29, std::uint32_t(crc32(0, png.data() + 12, 17)));  // over type and data
}

}  // namespace mirvane::test
