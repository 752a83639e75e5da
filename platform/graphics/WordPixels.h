#pragma once
// Rows of 15- and 16-bit pixels (5-5-5 and 5-6-5, low byte first) read into colours,
// written from them, and colours stored as such pixels hold them, in vector operations
// built for every instruction set Highway targets and chosen at run time
// (WordPixels.cpp). They do what the pixel reads and writes of Bitmap.cpp do, a row at
// a time.

#include "Color.h"

#include <cstddef>
#include <cstdint>

namespace mirvane {

enum class TWordLayout : std::uint8_t { k555, k565 };

// The colours of count pixels of row.
void UnpackWordRow(const std::uint8_t* row, std::size_t count, TWordLayout layout, TColor* out);
// count pixels of row from colours, each channel's top bits kept.
void PackWordRow(const TColor* in, std::size_t count, TWordLayout layout, std::uint8_t* row);
// Each of count colours as a pixel stores it: what a read of that pixel gives.
void StoreWordColors(TColor* colors, std::size_t count, TWordLayout layout);

// The same on pixels of three bytes, B, G, R, as 24-bit rows hold them.
void UnpackWordRowBgr(const std::uint8_t* row, std::size_t count, TWordLayout layout, std::uint8_t* bgr);
void PackWordRowBgr(const std::uint8_t* bgr, std::size_t count, TWordLayout layout, std::uint8_t* row);
void StoreWordBgr(std::uint8_t* bgr, std::size_t count, TWordLayout layout);

}  // namespace mirvane
