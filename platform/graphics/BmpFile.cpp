// Bitmap files read and written row by row between the file and the bitmap's pixels,
// so a large picture is never held twice.

#include "BmpCodec.h"
#include "BmpFormat.h"
#include "ByteReader.h"
#include "Exception.h"
#include "FileIO.h"

#include <algorithm>

namespace mirvane {

namespace {

// Bytes read first: far more than any header and colour table take.
constexpr std::uint64_t kFrontBytes = 64 * 1024;
constexpr std::uint64_t kFileHeaderBytes = 14;
constexpr std::uint64_t kFileSizeAt = 2;

// The bytes a stream's first ones, front, then the stream itself, give in turn.
class TJoinedSource final : public TByteSource {
public:
    TJoinedSource(std::span<const std::uint8_t> front, TByteSource& rest) : front_(front), rest_(rest) {}
    std::size_t Read(std::span<std::uint8_t> into) noexcept override {
        const std::size_t fromFront = front_.Read(into);
        return fromFront + (fromFront < into.size() ? rest_.Read(into.subspan(fromFront)) : 0);
    }
    int Failed() const noexcept override { return rest_.Failed(); }

private:
    TMemorySource front_;
    TByteSource& rest_;
};

// Compressed data is never longer than this for the picture the header describes, whatever
// size it declares: RLE takes at most 2 bytes a pixel, an embedded PNG or JPEG less than 4.
std::uint64_t CompressedBytesAtMost(const TBmpHeader& header) {
    return 4 * std::uint64_t(header.Width) * std::uint64_t(header.Height) + 4 * std::uint64_t(header.Height) + kFrontBytes;
}

// Rows stored as the bitmap keeps them, read from source straight into it.
TBitmap ReadRowsFromStream(std::span<const std::uint8_t> front, TByteSource& stream, const std::string& name) {
    const std::uint64_t offBits = BmpOffBits(front);
    const TBmpHeader peek = ReadBmpHeader(front, kFileHeaderBytes, TBmpContext::File);
    const std::uint64_t declared = offBits + BmpImageBytes(peek);
    const auto [header, table, at] = ReadBmpFront(front, declared);
    TBitmap bitmap = NewBitmap(header.Width, header.Height, BmpTargetFormat(header), table);
    TJoinedSource source(front.subspan(std::size_t(offBits)), stream);
    const std::size_t stride = bitmap.Stride();
    const TBmpRowFinish finish(header, bitmap);
    for (int i = 0; i < header.Height; ++i) {
        std::uint8_t* row = bitmap.ScanLine(header.TopDown ? i : header.Height - 1 - i);
        ReadExactly(source, {row, stride}, name, TPictureFormat::Bitmap, offBits + std::uint64_t(i) * stride, declared);
        finish(row);
    }
    return bitmap;
}

}  // namespace

TBitmap ReadBmp(TByteSource& source, const std::string& name) {
    std::vector<std::uint8_t> bytes(kFrontBytes);
    bytes.resize(source.Read(bytes));
    if (source.Failed() != 0) throw CannotOpenError(name, source.Failed());
    if (bytes.size() < kFrontBytes) return ReadBmp(bytes);  // the whole file
    // From here on the header tells how many bytes the picture takes, and no more are read.
    const TBmpHeader header = ReadBmpHeader(bytes, kFileHeaderBytes, TBmpContext::File);  // the pixel budget
    const std::uint64_t offBits = BmpOffBits(bytes);
    if (BmpRowsCopyWhole(header) && offBits <= kFrontBytes) return ReadRowsFromStream(bytes, source, name);

    const bool compressed = header.Storage != TBmpStorage::Rgb && header.Storage != TBmpStorage::BitFields;
    std::uint64_t declared = offBits + BmpImageBytes(header);
    if (compressed) {
        const std::uint64_t fileSize = TByteReader(bytes, TPictureFormat::Bitmap).U32(kFileSizeAt);
        declared = header.ImageSize != 0 ? offBits + header.ImageSize : std::max(fileSize, offBits);
        declared = std::min(declared, offBits + CompressedBytesAtMost(header));
    }
    if (declared > bytes.size()) {
        const std::size_t front = bytes.size();
        bytes.resize(std::size_t(declared));
        const std::span<std::uint8_t> rest(bytes.data() + front, bytes.size() - front);
        if (compressed) {
            // A size declared too large is cut where the data ends, as in a file.
            bytes.resize(front + source.Read(rest));
            if (source.Failed() != 0) throw CannotOpenError(name, source.Failed());
        } else {
            ReadExactly(source, rest, name, TPictureFormat::Bitmap, front, declared);
        }
    }
    return ReadBmp(bytes);
}

struct TBmpBandReader::TState {
    explicit TState(const std::string& fileName) : File(fileName) {}
    TInputFile File;
    TBmpHeader Header;
    std::vector<TColor> Table;
    std::uint64_t OffBits = 0;
};

TBmpBandReader::TBmpBandReader(std::unique_ptr<TState> state) : state_(std::move(state)) {}

TBmpBandReader::~TBmpBandReader() = default;

std::unique_ptr<TBmpBandReader> TBmpBandReader::Open(const std::string& fileName) {
    try {
        auto state = std::make_unique<TState>(fileName);
        TInputFile& file = state->File;
        // Small files gain nothing, and the rest are decoded rather than copied.
        if (file.Size() <= kFrontBytes) return nullptr;
        std::vector<std::uint8_t> front(kFrontBytes);
        const std::span<std::uint8_t> frontPiece[] = {front};
        if (file.ReadAt(0, frontPiece) < kFrontBytes || BmpOffBits(front) > kFrontBytes) return nullptr;

        auto [header, table, offBits] = ReadBmpFront(front, file.Size());
        if (!BmpRowsCopyWhole(header) || BmpImageBytes(header) > file.Size() - offBits) return nullptr;
        state->Header = header;
        state->Table = std::move(table);
        state->OffBits = offBits;
        return std::unique_ptr<TBmpBandReader>(new TBmpBandReader(std::move(state)));
    } catch (const EPictureError&) {
        return nullptr;
    }
}

int TBmpBandReader::Width() const { return state_->Header.Width; }

int TBmpBandReader::Height() const { return state_->Header.Height; }

TBitmap TBmpBandReader::NewBand(int rows) const {
    return NewBitmap(Width(), rows, BmpTargetFormat(state_->Header), state_->Table);
}

void TBmpBandReader::ReadBand(int firstRow, int rows, TBitmap& band) {
    const TBmpHeader& header = state_->Header;
    if (firstRow < 0 || rows < 0 || firstRow > header.Height - rows || rows > band.Height() ||
        band.Width() != header.Width || band.PixelFormat() != BmpTargetFormat(header))
        throw Exception("The band does not fit the picture");
    const std::size_t stride = band.Stride();  // the file's rows are the bitmap's, byte for byte
    // The band's rows lie together in the file, in the file's order, each read straight
    // into its row of the band.
    const int firstInFile = header.TopDown ? firstRow : header.Height - firstRow - rows;
    std::vector<std::span<std::uint8_t>> pieces(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) {
        const int y = header.TopDown ? i : rows - 1 - i;
        pieces[std::size_t(i)] = {band.ScanLine(y), stride};
    }
    const std::uint64_t offset = state_->OffBits + std::uint64_t(firstInFile) * stride;
    // Shorter only when the file shrank since it was opened.
    if (state_->File.ReadAt(offset, pieces) < std::uint64_t(rows) * stride)
        throw DamagedError(TPictureFormat::Bitmap);
    const TBmpRowFinish finish(header, band);
    for (int y = 0; y < rows; ++y) finish(band.ScanLine(y));
}

namespace {

// RLE rows decoded band by band as the file holds them, the bottom band first unless the
// file runs top-down; the compressed bytes read as the decoder needs them.
class TBmpRleBandReader final : public TBandReader {
public:
    static std::unique_ptr<TBandReader> Open(const std::string& fileName) {
        try {
            auto file = std::make_unique<TInputFile>(fileName);
            std::vector<std::uint8_t> front(std::size_t(std::min(file->Size(), kFrontBytes)));
            const std::span<std::uint8_t> frontPiece[] = {front};
            if (file->ReadAt(0, frontPiece) < front.size() || front.size() < kFileHeaderBytes ||
                BmpOffBits(front) > front.size())
                return nullptr;
            auto [header, table, offBits] = ReadBmpFront(front, file->Size());
            if (header.Storage != TBmpStorage::Rle8 && header.Storage != TBmpStorage::Rle4) return nullptr;
            // biSizeImage bounds the data when given, as for the whole file.
            const std::uint64_t left = file->Size() - offBits;
            const std::uint64_t size = header.ImageSize == 0 ? left : std::min<std::uint64_t>(header.ImageSize, left);
            return std::unique_ptr<TBandReader>(
                new TBmpRleBandReader(std::move(file), header, std::move(table), offBits, offBits + size));
        } catch (const EPictureError&) {
            return nullptr;
        }
    }

