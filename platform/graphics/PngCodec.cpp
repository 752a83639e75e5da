// PNG files read through TPngReader into bitmaps, and written in strips made on every
// core (PngEncode.h).

#include "PngCodec.h"

#include "BmpFormat.h"
#include "FileIO.h"
#include "PictureError.h"
#include "Exception.h"
#include "Parallel.h"
#include "PngDecode.h"
#include "PngEncode.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace mirvane {

namespace {

constexpr int kGreyLevelsOf4Bits = 16;

// The bitmap format a PNG is read into, with its colour table; the table is empty for 24 and 32
// bits.
struct TTarget {
    TPixelFormat Format;
    std::vector<TColor> Table;
};

TTarget TargetOf(const TPngReader& png) {
    const int depth = png.BitDepth();
    switch (png.ColorType()) {
    case TPngColorType::Palette:
        // Depths 2 and 4 both become 4-bit pixels. The palette is taken unchanged, since widening
        // a 2-bit sample keeps its value and so its index.
        return {depth == 1 ? TPixelFormat::pf1bit : depth == 8 ? TPixelFormat::pf8bit : TPixelFormat::pf4bit, png.Palette()};
    case TPngColorType::Grey:
        if (depth == 1) return {TPixelFormat::pf1bit, GreyColorTable(2)};
        // 4 levels and not 16, because the packed pixels still hold the sample values 0 to 3.
        if (depth == 2) return {TPixelFormat::pf4bit, GreyColorTable(4)};
        if (depth == 4) return {TPixelFormat::pf4bit, GreyColorTable(kGreyLevelsOf4Bits)};
        return {TPixelFormat::pf8bit, GreyColorTable(256)};
    case TPngColorType::Rgb: return {TPixelFormat::pf24bit, {}};
    case TPngColorType::GreyAlpha:
    case TPngColorType::RgbAlpha: break;
    }
    // Both types with alpha end here, whatever their depth; ReadRowsInto then clears the fourth
    // byte.
    return {TPixelFormat::pf32bit, {}};
}

// 2-bit samples, delivered one to a byte, packed two to a byte as 4-bit pixels.
void PackNibbles(const std::uint8_t* samples, int width, std::uint8_t* row) {
    // The left pixel goes into the high half of the byte. Width 5 with samples 1, 2, 3, 0, 2 gives
    // 0x12 and 0x30 here, and the odd last sample gives 0x20 below, its low half zero.
    for (int x = 0; x + 1 < width; x += 2) row[x / 2] = std::uint8_t(samples[x] << 4 | samples[x + 1]);
    if (width % 2) row[width / 2] = std::uint8_t(samples[width - 1] << 4);
}

// The next rows of png (all of them, unless inOrder) into the first rows of bitmap, a
// bitmap of TargetOf's format.
void ReadRowsInto(TPngReader& png, TBitmap& bitmap, int rows, bool inOrder) {
    std::vector<std::uint8_t*> pointers(static_cast<std::size_t>(rows));
    // At a byte per sample, a 2-bit row is wider than its packed 4-bit row, so it needs a buffer
    // of its own. Rows of other depths are decoded straight into the bitmap.
    const bool unpacked = png.BitDepth() == 2;
    std::vector<std::uint8_t> samples;
    if (unpacked) samples.resize(png.RowBytes() * std::size_t(rows));  // within the budget: a byte a pixel
    for (std::size_t y = 0; y < pointers.size(); ++y)
        pointers[y] = unpacked ? samples.data() + y * png.RowBytes() : bitmap.ScanLine(int(y));
    if (inOrder) png.ReadNextRows(pointers);
    else png.ReadRows(pointers);
    for (std::size_t y = 0; y < pointers.size(); ++y) {
        std::uint8_t* row = bitmap.ScanLine(int(y));
        if (unpacked) PackNibbles(pointers[y], bitmap.Width(), row);
        if (bitmap.PixelFormat() == TPixelFormat::pf32bit)
            for (int x = 0; x < bitmap.Width(); ++x) row[4 * x + 3] = 0;  // alpha is not kept
    }
}

}  // namespace

TBitmap ReadPng(std::span<const std::uint8_t> file) {
    TMemorySource source(file);
    return ReadPng(source);
}

TBitmap ReadPng(TByteSource& source) {
    TPngReader png(source, TPictureFormat::Png);
    TTarget target = TargetOf(png);
    TBitmap bitmap = NewBitmap(png.Width(), png.Height(), target.Format, std::move(target.Table));
    ReadRowsInto(png, bitmap, png.Height(), false);
    return bitmap;
}

