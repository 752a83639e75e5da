/*
 * Checks the PNG reader and writer against hand-made files, against each other, and against zlib
 * and Pillow as outside judges. Reader tests build a file in memory, pass it to ReadPng and
 * compare the pixels, the indices or the EPictureError it throws. Writer tests start from a
 * bitmap, write it whole or in bands, then read the result back, inflate its image data or have
 * Pillow decode it. The PngWriter tests run once for each entry of test::kAllFormats, and
 * HasColorTable decides where indices and table are compared too. Tests that write to disk each
 * use a TempDir of their own.
 */
#include "PictureErrorOf.h"
#include "PngBuilder.h"
#include "Exception.h"
#include "PngCodec.h"
#include "ShellCommand.h"
#include "TempDir.h"
#include "TestBitmaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <zlib.h>

namespace mirvane {
namespace {

using test::TPngLayout;
using TBytes = std::vector<std::uint8_t>;
using TKind = EPictureError::TKind;

// googletest makes these names part of the test names, so Name must be unique within its table and
// hold just letters, digits and underscores.
constexpr auto kCaseName = [](const auto& info) { return std::string(info.param.Name); };
constexpr const char* kDamaged = "Ungültiges PNG-Bild: die Datei ist beschädigt";

// Pixels go in as the file stores them: 16-bit samples big-endian, indices below 8 bits packed
// with the first pixel in the high bits. Layout fields not set here keep their defaults.
TBytes Png(int width, int height, int colorType, int depth, TBytes pixels, std::vector<png_color> palette = {}) {
    TPngLayout layout;
    layout.Width = width;
    layout.Height = height;
    layout.ColorType = colorType;
    layout.BitDepth = depth;
    layout.Pixels = std::move(pixels);
    layout.Palette = std::move(palette);
    return test::BuildPng(layout);
}

// Every 16-bit level once, in big-endian samples as PNG stores them.
TBytes AllSixteenBitLevels() {
    TBytes samples;
    for (unsigned v = 0; v < 65536; ++v) {
        samples.push_back(std::uint8_t(v >> 8));
        samples.push_back(std::uint8_t(v));
    }
    return samples;
}

TEST(PngReader, SixteenBitSamplesAreRoundedToEight) {
    const TBitmap grey = ReadPng(Png(256, 256, PNG_COLOR_TYPE_GRAY, 16, AllSixteenBitLevels()));
    ASSERT_EQ(grey.PixelFormat(), TPixelFormat::pf8bit);
    const std::vector<std::uint8_t> indices = test::AllIndices(grey);
    // 65535 is 255 * 257, so a level is divided by 257 and rounded to the nearest: 128 gives 256 /
    // 257 = 0, 129 gives 1, 65535 gives 255. Merely dropping the low byte would turn 129 into 0.
    for (unsigned v = 0; v < 65536; ++v) ASSERT_EQ(indices[v], (v + 128) / 257) << "level " << v;

    // The same in colour: a pixel's three samples are consecutive levels.
    TBytes levels = AllSixteenBitLevels();
    // A pixel takes 6 bytes and 131072 is no multiple of that. Cutting to 131070 leaves 21845
    // pixels and loses only level 65535.
    levels.resize(levels.size() / 6 * 6);
    const int pixels = int(levels.size() / 6);
    const TBitmap rgb = ReadPng(Png(pixels, 1, PNG_COLOR_TYPE_RGB, 16, levels));
    ASSERT_EQ(rgb.PixelFormat(), TPixelFormat::pf24bit);
    for (int x = 0; x < pixels; ++x) {
        // Pixel x holds levels 3x, 3x + 1 and 3x + 2, so pixel 43 holds 129 to 131, which all
        // round to 1.
        const unsigned v = 3 * unsigned(x);
        ASSERT_EQ(rgb.Pixel(x, 0), RGB(std::uint8_t((v + 128) / 257), std::uint8_t((v + 129) / 257), std::uint8_t((v + 130) / 257)))
            << "pixel " << x;
    }
}

TEST(PngReader, AlphaIsDroppedAndTheColourKept) {
    // Red fully transparent, green half: the alpha byte of the bitmap is left zero.
    const TBitmap bitmap = ReadPng(Png(2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {255, 0, 0, 0, 0, 255, 0, 128}));
    ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf32bit);
    EXPECT_EQ(test::AllPixels(bitmap), (std::vector<TColor>{clRed, clLime}));
    // With four bytes to a pixel, bytes 3 and 7 are the last of each; the file held alpha 0 and
    // 128 there.
    EXPECT_EQ(bitmap.ScanLine(0)[3], 0);
    EXPECT_EQ(bitmap.ScanLine(0)[7], 0);
}

// A broken file and the error it must give. File is a function, so the bytes are built when the
// test runs, not while the table is set up.
struct TErrorCase {
    const char* Name;
    std::function<TBytes()> File;
    TKind Kind;
    const char* Message;
};
void PrintTo(const TErrorCase& c, std::ostream* os) { *os << c.Name; }

// A valid picture for the error cases to damage. As 37 is odd, the samples pass through all 256
// values before repeating, so the pixel data is not one flat run that would compress to almost
// nothing.
TBytes SmallRgb() {
    TBytes pixels;
    for (int i = 0; i < 16 * 16 * 3; ++i) pixels.push_back(std::uint8_t(i * 37));
    return Png(16, 16, PNG_COLOR_TYPE_RGB, 8, pixels);
}

// A 4 x 4 8-bit grey PNG whose image data, a complete zlib stream, holds only the
// first rows: the rest would have no pixels to show.
TBytes ImageDataEndingEarly(int rowsStored) {
    const auto bigEndian = [](TBytes& out, std::uint32_t v) {
        for (int i = 3; i >= 0; --i) out.push_back(std::uint8_t(v >> (8 * i)));
    };
    // The length counts the data alone, while the CRC covers type and data, which is why those two
    // are joined in body first.
    const auto chunk = [&](TBytes& out, const char* type, const TBytes& data) {
        bigEndian(out, std::uint32_t(data.size()));
        TBytes body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        out.insert(out.end(), body.begin(), body.end());
        bigEndian(out, std::uint32_t(crc32(0, body.data(), uInt(body.size()))));
    };
    constexpr std::uint8_t kRow[] = {0, 10, 20, 30, 40};  // filter byte, 4 levels
    TBytes rows(std::size(kRow) * std::size_t(rowsStored));
    for (std::size_t at = 0; at < rows.size(); at += std::size(kRow))
        std::copy(std::begin(kRow), std::end(kRow), rows.begin() + std::ptrdiff_t(at));
    // compressBound gives room for the worst case. compress then sets packedSize to the bytes it
    // used, and the buffer is cut to that so no slack ends up in the IDAT chunk.
    TBytes packed(compressBound(uLong(rows.size())));
    uLongf packedSize = uLongf(packed.size());
    compress(packed.data(), &packedSize, rows.data(), uLong(rows.size()));
    packed.resize(packedSize);
    TBytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The header claims 4 rows whatever rowsStored is: with 2, the stream inflates to 10 bytes
    // where 20 are due.
    chunk(png, "IHDR", {0, 0, 0, 4, 0, 0, 0, 4, 8, PNG_COLOR_TYPE_GRAY, 0, 0, 0});
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", {});
    return png;
}

// With all four rows stored the same builder must give a readable file, so the ImageDataEndsEarly
// case fails for its missing rows and not for a badly formed chunk.
TEST(PngReader, ImageDataBuilderMakesAReadableFile) {
    EXPECT_EQ(test::AllIndices(ReadPng(ImageDataEndingEarly(4))), (std::vector<std::uint8_t>{10, 20, 30, 40, 10, 20, 30, 40,
                                                                                            10, 20, 30, 40, 10, 20, 30, 40}));
}

class PngReaderErrors : public ::testing::TestWithParam<TErrorCase> {};

TEST_P(PngReaderErrors, AreTheLayersPictureErrors) {
    const TErrorCase& c = GetParam();
    // Built outside the lambda, so that an error while making the file is not taken for one from
    // ReadPng.
    const TBytes file = c.File();
    const EPictureError error = test::PictureErrorOf([&] { ReadPng(file); });
    EXPECT_EQ(error.Kind(), c.Kind);
    EXPECT_EQ(error.Message(), c.Message);
}

// CutAfterTheHeader keeps 33 bytes: the 8-byte signature and the 25-byte IHDR chunk.
// OverThePixelBudget claims 32768 x 16384, which is 536870912 pixels, in a file built with 256.
const TErrorCase kErrors[] = {
    {"Empty", [] { return TBytes{}; }, TKind::Damaged, kDamaged},
    {"NotAPng", [] { return TBytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; },
     TKind::Damaged, kDamaged},
    {"CutInTheImageData", [] { TBytes f = SmallRgb(); f.erase(f.end() - 30, f.end()); return f; }, TKind::Damaged, kDamaged},
    {"CutAfterTheHeader", [] { TBytes f = SmallRgb(); f.resize(33); return f; }, TKind::Damaged, kDamaged},
    {"ImageDataCorrupted",
     [] {
         TBytes f = SmallRgb();
         // XOR with a nonzero value changes each of the 20 bytes. They lie past the signature and
         // IHDR, which end at byte 33, so the header stays readable.
         for (std::size_t i = 50; i < 70; ++i) f[i] ^= 0x5A;
         return f;
     },
     TKind::Damaged, kDamaged},
    {"PaletteIndexPastTheTable",
     [] {
         // One byte holds two 4-bit indices, high half first: 0 and 2. The table has just entries
         // 0 and 1, so the second pixel points past it.
         return Png(2, 1, PNG_COLOR_TYPE_PALETTE, 4, {0x02}, {{1, 2, 3}, {4, 5, 6}});
     },
     TKind::Damaged, kDamaged},
    {"ImageDataEndsEarly", [] { return ImageDataEndingEarly(2); }, TKind::Damaged, kDamaged},
    // Refused from the header, before any pixel memory is taken.
    {"OverThePixelBudget", [] { TBytes f = SmallRgb(); test::ClaimPngSize(f, 1u << 15, 1u << 14); return f; },
     TKind::TooLarge, "Das Bild ist zu groß"},
};

INSTANTIATE_TEST_SUITE_P(Files, PngReaderErrors, ::testing::ValuesIn(kErrors), kCaseName);

// --- writing ---------------------------------------------------------------------------

class PngWriter : public ::testing::TestWithParam<TPixelFormat> {};

// Wide enough that the image data takes three strips, the last of them shorter.
constexpr int kStripsWidth = 2049;
// 262144 / 2049 is 127 in whole numbers, so this is 147 rows or 301203 pixels. The odd width also
// leaves the last byte of a 1-bit or 4-bit row partly used.
constexpr int kStripsHeight = 2 * (1 << 17) / kStripsWidth + 20;

// The image data of a PNG: every IDAT chunk's data, joined.
TBytes ImageData(const TBytes& png) {
    TBytes data;
    // Starts after the 8-byte signature. Each chunk has 12 bytes besides its data: length, type
    // and CRC.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = std::size_t(png[at]) << 24 | std::size_t(png[at + 1]) << 16 |
                                   std::size_t(png[at + 2]) << 8 | png[at + 3];
        // The end pointer stays inside the vector because the chunk's CRC follows its data.
        if (std::equal(&png[at + 4], &png[at + 8], "IDAT")) data.insert(data.end(), &png[at + 8], &png[at + 8 + length]);
        at += 12 + length;
    }
    return data;
}

