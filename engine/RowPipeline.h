#pragma once
// The pixel work behind ApplyMask and TComicImage::Render, done row by row: the shadow
// step, the light step and the flag step fused into one pass. Each step's colour is
// stored as the target's pixel format holds it before the next step reads it, so the
// result is exactly that of writing and reading every pixel one at a time.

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

// Whether rows may be spread over threads, or stay on the calling one.
enum class TRowThreads : unsigned char { Spread, Caller };

// Writes rows 0 .. rows - 1 of target, a bitmap of the source's size, pixel format and
// colour table. Without flags target may be the source itself. Large pictures are split
// between threads unless told otherwise; the result never depends on how.
void RunRows(const TRowJob& job, TBitmap& target, int rows, TRowThreads spread = TRowThreads::Spread);

}  // namespace mirvane