std::unique_ptr<TPngBandReader> TPngBandReader::Open(TByteSource& source, const std::string& name) {
    std::unique_ptr<TPngReader> png;
    try {
        png = std::make_unique<TPngReader>(source, TPictureFormat::Png);
    } catch (const EPictureError&) {
        // What the reader reports as damage may be no more than the result of a failed read, so
        // the source's own error is asked for first and takes precedence.
        if (source.Failed() != 0) throw CannotOpenError(name, source.Failed());
        throw;
    }
    return std::unique_ptr<TPngBandReader>(new TPngBandReader(source, std::move(png), name));
}

TPngBandReader::TPngBandReader(TByteSource& source, std::unique_ptr<TPngReader> png, std::string name)
    : source_(source), png_(std::move(png)), name_(std::move(name)) {}

TPngBandReader::~TPngBandReader() = default;

int TPngBandReader::Width() const { return png_->Width(); }

int TPngBandReader::Height() const { return png_->Height(); }

// Takes its format from TargetOf, as ReadBand's check does, so a band made here with enough rows
// passes it.
TBitmap TPngBandReader::NewBand(int rows) const {
    TTarget target = TargetOf(*png_);
    return NewBitmap(Width(), rows, target.Format, std::move(target.Table));
}

// Bands must follow one another without gap or overlap: firstRow has to be the row after the last
// band read. At nextRow_ 64 of 100 rows, at most 36 may be asked for. The band may be taller than
// rows; its remaining rows are left alone.
void TPngBandReader::ReadBand(int firstRow, int rows, TBitmap& band) {
    if (firstRow != nextRow_ || rows < 0 || rows > Height() - firstRow || rows > band.Height() ||
        band.Width() != Width() || band.PixelFormat() != TargetOf(*png_).Format)
        throw Exception("The band does not fit the picture");
    try {
        if (!png_->Interlaced()) {
            ReadRowsInto(*png_, band, rows, true);
        } else {
            // An interlaced file spreads each region's pixels over several passes, so no band is
            // complete until nearly all is decoded. The first call therefore decodes the whole
            // picture and keeps it, and later calls only copy from it.
            if (whole_.Empty()) {
                whole_ = NewBand(Height());
                ReadRowsInto(*png_, whole_, Height(), false);
            }
            // Width and format were checked to be equal, so one stride fits both bitmaps.
            for (int y = 0; y < rows; ++y) std::copy_n(whole_.ScanLine(firstRow + y), band.Stride(), band.ScanLine(y));
        }
    } catch (const EPictureError&) {
        // A decoder sees a failed read as the end of the bytes.
        if (source_.Failed() != 0) throw CannotOpenError(name_, source_.Failed());
        throw;
    }
    nextRow_ += rows;
}

// Strips are encoded in parallel, each into its own slot, which needs no lock; they are joined
// afterwards, on the calling thread, in picture order.
std::vector<std::uint8_t> WritePng(const TBitmap& bitmap) {
    const TPngLayout layout = TPngLayout::Of(bitmap, bitmap.Height());
    const int stripRows = PngStripRows(layout.Width);
    const int height = layout.Height;
    // Rounded up, so that a shorter last strip counts: 100 rows in strips of 32 make 131 / 32 = 4
    // strips, the last starting at row 96 with 4 rows.
    std::vector<TPngStrip> strips(std::size_t((height + stripRows - 1) / stripRows));
    ShareOut(
        strips.size(), 1, RenderingThreads(), [&](unsigned) { return std::make_unique<TPngStripEncoder>(layout); },
        [&](std::unique_ptr<TPngStripEncoder>& encoder, std::size_t i) {
            const int first = int(i) * stripRows;
            const int rows = std::min(stripRows, height - first);
            encoder->Encode(bitmap, first, rows, first + rows == height, strips[i]);
        });
    std::vector<std::uint8_t> out = PngFront(layout);
    TPngChecksum checksum;
    for (const TPngStrip& strip : strips) {
        out.insert(out.end(), strip.Chunk.begin(), strip.Chunk.end());
        // Added in the order the chunks are appended, so that the checksum follows the bytes of
        // the file.
        checksum.Add(strip);
    }
    const std::vector<std::uint8_t> back = PngBack(checksum);
    out.insert(out.end(), back.begin(), back.end());
    return out;
}

