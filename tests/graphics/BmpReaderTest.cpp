/*
 * Feeds the bitmap reader files built in memory from a TBmpLayout and checks the bitmap or the
 * error that comes back. A test fills in a layout, Read turns it into bytes and parses them, and
 * the result is compared by format, colour table, colours or stored indices. Tables of cases drive
 * the parameterised tests for headers, depths, bit masks, run-length data, embedded PNG images and
 * refused files. The run-length cases run twice, through the whole reader and through
 * TBmpRleDecoder one row at a time. Refused files are built as plain bytes and passed to ReadBmp
 * inside a try block, so that the kind and message of the error can be checked.
 */
#include "BmpBuilder.h"
#include "BmpCodec.h"
#include "BmpFormat.h"
#include "JpegBuilder.h"
#include "PictureError.h"
#include "PngBuilder.h"
#include "TestBitmaps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <string>

namespace mirvane {
namespace {

using test::Rows;
using test::TBmpLayout;
using TBytes = std::vector<std::uint8_t>;
using TKind = EPictureError::TKind;

// Values of the header's compression field. Their meaning also depends on the rest of the header:
// with the 64-byte header 3 and 4 are not bit fields and JPEG, so the refused cases for those
// files use bare numbers.
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitFields = 3;
constexpr std::uint32_t kBiJpeg = 4;
constexpr std::uint32_t kBiPng = 5;
constexpr std::uint32_t kBiAlphaBitFields = 6;

// googletest builds test names from this, so the Name of a case must be unique in its table and
// hold only letters, digits and underscores. It needs a parameter with a Name member, which a
// tuple of parameters does not have.
constexpr auto kCaseName = [](const auto& info) { return std::string(info.param.Name); };

// An error thrown by the reader passes straight through, so a test that expects a picture fails on
// it without a check of its own.
TBitmap Read(const TBmpLayout& layout) { return ReadBmp(test::BuildBmp(layout)); }

// The stored index of every pixel, top row first.
std::vector<int> AllIndices(const TBitmap& bitmap) {
    // Unpacks the buffer itself instead of going through colours, so an index the reader should
    // have replaced cannot hide behind a colour lookup. The leftmost pixel sits in the highest
    // bits: at 4 bits the byte 0x13 gives 1, then 3. A depth other than 8 or 4 is unpacked as 1
    // bit, so call this for indexed bitmaps only.
    const int bits = BitsPerPixel(bitmap.PixelFormat());
    std::vector<int> indices;
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < bitmap.Width(); ++x)
            indices.push_back(bits == 8 ? row[x] : bits == 4 ? (row[x / 2] >> (x % 2 ? 0 : 4)) & 15
                                                             : (row[x / 8] >> (7 - x % 8)) & 1);
    }
    return indices;
}

// A 1 x 1 24-bit file with one change applied.
TBmpLayout Changed(const std::function<void(TBmpLayout&)>& change) {
    // The change runs last, so it can replace the pixel set here as well as header fields. The
    // three bytes are blue, green, red, which is why tests that leave the pixel alone expect
    // RGB(0x30, 0x20, 0x10).
    TBmpLayout layout;
    layout.Pixels = Rows({{0x10, 0x20, 0x30}});
    change(layout);
    return layout;
}

// --- header variants ---------------------------------------------------------------------

struct THeaderCase {
    const char* Name;
    // The size the header states for itself, which is also how the reader tells the variants
    // apart.
    std::uint32_t HeaderSize;
    bool TopDown;
};
// googletest finds this by argument type and prints the name when a case fails, in place of a dump
// of the struct's bytes. The other case types have one for the same reason.
void PrintTo(const THeaderCase& c, std::ostream* os) { *os << c.Name; }

class BmpHeaderVariant : public ::testing::TestWithParam<std::tuple<THeaderCase, int>> {};

// The same 2 x 2 picture, top row red and lime, bottom row blue and white, through every
// header size, at 24 bits and as 8-bit indices into the same four colours.
TEST_P(BmpHeaderVariant, ReadsTheSamePicture) {
    const auto& [variant, bits] = GetParam();
    TBmpLayout layout;
    layout.HeaderSize = variant.HeaderSize;
    layout.Width = 2;
    // A negative height marks a file that stores its top row first; the picture is still 2 rows
    // high.
    layout.Height = variant.TopDown ? -2 : 2;
    layout.BitCount = std::uint16_t(bits);
    TBytes top, bottom;
    if (bits == 8) {
        layout.Palette = {clRed, clLime, clBlue, clWhite};
        // The 12- and 16-byte headers have no field for the number of colours, so for them the
        // reader has to find the end of the four-entry table without it.
        if (variant.HeaderSize >= 40) layout.ColorsUsed = 4;
        top = {0, 1};
        bottom = {2, 3};
    } else {
        // Each pixel is stored as blue, green, red, so red is 00 00 FF and lime 00 FF 00.
        top = {0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00};
        bottom = {0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF};
    }
    // The rows are swapped together with the sign of the height, so both kinds of file describe
    // the same picture and one expected result serves them all.
    layout.Pixels = variant.TopDown ? Rows({top, bottom}) : Rows({bottom, top});

    const TBitmap bitmap = Read(layout);
    EXPECT_EQ(bitmap.PixelFormat(), bits == 8 ? TPixelFormat::pf8bit : TPixelFormat::pf24bit);
    EXPECT_EQ(test::AllPixels(bitmap), (std::vector<TColor>{clRed, clLime, clBlue, clWhite}));
}

constexpr THeaderCase kHeaderCases[] = {
    {"Core12", 12, false},  {"Os2Short16", 16, false}, {"Info40", 40, false},  {"V2_52", 52, false},
    {"V3_56", 56, false},   {"Os2Long64", 64, false},  {"V4_108", 108, false}, {"V5_124", 124, false},
    {"Info40TopDown", 40, true}, {"V5TopDown", 124, true},
};

// Ten headers at two depths make twenty tests.
INSTANTIATE_TEST_SUITE_P(Headers, BmpHeaderVariant, ::testing::Combine(::testing::ValuesIn(kHeaderCases), ::testing::Values(8, 24)),
                         [](const auto& info) {
                             // The parameter is a tuple here, so the name is put together from
                             // both parts, as in Core12_8bit.
                             return std::string(std::get<0>(info.param).Name) + "_" +
                                    std::to_string(std::get<1>(info.param)) + "bit";
                         });

TEST(BmpReader, OffBitsSkipsDataBetweenHeaderAndPixels) {
    // Editors put a V5 file's colour profile between the header and the pixels.
    TBmpLayout layout = Changed([](TBmpLayout& s) { s.HeaderSize = 124; });
    // A reader that took the pixels from right behind the header would see AA BB CC and return
    // RGB(0xCC, 0xBB, 0xAA).
    layout.Gap = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x11, 0x22};
    EXPECT_EQ(test::AllPixels(Read(layout)), std::vector<TColor>{RGB(0x30, 0x20, 0x10)});
}

