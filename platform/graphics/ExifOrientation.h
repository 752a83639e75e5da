#pragma once
// The way up a camera recorded in a JPEG's EXIF data (APP1), and the picture turned so.

#include "Bitmap.h"

#include <cstdint>
#include <span>

namespace mirvane {

// Whether a JPEG's pixels are turned the way its EXIF orientation says (as viewers show
// the picture) or kept as stored.
enum class TJpegOrientation : unsigned char { Applied, Stored };

// The EXIF orientation (1 to 8: 1 upright, 6 to be turned a quarter clockwise, ...) of
// an APP1 segment's data, the bytes after its length; 1 where the segment holds no EXIF
// data, no orientation or one out of range. Never reads outside the bytes.
int ExifOrientationOf(std::span<const std::uint8_t> app1);

// The bitmap (of whole bytes a pixel: 8, 24 or 32 bits, as a JPEG's are) turned and
// mirrored as orientation asks (1 to 8), in the same pixel format and colour table; 5 to
// 8 swap the width and height. Any other value: a copy as it is.
TBitmap Oriented(const TBitmap& stored, int orientation);

}  // namespace mirvane