// The whole file is built in memory before writing begins; WritePngFileInBands avoids that.
void WritePngFile(const std::string& fileName, const TBitmap& bitmap) { WriteFileReplacing(fileName, WritePng(bitmap)); }

namespace {

// Strips made from bands as they come, on any thread, and written in the picture's
// order: a strip that comes before those above it waits, made, until they are written.
class TStripWriter {
public:
    TStripWriter(const TPngLayout& layout, const TWritePieces& write) : layout_(layout), write_(write) {}

    bool Write(int firstRow, int rows, const TBitmap& band) {
        // Compares with Height - rows instead of adding to firstRow, which could overflow.
        if (firstRow < 0 || rows <= 0 || firstRow > layout_.Height - rows || band.Width() != layout_.Width ||
            band.Height() < rows)
            throw Exception("The band does not fit the picture");
        // Encoding runs outside the lock, so several threads can do it at once; the lock covers
        // the shared lists and the writing.
        std::unique_ptr<TPngStripEncoder> encoder = TakeEncoder();
        TPngStrip strip;
        encoder->Encode(band, 0, rows, firstRow + rows == layout_.Height, strip);
        const std::lock_guard lock(mutex_);
        idle_.push_back(std::move(encoder));
        // Strips are keyed by first row, so a second one for a row still waiting is refused.
        if (!waiting_.emplace(firstRow, TWaiting{rows, std::move(strip)}).second)
            throw Exception("The band does not fit the picture");
        // Writes every strip that is now due. If bands of 10 rows arrive as 20, 0, 10, the first
        // waits, the second is written and moves nextRow_ to 10, and the third is written together
        // with the waiting one, leaving nextRow_ at 30.
        for (auto next = waiting_.find(nextRow_); next != waiting_.end() && ok_; next = waiting_.find(nextRow_)) {
            const std::span<const std::uint8_t> piece[] = {next->second.Strip.Chunk};
            ok_ = write_(piece);
            checksum_.Add(next->second.Strip);
            nextRow_ += next->second.Rows;
            waiting_.erase(next);
        }
        // False may stem from another band's strip. Once a write has failed, ok_ stays false and
        // no further strip is written.
        return ok_;
    }

    // Every row written; false when a write failed.
    bool Finish() {
        // Reads the shared state without the lock, so every call of Write must have returned
        // before.
        if (!ok_) return false;
        // A missing band stops nextRow_ at the gap: with rows 0 to 9 and 20 to 29 of 30 delivered,
        // it stays at 10.
        if (nextRow_ != layout_.Height) throw Exception("The bands do not cover the picture");
        const std::vector<std::uint8_t> back = PngBack(checksum_);
        const std::span<const std::uint8_t> piece[] = {back};
        return write_(piece);
    }

private:
    struct TWaiting {
        int Rows;
        TPngStrip Strip;
    };

    // Reuses an idle encoder or makes a new one, outside the lock. Write hands it back after
    // encoding, so there are never more encoders than threads that were in Write at the same time.
    std::unique_ptr<TPngStripEncoder> TakeEncoder() {
        {
            const std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                std::unique_ptr<TPngStripEncoder> encoder = std::move(idle_.back());
                idle_.pop_back();
                return encoder;
            }
        }
        return std::make_unique<TPngStripEncoder>(layout_);
    }

    // Both are held by reference and must outlive the writer.
    const TPngLayout& layout_;
    const TWritePieces& write_;
    // Guards the members below while bands are being written.
    std::mutex mutex_;
    std::vector<std::unique_ptr<TPngStripEncoder>> idle_;
    std::map<int, TWaiting> waiting_;
    int nextRow_ = 0;
    bool ok_ = true;
    TPngChecksum checksum_;
};

}  // namespace

// The picture's layout comes from like, apart from its height, which is given separately because
// like need not have all the rows.
void WritePngFileInBands(const std::string& fileName, const TBitmap& like, int height, const TBandProducer& produce) {
    const TPngLayout layout = TPngLayout::Of(like, height);
    const std::vector<std::uint8_t> front = PngFront(layout);
    WriteFileReplacing(fileName, [&](const TWritePieces& write) {
        const std::span<const std::uint8_t> piece[] = {front};
        if (!write(piece)) return false;
        TStripWriter strips(layout, write);
        // The producer may call back from several threads, but must not return until those calls
        // have, since Finish follows at once and strips is a local.
        if (!produce([&](int firstRow, int rows, const TBitmap& band) { return strips.Write(firstRow, rows, band); }))
            return false;
        return strips.Finish();
    });
}

}  // namespace mirvane
