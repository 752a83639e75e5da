#pragma once
// 24- and 32-bit rows of pixels spread into colours, in vector operations built for every
// instruction set Highway targets and chosen at run time (RowSpread.cpp).

#include "Color.h"

#include <cstdint>

namespace mirvane {

// The colours of width pixels of 3 (B, G, R) or 4 (B, G, R, unused) bytes each.
void SpreadBgrRow(const std::uint8_t* row, int width, TColor* out);
void SpreadBgrxRow(const std::uint8_t* row, int width, TColor* out);

}  // namespace mirvane
