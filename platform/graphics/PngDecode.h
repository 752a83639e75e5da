#pragma once
// PNG images decoded through libpng: as icons embed them (8-bit B, G, R, A words), and
// as stored (indices, grey levels or colour channels), for readers that keep the
// picture's own layout.

#include "ByteSource.h"
#include "Color.h"
#include "PictureError.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace mirvane {

// What the PNG's IHDR says, read without decoding anything.
struct TPngHeader {
    int Width = 0;
    int Height = 0;
    int BitsPerPixel = 0;  // bit depth times channels
};

bool IsPng(std::span<const std::uint8_t> bytes);
// Throws EPictureError (damaged as format) when there is no valid IHDR.
TPngHeader ReadPngHeader(std::span<const std::uint8_t> bytes, TPictureFormat format);

struct TPngImage {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint32_t> Argb;  // straight alpha, 0xAARRGGBB, top row first
};

// The whole image. The pixel budget is checked from the header before anything is
// allocated; every libpng error becomes EPictureError (damaged as format).
TPngImage DecodePng(std::span<const std::uint8_t> bytes, TPictureFormat format);

enum class TPngColorType : unsigned char { Grey, Palette, GreyAlpha, Rgb, RgbAlpha };

// A PNG read in two steps: the chunks before the image data when it is opened, then
// the rows. The pixel budget is checked from the header before anything is allocated;
// every libpng error becomes EPictureError (damaged as format). Transparency chunks are
// not applied: the samples are those stored.
class TPngReader {
public:
    TPngReader(std::span<const std::uint8_t> bytes, TPictureFormat format);
    // Reads source (which must outlive the reader) as far as the image data's end, and
    // no further. A read error shows as damaged; source.Failed() then tells.
    TPngReader(TByteSource& source, TPictureFormat format);
    ~TPngReader();
    TPngReader(const TPngReader&) = delete;
    TPngReader& operator=(const TPngReader&) = delete;

    int Width() const;
    int Height() const;
    TPngColorType ColorType() const;
    int BitDepth() const;  // 1, 2, 4, 8 or 16, as stored
    // The PLTE chunk's colours (colour-table images only: at least one entry there).
    const std::vector<TColor>& Palette() const;

    // Bytes in one row as ReadRows delivers it.
    std::size_t RowBytes() const;
    // Every row into rows[y] (Height() of them, each RowBytes() long), top row first,
    // interlaced images put together: samples of 1, 4 or 8 bits packed as stored, with
    // the first pixel in the top bits; 2-bit samples one to a byte; 16-bit samples
    // rounded to 8 bits; colours as B, G, R, and grey with alpha widened to B, G, R, A.
    // Once only. Throws EPictureError (damaged as format).
    void ReadRows(std::span<std::uint8_t* const> rows);

    bool Interlaced() const;
    // The next rows.size() rows of a picture that is not interlaced, top to bottom from
    // where the last call ended, laid out as ReadRows lays them out; instead of ReadRows,
    // never with it. Throws EPictureError (damaged as format), also for rows past the end.
    void ReadNextRows(std::span<std::uint8_t* const> rows);

private:
    void CheckIndices(std::span<std::uint8_t* const> rows) const;

    std::unique_ptr<struct TPngDecodeState> state_;
};

}  // namespace mirvane