    int Width() const override { return header_.Width; }
    int Height() const override { return header_.Height; }
    TBitmap NewBand(int rows) const override { return NewBitmap(Width(), rows, Format(), table_); }
    TOrder Order() const override { return header_.TopDown ? TOrder::TopDown : TOrder::BottomUp; }

    void ReadBand(int firstRow, int rows, TBitmap& band) override {
        const int height = header_.Height;
        const int firstInFile = header_.TopDown ? firstRow : height - firstRow - rows;
        if (firstRow < 0 || rows < 0 || firstRow > height - rows || rows > band.Height() || band.Width() != Width() ||
            band.PixelFormat() != Format() || firstInFile != nextInFile_)
            throw Exception("The band does not fit the picture");
        for (int y = 0; y < rows; ++y) std::fill_n(band.ScanLine(y), band.Stride(), 0);
        decoder_.DecodeUpTo(firstInFile + rows, [&](int fileRow) {
            const int i = fileRow - firstInFile;
            return band.ScanLine(header_.TopDown ? i : rows - 1 - i);
        });
        nextInFile_ += rows;
    }

private:
    TPixelFormat Format() const { return header_.Storage == TBmpStorage::Rle4 ? TPixelFormat::pf4bit : TPixelFormat::pf8bit; }

    TBmpRleBandReader(std::unique_ptr<TInputFile> file, const TBmpHeader& header, std::vector<TColor> table,
                      std::uint64_t dataAt, std::uint64_t dataEnd)
        : file_(std::move(file)),
          header_(header),
          table_(std::move(table)),
          at_(dataAt),
          end_(dataEnd),
          decoder_(header_, table_.size(), [this](std::span<std::uint8_t> into) { return Fetch(into); }) {}