TEST_P(PngWriter, ReadsBackAsTheSameColoursAndIndices) {
    const TPixelFormat format = GetParam();
    for (const auto& [width, height] : {std::pair{11, 6}, std::pair{kStripsWidth, kStripsHeight}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const TBitmap bitmap = test::RandomBitmap(width, height, format, 40 + std::uint32_t(format));
        const TBitmap back = ReadPng(WritePng(bitmap));
        EXPECT_EQ(test::AllPixels(back), test::AllPixels(bitmap));
        if (HasColorTable(format)) {
            EXPECT_EQ(back.PixelFormat(), format);
            EXPECT_EQ(back.ColorTable(), bitmap.ColorTable());
            EXPECT_EQ(test::AllIndices(back), test::AllIndices(bitmap));
        } else {
            // Without a colour table the file holds plain RGB, so the picture comes back as 24-bit
            // whatever format it had.
            EXPECT_EQ(back.PixelFormat(), TPixelFormat::pf24bit);
        }
    }
}

// The strips make one zlib stream, its checksum that of all rows: zlib itself inflates
// it whole, to a filter byte and the samples for every row.
TEST_P(PngWriter, StripsJoinIntoOneZlibStream) {
    const TPixelFormat format = GetParam();
    const TBitmap bitmap = test::RandomBitmap(kStripsWidth, kStripsHeight, format, 7);
    const TBytes data = ImageData(WritePng(bitmap));
    // Indexed rows are rounded up to whole bytes: 2049 pixels take 257 bytes at 1 bit and 1025 at
    // 4 bits. RGB rows take 6147.
    const std::size_t rowBytes = HasColorTable(format) ? (std::size_t(kStripsWidth) * std::size_t(BitsPerPixel(format)) + 7) / 8
                                                       : std::size_t(kStripsWidth) * 3;
    // The spare byte shows a stream that is too long: uncompress sets size to the bytes it wrote,
    // which must be one less than the room given.
    TBytes rows(std::size_t(kStripsHeight) * (rowBytes + 1) + 1);  // one byte more than the rows need
    uLongf size = uLongf(rows.size());
    ASSERT_EQ(uncompress(rows.data(), &size, data.data(), uLong(data.size())), Z_OK);
    EXPECT_EQ(size, rows.size() - 1);
    TBytes damaged = data;
    // A rejected checksum here proves that the Z_OK above included a real comparison. size is set
    // again because the first call overwrote it.
    damaged[damaged.size() - 1] ^= 1;  // the stream's checksum
    size = uLongf(rows.size());
    EXPECT_EQ(uncompress(rows.data(), &size, damaged.data(), uLong(damaged.size())), Z_DATA_ERROR);
}

// Bands handed in out of order, from several threads, give the picture's own pixels.
TEST_P(PngWriter, BandsInAnyOrderMakeThePicture) {
    const TPixelFormat format = GetParam();
    const TBitmap bitmap = test::RandomBitmap(301, 97, format, 11);
    test::TempDir dir;
    constexpr int kBandRows = 10;
    WritePngFileInBands(dir.File("bands.png"), bitmap, bitmap.Height(), [&](const TBandWriter& write) {
        std::vector<int> firsts;
        for (int first = 0; first < bitmap.Height(); first += kBandRows) firsts.push_back(first);
        std::reverse(firsts.begin(), firsts.end());
        // 97 rows make ten bands, the one at row 90 having 7 rows. After the reversal and this
        // swap the order is 90, 50, 70, 60, 80, 40, 30, 20, 10, 0, so it does not even fall
        // steadily.
        std::swap(firsts[1], firsts[4]);
        std::atomic<bool> ok{true};
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < 3; ++t)
            threads.emplace_back([&, t] {
                // Each thread takes every third band: thread 0 gets those at 90, 60, 30 and 0, so
                // the top of the picture is its last.
                for (std::size_t i = t; i < firsts.size(); i += 3) {
                    const int rows = std::min(kBandRows, bitmap.Height() - firsts[i]);
                    TBitmap band = bitmap.BlankCopy();
                    for (int y = 0; y < rows; ++y)
                        std::copy_n(bitmap.ScanLine(firsts[i] + y), bitmap.Stride(), band.ScanLine(y));
                    if (!write(firsts[i], rows, band)) ok = false;
                }
            });
        // The threads use write, firsts and ok by reference, so they must end before this callback
        // returns.
        for (std::thread& thread : threads) thread.join();
        return ok.load();
    });
    const TBitmap back = ReadPng(test::ReadAll(dir.File("bands.png")));
    EXPECT_EQ(test::AllPixels(back), test::AllPixels(bitmap));
}

