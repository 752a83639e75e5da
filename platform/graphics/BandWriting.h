#pragma once
// A picture saved a band of rows at a time, the bands made while the file is written.

#include "Bitmap.h"

#include <functional>

namespace mirvane {

// Writes rows firstRow .. firstRow + rows - 1 of a picture, the first rows of band (a
// bitmap of the picture's width, pixel format and colour table), into the file; false
// when writing failed. Safe to call from several threads at once for rows that do not
// overlap.
using TBandWriter = std::function<bool(int firstRow, int rows, const TBitmap& band)>;
// Hands every band of a picture to write, in any order and from any threads; returns
// false when a write did.
using TBandProducer = std::function<bool(const TBandWriter& write)>;

}  // namespace mirvane
