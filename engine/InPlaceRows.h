#pragma once
// The row path of 24- and 32-bit targets: every step worked on the target's own row,
// where it lies, with maps in the target's layout read where they lie too.

#include "RowJob.h"
#include "RowMaps.h"

namespace mirvane {

// What a thread keeps between the rows it renders of a 24- or 32-bit target: the map
// rows it reads when they are not in the target's layout, and the flag runs.
struct TInPlaceRows {
    TInPlaceRows(const TRowJob& job, int width) : Shadow(width), Light(width), Flags(job.Flags) {}
    TMapBuffer Shadow, Light;
    TFlagRow Flags;
};

// Row y of a target in layout L (TBgrLayout for 24 bits, TBgrxLayout for 32).
template <class L>
void InPlaceRowOf(const TRowJob& job, TBitmap& target, int y, TInPlaceRows& rows);

}  // namespace mirvane