TEST(PngWriterLimits, BandsThatLeaveRowsOutLeaveNoFile) {
    const TBitmap like = test::Filled(4, 4, clRed);
    test::TempDir dir;
    EXPECT_THROW(WritePngFileInBands(dir.File("gap.png"), like, 8,
                                     [&](const TBandWriter& write) { return write(0, 4, like); }),
                 Exception);
    // Rows 0 to 3 twice make eight rows in all, yet 4 to 7 never come: counting rows would not be
    // enough to notice the gap.
    EXPECT_THROW(WritePngFileInBands(dir.File("gap.png"), like, 8,
                                     [&](const TBandWriter& write) { return write(0, 4, like) && write(0, 4, like); }),
                 Exception);
    EXPECT_FALSE(std::filesystem::exists(dir.File("gap.png")));
}

constexpr const char* kPython = "/usr/bin/python3";

bool PillowPresent() {
    return std::filesystem::exists(kPython) &&
           std::system((std::string(kPython) + " -c 'import PIL' 2>/dev/null").c_str()) == 0;
}

// Pillow writes the RGB of every pixel, and for an indexed PNG also the indices and the
// palette, to files beside the PNG.
void DecodeWithPillow(const std::string& png, const std::string& stem) {
    const std::string script =
        "import sys; from PIL import Image; im = Image.open(sys.argv[1]); s = sys.argv[2]; "
        "open(s + \".rgb\", \"wb\").write(im.convert(\"RGB\").tobytes()); "
        "im.mode == \"P\" and open(s + \".idx\", \"wb\").write(im.tobytes()); "
        "im.mode == \"P\" and open(s + \".pal\", \"wb\").write(bytes(im.getpalette()))";
    ASSERT_EQ(std::system(test::ShellCommand({kPython, "-c", script, png, stem}).c_str()), 0);
}

