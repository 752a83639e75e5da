/*
 * Tests WriteBmp from three sides. Random bitmaps go out and back through ReadBmp, single header
 * fields and pixels are read from the file at fixed byte offsets, and ImageMagick and Pillow
 * decode a written file to raw RGB for comparison with the bitmap's own pixels. A mistake shared
 * by writer and reader would pass the first kind of test, which is why the other two exist. The
 * interop tests need both programs installed and are skipped otherwise.
 */
#include "BmpCodec.h"
#include "ShellCommand.h"
#include "TempDir.h"
#include "TestBitmaps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <string>

namespace mirvane {
namespace {

using TBytes = std::vector<std::uint8_t>;

// Joins the bytes low byte first, so the result does not depend on the host. at() throws when the
// file is too short, which fails the test instead of reading past the end.
std::uint32_t U32At(const TBytes& file, std::size_t at) {
    return std::uint32_t(file.at(at)) | std::uint32_t(file.at(at + 1)) << 8 | std::uint32_t(file.at(at + 2)) << 16 |
           std::uint32_t(file.at(at + 3)) << 24;
}
std::uint32_t U16At(const TBytes& file, std::size_t at) { return std::uint32_t(file.at(at)) | std::uint32_t(file.at(at + 1)) << 8; }

class BmpRoundTrip : public ::testing::TestWithParam<std::tuple<TPixelFormat, int>> {};

// Width 1, 3 and 5 give every amount of row padding at 1 to 32 bits per pixel.
TEST_P(BmpRoundTrip, KeepsFormatTableAndPixels) {
    const auto [format, width] = GetParam();
    // The last argument depends on width and format alone, so a failing case gets the same value
    // in every run.
    const TBitmap original = test::RandomBitmap(width, 3, format, std::uint32_t(width * 31 + int(format)));
    const TBitmap read = ReadBmp(WriteBmp(original));
    EXPECT_EQ(read.PixelFormat(), format);
    EXPECT_EQ(read.Width(), width);
    EXPECT_EQ(read.Height(), 3);
    EXPECT_EQ(read.ColorTable(), original.ColorTable());
    EXPECT_TRUE(std::ranges::equal(read.Bits(), original.Bits()));
}

INSTANTIATE_TEST_SUITE_P(AllFormats, BmpRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(test::kAllFormats), ::testing::Values(1, 3, 5)),
                         [](const auto& info) {
                             return std::string(test::FormatName(std::get<0>(info.param))) + "_width" +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST(BmpWriter, WritesPlainInfoHeaderBottomUp) {
    TBitmap bitmap(2, 2, TPixelFormat::pf8bit);
    bitmap.SetColorTable({clRed, clLime, clBlue});
    bitmap.SetPixel(0, 0, clBlue);  // top row
    bitmap.SetPixel(1, 1, clLime);  // bottom row
    const TBytes file = WriteBmp(bitmap);

    // The 14-byte file header, 40-byte info header and 3 colour entries of 4 bytes put the pixels
    // at 66. Each row of 2 index bytes is padded to 4, so the file has 74 bytes.
    const std::uint32_t offBits = 14 + 40 + 3 * 4;
    ASSERT_EQ(file.size(), offBits + 2 * 4);
    EXPECT_EQ(U16At(file, 0), 0x4D42u);
    EXPECT_EQ(U32At(file, 2), file.size());
    EXPECT_EQ(U32At(file, 10), offBits);
    EXPECT_EQ(U32At(file, 14), 40u);
    EXPECT_EQ(U32At(file, 18), 2u);
    EXPECT_EQ(U32At(file, 22), 2u);  // positive: bottom row first
    EXPECT_EQ(U16At(file, 26), 1u);
    EXPECT_EQ(U16At(file, 28), 8u);
    EXPECT_EQ(U32At(file, 30), 0u);  // BI_RGB
    EXPECT_EQ(U32At(file, 34), 8u);
    EXPECT_EQ(U32At(file, 38), 3780u);
    EXPECT_EQ(U32At(file, 42), 3780u);
    // The count is 3 and not 256, so readers must take the table as three entries long, in step
    // with offBits.
    EXPECT_EQ(U32At(file, 46), 3u);
    EXPECT_EQ(U32At(file, 54), 0x00FF0000u);  // red, stored blue, green, red, 0
    // Only the right pixel of this row was set. Its bytes are 0, 1 and two zeros of padding, which
    // read low byte first as 0x100.
    EXPECT_EQ(U32At(file, offBits), 0x00000100u);      // bottom row: index 0, 1
    EXPECT_EQ(U32At(file, offBits + 4), 0x00000002u);  // top row: index 2, 0
}

TEST(BmpWriter, SixteenBitsCarry565Masks) {
    const TBytes file = WriteBmp(test::Filled(1, 1, clRed, TPixelFormat::pf16bit));
    EXPECT_EQ(U32At(file, 30), 3u);  // BI_BITFIELDS
    // Three masks of 4 bytes follow the info header and move the pixels from 54 to 66.
    EXPECT_EQ(U32At(file, 10), 14u + 40 + 12);
    EXPECT_EQ(U32At(file, 54), 0xF800u);
    EXPECT_EQ(U32At(file, 58), 0x07E0u);
    EXPECT_EQ(U32At(file, 62), 0x001Fu);
    EXPECT_EQ(U16At(file, 66), 0xF800u);
}

TEST(BmpWriter, FifteenBitsArePlainSixteenBitRgb) {
    const TBytes file = WriteBmp(test::Filled(1, 1, clRed, TPixelFormat::pf15bit));
    EXPECT_EQ(U16At(file, 28), 16u);
    EXPECT_EQ(U32At(file, 30), 0u);
    // Without masks the pixel follows the info header directly. Red fills bits 10 to 14: 31 << 10
    // is 0x7C00.
    EXPECT_EQ(U16At(file, 54), 0x7C00u);
}

TEST(BmpWriter, EmptyBitmapGivesValidFileOfNoPixels) {
    const TBytes file = WriteBmp(TBitmap());
    // Just the two headers, 14 + 40 bytes, with neither colour table nor pixels.
    ASSERT_EQ(file.size(), 54u);
    EXPECT_EQ(U32At(file, 18), 0u);
    EXPECT_EQ(U32At(file, 22), 0u);
    EXPECT_TRUE(ReadBmp(file).Empty());
}

// --- other programs read what we write ----------------------------------------------------

constexpr const char* kConvert = "/usr/bin/convert";
constexpr const char* kPython = "/usr/bin/python3";

bool PillowPresent() {
    return std::filesystem::exists(kPython) &&
           std::system((std::string(kPython) + " -c 'import PIL' 2>/dev/null").c_str()) == 0;
}

class BmpWriterInterop : public ::testing::TestWithParam<TPixelFormat> {};

TEST_P(BmpWriterInterop, ImageMagickAndPillowReadTheSamePixels) {
    if (!std::filesystem::exists(kConvert) || !PillowPresent()) GTEST_SKIP() << "ImageMagick or Pillow not installed";
    const TPixelFormat format = GetParam();
    const TBitmap bitmap = test::RandomBitmap(5, 3, format, 7 + std::uint32_t(format));
    test::TempDir dir;
    const std::string bmp = dir.File("written.bmp");
    test::WriteAll(bmp, WriteBmp(bitmap));
    const std::string byMagick = dir.File("magick.rgb");
    const std::string byPillow = dir.File("pillow.rgb");
    // The prefix makes ImageMagick write bare samples without a header, three bytes a pixel at
    // depth 8, the same layout as Pillow's tobytes().
    const std::string magickOutput = "rgb:" + byMagick;
    ASSERT_EQ(std::system(test::ShellCommand({kConvert, bmp, "-depth", "8", magickOutput}).c_str()), 0);
    constexpr const char* kPillowToRgb =
        "import sys; from PIL import Image; "
        "open(sys.argv[2], 'wb').write(Image.open(sys.argv[1]).convert('RGB').tobytes())";
    ASSERT_EQ(std::system(test::ShellCommand({kPython, "-c", kPillowToRgb, bmp, byPillow}).c_str()), 0);

    // ImageMagick and Pillow widen 5- and 6-bit fields by their own rounding: at 15 and
    // 16 bits only the stored bits are compared.
    const bool fiveBits = format == TPixelFormat::pf15bit || format == TPixelFormat::pf16bit;
    const int greenBits = format == TPixelFormat::pf16bit ? 6 : 5;
    // Dropping the low bits undoes the widening: a 5-bit 3 may come back as 24 or 25, and both
    // give 3 after >> 3. Channel 1 is green, which has 6 bits at 16 bits per pixel.
    const auto stored = [&](int channel, std::uint8_t value) {
        const int bits = !fiveBits ? 8 : channel == 1 ? greenBits : 5;
        return value >> (8 - bits);
    };
    // The pixels must come row by row from the top, as both programs write them, because they are
    // matched by index.
    const std::vector<TColor> expected = test::AllPixels(bitmap);
    for (const std::string& decoded : {byMagick, byPillow}) {
        const TBytes rgb = test::ReadAll(decoded);
        // A fatal check, since the loop below indexes rgb by the expected pixel count.
        ASSERT_EQ(rgb.size(), expected.size() * 3) << decoded;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const std::uint8_t want[3] = {RedOf(expected[i]), GreenOf(expected[i]), BlueOf(expected[i])};
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_EQ(stored(ch, rgb[3 * i + std::size_t(ch)]), stored(ch, want[ch]))
                    << decoded << " pixel " << i << " channel " << ch;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, BmpWriterInterop, ::testing::ValuesIn(test::kAllFormats),
                         [](const auto& info) { return std::string(test::FormatName(info.param)); });

}  // namespace
}  // namespace mirvane
