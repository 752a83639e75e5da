#pragma once
// The nearest of a colour-table cell's candidates, in vector operations built for
// every instruction set Highway targets and chosen at run time
// (NearestCandidate.cpp).

#include "Color.h"

#include <cstddef>
#include <cstdint>

namespace mirvane {

// Candidates a cell holds in place of a list, each as (index << 24) | colour.
inline constexpr int kPlacedCandidates = 16;

// Of count candidates (at least kPlacedCandidates), the index of the one nearest color
// by squared RGB distance, the lowest index on a tie.
std::uint8_t NearestOfCandidates(const std::uint32_t* candidates, std::size_t count, TColor color);

// out[i] = NearestOfCandidates(candidates[i], kPlacedCandidates, colors[i]) for i from 0
// to count - 1: a cell with fewer candidates repeats one, which leaves the answer.
void NearestOfPlacedRow(const std::uint32_t* const* candidates, const TColor* colors, std::uint8_t* out, std::size_t count);

}  // namespace mirvane