TEST_P(PngWriter, PillowReadsTheColoursAndTheTable) {
    if (!PillowPresent()) GTEST_SKIP() << "Pillow not installed";
    const TPixelFormat format = GetParam();
    const TBitmap bitmap = test::RandomBitmap(kStripsWidth, kStripsHeight, format, 70 + std::uint32_t(format));
    test::TempDir dir;
    WritePngFile(dir.File("out.png"), bitmap);
    DecodeWithPillow(dir.File("out.png"), dir.File("pillow"));

    const TBytes rgb = test::ReadAll(dir.File("pillow.rgb"));
    const std::vector<TColor> expected = test::AllPixels(bitmap);
    ASSERT_EQ(rgb.size(), expected.size() * 3);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(RGB(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]), expected[i]) << "pixel " << i;
    ASSERT_EQ(std::filesystem::exists(dir.File("pillow.idx")), HasColorTable(format));
    if (!HasColorTable(format)) return;
    // Pillow unpacks 1- and 4-bit indices to a byte each.
    EXPECT_EQ(test::ReadAll(dir.File("pillow.idx")), test::AllIndices(bitmap));
    const TBytes pal = test::ReadAll(dir.File("pillow.pal"));
    // Pillow's palette may be longer than the bitmap's table; entries past the table are not
    // compared.
    ASSERT_GE(pal.size(), bitmap.ColorTable().size() * 3);
    for (std::size_t i = 0; i < bitmap.ColorTable().size(); ++i)
        EXPECT_EQ(RGB(pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]), bitmap.ColorTable()[i]) << "entry " << i;
}

