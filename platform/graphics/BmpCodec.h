#pragma once
// Windows bitmap files: a reader for the variants real files use and a plain writer.

#include "Bands.h"
#include "Bitmap.h"
#include "ByteSource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace mirvane {

// Decodes a whole bitmap file held in memory. Throws EPictureError (damaged,
// unsupported, too large); never reads outside the given bytes.
TBitmap ReadBmp(std::span<const std::uint8_t> file);

// Reads a bitmap from a stream (standard input), named name in errors: the same bitmap,
// or error, as ReadBmp over its bytes, taking from the stream only the bytes the header
// declares, rows stored as the bitmap keeps them straight into it. EndedEarlyError where
// the stream ends before an uncompressed picture's rows do.
TBitmap ReadBmp(TByteSource& source, const std::string& name);

// Reads a bitmap file: the same bitmap, or the same error, as ReadBmp over the file's
// bytes, with uncompressed rows read from the file straight into the bitmap. Also
// EPictureError (cannot open) as ReadFileBytes.
TBitmap ReadBmpFile(const std::string& fileName);

// A bitmap file read a band of rows at a time, any band on any thread. Only files whose
// rows are stored as the bitmap keeps them (not compressed, no bit fields to decode) and
// that ReadBmpFile would read without error.
class TBmpBandReader final : public TBandReader {
public:
    // Null when the file cannot be read so, for whatever reason: ReadBmpFile then tells
    // the exact bitmap or error.
    static std::unique_ptr<TBmpBandReader> Open(const std::string& fileName);
    ~TBmpBandReader() override;
    TBmpBandReader(const TBmpBandReader&) = delete;
    TBmpBandReader& operator=(const TBmpBandReader&) = delete;

    int Width() const override;
    int Height() const override;
    TBitmap NewBand(int rows) const override;
    TOrder Order() const override { return TOrder::Any; }
    // EPictureError (damaged) when the file has shrunk since it was opened, (cannot
    // open) on a read error.
    void ReadBand(int firstRow, int rows, TBitmap& band) override;

private:
    struct TState;
    explicit TBmpBandReader(std::unique_ptr<TState> state);
    std::unique_ptr<TState> state_;
};

// A bitmap file opened for bands: a TBmpBandReader, or for RLE rows one that decodes
// them band by band in the file's order; null when the file can be read only whole (or
// not at all: ReadBmpFile then tells the exact error).
std::unique_ptr<TBandReader> OpenBmpBands(const std::string& fileName);

// A file with the 40-byte header, uncompressed, in the bitmap's own pixel format
// (5-6-5 with its bit masks). An empty bitmap gives a valid file of width and height 0.
std::vector<std::uint8_t> WriteBmp(const TBitmap& bitmap);

// Saves the bytes WriteBmp gives, row by row from the bitmap into the file, never
// holding the file in memory, and replacing the file as WriteFileReplacing does.
void WriteBmpFile(const std::string& fileName, const TBitmap& bitmap);

// Saves a picture height rows high, in like's width, pixel format and colour table, its
// bands made and handed in by produce: the same bytes WriteBmpFile writes for the whole
// picture once every row is given. Replaces the file as WriteFileReplacingAt does (the
// bands may be read from the target, which stays as it was until the rename); an
// exception from produce or a band that does not fit leaves the file as it was and goes
// on to the caller.
void WriteBmpFileInBands(const std::string& fileName, const TBitmap& like, int height, const TBandProducer& produce);

}  // namespace mirvane
