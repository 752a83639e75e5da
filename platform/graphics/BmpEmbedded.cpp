// Bitmap files that hold a whole compressed image in place of their rows.

#include "BmpFormat.h"
#include "JpegDecode.h"
#include "PngDecode.h"

namespace mirvane {

namespace {

// 0xAARRGGBB values, top row first, into the B, G, R bytes of a 24-bit bitmap.
TBitmap FromArgb(int width, int height, const std::vector<std::uint32_t>& argb) {
    TBitmap bitmap = NewBitmap(width, height, TPixelFormat::pf24bit, {});
    const std::uint32_t* in = argb.data();
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x, ++in, out += 3) {
            out[0] = std::uint8_t(*in);
            out[1] = std::uint8_t(*in >> 8);
            out[2] = std::uint8_t(*in >> 16);
        }
    }
    return bitmap;
}

// The embedded image's own size against the budget, then against the bitmap header's.
void CheckEmbeddedSize(int width, int height, const TBmpHeader& header) {
    if (std::int64_t(width) * height > kMaxPixels) throw TooLargeError();
    if (width != header.Width || height != header.Height) throw DamagedError(header.ErrorFormat);
}

}  // namespace

TBitmap DecodeBmpEmbedded(std::span<const std::uint8_t> data, const TBmpHeader& header) {
    if (header.Storage == TBmpStorage::Jpeg) {
        const TJpegHeader jpeg = ReadJpegHeader(data, header.ErrorFormat);
        CheckEmbeddedSize(jpeg.Width, jpeg.Height, header);
        // The bitmap's header gives the size: the JPEG inside is taken as stored.
        return DecodeJpeg(data, header.ErrorFormat, TJpegOrientation::Stored);
    }
    const TPngHeader png = ReadPngHeader(data, header.ErrorFormat);
    CheckEmbeddedSize(png.Width, png.Height, header);
    const TPngImage image = DecodePng(data, header.ErrorFormat);
    return FromArgb(image.Width, image.Height, image.Argb);
}

}  // namespace mirvane
