#pragma once
// Small JPEG files written with libjpeg in memory.

#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>

#include <cstdint>
#include <initializer_list>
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

// The data of an EXIF APP1 segment (after its length) whose first IFD holds one entry,
// the orientation tag with value, in the byte order asked for.
inline std::vector<std::uint8_t> ExifWithOrientation(std::uint16_t value, bool bigEndian = false,
                                                     std::uint16_t type = 3) {
    std::vector<std::uint8_t> out = {'E', 'x', 'i', 'f', 0, 0};
    const auto u16 = [&](std::uint32_t v) {
        if (bigEndian) out.insert(out.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
        else out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
    };
    const auto u32 = [&](std::uint32_t v) {
        if (bigEndian) { u16(v >> 16); u16(v & 0xFFFF); }
        else { u16(v & 0xFFFF); u16(v >> 16); }
    };
    out.insert(out.end(), bigEndian ? std::initializer_list<std::uint8_t>{'M', 'M'} : std::initializer_list<std::uint8_t>{'I', 'I'});
    u16(42);
    u32(8);  // the first IFD right after the header
    u16(1);  // one entry: tag, type, count, value
    u16(0x0112);
    u16(type);
    u32(1);
    u16(value);
    u16(0);
    u32(0);  // no next IFD
    return out;
}

// The JPEG file with an APP1 segment of data put right after its start-of-image marker.
inline std::vector<std::uint8_t> WithApp1(std::vector<std::uint8_t> jpeg, const std::vector<std::uint8_t>& data) {
    const std::size_t length = data.size() + 2;
    std::vector<std::uint8_t> segment = {0xFF, 0xE1, std::uint8_t(length >> 8), std::uint8_t(length)};
    segment.insert(segment.end(), data.begin(), data.end());
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return jpeg;
}

}  // namespace mirvane::test
