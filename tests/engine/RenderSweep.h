#pragma once
// The renderer against the per-pixel reference over every row width that the row
// kernels' vectors, strips and flag runs can end at, on pictures of three rows: for
// each case, every width of its set and every set of maps, byte for byte. A function
// of its own, so that it can be run again under each of the kernels' builds.

#include "Bitmap.h"

#include <ostream>
#include <string>
#include <vector>

namespace mirvane::test {

// The colour table of a base with one.
enum class TTableKind : unsigned char {
    Default,  // the format's default table
    Random,   // random colours, of random length
    Grey,     // evenly spaced greys: grey maps then go by table entries throughout
    Doubled,  // random, with entry 1 the same as entry 0, which a write never stores
};

// Which widths a case is rendered at.
enum class TWidths : unsigned char {
    Every,  // 1 to 200 and a few large odd ones
    Some,   // 1 to 40, around 64 and 128, and a few large odd ones
};

struct TSweepCase {
    TPixelFormat Base;
    TTableKind Table;  // Default for a base without a table
    TPixelFormat Shadow, Light, Flags;
    bool GreyMaps;  // shadow and light of greys (without a table, but for a pixel of the middle row)
    TWidths Widths;
};

std::vector<TSweepCase> SweepCases();
std::string SweepCaseName(const TSweepCase& c);
// For GoogleTest's messages: the case's name.
void PrintTo(const TSweepCase& c, std::ostream* out);

// Renders the case at each of its widths with every set of maps, none to all three, by
// Render and, all rows but the last, by RenderBand into rows that held other bytes, and
// expects each to be the reference's result, the row past the band untouched; a failure
// names the width, the maps and the first differing byte.
void ExpectSweepMatchesReference(const TSweepCase& c);

}  // namespace mirvane::test
