#pragma once
// Pictures read and saved a band of rows at a time, for work on pictures too large to
// want whole in memory.

#include "Bitmap.h"

#include <functional>

namespace mirvane {

// A picture file opened for reading in bands.
class TBandReader {
public:
    virtual ~TBandReader() = default;

    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Zero pixels, rows high, in the picture's width, pixel format and colour table.
    virtual TBitmap NewBand(int rows) const = 0;
    // The order bands are read in: any band, on several threads at once; or, for a
    // compressed picture, one call at a time, each band starting where the last ended,
    // from the top or from the bottom.
    enum class TOrder : unsigned char { Any, TopDown, BottomUp };
    virtual TOrder Order() const = 0;
    // Rows firstRow .. firstRow + rows - 1 of the picture (row 0 the top) into the first
    // rows of band, a bitmap made by NewBand. EPictureError as reading the picture whole
    // would give for these rows; also when the file has changed since it was opened.
    virtual void ReadBand(int firstRow, int rows, TBitmap& band) = 0;
};

// Writes rows firstRow .. firstRow + rows - 1 of a picture, the first rows of band (a
// bitmap of the picture's width, pixel format and colour table), into the file; false
// when writing failed. Safe to call from several threads at once for rows that do not
// overlap.
using TBandWriter = std::function<bool(int firstRow, int rows, const TBitmap& band)>;
// Hands every band of a picture to write, in any order and from any threads; returns
// false when a write did.
using TBandProducer = std::function<bool(const TBandWriter& write)>;

}  // namespace mirvane
