// The bitmap file reader and writer that move rows straight between file and bitmap,
// held to the readers and writers of bytes in memory: the same bitmap, the same bytes,
// the same error, for every kind of file.

#include "BmpBuilder.h"
#include "BmpCodec.h"
#include "FileFaultScope.h"
#include "Parallel.h"
#include "PictureError.h"
#include "TempDir.h"
#include "TestBitmaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>

namespace mirvane {
namespace {

using TBytes = std::vector<std::uint8_t>;

// What reading gives: the bitmap's shape, table and bytes, or the error's kind and
// message.
struct TOutcome {
    std::string Summary;
    TBytes Bits;
};

template <class Read>
TOutcome Outcome(Read read) {
    std::ostringstream out;
    try {
        const TBitmap bitmap = read();
        out << "bitmap " << bitmap.Width() << "x" << bitmap.Height() << " format " << int(bitmap.PixelFormat())
            << " table";
        for (const TColor c : bitmap.ColorTable()) out << ' ' << c;
        return {out.str(), TBytes(bitmap.Bits().begin(), bitmap.Bits().end())};
    } catch (const EPictureError& e) {
        out << "error " << int(e.Kind()) << ": " << e.Message();
    }
    return {out.str(), {}};
}

// ReadBmpFile on a file of these bytes must tell exactly what ReadBmp tells of them.
void ExpectSameAsInMemory(const TBytes& bytes, const std::string& what) {
    test::TempDir dir;
    const std::string name = dir.File("picture.bmp");
    test::WriteAll(name, bytes);
    const TOutcome inMemory = Outcome([&] { return ReadBmp(bytes); });
    const TOutcome fromFile = Outcome([&] { return ReadBmpFile(name); });
    EXPECT_EQ(fromFile.Summary, inMemory.Summary) << what;
    EXPECT_TRUE(fromFile.Bits == inMemory.Bits) << what << ": the pixels differ";
}

TBytes RandomBytes(std::size_t count, std::uint32_t seed) {
    std::mt19937 rng(seed);
    TBytes bytes(count);
    for (std::uint8_t& b : bytes) b = std::uint8_t(rng());
    return bytes;
}

std::vector<TColor> RandomTable(std::size_t entries, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<TColor> table(entries);
    for (TColor& c : table) c = rng() & 0xFFFFFF;
    return table;
}

// Files past the size read in one piece (64 KiB), so their rows go straight from the
// file into the bitmap; random pixels, padding and unused bits included.
struct TLargeCase {
    const char* Name;
    std::uint16_t BitCount;
    std::int32_t Width;
    std::int32_t Height;  // negative: top row first
    std::uint32_t Compression = 0;
    std::vector<std::uint32_t> Masks = {};
    std::size_t TableEntries = 0;
};

void PrintTo(const TLargeCase& c, std::ostream* out) { *out << c.Name; }

test::TBmpLayout LayoutOf(const TLargeCase& c, std::uint32_t seed) {
    test::TBmpLayout fields;
    fields.BitCount = c.BitCount;
    fields.Width = c.Width;
    fields.Height = c.Height;
    fields.Compression = c.Compression;
    fields.Masks = c.Masks;
    fields.Palette = RandomTable(c.TableEntries, seed);
    fields.ColorsUsed = std::uint32_t(c.TableEntries);
    const std::size_t rowBytes = (std::size_t(c.Width) * c.BitCount + 31) / 32 * 4;
    fields.Pixels = RandomBytes(rowBytes * std::size_t(std::abs(c.Height)), seed + 1);
    return fields;
}

const TLargeCase kLargeCases[] = {
    {"OneBitOddWidthManyRows", 1, 203, 2600, 0, {}, 2},
    {"OneBitOneEntryTable", 1, 203, 2600, 0, {}, 1},
    {"FourBitsOddWidth", 4, 301, 500, 0, {}, 16},
    {"FourBitsShortTable", 4, 301, 500, 0, {}, 5},
    {"EightBits", 8, 333, 250, 0, {}, 256},
    {"EightBitsShortTable", 8, 333, 250, 0, {}, 100},
    {"EightBitsTopDown", 8, 333, -250, 0, {}, 256},
    {"SixteenBitsPlain", 16, 257, 150},
    {"SixteenBits565", 16, 257, 150, 3, {0xF800, 0x07E0, 0x001F}},
    {"SixteenBits444Decoded", 16, 257, 150, 3, {0x0F00, 0x00F0, 0x000F}},
    {"TwoBitsDecoded", 2, 1001, 300, 0, {}, 4},
    {"TwentyFourBits", 24, 231, 111},
    {"TwentyFourBitsTopDown", 24, 231, -111},
    {"ThirtyTwoBits", 32, 150, 130},
    {"ThirtyTwoBitsMasks", 32, 150, 130, 3, {0xFF0000, 0x00FF00, 0x0000FF}},
    {"ThirtyTwoBitsOtherMasksDecoded", 32, 150, 130, 3, {0x0000FF, 0x00FF00, 0xFF0000}},
};

class LargeBmpFile : public ::testing::TestWithParam<TLargeCase> {};

TEST_P(LargeBmpFile, ReadsAsTheReaderOfBytesDoes) {
    const TBytes file = test::BuildBmp(LayoutOf(GetParam(), 7));
    ASSERT_GT(file.size(), 64u * 1024) << "too small to take the row-by-row path";
    ExpectSameAsInMemory(file, "whole file");
}

TEST_P(LargeBmpFile, TruncatedFilesFailAsTheReaderOfBytesFails) {
    const TBytes file = test::BuildBmp(LayoutOf(GetParam(), 8));
    // Inside the headers, at the edge of the first piece read, inside the rows, and one
    // byte short of the end.
    for (const std::size_t size : {std::size_t(30), std::size_t(64 * 1024), std::size_t(64 * 1024 + 1), file.size() / 2,
                                   file.size() - 1})
        ExpectSameAsInMemory(TBytes(file.begin(), file.begin() + std::ptrdiff_t(size)), std::to_string(size) + " bytes");
}

// Bands of 7 rows, the last one short, hold the rows of the whole picture; files whose
// rows must be decoded are left to the whole reader.
TEST_P(LargeBmpFile, BandsHoldTheRowsOfTheWholePicture) {
    test::TempDir dir;
    const std::string name = dir.File("picture.bmp");
    test::WriteAll(name, test::BuildBmp(LayoutOf(GetParam(), 9)));
    const std::unique_ptr<TBmpBandReader> reader = TBmpBandReader::Open(name);
    if (std::string(GetParam().Name).find("Decoded") != std::string::npos) {
        EXPECT_EQ(reader, nullptr);
        return;
    }
    ASSERT_NE(reader, nullptr);
    const TBitmap whole = ReadBmpFile(name);
    ASSERT_EQ(reader->Width(), whole.Width());
    ASSERT_EQ(reader->Height(), whole.Height());
    TBitmap band = reader->NewBand(7);
    EXPECT_EQ(band.ColorTable(), whole.ColorTable());
    for (int first = 0; first < whole.Height(); first += 7) {
        const int rows = std::min(7, whole.Height() - first);
        reader->ReadBand(first, rows, band);
        for (int y = 0; y < rows; ++y)
            ASSERT_EQ(std::memcmp(band.ScanLine(y), whole.ScanLine(first + y), whole.Stride()), 0) << "row " << first + y;
    }
    EXPECT_THROW(reader->ReadBand(whole.Height() - 3, 4, band), Exception) << "past the last row";
    EXPECT_THROW(reader->ReadBand(0, 8, band), Exception) << "more rows than the band holds";
}

INSTANTIATE_TEST_SUITE_P(Formats, LargeBmpFile, ::testing::ValuesIn(kLargeCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(BmpFile, PixelsFarPastTheHeadersAreFoundAsInMemory) {
    test::TBmpLayout fields = LayoutOf({"", 24, 100, 100}, 3);
    fields.Gap = TBytes(70 * 1024, 0xAB);  // the pixels start past the first piece read
    ExpectSameAsInMemory(test::BuildBmp(fields), "gap before the pixels");
    fields.OffBits = 2u << 30;  // and past the end of the file
    ExpectSameAsInMemory(test::BuildBmp(fields), "pixels past the end");
}

TEST(BmpFile, RunLengthEncodedFilesAreDecodedAsInMemory) {
    // 20000 rows of one run each, then the end of the picture: far past one piece.
    test::TBmpLayout fields;
    fields.BitCount = 8;
    fields.Compression = 1;
    fields.Width = 200;
    fields.Height = 20000;
    fields.Palette = RandomTable(256, 4);
    for (int y = 0; y < fields.Height; ++y) {
        const TBytes row = {200, std::uint8_t(y), 0, 0};
        fields.Pixels.insert(fields.Pixels.end(), row.begin(), row.end());
    }
    fields.Pixels.push_back(0);
    fields.Pixels.push_back(1);
    ExpectSameAsInMemory(test::BuildBmp(fields), "RLE8");
}

// Every bitmap file kept for the reader's tests and fuzzing, with junk appended so that
// it takes the row-by-row path, and cut short at a few places.
TEST(BmpFile, EveryKeptFixtureReadsAsInMemory) {
    std::vector<std::filesystem::path> files;
    for (const char* folder : {"/fuzz/corpus/bmp", "/tests/fixtures/interop"})
        for (const auto& entry : std::filesystem::directory_iterator(std::string(MIRVANE_SOURCE_DIR) + folder))
            if (entry.path().extension() == ".bmp") files.push_back(entry.path());
    ASSERT_GT(files.size(), 10u);
    const TBytes junk = RandomBytes(70 * 1024, 5);
    for (const auto& path : files) {
        TBytes bytes = test::ReadAll(path.string());
        ExpectSameAsInMemory(bytes, path.filename().string());
        bytes.insert(bytes.end(), junk.begin(), junk.end());
        ExpectSameAsInMemory(bytes, path.filename().string() + " with junk after it");
        for (const std::size_t cut : {std::size_t(20), std::size_t(60), bytes.size() - junk.size() - 1})
            if (cut < bytes.size())
                ExpectSameAsInMemory(TBytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut)),
                                     path.filename().string() + " cut at " + std::to_string(cut));
    }
}

TEST(BmpFile, MissingFileCannotBeOpened) {
    test::TempDir dir;
    const std::string outcome = Outcome([&] { return ReadBmpFile(dir.File("missing.bmp")); }).Summary;
    EXPECT_EQ(outcome.rfind("error " + std::to_string(int(EPictureError::TKind::CannotOpen)), 0), 0u) << outcome;
}

// --- writing ------------------------------------------------------------------------------------

const TBytes kOld = {'o', 'l', 'd'};

// A file a save is to replace, holding kOld.
std::string OldFile(const test::TempDir& dir) {
    const std::string name = dir.File("out.bmp");
    test::WriteAll(name, kOld);
    return name;
}

class BmpFileWriter : public ::testing::TestWithParam<TPixelFormat> {};

TEST_P(BmpFileWriter, WritesTheBytesOfTheWriterInMemory) {
    test::TempDir dir;
    // More rows than one gathered write takes, and an odd width.
    const TBitmap bitmap = test::RandomBitmap(37, 2100, GetParam(), 11);
    WriteBmpFile(dir.File("out.bmp"), bitmap);
    EXPECT_TRUE(test::ReadAll(dir.File("out.bmp")) == WriteBmp(bitmap));
}

INSTANTIATE_TEST_SUITE_P(Formats, BmpFileWriter, ::testing::ValuesIn(test::kAllFormats),
                         [](const auto& info) { return std::string(test::FormatName(info.param)); });

// Bands of a picture held whole, each copied into a band bitmap of its own, as a
// rendering makes them.
TBitmap BandOf(const TBitmap& picture, int first, int rows) {
    TBitmap band(picture.Width(), rows, picture.PixelFormat());
    if (HasColorTable(picture.PixelFormat())) band.SetColorTable(picture.ColorTable());
    for (int y = 0; y < rows; ++y) std::memcpy(band.ScanLine(y), picture.ScanLine(first + y), picture.Stride());
    return band;
}

// Hands the picture's bands of bandRows rows to write on threads threads, the last band
// first, so that the writes come in an order other than the file's.
TBandProducer BandsInReverse(const TBitmap& picture, int bandRows, unsigned threads) {
    return [&picture, bandRows, threads](const TBandWriter& write) {
        const int bands = (picture.Height() + bandRows - 1) / bandRows;
        std::atomic<bool> failed{false};
        ShareOut(
            std::size_t(bands), 1, threads, [](unsigned) { return 0; },
            [&](int, std::size_t i) {
                const int first = (bands - 1 - int(i)) * bandRows;
                const int rows = std::min(bandRows, picture.Height() - first);
                if (!write(first, rows, BandOf(picture, first, rows))) failed = true;
            });
        return !failed;
    };
}

TEST_P(BmpFileWriter, BandsInAnyOrderFromSeveralThreadsWriteTheBytesOfTheWholeBitmap) {
    test::TempDir dir;
    const TBitmap bitmap = test::RandomBitmap(37, 2100, GetParam(), 13);
    for (const auto& [bandRows, threads] : {std::pair(7, 1u), std::pair(64, 3u), std::pair(5000, 2u)}) {
        WriteBmpFileInBands(dir.File("out.bmp"), BandOf(bitmap, 0, 1), bitmap.Height(),
                            BandsInReverse(bitmap, bandRows, threads));
        EXPECT_TRUE(test::ReadAll(dir.File("out.bmp")) == WriteBmp(bitmap)) << bandRows << " rows, " << threads << " threads";
    }
}

TEST(BmpFile, FailedBandLeavesTheOldFileAndGoesOn) {
    test::TempDir dir;
    const std::string name = OldFile(dir);
    const TBitmap bitmap = test::RandomBitmap(40, 400, TPixelFormat::pf24bit, 14);
    const TBandProducer all = BandsInReverse(bitmap, 10, 2);
    std::atomic<int> written{0};
    const auto failing = [&](const TBandWriter& write) {
        return all([&](int first, int rows, const TBitmap& band) {
            if (++written == 20) throw Exception("band failed");
            return write(first, rows, band);
        });
    };
    try {
        WriteBmpFileInBands(name, BandOf(bitmap, 0, 1), bitmap.Height(), failing);
        ADD_FAILURE() << "the failure did not reach the caller";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "band failed");
    }
    EXPECT_EQ(test::ReadAll(name), kOld);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()), 1);
}

