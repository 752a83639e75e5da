// Bitmap files read and written row by row between the file and the bitmap's pixels,
// so a large picture is never held twice.

#include "BmpCodec.h"
#include "BmpFormat.h"
#include "FileIO.h"

namespace mirvane {

namespace {

// Bytes read first: far more than any header and colour table take.
constexpr std::uint64_t kFrontBytes = 64 * 1024;

// The whole file through the reader of bytes in memory, for files too small to gain and
// for the storages that are decoded rather than copied.
TBitmap ReadWhole(const std::string& fileName) { return ReadBmp(ReadFileBytes(fileName)); }

}  // namespace

TBitmap ReadBmpFile(const std::string& fileName) {
    TInputFile file(fileName);
    if (file.Size() <= kFrontBytes) return ReadWhole(fileName);
    std::vector<std::uint8_t> front(kFrontBytes);
    const std::span<std::uint8_t> frontPiece[] = {front};
    if (file.ReadAt(0, frontPiece) < kFrontBytes || BmpOffBits(front) > kFrontBytes) return ReadWhole(fileName);

    const auto [header, table, offBits] = ReadBmpFront(front, file.Size());
    if (!BmpRowsCopyWhole(header)) return ReadWhole(fileName);
    const std::uint64_t imageBytes = BmpImageBytes(header);
    if (imageBytes > file.Size() - offBits) throw DamagedError(TPictureFormat::Bitmap);

    TBitmap bitmap = NewBitmap(header.Width, header.Height, BmpTargetFormat(header), table);
    // The file's rows, in the file's order, each straight into its row of the bitmap.
    std::vector<std::span<std::uint8_t>> rows(std::size_t(header.Height));
    for (int i = 0; i < header.Height; ++i) {
        const int y = header.TopDown ? i : header.Height - 1 - i;
        rows[std::size_t(i)] = {bitmap.ScanLine(y), bitmap.Stride()};
    }
    // Shorter only when the file shrank since it was opened.
    if (file.ReadAt(offBits, rows) < imageBytes) throw DamagedError(TPictureFormat::Bitmap);
    const TBmpRowFinish finish(header, bitmap);
    for (int y = 0; y < header.Height; ++y) finish(bitmap.ScanLine(y));
    return bitmap;
}

void WriteBmpFile(const std::string& fileName, const TBitmap& bitmap) {
    const std::vector<std::uint8_t> headers = BmpHeaders(bitmap, 0);
    WriteFileReplacing(fileName, [&](const TWritePieces& write) {
        std::vector<std::span<const std::uint8_t>> pieces;
        pieces.reserve(std::size_t(bitmap.Height()) + 1);
        pieces.emplace_back(headers);
        for (int y = bitmap.Height() - 1; y >= 0; --y) pieces.emplace_back(bitmap.ScanLine(y), bitmap.Stride());
        return write(pieces);
    });
}

}  // namespace mirvane
