#pragma once
// The nearest of a colour-table cell's few candidates, in vector operations built for
// every instruction set the vector library targets and chosen at run time
// (NearestCandidate.cpp).

#include "Color.h"

#include <cstdint>

namespace mirvane {

// Candidates a cell holds in place of a list.
inline constexpr int kPlacedCandidates = 16;

// Of the entries named by the kPlacedCandidates indices (a cell with fewer repeats one:
// the answer is the same), the one nearest color by squared RGB distance, the lowest
// index on a tie. entries holds every table entry as (index << 24) | colour.
std::uint8_t NearestOfPlaced(const std::uint8_t* indices, const std::uint32_t* entries, TColor color);

}  // namespace mirvane