    std::size_t Fetch(std::span<std::uint8_t> into) {
        const std::span<std::uint8_t> piece[] = {into.first(std::size_t(std::min<std::uint64_t>(into.size(), end_ - at_)))};
        const std::uint64_t got = file_->ReadAt(at_, piece);
        at_ += got;
        return std::size_t(got);
    }

    std::unique_ptr<TInputFile> file_;
    TBmpHeader header_;
    std::vector<TColor> table_;
    std::uint64_t at_;
    std::uint64_t end_;
    TBmpRleDecoder decoder_;
    int nextInFile_ = 0;
};

}  // namespace

std::unique_ptr<TBandReader> OpenBmpBands(const std::string& fileName) {
    if (std::unique_ptr<TBandReader> plain = TBmpBandReader::Open(fileName)) return plain;
    return TBmpRleBandReader::Open(fileName);
}

TBitmap ReadBmpFile(const std::string& fileName) {
    const std::unique_ptr<TBmpBandReader> reader = TBmpBandReader::Open(fileName);
    if (!reader) return ReadBmp(ReadFileBytes(fileName));
    TBitmap bitmap = reader->NewBand(reader->Height());
    reader->ReadBand(0, reader->Height(), bitmap);
    return bitmap;
}

void WriteBmpFile(const std::string& fileName, const TBitmap& bitmap) {
    const std::vector<std::uint8_t> headers = BmpHeaders(bitmap, bitmap.Height(), 0);
    WriteFileReplacing(fileName, [&](const TWritePieces& write) {
        std::vector<std::span<const std::uint8_t>> pieces;
        pieces.reserve(std::size_t(bitmap.Height()) + 1);
        pieces.emplace_back(headers);
        for (int y = bitmap.Height() - 1; y >= 0; --y) pieces.emplace_back(bitmap.ScanLine(y), bitmap.Stride());
        return write(pieces);
    });
}

void WriteBmpFileInBands(const std::string& fileName, const TBitmap& like, int height, const TBandProducer& produce) {
    if (height < 0) throw Exception("The band does not fit the picture");
    const std::vector<std::uint8_t> headers = BmpHeaders(like, height, 0);
    const std::size_t stride = like.Stride();
    WriteFileReplacingAt(fileName, [&](const TWritePiecesAt& write) {
        const std::span<const std::uint8_t> front[] = {headers};
        if (!write(0, front)) return false;
        return produce([&](int firstRow, int rows, const TBitmap& band) {
            if (firstRow < 0 || rows < 0 || firstRow > height - rows || band.Width() != like.Width() ||
                band.PixelFormat() != like.PixelFormat() || band.Height() < rows)
                throw Exception("The band does not fit the picture");
            // The file keeps the bottom row first: the band's rows go in backwards, to
            // where its bottom row lies.
            std::vector<std::span<const std::uint8_t>> pieces;
            pieces.reserve(std::size_t(rows));
            for (int y = rows - 1; y >= 0; --y) pieces.emplace_back(band.ScanLine(y), stride);
            return write(headers.size() + std::uint64_t(height - firstRow - rows) * stride, pieces);
        });
    });
}

}  // namespace mirvane