INSTANTIATE_TEST_SUITE_P(AllFormats, PngWriter, ::testing::ValuesIn(test::kAllFormats),
                         [](const auto& info) { return std::string(test::FormatName(info.param)); });

TEST(PngWriterLimits, EmptyBitmapIsRefusedAndNothingWritten) {
    test::TempDir dir;
    const EPictureError error = test::PictureErrorOf([&] { WritePngFile(dir.File("empty.png"), TBitmap()); });
    EXPECT_EQ(error.Kind(), TKind::Unsupported);
    EXPECT_FALSE(std::filesystem::exists(dir.File("empty.png")));
}

TEST(PngWriterLimits, FailedSaveLeavesTheFileAsItWas) {
    test::TempDir dir;
    test::WriteAll(dir.File("keep.png"), {'k', 'e', 'e', 'p'});
    // A folder already holding the target name makes creating the file fail.
    std::filesystem::create_directory(dir.File("folder.png"));
    EXPECT_EQ(test::PictureErrorOf([&] { WritePngFile(dir.File("folder.png"), test::Filled(2, 2, clRed)); }).Kind(),
              TKind::CannotCreate);
    // An empty bitmap must be refused before the existing file is touched, so its four bytes are
    // still there afterwards.
    EXPECT_EQ(test::PictureErrorOf([&] { WritePngFile(dir.File("keep.png"), TBitmap()); }).Kind(), TKind::Unsupported);
    EXPECT_EQ(test::ReadAll(dir.File("keep.png")), (TBytes{'k', 'e', 'e', 'p'}));
}

}  // namespace
}  // namespace mirvane
