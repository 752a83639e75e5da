#pragma once
// The pixel work behind ApplyMask and TComicImage::Render, done row by row: the shadow
// step, the light step and the flag step fused into one pass. Each step's colour is
// stored as the target's pixel format holds it before the next step reads it, so the
// result is exactly that of writing and reading every pixel one at a time. It picks the
// row path of the target's format (InPlaceRows, WordRows, TableRows) and shares the
// rows out over threads.

#include "RowJob.h"

namespace mirvane {

// Whether rows may be spread over threads, or stay on the calling one.
enum class TRowThreads : unsigned char { Spread, Caller };

// Writes rows 0 .. rows - 1 of target, a bitmap of the source's size, pixel format and
// colour table. Without flags target may be the source itself. Large pictures are split
// between threads unless told otherwise; the result never depends on how.
void RunRows(const TRowJob& job, TBitmap& target, int rows, TRowThreads spread = TRowThreads::Spread);

}  // namespace mirvane
