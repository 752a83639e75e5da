#pragma once
// JPEG images (baseline and progressive, grey and colour) decoded through libjpeg.

#include "Bands.h"
#include "Bitmap.h"
#include "ByteSource.h"
#include "ExifOrientation.h"
#include "PictureError.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace mirvane {

// What the JPEG's frame header says, read without decoding any pixel.
struct TJpegHeader {
    int Width = 0;
    int Height = 0;
    bool Grey = false;  // one grey channel; otherwise three colour channels
};

// Whether the bytes start as a JPEG file does (a start-of-image marker and another marker).
bool IsJpeg(std::span<const std::uint8_t> bytes);
// Throws EPictureError: damaged as format when the headers are broken, unsupported for
// CMYK and colour spaces of other than one or three channels.
TJpegHeader ReadJpegHeader(std::span<const std::uint8_t> bytes, TPictureFormat format);

// The whole image: 24 bits per pixel, or 8 bits with a ramp of 256 greys as colour table
// for a grey file. The pixel budget is checked from the header before anything is
// allocated; every libjpeg error, and every warning of lost or corrupt data (a truncated
// file among them), becomes EPictureError (damaged as format), so no pixel is ever left
// undecoded. A single-scan file that lacks only its end-of-image marker is read. With
// orientation Applied, the picture is turned as its EXIF orientation says, so that it
// has the size and the way up a viewer shows.
TBitmap DecodeJpeg(std::span<const std::uint8_t> bytes, TPictureFormat format,
                   TJpegOrientation orientation = TJpegOrientation::Applied);
// The same from a stream, taking no more than the image needs (up to a bufferful past
// its end); a read error shows as damaged, and bytes.Failed() then tells.
TBitmap DecodeJpeg(TByteSource& bytes, TPictureFormat format, TJpegOrientation orientation = TJpegOrientation::Applied);

// A JPEG read a band of rows at a time, top to bottom, by scanlines as libjpeg decodes
// them (a progressive file's after all its scans): the same pixels, or the same error, as
// DecodeJpeg gives. A picture to be turned as its EXIF orientation says is decoded and
// turned whole when it is opened.
class TJpegBandReader final : public TBandReader {
public:
    // The JPEG on bytes (which must outlive the reader); name is the picture's in errors.
    // EPictureError as DecodeJpeg for a header it refuses; (cannot open) on a read error.
    static std::unique_ptr<TJpegBandReader> Open(TByteSource& bytes, const std::string& name,
                                                 TJpegOrientation orientation);
    ~TJpegBandReader() override;
    TJpegBandReader(const TJpegBandReader&) = delete;
    TJpegBandReader& operator=(const TJpegBandReader&) = delete;

    int Width() const override;
    int Height() const override;
    TBitmap NewBand(int rows) const override;
    TOrder Order() const override { return TOrder::TopDown; }
    void ReadBand(int firstRow, int rows, TBitmap& band) override;

private:
    struct TState;
    explicit TJpegBandReader(std::unique_ptr<TState> state);
    static TBitmap DecodeWholeAfterHeader(TState& state, TJpegOrientation orientation);

    std::unique_ptr<TState> state_;
};

}  // namespace mirvane
