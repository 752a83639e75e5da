#pragma once
// The row path of 15- and 16-bit targets: rows worked on as 24-bit pixels, so that 24-bit
// maps, the most common, are read where they lie.

#include "RowJob.h"
#include "RowMaps.h"

#include <cstdint>
#include <vector>

namespace mirvane {

// What a thread keeps between the rows it renders of a 15- or 16-bit target: rows of
// 24-bit pixels, the working and the unshaded, the rows of maps that are not 24-bit, and
// the flag runs.
struct TWordRows {
    TWordRows(const TRowJob& job, int width)
        : Work(3 * std::size_t(width)), Base(3 * std::size_t(width)), Shadow(width), Light(width), Flags(job.Flags) {}
    std::vector<std::uint8_t> Work, Base;
    TMapBuffer Shadow, Light;
    TFlagRow Flags;
};

// Row y of a 15- or 16-bit target worked on as 24-bit pixels, so that 24-bit maps, the
// most common, are read where they lie; each step's colours are stored as the target's
// pixels hold them before the next step reads them.
void WordRowOf(const TRowJob& job, TBitmap& target, int y, TWordRows& rows);

}  // namespace mirvane
