#pragma once
// The job a rendering gives its rows: the bitmaps and what the random colours depend on.

#include "Bitmap.h"

#include <cstdint>

namespace mirvane {

struct TRowJob {
    const TBitmap* Source = nullptr;  // the unshaded pixels
    const TBitmap* Shadow = nullptr;  // each map optional, all of Source's size
    const TBitmap* Light = nullptr;
    const TBitmap* Flags = nullptr;
    std::uint64_t Seed = 0;  // of the random colours
    int FirstRow = 0;        // the picture's row that the bitmaps' row 0 is
};

}  // namespace mirvane
