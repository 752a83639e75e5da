#pragma once
// Inside the bitmap reader: the image header as parsed and checked, and the decoder of
// each storage family. The icon reader uses the same parts for its bitmap entries.

#include "Bitmap.h"
#include "PictureError.h"

#include <array>
#include <functional>
#include <cstdint>
#include <span>
#include <vector>

namespace mirvane {

// Where an image header sits decides how it is read.
enum class TBmpContext : unsigned char {
    File,       // a bitmap file: the pixels start at bfOffBits
    IconEntry,  // an icon entry: the height counts colour and mask rows, pixels follow the table
};

enum class TBmpStorage : unsigned char {
    Rgb,
    Rle8,
    Rle4,
    BitFields,
    Png,   // a whole PNG image in place of the rows
    Jpeg,  // a whole JPEG image in place of the rows
};

// Whether the file holds a whole compressed image, whose bit count means nothing.
inline bool IsEmbeddedImage(TBmpStorage storage) { return storage == TBmpStorage::Png || storage == TBmpStorage::Jpeg; }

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

// What the front of a bitmap file says: its image header, its colour table and where
// its pixels start.
struct TBmpFront {
    TBmpHeader Header;
    std::vector<TColor> Table;
    std::uint64_t OffBits = 0;
};

// Checks and reads the front of a bitmap file of fileSize bytes. front holds the file's
// first bytes: all of them, or at least the headers and every byte before the pixels.
// Throws EPictureError as ReadBmp does.
TBmpFront ReadBmpFront(std::span<const std::uint8_t> front, std::uint64_t fileSize);

// Where the file header says the pixels start (front holds at least 14 bytes).
std::uint64_t BmpOffBits(std::span<const std::uint8_t> front);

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

// The pixel format uncompressed or bit-field rows decode into: the smallest that keeps
// every colour of the file exactly.
TPixelFormat BmpTargetFormat(const TBmpHeader& header);

// Whether the file's rows are uncompressed rows of that format byte for byte, needing
// only TBmpRowFinish once copied (so they can be read straight into the bitmap).
bool BmpRowsCopyWhole(const TBmpHeader& header);

// Finishes a row copied whole from the file: indices past the colour table become 0,
// and the bits the format ignores (the top bit at 5-5-5, the fourth byte at 32 bits,
// whatever follows the last pixel) are cleared.
class TBmpRowFinish {
public:
    TBmpRowFinish(const TBmpHeader& header, const TBitmap& bitmap);
    void operator()(std::uint8_t* row) const;

private:
    TPixelFormat format_;
    std::size_t width_;
    int bits_;
    std::size_t stride_;
    bool clamp_ = false;
    std::array<std::uint8_t, 256> inside_{};
};

// Uncompressed or bit-field rows starting at offset, which must all lie inside bytes.
TBitmap DecodeBmpRows(std::span<const std::uint8_t> bytes, std::uint64_t offset, const TBmpHeader& header,
                      const std::vector<TColor>& table);

// The alpha channel of 32-bit rows starting at offset, one byte per pixel, top row
// first; empty when the pixels carry none.
std::vector<std::uint8_t> ReadBmpAlpha(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                                       const TBmpHeader& header);

// RLE8 or RLE4 data (exactly the compressed bytes) into an indexed bitmap.
TBitmap DecodeBmpRle(std::span<const std::uint8_t> data, const TBmpHeader& header, const std::vector<TColor>& table);

// RLE8 or RLE4 data decoded in the file's order of rows, a stretch of rows at a time,
// from bytes fetched as the commands need them. Every command consumes at least two
// bytes and writes at most one row's worth of pixels, so decoding is linear in the data
// and the picture. Pixels never reached keep index 0; runs are clipped at the row's end;
// indices past the table become 0.
class TBmpRleDecoder {
public:
    // Fills into with the data's next bytes; fewer only at the data's end.
    using TFetch = std::function<std::size_t(std::span<std::uint8_t> into)>;
    // The pixels of the file's row fileRow (0 the first in the file), all 0 beforehand.
    using TRowAt = std::function<std::uint8_t*(int fileRow)>;

    TBmpRleDecoder(const TBmpHeader& header, std::size_t tableSize, TFetch fetch);
    // Decodes the rows from where the last call ended up to the file's row endRow (not
    // included). EPictureError (damaged) for commands cut short.
    void DecodeUpTo(int endRow, const TRowAt& rowAt);

private:
    std::size_t Have(std::size_t count);  // bytes buffered, at least count unless the data ends
    void Put(std::int64_t count, const std::uint8_t* literal, std::uint8_t value);
    void RunsOfEightBits();  // after a run, the 8-bit runs that follow it in its row

    TFetch fetch_;
    TRowAt rowAt_;
    std::int64_t width_;
    std::int64_t height_;
    bool fourBits_;
    std::size_t tableSize_;
    // Each byte as an 8-bit index: itself, or 0 past the table.
    std::array<std::uint8_t, 256> inTable_{};
    TPictureFormat errorFormat_;
    std::vector<std::uint8_t> buffer_;
    std::size_t at_ = 0, end_ = 0;
    bool dataEnded_ = false;
    bool pictureEnded_ = false;
    std::int64_t x_ = 0;
    std::int64_t y_ = 0;  // rows from the file's first
    std::uint8_t* row_ = nullptr;  // row y_'s pixels, once asked for
};

// The PNG or JPEG image that stands in place of the rows (data is exactly its bytes).
// A PNG becomes a 24-bit bitmap, its alpha ignored as a 32-bit bitmap's is; a JPEG a
// 24-bit one, or 8 bits with a grey ramp for a grey image. The image must have the
// header's size; the pixel budget is checked from the image's own header first.
TBitmap DecodeBmpEmbedded(std::span<const std::uint8_t> data, const TBmpHeader& header);

// A bitmap of the given size whose pixels are all zero, with table set (when the format
// has one) before any pixel exists, so nothing is scanned.
TBitmap NewBitmap(int width, int height, TPixelFormat format, std::vector<TColor> table);

// The file header, image header, masks and colour table WriteBmp writes before the
// rows of a picture height rows high in like's width, pixel format and colour table, in
// a vector with room reserved for that many more bytes after them.
std::vector<std::uint8_t> BmpHeaders(const TBitmap& like, int height, std::size_t room);

// A bitmap entry of an icon: the colour rows and an opacity per pixel (top row first),
// taken from the 32-bit pixels' alpha when any is non-zero, else from the AND mask.
struct TIconDib {
    TBitmap Colors;
    std::vector<std::uint8_t> Alpha;
};
TIconDib ReadIconDib(std::span<const std::uint8_t> entry);

}  // namespace mirvane
