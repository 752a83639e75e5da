#pragma once
// Rows of table lookups by a byte and an entry, in vector operations built for every
// instruction set the vector library targets and chosen at run time (IndexLookup.cpp).

#include <cstddef>
#include <cstdint>

namespace mirvane {

// Bytes a looked-up table holds past its last answer: its answers are read four bytes
// at a time.
inline constexpr std::size_t kLookupSlack = 3;

// out[x] = table[bytes[step * x] << 8 | entries[x]] for x from 0 to count - 1; step is
// 0 (one byte for all), 3 or 4.
void LookUpRow(const std::uint8_t* table, const std::uint8_t* entries, const std::uint8_t* bytes, std::size_t step,
               std::uint8_t* out, std::size_t count);

}  // namespace mirvane
