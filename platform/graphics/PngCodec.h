#pragma once
// PNG files as pictures to render: a reader that keeps the file's own layout as far as
// a bitmap can, and a writer that keeps the bitmap's.

#include "Bands.h"
#include "Bitmap.h"
#include "ByteSource.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace mirvane {

// Every colour type, bit depth and interlacing. A colour-table image becomes the indexed
// format of its depth (2 bits into 4) with its table; grey becomes 1 bit (1-bit files),
// 4 bits (2- and 4-bit files) or 8 bits, with a table of the file's grey levels; RGB 24
// bits; grey or RGB with alpha 32 bits, the alpha dropped. 16-bit samples are rounded
// to 8 bits. Throws EPictureError (damaged, too large); never reads outside the bytes.
TBitmap ReadPng(std::span<const std::uint8_t> file);
// The same from a stream, taking no byte past the image data; a read error shows as
// damaged, and source.Failed() then tells.
TBitmap ReadPng(TByteSource& source);

class TPngReader;

// A PNG read a band of rows at a time, top to bottom: the same pixels, or the same
// error, as ReadPng gives for the rows read. An interlaced PNG, whose rows come only
// whole, is decoded whole for its first band.
class TPngBandReader final : public TBandReader {
public:
    // The PNG on source (which must outlive the reader), read no further than the image
    // data; name is the picture's in errors. EPictureError as ReadPng for a header it
    // refuses; (cannot open) on a read error.
    static std::unique_ptr<TPngBandReader> Open(TByteSource& source, const std::string& name);
    ~TPngBandReader() override;
    TPngBandReader(const TPngBandReader&) = delete;
    TPngBandReader& operator=(const TPngBandReader&) = delete;

    int Width() const override;
    int Height() const override;
    TBitmap NewBand(int rows) const override;
    TOrder Order() const override { return TOrder::TopDown; }
    void ReadBand(int firstRow, int rows, TBitmap& band) override;

private:
    TPngBandReader(TByteSource& source, std::unique_ptr<TPngReader> png, std::string name);

    TByteSource& source_;
    std::unique_ptr<TPngReader> png_;
    std::string name_;
    int nextRow_ = 0;
    TBitmap whole_;  // an interlaced picture's rows
};

// An indexed bitmap as an indexed PNG of its depth with the same table and indices; any
// other as 8-bit RGB of the colours its pixels hold, compressed on every core in strips
// of PngStripRows rows. EPictureError (unsupported) for an empty bitmap, which PNG
// cannot hold.
std::vector<std::uint8_t> WritePng(const TBitmap& bitmap);

// Saves what WritePng gives as WriteFileReplacing does: a failure leaves the file as it was.
void WritePngFile(const std::string& fileName, const TBitmap& bitmap);

// Saves a picture height rows high, in like's width, pixel format and colour table, as
// WritePng's PNG of the same pixels, each band handed in by produce compressed as a strip
// of its own on the thread that hands it in. Bands may come in any order, but one that
// comes before the bands above it is held until they are written: top to bottom keeps
// the memory small. Replaces the file as WriteFileReplacing does; an exception from
// produce, a failed write or bands that do not cover the picture leave it as it was.
void WritePngFileInBands(const std::string& fileName, const TBitmap& like, int height, const TBandProducer& produce);

}  // namespace mirvane
