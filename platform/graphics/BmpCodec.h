#pragma once
// Windows bitmap files: a reader for the variants real files use and a plain writer.

#include "Bitmap.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mirvane {

// Decodes a whole bitmap file held in memory. Throws EPictureError (damaged,
// unsupported, too large); never reads outside the given bytes.
TBitmap ReadBmp(std::span<const std::uint8_t> file);

// Reads a bitmap file: the same bitmap, or the same error, as ReadBmp over the file's
// bytes, with uncompressed rows read from the file straight into the bitmap. Also
// EPictureError (cannot open) as ReadFileBytes.
TBitmap ReadBmpFile(const std::string& fileName);

// A file with the 40-byte header, uncompressed, in the bitmap's own pixel format
// (5-6-5 with its bit masks). An empty bitmap gives a valid file of width and height 0.
std::vector<std::uint8_t> WriteBmp(const TBitmap& bitmap);

// Saves the bytes WriteBmp gives, row by row from the bitmap into the file, never
// holding the file in memory, and replacing the file as WriteFileReplacing does.
void WriteBmpFile(const std::string& fileName, const TBitmap& bitmap);

}  // namespace mirvane
