#pragma once
// Small JPEG files written with libjpeg in memory.

#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace mirvane::test {

struct TJpegLayout {
    int Width = 1;
    int Height = 1;
    J_COLOR_SPACE ColorSpace = JCS_RGB;  // of Pixels: JCS_GRAYSCALE, JCS_RGB or JCS_CMYK
    std::vector<std::uint8_t> Pixels;    // interleaved samples, top row first
    int Quality = 95;
    bool Progressive = false;
};

inline int ComponentsOf(J_COLOR_SPACE space) { return space == JCS_GRAYSCALE ? 1 : space == JCS_CMYK ? 4 : 3; }

// Test input is well formed; libjpeg's default error handler ends the program on misuse.
inline std::vector<std::uint8_t> BuildJpeg(const TJpegLayout& layout) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(layout.Width);
    info.image_height = JDIMENSION(layout.Height);
    info.input_components = ComponentsOf(layout.ColorSpace);
    info.in_color_space = layout.ColorSpace;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, layout.Quality, TRUE);
    if (layout.Progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    const std::size_t rowBytes = std::size_t(layout.Width) * std::size_t(info.input_components);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(layout.Pixels.data() + info.next_scanline * rowBytes);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<std::uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// Samples of a smooth pattern, so that the file compresses as photographs do.
inline std::vector<std::uint8_t> JpegPattern(int width, int height, int components) {
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c) pixels.push_back(std::uint8_t((x * 7 + y * 3 + c * 50) % 256));
    return pixels;
}

// The file with the width and height of its first frame header (SOF0 or SOF2) replaced.
inline void ClaimJpegSize(std::vector<std::uint8_t>& jpeg, std::uint16_t width, std::uint16_t height) {
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = std::uint8_t(height >> 8);
            jpeg[i + 6] = std::uint8_t(height);
            jpeg[i + 7] = std::uint8_t(width >> 8);
            jpeg[i + 8] = std::uint8_t(width);
            return;
        }
    std::abort();
}

}  // namespace mirvane::test
