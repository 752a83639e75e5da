#pragma once
// Inside the bitmap reader: the image header as parsed and checked, and the decoder of
// each storage family. The icon reader uses the same parts for its bitmap entries.

#include "Bitmap.h"
#include "PictureError.h"

#include <cstdint>
#include <span>
#include <vector>

namespace mirvane {

// Where an image header sits decides how it is read.
enum class TBmpContext : unsigned char {
    File,       // a bitmap file: the pixels start at bfOffBits
    IconEntry,  // an icon entry: the height counts colour and mask rows, pixels follow the table
};

enum class TBmpStorage : unsigned char { Rgb, Rle8, Rle4, BitFields };

enum TBmpMask : unsigned char { bmRed, bmGreen, bmBlue, bmAlpha };

struct TBmpHeader {
    TPictureFormat ErrorFormat = TPictureFormat::Bitmap;  // what a damaged file is reported as
    int Width = 0;
    int Height = 0;  // rows of the picture (the colour rows inside an icon)
    bool TopDown = false;
    int BitCount = 0;
    TBmpStorage Storage = TBmpStorage::Rgb;
    std::uint32_t Masks[4] = {};  // red, green, blue, alpha; only for BitFields
    std::uint32_t ColorsUsed = 0;  // biClrUsed as stored
    std::uint32_t ImageSize = 0;   // biSizeImage as stored
    std::uint64_t TableOffset = 0;  // first byte after the header and any masks that follow it
    std::uint32_t TableEntryBytes = 4;
    // OS/2 writers store fewer entries than the header implies; the table then ends
    // where the pixels begin.
    bool TableMayBeShort = false;
};

// Parses and checks the image header that starts at offset: size, planes, depth,
// storage, masks and the pixel budget. Throws EPictureError.
TBmpHeader ReadBmpHeader(std::span<const std::uint8_t> bytes, std::uint64_t offset, TBmpContext context);

// Entries the colour table occupies in the file: biClrUsed, or 2^n at up to 8 bits.
std::uint64_t BmpStoredTableEntries(const TBmpHeader& header);

// The colour table (empty above 8 bits per pixel): its entries up to 2^n; those past 2^n
// are ignored. The stored table must end by tableEnd (an OS/2 table is cut there instead).
std::vector<TColor> ReadBmpColorTable(std::span<const std::uint8_t> bytes, const TBmpHeader& header,
                                      std::uint64_t tableEnd);

// Bytes of the uncompressed pixel rows the header describes.
std::uint64_t BmpImageBytes(const TBmpHeader& header);

// Uncompressed or bit-field rows starting at offset, which must all lie inside bytes.
TBitmap DecodeBmpRows(std::span<const std::uint8_t> bytes, std::uint64_t offset, const TBmpHeader& header,
                      const std::vector<TColor>& table);

// The alpha channel of 32-bit rows starting at offset, one byte per pixel, top row
// first; empty when the pixels carry none.
std::vector<std::uint8_t> ReadBmpAlpha(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                                       const TBmpHeader& header);

// RLE8 or RLE4 data (exactly the compressed bytes) into an indexed bitmap.
TBitmap DecodeBmpRle(std::span<const std::uint8_t> data, const TBmpHeader& header, const std::vector<TColor>& table);

// A bitmap of the given size whose pixels are all zero, with table set (when the format
// has one) before any pixel exists, so nothing is scanned.
TBitmap NewBitmap(int width, int height, TPixelFormat format, std::vector<TColor> table);

// A bitmap entry of an icon: the colour rows and an opacity per pixel (top row first),
// taken from the 32-bit pixels' alpha when any is non-zero, else from the AND mask.
struct TIconDib {
    TBitmap Colors;
    std::vector<std::uint8_t> Alpha;
};
TIconDib ReadIconDib(std::span<const std::uint8_t> entry);

}  // namespace mirvane