// A band that does not fit the picture (rows past its end, another width or format) is
// refused, and the file stays as it was.
TEST(BmpFile, BandThatDoesNotFitIsRefused) {
    test::TempDir dir;
    const std::string name = OldFile(dir);
    const TBitmap bitmap = test::RandomBitmap(40, 40, TPixelFormat::pf24bit, 16);
    const TBitmap narrow = test::RandomBitmap(39, 10, TPixelFormat::pf24bit, 17);
    const TBitmap other = test::RandomBitmap(40, 10, TPixelFormat::pf32bit, 18);
    const TBitmap band = BandOf(bitmap, 0, 10);
    const std::function<bool(const TBandWriter&)> cases[] = {
        [&](const TBandWriter& write) { return write(35, 10, band); },
        [&](const TBandWriter& write) { return write(-1, 10, band); },
        [&](const TBandWriter& write) { return write(0, 11, band); },
        [&](const TBandWriter& write) { return write(0, 10, narrow); },
        [&](const TBandWriter& write) { return write(0, 10, other); },
    };
    for (const auto& produce : cases) {
        EXPECT_THROW(WriteBmpFileInBands(name, band, bitmap.Height(), produce), Exception);
        EXPECT_EQ(test::ReadAll(name), kOld);
    }
}

// Bands may be read from the very file being replaced, so a folder that takes no
// temporary file fails the save rather than overwriting the target in place.
TEST(BmpFile, BandsAreNeverWrittenInPlace) {
    test::TempDir dir;
    const std::string name = OldFile(dir);
    const TBitmap bitmap = test::RandomBitmap(40, 40, TPixelFormat::pf24bit, 15);
    const test::FileFaultScope fault({{TFileStep::CreateTemporary, EACCES}});
    const std::string outcome = Outcome([&] {
        WriteBmpFileInBands(name, BandOf(bitmap, 0, 1), bitmap.Height(), BandsInReverse(bitmap, 10, 1));
        return TBitmap();
    }).Summary;
    EXPECT_EQ(outcome.rfind("error " + std::to_string(int(EPictureError::TKind::CannotCreate)), 0), 0u) << outcome;
    EXPECT_EQ(test::ReadAll(name), kOld);
}

TEST(BmpFile, EmptyBitmapIsWrittenAsInMemory) {
    test::TempDir dir;
    const TBitmap empty;
    WriteBmpFile(dir.File("empty.bmp"), empty);
    EXPECT_EQ(test::ReadAll(dir.File("empty.bmp")), WriteBmp(empty));
}

TEST(BmpFile, FailedWriteLeavesTheOldFile) {
    test::TempDir dir;
    const std::string name = OldFile(dir);
    const TBitmap bitmap = test::RandomBitmap(40, 40, TPixelFormat::pf24bit, 12);
    {
        const test::FileFaultScope fault({{TFileStep::Write, ENOSPC}});
        const std::string outcome = Outcome([&] {
            WriteBmpFile(name, bitmap);
            return TBitmap();
        }).Summary;
        EXPECT_EQ(outcome.rfind("error " + std::to_string(int(EPictureError::TKind::CannotCreate)), 0), 0u) << outcome;
    }
    EXPECT_EQ(test::ReadAll(name), kOld);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()), 1);
}

}  // namespace
}  // namespace mirvane
