#pragma once
// Windows bitmap files: a reader for the variants real files use and a plain writer.

#include "Bitmap.h"

#include <cstdint>
#include <span>
#include <vector>

namespace mirvane {

// Decodes a whole bitmap file held in memory. Throws EPictureError (damaged,
// unsupported, too large); never reads outside the given bytes.
TBitmap ReadBmp(std::span<const std::uint8_t> file);

// A file with the 40-byte header, uncompressed, in the bitmap's own pixel format
// (5-6-5 with its bit masks). An empty bitmap gives a valid file of width and height 0.
std::vector<std::uint8_t> WriteBmp(const TBitmap& bitmap);

}  // namespace mirvane
