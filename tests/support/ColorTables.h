#pragma once
// Colour tables for the tests of the nearest-colour search, and the search done the
// slow way, entry by entry, to hold its answers against.

#include "Color.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace mirvane::test {

inline std::vector<TColor> RandomColors(std::size_t count, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<TColor> colors(count);
    for (TColor& c : colors) c = rng() & 0xFFFFFF;
    return colors;
}

// Tables with entries repeated, so that ties between equal entries are asked too.
inline std::vector<TColor> TableWithTwins(std::size_t entries, std::uint32_t seed) {
    std::vector<TColor> table = RandomColors(entries, seed);
    for (std::size_t i = 1; i < entries; i += 5) table[i] = table[i - 1];
    return table;
}

inline std::uint8_t FullSearch(const std::vector<TColor>& table, TColor c) {
    std::uint8_t best = 0;
    int bestDist = 1 << 30;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const int dr = RedOf(table[i]) - RedOf(c), dg = GreenOf(table[i]) - GreenOf(c), db = BlueOf(table[i]) - BlueOf(c);
        if (dr * dr + dg * dg + db * db < bestDist) bestDist = dr * dr + dg * dg + db * db, best = std::uint8_t(i);
    }
    return best;
}

}  // namespace mirvane::test
