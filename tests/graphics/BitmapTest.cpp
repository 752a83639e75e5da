#include "Bitmap.h"
#include "Exception.h"
#include "TestBitmaps.h"

#include <gtest/gtest.h>

#include <random>

namespace mirvane {
namespace {

TEST(Bitmap, NewBitmapIsEmptyAndClipsToNothing) {
    const TBitmap bitmap;
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
    EXPECT_EQ(bitmap.Canvas().ClipRect(), (TRect{0, 0, 0, 0}));
    EXPECT_EQ(TBitmap(7, 3, TPixelFormat::pf8bit).Canvas().ClipRect(), (TRect{0, 0, 7, 3}));
    EXPECT_TRUE(TBitmap(5, 0, TPixelFormat::pf24bit).Empty());
}

TEST(Bitmap, RejectsBadSizesAndChangesNothing) {
    TBitmap bitmap(2, 2, TPixelFormat::pf24bit);
    EXPECT_THROW(bitmap.SetSize(-1, 4), Exception);
    EXPECT_THROW(bitmap.SetSize(1 << 15, (1 << 13) + 1), Exception);  // just over the pixel budget
    EXPECT_EQ(bitmap.Width(), 2);
    EXPECT_EQ(bitmap.Height(), 2);
    EXPECT_THROW(bitmap.Pixel(2, 0), Exception);
    EXPECT_THROW(bitmap.SetPixel(0, -1, clRed), Exception);
}

struct StoreCase {
    TPixelFormat format;
    TColor written;
    TColor stored;
};

// 15 and 16 bits keep the top bits of each channel and widen by repeating them.
TEST(Bitmap, WritesStoreWhatTheFormatHolds) {
    const StoreCase cases[] = {
        {TPixelFormat::pf24bit, 0xFF123456u, 0x123456u},
        {TPixelFormat::pf32bit, 0x00ABCDEFu, 0xABCDEFu},
        {TPixelFormat::pf15bit, clWhite, clWhite},
        {TPixelFormat::pf15bit, RGB(130, 135, 7), RGB(132, 132, 0)},
        {TPixelFormat::pf16bit, RGB(130, 130, 7), RGB(132, 130, 0)},
        {TPixelFormat::pf16bit, clWhite, clWhite},
        {TPixelFormat::pf1bit, RGB(100, 100, 100), clBlack},
        {TPixelFormat::pf1bit, RGB(200, 100, 100), clWhite},
        {TPixelFormat::pf4bit, RGB(250, 5, 5), clRed},
        {TPixelFormat::pf8bit, RGB(52, 101, 204), RGB(51, 102, 204)},
    };
    for (const auto& c : cases) {
        TBitmap bitmap(3, 1, c.format);
        bitmap.SetPixel(1, 0, c.written);
        EXPECT_EQ(bitmap.Pixel(1, 0), c.stored) << test::FormatName(c.format) << std::hex << " " << c.written;
        EXPECT_EQ(bitmap.Stored(c.written), c.stored);
        bitmap.SetPixel(1, 0, bitmap.Pixel(1, 0));
        EXPECT_EQ(bitmap.Pixel(1, 0), c.stored) << "write, read, write is stable";
        EXPECT_EQ(bitmap.Pixel(0, 0), bitmap.Pixel(2, 0)) << "neighbours untouched";
    }
}

TEST(Bitmap, NearestColourMatchesAFullSearchWithLowestIndexOnTies) {
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        std::vector<TColor> table(std::size_t(1 + rng() % 256));
        for (TColor& c : table) c = rng() % 4 == 0 ? RGB(std::uint8_t(rng() % 4 * 64), 0, 0) : rng() & 0xFFFFFF;
        TBitmap bitmap(1, 1, TPixelFormat::pf8bit);
        bitmap.SetColorTable(table);
        for (int k = 0; k < 2000; ++k) {
            const TColor c = rng() & 0xFFFFFF;
            std::size_t best = 0;
            int bestDist = 1 << 30;
            for (std::size_t i = 0; i < table.size(); ++i) {
                const int dr = RedOf(table[i]) - RedOf(c), dg = GreenOf(table[i]) - GreenOf(c),
                          db = BlueOf(table[i]) - BlueOf(c);
                const int d = dr * dr + dg * dg + db * db;
                if (d < bestDist) bestDist = d, best = i;
            }
            ASSERT_EQ(bitmap.NearestIndex(c), best) << "table of " << table.size() << std::hex << " colour " << c;
        }
    }
    TBitmap ties(1, 1, TPixelFormat::pf4bit);
    ties.SetColorTable({RGB(10, 0, 0), RGB(0, 0, 0), RGB(0, 0, 0), RGB(20, 0, 0)});
    EXPECT_EQ(ties.NearestIndex(RGB(15, 0, 0)), 0);  // equally far from entries 0 and 3
    EXPECT_EQ(ties.NearestIndex(RGB(1, 0, 0)), 1);
}

// Every 16-bit pixel value reads as a colour that writes back the same value and is
// stored as itself, each channel widened by repeating its top bits.
TEST(Bitmap, SixteenBitPixelsReadAndWriteBackExactly) {
    struct TWidened {
        TPixelFormat Format;
        std::uint16_t Pixel;
        TColor Read;
    };
    const TWidened cases[] = {{TPixelFormat::pf15bit, 0x7FFF, clWhite}, {TPixelFormat::pf16bit, 0xFFFF, clWhite},
                              {TPixelFormat::pf15bit, 0x4210, RGB(132, 132, 132)},  // 10000 in each channel
                              {TPixelFormat::pf16bit, 0x8410, RGB(132, 130, 132)},  // green 100000
                              {TPixelFormat::pf16bit, 0x07E0, RGB(0, 255, 0)},     {TPixelFormat::pf15bit, 0x001F, RGB(0, 0, 255)}};
    for (const TWidened& c : cases) {
        TBitmap bitmap(1, 1, c.Format);
        bitmap.ScanLine(0)[0] = std::uint8_t(c.Pixel);
        bitmap.ScanLine(0)[1] = std::uint8_t(c.Pixel >> 8);
        EXPECT_EQ(bitmap.Pixel(0, 0), c.Read) << std::hex << c.Pixel;
    }
    for (const TPixelFormat format : {TPixelFormat::pf15bit, TPixelFormat::pf16bit}) {
        TBitmap bitmap(1, 1, format);
        const std::uint32_t values = format == TPixelFormat::pf15bit ? 0x8000 : 0x10000;
        for (std::uint32_t v = 0; v < values; ++v) {
            bitmap.ScanLine(0)[0] = std::uint8_t(v);
            bitmap.ScanLine(0)[1] = std::uint8_t(v >> 8);
            const TColor read = bitmap.Pixel(0, 0);
            ASSERT_EQ(bitmap.Stored(read), read) << std::hex << v;
            bitmap.SetPixel(0, 0, 0);
            bitmap.SetPixel(0, 0, read);
            ASSERT_EQ(bitmap.ScanLine(0)[0] | bitmap.ScanLine(0)[1] << 8, int(v)) << std::hex << v;
        }
    }
}

TEST(Bitmap, AssignMakesAnIndependentCopy) {
    TBitmap source = test::RandomBitmap(5, 3, TPixelFormat::pf4bit, 3);
    TBitmap copy;
    copy.Assign(source);
    EXPECT_EQ(copy.PixelFormat(), TPixelFormat::pf4bit);
    EXPECT_EQ(copy.ColorTable(), source.ColorTable());
    const auto pixels = test::AllPixels(source);
    EXPECT_EQ(test::AllPixels(copy), pixels);
    copy.SetPixel(0, 0, copy.Pixel(0, 0) ^ 0xFFFFFF);
    copy.SetColorTable({clRed});
    EXPECT_EQ(test::AllPixels(source), pixels);
    EXPECT_EQ(source.ColorTable().size(), test::RandomBitmap(5, 3, TPixelFormat::pf4bit, 3).ColorTable().size());
}

TEST(Bitmap, ShorterColourTableMovesStrayIndicesToZero) {
    TBitmap bitmap(3, 1, TPixelFormat::pf8bit);
    bitmap.SetColorTable({clBlack, clRed, clLime, clBlue});
    bitmap.SetPixel(0, 0, clRed);
    bitmap.SetPixel(1, 0, clBlue);
    bitmap.SetColorTable({clWhite, clAqua});
    EXPECT_EQ(bitmap.Pixel(0, 0), clAqua);
    EXPECT_EQ(bitmap.Pixel(1, 0), clWhite);
    EXPECT_THROW(bitmap.SetColorTable({}), Exception);
    EXPECT_THROW(TBitmap(1, 1, TPixelFormat::pf24bit).SetColorTable({clRed}), Exception);
    EXPECT_THROW(TBitmap(1, 1, TPixelFormat::pf1bit).SetColorTable({clRed, clLime, clBlue}), Exception);
}

class RowAccess : public testing::TestWithParam<TPixelFormat> {};

TEST_P(RowAccess, RowsAgreeWithSinglePixels) {
    const TPixelFormat format = GetParam();
    const TBitmap source = test::RandomBitmap(11, 4, format, 9);
    TBitmap target(11, 4, format);
    if (HasColorTable(format)) target.SetColorTable(source.ColorTable());
    std::vector<TColor> row(11);
    std::mt19937 rng(1);
    for (int y = 0; y < 4; ++y) {
        source.ReadRow(y, row.data());
        for (int x = 0; x < 11; ++x) ASSERT_EQ(row[std::size_t(x)], source.Pixel(x, y));
        for (TColor& c : row) c = rng() & 0xFFFFFF;
        target.WriteRow(y, row.data());
        for (int x = 0; x < 11; ++x) ASSERT_EQ(target.Pixel(x, y), target.Stored(row[std::size_t(x)]));
    }
}

TEST_P(RowAccess, ConvertingFormatsGoesThroughColours) {
    const TBitmap source = test::RandomBitmap(6, 2, TPixelFormat::pf24bit, 4);
    TBitmap converted;
    converted.Assign(source);
    converted.SetPixelFormat(GetParam());
    EXPECT_EQ(converted.PixelFormat(), GetParam());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(converted.Pixel(x, y), converted.Stored(source.Pixel(x, y)));
}

// Index rows read and write the pixels' table indices, packed rows ending inside a byte
// too; an index past the table is refused with the row as it was, and formats without a
// table refuse both.
TEST_P(RowAccess, IndexRowsAgreeWithSinglePixels) {
    const TPixelFormat format = GetParam();
    const int width = 13;
    TBitmap bitmap = test::RandomBitmap(width, 3, format, 21);
    std::vector<std::uint8_t> indices(width);
    if (!HasColorTable(format)) {
        EXPECT_THROW(bitmap.ReadIndexRow(0, indices.data()), Exception);
        EXPECT_THROW(bitmap.WriteIndexRow(0, indices.data()), Exception);
        return;
    }
    const std::vector<TColor>& table = bitmap.ColorTable();
    for (int y = 0; y < 3; ++y) {
        bitmap.ReadIndexRow(y, indices.data());
        for (int x = 0; x < width; ++x) ASSERT_EQ(table[indices[std::size_t(x)]], bitmap.Pixel(x, y));
    }
    std::mt19937 rng(22);
    for (std::uint8_t& i : indices) i = std::uint8_t(rng() % table.size());
    const std::vector<TColor> before = test::AllPixels(bitmap);
    bitmap.WriteIndexRow(1, indices.data());
    for (int x = 0; x < width; ++x) {
        ASSERT_EQ(bitmap.Pixel(x, 1), table[indices[std::size_t(x)]]);
        ASSERT_EQ(bitmap.Pixel(x, 0), before[std::size_t(x)]) << "other rows untouched";
    }
    const std::vector<TColor> written = test::AllPixels(bitmap);
    indices[width - 1] = std::uint8_t(table.size());
    if (table.size() < 256) {
        EXPECT_THROW(bitmap.WriteIndexRow(1, indices.data()), Exception);
    }
    EXPECT_TRUE(test::AllPixels(bitmap) == written);
}

INSTANTIATE_TEST_SUITE_P(Formats, RowAccess, testing::ValuesIn(test::kAllFormats),
                         [](const auto& info) { return std::string(test::FormatName(info.param)); });

}  // namespace
}  // namespace mirvane