TEST(BmpReader, OffBitsSkipsGapAfterColorTable) {
    TBmpLayout layout;
    layout.BitCount = 8;
    // States the true length of the table. Left at 0 it would mean 256 entries, far more than the
    // file holds before its pixels.
    layout.ColorsUsed = 2;
    layout.Palette = {clRed, clBlue};
    layout.Gap = {1, 1, 1, 1};  // would read as index 1 if taken for pixels
    layout.Pixels = Rows({{0}});
    EXPECT_EQ(test::AllPixels(Read(layout)), std::vector<TColor>{clRed});
}

// --- bit depths --------------------------------------------------------------------------

struct TDepthCase {
    const char* Name;
    std::uint16_t BitCount;
    int Width;
    std::vector<TColor> Palette;
    // The bytes of the single row as stored in the file, without the padding to four bytes.
    TBytes Row;
    TPixelFormat Format;
    // The expected colours from left to right, one for each pixel of Width; bits left over in Row
    // must not turn into pixels.
    std::vector<TColor> Colors;
};
void PrintTo(const TDepthCase& c, std::ostream* os) { *os << c.Name; }

class BmpDepth : public ::testing::TestWithParam<TDepthCase> {};

TEST_P(BmpDepth, KeepsOrWidensTheFormat) {
    const TDepthCase& c = GetParam();
    TBmpLayout layout;
    layout.Width = c.Width;
    layout.BitCount = c.BitCount;
    layout.Palette = c.Palette;
    // Needed for tables shorter than the depth allows: the 4-bit case stores 3 colours, and 0
    // would claim 16.
    layout.ColorsUsed = std::uint32_t(c.Palette.size());
    layout.Pixels = Rows({c.Row});
    const TBitmap bitmap = Read(layout);
    EXPECT_EQ(bitmap.PixelFormat(), c.Format);
    // The table must come back at its stored length. The 2-bit picture widens to 4 bits per pixel
    // but keeps its 4 entries and is not filled up to 16.
    EXPECT_EQ(bitmap.ColorTable(), c.Palette);
    EXPECT_EQ(test::AllPixels(bitmap), c.Colors);
}

