#pragma once
// PNG files written in strips: the image data is cut into strips of whole rows, each
// filtered and deflated on its own (so strips can be made on several threads at once)
// and ended on a byte boundary, and the strips' zlib checksums are joined into the one
// the whole stream needs. The file is one valid zlib stream over every row, in IDAT
// chunks of one strip each.

#include "Bitmap.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace mirvane {

// How a bitmap's rows are stored in a PNG: an indexed bitmap as an indexed PNG of its
// depth with the same table and indices; any other as 8-bit RGB of its pixels' colours.
struct TPngLayout {
    int Width = 0;
    int Height = 0;
    int BitDepth = 8;
    bool Indexed = false;
    std::vector<TColor> Palette;
    std::size_t RowBytes = 0;     // one row's samples, without the filter byte
    std::size_t PixelBytes = 1;   // the filters' distance: bytes in a pixel, at least 1

    // EPictureError (unsupported) for a picture without pixels, which PNG cannot hold.
    static TPngLayout Of(const TBitmap& like, int height);
};

// The signature and the chunks before the image data (IHDR, PLTE), with the zlib
// stream's header as an IDAT chunk of its own.
std::vector<std::uint8_t> PngFront(const TPngLayout& layout);

// One strip made: its IDAT chunk, and what the stream's checksum needs of it.
struct TPngStrip {
    std::vector<std::uint8_t> Chunk;
    std::uint32_t Adler = 1;  // Adler-32 of the strip's filtered bytes
    std::uint64_t FilteredBytes = 0;
};

// The zlib stream's Adler-32, strip by strip in the stream's order.
class TPngChecksum {
public:
    void Add(const TPngStrip& strip);
    std::uint32_t Value() const { return value_; }

private:
    std::uint32_t value_ = 1;
};

// The end of the file: the stream's checksum as the last IDAT chunk, and IEND.
std::vector<std::uint8_t> PngBack(const TPngChecksum& checksum);

// Filters and deflates strips; one to a thread, reused strip after strip.
class TPngStripEncoder {
public:
    explicit TPngStripEncoder(const TPngLayout& layout);
    ~TPngStripEncoder();
    TPngStripEncoder(const TPngStripEncoder&) = delete;
    TPngStripEncoder& operator=(const TPngStripEncoder&) = delete;

    // Rows firstRow .. firstRow + rows - 1 of picture (a bitmap of the layout's width
    // and kind) as the strip that ends the image when last is set. The strip's first
    // row is filtered without the row above it, so that a strip depends on nothing but
    // its own rows, and the same rows give the same strip wherever they lie.
    void Encode(const TBitmap& picture, int firstRow, int rows, bool last, TPngStrip& strip);

private:
    struct TState;
    std::unique_ptr<TState> state_;
};

// Rows in a strip of a picture width pixels wide: enough that a strip's start costs
// little compression, few enough that strips share out over the cores.
int PngStripRows(int width);

}  // namespace mirvane
