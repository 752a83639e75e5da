#pragma once
// Rows of colour-table indices, in vector operations built for every instruction set
// Highway targets and chosen at run time (IndexPixels.cpp): 4-bit pixels, two a byte
// with the first in the high half, read into indices and written from them; and a row's
// highest index, to check it against its table.

#include <cstddef>
#include <cstdint>

namespace mirvane {

// The indices of count pixels of row.
void UnpackNibbleRow(const std::uint8_t* row, std::size_t count, std::uint8_t* indices);
// count pixels of row, (count + 1) / 2 bytes, from indices below 16; an odd last pixel's
// byte has a zero low half.
void PackNibbleRow(const std::uint8_t* indices, std::size_t count, std::uint8_t* row);

// The highest of count (at least 1) indices.
std::uint8_t HighestIndex(const std::uint8_t* indices, std::size_t count);

}  // namespace mirvane
