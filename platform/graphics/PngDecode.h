#pragma once
// PNG images as icons embed them, decoded through libpng.

#include "PictureError.h"

#include <cstdint>
#include <span>
#include <vector>

namespace mirvane {

// What the PNG's IHDR says, read without decoding anything.
struct TPngHeader {
    int Width = 0;
    int Height = 0;
    int BitsPerPixel = 0;  // bit depth times channels
};

bool IsPng(std::span<const std::uint8_t> bytes);
// Throws EPictureError (damaged as format) when there is no valid IHDR.
TPngHeader ReadPngHeader(std::span<const std::uint8_t> bytes, TPictureFormat format);

struct TPngImage {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint32_t> Argb;  // straight alpha, 0xAARRGGBB, top row first
};

// The whole image. The pixel budget is checked from the header before anything is
// allocated; every libpng error becomes EPictureError (damaged as format).
TPngImage DecodePng(std::span<const std::uint8_t> bytes, TPictureFormat format);

}  // namespace mirvane
