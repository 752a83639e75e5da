#pragma once
// The nearest of a colour-table cell's few candidates, in vector operations built for
// every instruction set the vector library targets and chosen at run time
// (NearestCandidate.cpp).

#include "Color.h"

#include <cstddef>
#include <cstdint>

namespace mirvane {

// Candidates a cell holds in place of a list, each as (index << 24) | colour.
inline constexpr int kPlacedCandidates = 16;

// Of the kPlacedCandidates candidates (a cell with fewer repeats one: the answer is the
// same), the index of the one nearest color by squared RGB distance, the lowest index on
// a tie.
std::uint8_t NearestOfPlaced(const std::uint32_t* candidates, TColor color);

// out[i] = NearestOfPlaced(candidates[i], colors[i]) for i from 0 to count - 1.
void NearestOfPlacedRow(const std::uint32_t* const* candidates, const TColor* colors, std::uint8_t* out, std::size_t count);

}  // namespace mirvane