// Pixels are packed from the highest bits down. The 2-bit byte 00 01 11 00 at width 3 gives
// indices 0, 1 and 3, so red, lime and white, and the last two bits are left over. The 16-bit
// words are stored low byte first: 00 FC is 0xFC00, which without its top bit is 0x7C00, full red
// in 5-5-5.
const TDepthCase kDepthCases[] = {
    {"OneBit", 1, 3, {clBlack, clWhite}, {0b1010'0000}, TPixelFormat::pf1bit, {clWhite, clBlack, clWhite}},
    {"TwoBitsIntoFour", 2, 3, {clRed, clLime, clBlue, clWhite}, {0b00'01'11'00}, TPixelFormat::pf4bit,
     {clRed, clLime, clWhite}},
    {"FourBits", 4, 3, {clBlack, clRed, clLime}, {0x12, 0x00}, TPixelFormat::pf4bit, {clRed, clLime, clBlack}},
    {"EightBits", 8, 2, {clBlack, clRed, clLime}, {2, 1}, TPixelFormat::pf8bit, {clLime, clRed}},
    // 5-5-5 words; the unused top bit is set in the first one.
    {"SixteenBitsAre555", 16, 2, {}, {0x00, 0xFC, 0x1F, 0x00}, TPixelFormat::pf15bit, {clRed, clBlue}},
    {"TwentyFourBits", 24, 1, {}, {0x10, 0x20, 0x30}, TPixelFormat::pf24bit, {RGB(0x30, 0x20, 0x10)}},
    // The fourth byte is not alpha and must not show.
    {"ThirtyTwoBitsIgnoreFourthByte", 32, 1, {}, {0x10, 0x20, 0x30, 0xAB}, TPixelFormat::pf32bit,
     {RGB(0x30, 0x20, 0x10)}},
};

INSTANTIATE_TEST_SUITE_P(Depths, BmpDepth, ::testing::ValuesIn(kDepthCases), kCaseName);

TEST(BmpReader, BitsTheFormatIgnoresAreCleared) {
    // The unused top bit at 16 bits and the fourth byte at 32 bits read as zero in the
    // buffer, so a bitmap written again carries nothing of them.
    const TBitmap sixteen = Read(Changed([](TBmpLayout& s) {
        s.BitCount = 16;
        s.Pixels = Rows({{0x00, 0xFC}});
    }));
    // The stored word 0xFC00 must become 0x7C00. The high byte is the second one in the buffer, so
    // FC turns into 7C.
    EXPECT_EQ(sixteen.ScanLine(0)[1], 0x7C);
    const TBitmap thirtyTwo = Read(Changed([](TBmpLayout& s) {
        s.BitCount = 32;
        s.Pixels = Rows({{0x10, 0x20, 0x30, 0xAB}});
    }));
    EXPECT_EQ(thirtyTwo.ScanLine(0)[3], 0);
}

TEST(BmpReader, RowPaddingAndTrailingBitsAreCleared) {
    TBmpLayout layout;
    layout.Width = 3;
    layout.BitCount = 1;
    layout.Palette = {clBlack, clWhite};
    // Written without Rows, so that the three padding bytes can hold ones instead of zeros.
    layout.Pixels = {0b1011'1111, 0xFF, 0xFF, 0xFF};  // pixels 1, 0, 1, then junk
    const TBitmap bitmap = Read(layout);
    // Only the top three bits belong to the picture: 1011 1111 becomes 1010 0000. The next byte is
    // padding and must be zero too.
    EXPECT_EQ(bitmap.ScanLine(0)[0], 0b1010'0000);
    EXPECT_EQ(bitmap.ScanLine(0)[1], 0);
    EXPECT_EQ(test::AllPixels(bitmap), (std::vector<TColor>{clWhite, clBlack, clWhite}));
}

// --- colour tables -----------------------------------------------------------------------

TEST(BmpReader, PaletteIndexPastTable) {
    TBmpLayout layout;
    layout.Width = 2;
    layout.BitCount = 8;
    layout.ColorsUsed = 1;
    layout.Palette = {clRed};
    layout.Pixels = Rows({{0, 5}});
    const TBitmap bitmap = Read(layout);
    ASSERT_EQ(bitmap.ColorTable().size(), 1u);
    // Index 5 does not exist in a table of one entry and is replaced by 0. The indices are checked
    // as well as the colours because a 5 left in the buffer would show here whatever the colour
    // lookup makes of it.
    EXPECT_EQ(AllIndices(bitmap), (std::vector<int>{0, 0}));
    EXPECT_EQ(test::AllPixels(bitmap), (std::vector<TColor>{clRed, clRed}));
}

TEST(BmpReader, FourBitIndexPastTableEachNibble) {
    TBmpLayout layout;
    layout.Width = 3;
    layout.BitCount = 4;
    layout.ColorsUsed = 2;
    layout.Palette = {clRed, clBlue};
    // The nibbles are 1, 3, 15 and one of padding. With two colours 3 and 15 are replaced by 0,
    // once in the low and once in the high half of a byte, while the valid 1 beside the 3 must
    // survive.
    layout.Pixels = Rows({{0x13, 0xF0}});
    EXPECT_EQ(AllIndices(Read(layout)), (std::vector<int>{1, 0, 0}));
}

TEST(BmpReader, TwoBitIndexPastTable) {
    TBmpLayout layout;
    layout.Width = 4;
    layout.BitCount = 2;
    layout.ColorsUsed = 3;
    layout.Palette = {clRed, clLime, clBlue};
    // The stored indices are 3, 2, 1, 0 and only the 3 is past the table. The pixels widen to 4
    // bits, where a 3 would fit well, so the check has to go by the table's length and not by the
    // depth.
    layout.Pixels = Rows({{0b11'10'01'00}});
    EXPECT_EQ(AllIndices(Read(layout)), (std::vector<int>{0, 2, 1, 0}));
}

TEST(BmpReader, ColorsUsedZeroMeansFullTable) {
    TBmpLayout layout;
    layout.Width = 2;
    layout.BitCount = 1;
    // ColorsUsed keeps its default of 0, which stands for two to the power of the bit count, here
    // two entries.
    layout.Palette = {clRed, clBlue};
    layout.Pixels = Rows({{0b0100'0000}});
    EXPECT_EQ(Read(layout).ColorTable(), (std::vector<TColor>{clRed, clBlue}));
}

TEST(BmpReader, PaletteEntriesPastTwoToTheBitsIgnored) {
    TBmpLayout layout;
    layout.BitCount = 1;
    layout.ColorsUsed = 3;
    layout.Palette = {clRed, clBlue, clLime};
    // The first bit is 1, so the pixel is blue. The third table entry still takes up room in the
    // file although it is ignored: pixels read from right behind the second entry would begin with
    // a byte of lime's entry, 00, and give red.
    layout.Pixels = Rows({{0x80}});
    const TBitmap bitmap = Read(layout);
    EXPECT_EQ(bitmap.ColorTable(), (std::vector<TColor>{clRed, clBlue}));
    EXPECT_EQ(test::AllPixels(bitmap), std::vector<TColor>{clBlue});
}

TEST(BmpReader, Os2TableShorterThanTwoToTheBitsEndsAtPixels) {
    TBmpLayout layout;
    // This header has no colour count and its table entries take 3 bytes. A full 8-bit table would
    // need 768 bytes, but only 6 lie before the pixels, so the table has to end where the pixels
    // start.
    layout.HeaderSize = 12;
    layout.BitCount = 8;
    layout.Width = 2;
    layout.Palette = {clRed, clBlue};
    layout.Pixels = Rows({{1, 0}});
    const TBitmap bitmap = Read(layout);
    EXPECT_EQ(bitmap.ColorTable(), (std::vector<TColor>{clRed, clBlue}));
    EXPECT_EQ(test::AllPixels(bitmap), (std::vector<TColor>{clBlue, clRed}));
}

TEST(BmpReader, TableOfTrueColorFileIgnored) {
    TBmpLayout layout = Changed([](TBmpLayout& s) {
        // Such a table may be stored as a hint for displays with few colours. It must neither
        // reach the bitmap nor be read as pixels.
        s.ColorsUsed = 2;
        s.Palette = {clRed, clBlue};
    });
    const TBitmap bitmap = Read(layout);
    EXPECT_TRUE(bitmap.ColorTable().empty());
    EXPECT_EQ(test::AllPixels(bitmap), std::vector<TColor>{RGB(0x30, 0x20, 0x10)});
}

// --- empty pictures ------------------------------------------------------------------------

TEST(BmpReader, NoPixelsReadsAsEmptyBitmap) {
    for (const std::uint16_t bits : {8, 24}) {
        TBmpLayout layout;
        // Width and height must both be 0 for a file to count as empty; with only one of them 0 it
        // is refused as damaged, as the refused cases check.
        layout.Width = 0;
        layout.Height = 0;
        layout.BitCount = bits;
        if (bits == 8) layout.Palette = {clRed};
        // At 8 bits this states the one entry stored, since 0 would claim 256. At 24 bits the
        // table is empty and 0 is right.
        layout.ColorsUsed = std::uint32_t(layout.Palette.size());
        const TBitmap bitmap = Read(layout);
        EXPECT_TRUE(bitmap.Empty()) << bits;
        EXPECT_EQ(bitmap.Height(), 0) << bits;
    }
}

// --- bit fields --------------------------------------------------------------------------

struct TMaskCase {
    const char* Name;
    std::uint32_t HeaderSize;
    std::uint32_t Compression;
    std::uint16_t BitCount;
    // In the order red, green, blue and, where there is a fourth, alpha.
    std::vector<std::uint32_t> Masks;
    // The bytes of one pixel as stored, lowest byte first, so {0x00, 0xF8} is the word 0xF800.
    TBytes Pixel;
    TPixelFormat Format;
    TColor Color;
};
void PrintTo(const TMaskCase& c, std::ostream* os) { *os << c.Name; }

class BmpBitFields : public ::testing::TestWithParam<TMaskCase> {};

TEST_P(BmpBitFields, DecodesMaskedPixel) {
    const TMaskCase& c = GetParam();
    TBmpLayout layout;
    // Decides where the masks lie: behind a 40-byte header, but inside the longer ones. The cases
    // cover both places.
    layout.HeaderSize = c.HeaderSize;
    layout.Compression = c.Compression;
    layout.BitCount = c.BitCount;
    layout.Masks = c.Masks;
    layout.Pixels = Rows({c.Pixel});
    const TBitmap bitmap = Read(layout);
    EXPECT_EQ(bitmap.PixelFormat(), c.Format);
    EXPECT_EQ(bitmap.Pixel(0, 0), c.Color);
}

// A channel is its masked bits scaled to 0..255 and rounded. In Rgb444 the word is 0x0F80: red 15
// of 15 gives 0xFF, green 8 of 15 gives 136 or 0x88, blue is 0. In Rgb332InV2 red 5 of 7 gives 182
// or 0xB6, green 2 of 7 gives 72.9, rounded up to 73 or 0x49, and blue 1 of 3 gives 85 or 0x55. In
// the 10-bit case green 512 of 1023 gives 0x80 and blue 1 vanishes.
const TMaskCase kMaskCases[] = {
    {"Rgb565After40", 40, kBiBitFields, 16, {0xF800, 0x07E0, 0x001F}, {0x00, 0xF8}, TPixelFormat::pf16bit, clRed},
    {"Rgb555After40", 40, kBiBitFields, 16, {0x7C00, 0x03E0, 0x001F}, {0xE0, 0x03}, TPixelFormat::pf15bit, clLime},
    {"Rgb888After40", 40, kBiBitFields, 32, {0xFF0000, 0xFF00, 0xFF}, {0x10, 0x20, 0x30, 0x40},
     TPixelFormat::pf32bit, RGB(0x30, 0x20, 0x10)},
    {"Argb8888InV3", 56, kBiBitFields, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {0x10, 0x20, 0x30, 0x40},
     TPixelFormat::pf32bit, RGB(0x30, 0x20, 0x10)},
    {"AlphaBitFieldsAfter40", 40, kBiAlphaBitFields, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
     {0x10, 0x20, 0x30, 0x40}, TPixelFormat::pf32bit, RGB(0x30, 0x20, 0x10)},
    {"Rgb565InV4", 108, kBiBitFields, 16, {0xF800, 0x07E0, 0x001F}, {0x1F, 0x00}, TPixelFormat::pf16bit, clBlue},
    {"Rgb565InV5", 124, kBiBitFields, 16, {0xF800, 0x07E0, 0x001F}, {0xE0, 0x07}, TPixelFormat::pf16bit, clLime},
    // Masks TBitmap has no format for widen into 24 bits, each channel scaled to 0..255.
    {"Rgb444", 40, kBiBitFields, 16, {0x0F00, 0x00F0, 0x000F}, {0x80, 0x0F}, TPixelFormat::pf24bit,
     RGB(0xFF, 0x88, 0x00)},
    {"Argb1555InV3", 56, kBiBitFields, 16, {0x7C00, 0x03E0, 0x001F, 0x8000}, {0x1F, 0x80}, TPixelFormat::pf15bit,
     clBlue},
    {"Bgr888Reversed", 40, kBiBitFields, 32, {0xFF, 0xFF00, 0xFF0000}, {0x10, 0x20, 0x30, 0x00},
     TPixelFormat::pf24bit, RGB(0x10, 0x20, 0x30)},
    {"Rgb101010KeepsTopBits", 40, kBiBitFields, 32, {0x3FF00000, 0x000FFC00, 0x000003FF}, {0x01, 0x00, 0xF8, 0x3F},
     TPixelFormat::pf24bit, RGB(0xFF, 0x80, 0x00)},
    {"OneBitChannels", 40, kBiBitFields, 16, {0x4, 0x2, 0x1}, {0x05, 0x00}, TPixelFormat::pf24bit, clFuchsia},
    {"Rgb332InV2", 52, kBiBitFields, 16, {0xE0, 0x1C, 0x03}, {0b101'010'01, 0x00}, TPixelFormat::pf24bit,
     RGB(0xB6, 0x49, 0x55)},
    // A zero mask is a channel that is always 0, whatever the pixel's bits.
    {"Rg880BlueMaskZero", 40, kBiBitFields, 16, {0xFF00, 0x00FF, 0}, {0x40, 0x80}, TPixelFormat::pf24bit,
     RGB(0x80, 0x40, 0x00)},
    {"RedMaskZero", 40, kBiBitFields, 16, {0, 0x03E0, 0x001F}, {0xFF, 0xFF}, TPixelFormat::pf24bit, clAqua},
    {"AllMasksZero", 40, kBiBitFields, 32, {0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF}, TPixelFormat::pf24bit, clBlack},
};

INSTANTIATE_TEST_SUITE_P(Masks, BmpBitFields, ::testing::ValuesIn(kMaskCases), kCaseName);

TEST(BmpReader, MasksOfInfoHeaderWithRgbCompressionIgnored) {
    // A V5 header's masks mean nothing for BI_RGB: 16 bits stay 5-5-5.
    TBmpLayout layout;
    layout.HeaderSize = 124;
    layout.BitCount = 16;
    layout.Masks = {0xF800, 0x07E0, 0x001F};
    // The word 0x7C00 tells the two layouts apart: in 5-5-5 it is pure red, while under the 5-6-5
    // masks above it would be red 15 of 31 mixed with green 32 of 63.
    layout.Pixels = Rows({{0x00, 0x7C}});
    const TBitmap bitmap = Read(layout);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf15bit);
    EXPECT_EQ(bitmap.Pixel(0, 0), clRed);
}

// --- RLE -----------------------------------------------------------------------------------

struct TRleCase {
    const char* Name;
    std::uint32_t Compression;
    int Width;
    int Height;  // negative for a top-down file
    TBytes Data;
    std::vector<int> Indices;  // top row first
};
void PrintTo(const TRleCase& c, std::ostream* os) { *os << c.Name; }

class BmpRle : public ::testing::TestWithParam<TRleCase> {};

TEST_P(BmpRle, DecodesIndices) {
    const TRleCase& c = GetParam();
    TBmpLayout layout;
    layout.Width = c.Width;
    layout.Height = c.Height;
    layout.Compression = c.Compression;
    layout.BitCount = c.Compression == kBiRle8 ? 8 : 4;
    // The valid indices are 0 to 5, so cases with 7, 200 or the nibbles 7 and 15 test the
    // replacement by 0.
    layout.ColorsUsed = 6;
    layout.Palette = {clBlack, clRed, clLime, clBlue, clWhite, clGray};
    layout.Pixels = c.Data;
    layout.ImageSize = std::uint32_t(c.Data.size());
    const TBitmap bitmap = Read(layout);
    EXPECT_EQ(bitmap.PixelFormat(), c.Compression == kBiRle8 ? TPixelFormat::pf8bit : TPixelFormat::pf4bit);
    EXPECT_EQ(AllIndices(bitmap), c.Indices);
}

// The same indices decoded a row at a time, from data fetched a byte at a time, as the
// band readers decode their files.
TEST_P(BmpRle, DecodesTheSameRowByRowFromDataInPieces) {
    const TRleCase& c = GetParam();
    // Filled in by hand, as the decoder is used here without a file around the data. Height is
    // positive and the direction is kept in TopDown, unlike in the file, where the sign carries
    // both.
    TBmpHeader header;
    header.Width = c.Width;
    header.Height = std::abs(c.Height);
    header.TopDown = c.Height < 0;
    header.BitCount = c.Compression == kBiRle8 ? 8 : 4;
    header.Storage = c.Compression == kBiRle8 ? TBmpStorage::Rle8 : TBmpStorage::Rle4;
    TBitmap bitmap(c.Width, header.Height, c.Compression == kBiRle8 ? TPixelFormat::pf8bit : TPixelFormat::pf4bit);
    std::size_t at = 0;
    // The 6 is the number of table entries, the same as in the test above, so that indices past
    // the table come out alike. The source gives one byte for each call and 0 at the end of the
    // data, so a command of two or more bytes is always split between calls.
    TBmpRleDecoder decoder(header, 6, [&](std::span<std::uint8_t> into) {
        if (at == c.Data.size() || into.empty()) return std::size_t(0);
        into[0] = c.Data[at++];
        return std::size_t(1);
    });
    // Each call moves the limit on by one row. The decoder therefore has to keep its place in the
    // data and in the picture from call to call, even when a delta or a clipped run lies between
    // two rows.
    for (int fileRow = 0; fileRow < header.Height; ++fileRow)
        decoder.DecodeUpTo(fileRow + 1, [&](int row) {
            // Rows are asked for by their number in the file, and only the row now due may be
            // asked for.
            EXPECT_EQ(row, fileRow);
            return bitmap.ScanLine(header.TopDown ? row : header.Height - 1 - row);
        });
    EXPECT_EQ(AllIndices(bitmap), c.Indices);
}

// Data comes in pairs of count and value. After a count of 0 the next byte is a command: 0 ends
// the line, 1 ends the picture, 2 moves right and on by the two bytes that follow, and 3 or more
// starts that many literal pixels, padded to an even number of bytes. In
// Rle8DeltaSkipsTakeIndexZero one pixel of index 1 is set, the move by 2 and 1 leads to column 3
// of the next row, and a 2 is set there; the skipped pixels are 0.
const TRleCase kRleCases[] = {
    // The file's first row is the bottom one.
    {"Rle8RunsAndEndOfLine", kBiRle8, 3, 2, {2, 1, 1, 2, 0, 0, 3, 1, 0, 1}, {1, 1, 1, 1, 1, 2}},
    {"Rle8LiteralPaddedToWord", kBiRle8, 3, 1, {0, 3, 1, 2, 3, 0, 0, 1}, {1, 2, 3}},
    {"Rle8DeltaSkipsTakeIndexZero", kBiRle8, 4, 2, {1, 1, 0, 2, 2, 1, 1, 2, 0, 1}, {0, 0, 0, 2, 1, 0, 0, 0}},
    {"Rle8EarlyEndOfPictureLeavesZeros", kBiRle8, 2, 2, {1, 1, 0, 1}, {0, 0, 1, 0}},
    {"Rle8RunPastRowEndClipped", kBiRle8, 2, 2, {5, 1, 0, 0, 1, 2, 0, 1}, {2, 0, 1, 1}},
    {"Rle8LiteralPastRowEndClipped", kBiRle8, 2, 1, {0, 3, 1, 2, 3, 0, 0, 1}, {1, 2}},
    {"Rle8RunWithoutEndOfLineStaysOnRow", kBiRle8, 2, 2, {2, 1, 2, 2, 0, 1}, {0, 0, 1, 1}},
    {"Rle8DataEndingWithoutEscapeEndsPicture", kBiRle8, 2, 1, {2, 3}, {3, 3}},
    {"Rle8IndexPastTable", kBiRle8, 2, 1, {1, 7, 0, 3, 1, 200, 5, 0, 0, 1}, {0, 1}},
    {"Rle8DeltaPastLastRowEnds", kBiRle8, 2, 1, {0, 2, 0, 5, 2, 1}, {0, 0}},
    {"Rle8CommandsAfterLastRowIgnored", kBiRle8, 1, 1, {1, 1, 0, 0, 1, 2, 0, 0, 1, 3}, {1}},
    {"Rle4RunAlternatesNibbles", kBiRle4, 3, 1, {3, 0x12, 0, 1}, {1, 2, 1}},
    {"Rle4LiteralNibbles", kBiRle4, 3, 1, {0, 3, 0x12, 0x30, 0, 1}, {1, 2, 3}},
    {"Rle4LiteralOddBytesPadded", kBiRle4, 5, 1, {0, 5, 0x12, 0x34, 0x50, 0, 0, 1}, {1, 2, 3, 4, 5}},
    {"Rle4RunPastRowEndClipped", kBiRle4, 3, 2, {5, 0x12, 0, 0, 1, 0x30, 0, 1}, {3, 0, 0, 1, 2, 1}},
    {"Rle4DeltaSkipsTakeIndexZero", kBiRle4, 3, 1, {0, 2, 2, 0, 1, 0x40, 0, 1}, {0, 0, 4}},
    {"Rle4IndexPastTable", kBiRle4, 2, 1, {2, 0x7F, 0, 1}, {0, 0}},
    // A negative height: the file's first row is the top one, and a delta moves down.
    {"Rle8TopDownFirstRowOnTop", kBiRle8, 3, -2, {2, 1, 1, 2, 0, 0, 3, 1, 0, 1}, {1, 1, 2, 1, 1, 1}},
    {"Rle8TopDownDeltaMovesDown", kBiRle8, 4, -2, {1, 1, 0, 2, 2, 1, 1, 2, 0, 1}, {1, 0, 0, 0, 0, 0, 0, 2}},
    {"Rle4TopDownFirstRowOnTop", kBiRle4, 3, -2, {3, 0x12, 0, 0, 3, 0x34, 0, 1}, {1, 2, 1, 3, 4, 3}},
};

INSTANTIATE_TEST_SUITE_P(Rle, BmpRle, ::testing::ValuesIn(kRleCases), kCaseName);

TEST(BmpReader, RleImageSizeBoundsTheData) {
    // Bytes past biSizeImage are not pixel data.
    TBmpLayout layout;
    layout.Width = 2;
    layout.BitCount = 8;
    layout.Compression = kBiRle8;
    layout.Palette = {clBlack, clRed};
    layout.ColorsUsed = 2;
    layout.Pixels = {1, 1, 1, 1};
    // Covers only the first run, which sets one pixel. If the second were read too, the result
    // would be 1, 1 instead of 1, 0.
    layout.ImageSize = 2;
    EXPECT_EQ(AllIndices(Read(layout)), (std::vector<int>{1, 0}));
}

// --- embedded PNG images -------------------------------------------------------------------

// A 2 x 2 PNG: red, lime on top, blue, white at the bottom; half the alpha on lime, which
// a bitmap ignores as it ignores the fourth byte of 32-bit pixels.
TBytes TwoByTwoPng(int colorType = PNG_COLOR_TYPE_RGB_ALPHA) {
    // The pixels must match the colour type, 4 bytes each with alpha and 3 without, top row first.
    test::TPngLayout png;
    png.Width = 2;
    png.Height = 2;
    png.ColorType = colorType;
    if (colorType == PNG_COLOR_TYPE_RGB_ALPHA)
        png.Pixels = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 255, 255, 255, 255};
    else
        png.Pixels = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    return test::BuildPng(png);
}

// A bitmap file of width x height whose rows are the given PNG or JPEG bytes.
TBmpLayout EmbeddingBitmap(std::uint32_t compression, TBytes image, int width, int height) {
    TBmpLayout layout;
    layout.Width = width;
    layout.Height = height;
    // The embedded image brings its own depth, so the header may leave this at 0. Callers that
    // want another value set it on the returned layout.
    layout.BitCount = 0;
    layout.Compression = compression;
    // Has to be read before the bytes are moved away in the next line, or the size would no longer
    // be the image's.
    layout.ImageSize = std::uint32_t(image.size());
    layout.Pixels = std::move(image);
    return layout;
}

// Width and height are what the bitmap header claims, not what the image holds, so a case can make
// the two disagree.
TBmpLayout PngBitmap(TBytes png, int width = 2, int height = 2) {
    return EmbeddingBitmap(kBiPng, std::move(png), width, height);
}

struct TPngCase {
    const char* Name;
    // A function rather than a finished layout, so the image is built when its test runs and not
    // while the static table is being set up.
    std::function<TBmpLayout()> Make;
};
void PrintTo(const TPngCase& c, std::ostream* os) { *os << c.Name; }

class BmpPng : public ::testing::TestWithParam<TPngCase> {};

TEST_P(BmpPng, DecodesTheImageAsTwentyFourBits) {
    const TBitmap bitmap = Read(GetParam().Make());
    ASSERT_EQ(bitmap.Width(), 2);
    ASSERT_EQ(bitmap.Height(), 2);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(bitmap.Pixel(0, 0), clRed);
    // This pixel has an alpha of 128 in the RGBA cases; full lime shows that it was not blended
    // with a background.
    EXPECT_EQ(bitmap.Pixel(1, 0), clLime);
    EXPECT_EQ(bitmap.Pixel(0, 1), clBlue);
    EXPECT_EQ(bitmap.Pixel(1, 1), clWhite);
}

const TPngCase kPngCases[] = {
    {"RgbaWithBitCountZero", [] { return PngBitmap(TwoByTwoPng()); }},
    {"RgbWithBitCountZero", [] { return PngBitmap(TwoByTwoPng(PNG_COLOR_TYPE_RGB)); }},
    {"BitCountTwentyFour", [] {
         TBmpLayout layout = PngBitmap(TwoByTwoPng(PNG_COLOR_TYPE_RGB));
         layout.BitCount = 24;
         return layout;
     }},
    // The image stores its top row first whatever the height's sign says.
    {"NegativeHeight", [] { return PngBitmap(TwoByTwoPng(), 2, -2); }},
    {"ImageSizeZeroTakesTheRestOfTheFile", [] {
         TBmpLayout layout = PngBitmap(TwoByTwoPng());
         // As with a stored size of 0 for plain rows, the data then reaches to the end of the
         // file.
         layout.ImageSize = 0;
         return layout;
     }},
    {"InV5Header", [] {
         TBmpLayout layout = PngBitmap(TwoByTwoPng());
         layout.HeaderSize = 124;
         return layout;
     }},
};

INSTANTIATE_TEST_SUITE_P(Embedded, BmpPng, ::testing::ValuesIn(kPngCases), kCaseName);

// 16 x 8 JPEG: the left half red, the right half blue, edges on block boundaries so the
// colours survive the compression nearly unchanged.
TBytes RedBlueJpeg() {
    test::TJpegLayout jpeg;
    jpeg.Width = 16;
    jpeg.Height = 8;
    jpeg.Quality = 100;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            // The edge at x = 8 falls between two 8 x 8 blocks, so each block holds a single
            // colour and has no detail to lose.
            const bool red = x < 8;
            jpeg.Pixels.insert(jpeg.Pixels.end(), {std::uint8_t(red ? 255 : 0), 0, std::uint8_t(red ? 0 : 255)});
        }
    return test::BuildJpeg(jpeg);
}

void ExpectNear(TColor actual, TColor expected) {
    // JPEG is lossy even at quality 100, so each channel may be off by up to 8.
    EXPECT_NEAR(RedOf(actual), RedOf(expected), 8);
    EXPECT_NEAR(GreenOf(actual), GreenOf(expected), 8);
    EXPECT_NEAR(BlueOf(actual), BlueOf(expected), 8);
}

TEST(BmpJpeg, ColourImageDecodesAsTwentyFourBits) {
    const TBitmap bitmap = Read(EmbeddingBitmap(kBiJpeg, RedBlueJpeg(), 16, 8));
    ASSERT_EQ(bitmap.Width(), 16);
    ASSERT_EQ(bitmap.Height(), 8);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
    // Both samples lie well inside their half, away from the edge between the colours.
    ExpectNear(bitmap.Pixel(2, 3), clRed);
    ExpectNear(bitmap.Pixel(13, 5), clBlue);
}

TEST(BmpJpeg, GreyImageDecodesAsGreyIndices) {
    test::TJpegLayout jpeg;
    jpeg.Width = 8;
    jpeg.Height = 8;
    jpeg.ColorSpace = JCS_GRAYSCALE;
    jpeg.Quality = 100;
    jpeg.Pixels.assign(64, 0x60);
    TBmpLayout layout = EmbeddingBitmap(kBiJpeg, test::BuildJpeg(jpeg), 8, 8);
    // Has to follow EmbeddingBitmap, which sets the depth to 0. In a file of plain rows, 8 bits
    // with ColorsUsed at 0 would call for 256 stored entries and be refused without them; here the
    // grey table cannot come from the file.
    layout.BitCount = 8;  // as some writers say, with no colour table stored
    layout.ColorsUsed = 0;
    const TBitmap bitmap = Read(layout);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf8bit);
    ExpectNear(bitmap.Pixel(4, 4), RGB(0x60, 0x60, 0x60));
}

// --- refused files -------------------------------------------------------------------------

struct TRefusedCase {
    const char* Name;
    std::function<TBytes()> Make;
    TKind Expected;
};
void PrintTo(const TRefusedCase& c, std::ostream* os) { *os << c.Name; }

class BmpRefused : public ::testing::TestWithParam<TRefusedCase> {};

TEST_P(BmpRefused, ThrowsClearError) {
    const TRefusedCase& c = GetParam();
    // Built outside the try block, so an error raised while making the file is not mistaken for
    // the reader's refusal.
    const TBytes file = c.Make();
    try {
        ReadBmp(file);
        // Reached only if the reader accepts the file. An exception of another type is not caught
        // below and fails the test as well.
        FAIL() << "no error";
    } catch (const EPictureError& error) {
        EXPECT_EQ(error.Kind(), c.Expected) << error.Message();
        // Damaged and too large files have one fixed message each, which is compared in full. The
        // message for an unsupported file names the feature, so here only its kind is checked.
        if (c.Expected == TKind::Damaged) {
            EXPECT_EQ(error.Message(), DamagedError(TPictureFormat::Bitmap).Message());
        } else if (c.Expected == TKind::TooLarge) {
            EXPECT_EQ(error.Message(), TooLargeError().Message());
        }
    }
}

std::function<TBytes()> File(const std::function<void(TBmpLayout&)>& change) {
    // The change is captured by value because the returned function runs much later, when the
    // argument it was made from is gone.
    return [change] { return test::BuildBmp(Changed(change)); };
}

std::function<TBytes()> Bytes(TBytes bytes) {
    return [bytes] { return bytes; };
}

// A file cut to its first count bytes.
std::function<TBytes()> Cut(const std::function<void(TBmpLayout&)>& change, std::size_t count) {
    return [change, count] {
        TBytes file = test::BuildBmp(Changed(change));
        // The headers are left as they were and still describe the whole file. The count should be
        // below the built size, since resize would otherwise append zeros.
        file.resize(count);
        return file;
    };
}

std::function<TBytes()> Rle8(TBytes data) {
    // One row of 4 pixels with a valid two-entry table, so that a refusal comes from the
    // run-length data alone.
    return File([data](TBmpLayout& s) {
        s.Width = 4;
        s.BitCount = 8;
        s.Compression = kBiRle8;
        s.Palette = {clBlack, clWhite};
        s.ColorsUsed = 2;
        s.Pixels = data;
    });
}

std::function<TBytes()> Masked(std::uint16_t bits, std::vector<std::uint32_t> masks) {
    return File([bits, masks](TBmpLayout& s) {
        s.BitCount = bits;
        s.Compression = kBiBitFields;
        s.Masks = masks;
        // One zero pixel of the right size, 2 bytes at 16 bits and 4 at 32, so that the masks are
        // at fault and not missing pixel data.
        s.Pixels = Rows({TBytes(bits / 8, 0)});
    });
}

// Many cases change one thing in a valid 1 x 1 file. The expected kinds also fix the order of the
// checks: 10000 x 10000 pixels are within the budget but need 300 MB the file does not have, so it
// is damaged, while 65536 x 65536 is too large although its data is missing too. That product is 2
// to the power of 32 and would wrap to 0 in 32 bits. The smallest 32-bit height is refused because
// it has no positive counterpart.
const TRefusedCase kRefusedCases[] = {
    {"EmptyFile", Bytes({}), TKind::Damaged},
    {"OnlyMagic", Bytes({'B', 'M'}), TKind::Damaged},
    {"WrongMagic", File([](TBmpLayout& s) { s.Magic = 0x5858; }), TKind::Damaged},
    {"BitmapArray", File([](TBmpLayout& s) { s.Magic = 0x4142; }), TKind::Unsupported},
    {"HeaderTruncated", Cut([](TBmpLayout&) {}, 14 + 20), TKind::Damaged},
    {"HeaderSizeUnknown", File([](TBmpLayout& s) { s.HeaderSize = 44; }), TKind::Damaged},
    {"HeaderSizeTooSmall", File([](TBmpLayout& s) { s.HeaderSize = 8; }), TKind::Damaged},
    {"OffBitsPastEnd", File([](TBmpLayout& s) { s.OffBits = 0xFFFFFFFF; }), TKind::Damaged},
    {"OffBitsInsideHeader", File([](TBmpLayout& s) { s.OffBits = 20; }), TKind::Damaged},
    {"OffBitsZero", File([](TBmpLayout& s) { s.OffBits = 0; }), TKind::Damaged},
    {"HeightIntMin", File([](TBmpLayout& s) { s.Height = std::numeric_limits<std::int32_t>::min(); }), TKind::Damaged},
    {"NegativeWidth", File([](TBmpLayout& s) { s.Width = -1; }), TKind::Damaged},
    {"ZeroWidthWithHeight", File([](TBmpLayout& s) { s.Width = 0; }), TKind::Damaged},
    {"ZeroHeightWithWidth", File([](TBmpLayout& s) { s.Height = 0; }), TKind::Damaged},
    {"PlanesZero", File([](TBmpLayout& s) { s.Planes = 0; }), TKind::Damaged},
    {"PlanesTwo", File([](TBmpLayout& s) { s.Planes = 2; }), TKind::Damaged},
    {"BitCountZero", File([](TBmpLayout& s) { s.BitCount = 0; }), TKind::Damaged},
    {"BitCountSeven", File([](TBmpLayout& s) { s.BitCount = 7; }), TKind::Damaged},
    {"BitCount30000", File([](TBmpLayout& s) { s.BitCount = 30000; }), TKind::Damaged},
    {"BitCount64", File([](TBmpLayout& s) { s.BitCount = 64; }), TKind::Unsupported},
    {"PixelsTruncated", File([](TBmpLayout& s) { s.Height = 2; }), TKind::Damaged},
    {"LastRowPaddingMissing", Cut([](TBmpLayout&) {}, 14 + 40 + 3), TKind::Damaged},
    {"DeclaredDataCannotFit", File([](TBmpLayout& s) { s.Width = s.Height = 10000; }), TKind::Damaged},
    {"OverPixelBudget", File([](TBmpLayout& s) { s.Width = s.Height = 65536; }), TKind::TooLarge},
    {"OverPixelBudgetTopDown", File([](TBmpLayout& s) { s.Width = 65536, s.Height = -65536; }), TKind::TooLarge},
    {"WidestRow", File([](TBmpLayout& s) { s.Width = std::numeric_limits<std::int32_t>::max(); }), TKind::TooLarge},
    {"Core12OverPixelBudget", File([](TBmpLayout& s) { s.HeaderSize = 12, s.Width = s.Height = 0xFFFF; }),
     TKind::TooLarge},
    {"ColorTableSizeHuge", File([](TBmpLayout& s) {
         s.BitCount = 8;
         // At 4 bytes an entry this table would take about 8 GB, a size that does not fit in 32
         // bits, while the file holds two entries.
         s.ColorsUsed = 0x7FFFFFFF;
         s.Palette = {clRed, clBlue};
     }),
     TKind::Damaged},
    {"ColorTableLongerThanRoom", File([](TBmpLayout& s) {
         s.BitCount = 8;
         // That is 1024 bytes of table, but only 8 lie between the header and the pixels.
         s.Palette = {clRed, clBlue};  // ColorsUsed 0 means 256 entries
     }),
     TKind::Damaged},
    {"IndexedWithoutTable", File([](TBmpLayout& s) {
         s.BitCount = 8;
         s.Pixels = Rows({{0}});
     }),
     TKind::Damaged},
    {"JpegCompressionWithRows", File([](TBmpLayout& s) { s.Compression = kBiJpeg; }), TKind::Damaged},
    {"PngSizeDiffersFromHeader", [] { return test::BuildBmp(PngBitmap(TwoByTwoPng(), 2, 3)); }, TKind::Damaged},
    {"PngOverBudgetInSmallHeader",
     [] {
         TBytes png = TwoByTwoPng();
         // The bitmap header still says 2 x 2. Too large is expected rather than damaged, so the
         // image's own size has to be held to the budget before it is compared with the header's.
         test::ClaimPngSize(png, 60000, 60000);
         return test::BuildBmp(PngBitmap(png));
     },
     TKind::TooLarge},
    {"PngCutByImageSize",
     [] {
         TBmpLayout layout = PngBitmap(TwoByTwoPng());
         // The file keeps all its bytes; only the stated size shrinks, and the reader must not
         // look past it. A PNG's closing chunk takes 12 bytes, so a shorter cut would leave the
         // pixel data whole.
         layout.ImageSize -= 20;  // into the image data
         return test::BuildBmp(layout);
     },
     TKind::Damaged},
    {"PngDataNotPng", [] { return test::BuildBmp(PngBitmap(TBytes(64, 0x42))); }, TKind::Damaged},
    {"PngCompressionWithRows", File([](TBmpLayout& s) { s.Compression = 5; }), TKind::Damaged},
    {"JpegSizeDiffersFromHeader", [] { return test::BuildBmp(EmbeddingBitmap(kBiJpeg, RedBlueJpeg(), 16, 9)); },
     TKind::Damaged},
    {"JpegOverBudgetInSmallHeader",
     [] {
         TBytes jpeg = RedBlueJpeg();
         // As with the PNG, the size claimed inside the image exceeds the budget while the bitmap
         // header states a small one.
         test::ClaimJpegSize(jpeg, 65000, 65000);
         return test::BuildBmp(EmbeddingBitmap(kBiJpeg, jpeg, 16, 8));
     },
     TKind::TooLarge},
    {"JpegCutByImageSize",
     [] {
         TBmpLayout layout = EmbeddingBitmap(kBiJpeg, RedBlueJpeg(), 16, 8);
         layout.ImageSize /= 2;
         return test::BuildBmp(layout);
     },
     TKind::Damaged},
    {"HuffmanOneBit", File([](TBmpLayout& s) {
         s.BitCount = 1;
         // At 1 bit this value means Huffman coding and not bit fields, so the file is
         // unsupported; at 8 or 24 bits the same value is damaged.
         s.Compression = 3;
         s.Palette = {clBlack, clWhite};
     }),
     TKind::Unsupported},
    {"Os2Rle24", File([](TBmpLayout& s) {
         s.HeaderSize = 64;
         // With the 64-byte header 4 means run-length coding at 24 bits. The same number with the
         // default header means JPEG, and the file is then damaged because its rows are no JPEG
         // image.
         s.Compression = 4;
     }),
     TKind::Unsupported},
    {"Os2Huffman", File([](TBmpLayout& s) {
         s.HeaderSize = 64;
         s.Compression = 3;
     }),
     TKind::Unsupported},
    {"CmykCompression", File([](TBmpLayout& s) { s.Compression = 11; }), TKind::Unsupported},
    {"UnknownCompression", File([](TBmpLayout& s) { s.Compression = 9; }), TKind::Damaged},
    {"Rle8AtTwentyFourBits", File([](TBmpLayout& s) { s.Compression = kBiRle8; }), TKind::Damaged},
    {"Rle4AtEightBits", File([](TBmpLayout& s) {
         s.BitCount = 8;
         s.Compression = kBiRle4;
         // The table is complete and its length stated, so what is left to refuse is 4-bit
         // run-length coding at 8 bits.
         s.Palette = {clRed};
         s.ColorsUsed = 1;
     }),
     TKind::Damaged},
    {"Rle8LiteralTruncated", Rle8({0, 4, 1, 1}), TKind::Damaged},
    {"Rle8DeltaTruncated", Rle8({0, 2, 1}), TKind::Damaged},
    {"Rle8OddByteLeft", Rle8({2, 1, 0}), TKind::Damaged},
    {"BitFieldsAtTwentyFourBits", Masked(24, {0xFF0000, 0xFF00, 0xFF}), TKind::Damaged},
    {"BitFieldsAtEightBits", Masked(8, {0xE0, 0x1C, 0x03}), TKind::Damaged},
    {"BitFieldsMasksMissing", Cut([](TBmpLayout& s) { s.BitCount = 16, s.Compression = kBiBitFields; }, 14 + 40 + 4),
     TKind::Damaged},
    {"MaskZeroNextToOverlap", Masked(16, {0, 0x07E0, 0x07FF}), TKind::Damaged},
    {"MasksOverlap", Masked(16, {0xFC00, 0x07E0, 0x001F}), TKind::Damaged},
    {"MaskNotContiguous", Masked(16, {0xF00F, 0x0FF0, 0x0000}), TKind::Damaged},
    {"MaskGreenSplit", Masked(32, {0xFF0000, 0xF00F, 0xFF}), TKind::Damaged},
    {"MaskPastSixteenBits", Masked(16, {0x1F0000, 0x07E0, 0x001F}), TKind::Damaged},
    {"AlphaMaskOverlapsColor", File([](TBmpLayout& s) {
         s.HeaderSize = 56;
         s.BitCount = 32;
         s.Compression = kBiBitFields;
         // The alpha mask shares its low byte with blue. Alpha is not kept in the bitmap, yet its
         // mask is checked like the others; with 0xFF000000 the same header is accepted.
         s.Masks = {0xFF0000, 0xFF00, 0xFF, 0xFF0000FF};
         s.Pixels = Rows({{0, 0, 0, 0}});
     }),
     TKind::Damaged},
};

INSTANTIATE_TEST_SUITE_P(Hostile, BmpRefused, ::testing::ValuesIn(kRefusedCases), kCaseName);

TEST(BmpReader, UnsupportedErrorSaysWhat) {
    try {
        Read(Changed([](TBmpLayout& s) { s.Compression = 11; }));
        FAIL() << "no error";
    } catch (const EPictureError& error) {
        // The whole text is compared, including the part that names the feature, so a change of
        // wording in the reader has to be made here too.
        EXPECT_EQ(error.Message(), "Nicht unterstütztes Bitmap-Format: CMYK-Farben");
    }
}

}  // namespace
}  // namespace mirvane
