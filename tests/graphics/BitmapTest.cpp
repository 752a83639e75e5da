/*
 * Checks TBitmap's pixel storage against answers found another way: worked values, a plain search
 * of the colour table, and single pixels, which the row functions have to agree with. Known
 * colours and raw bytes pin down what Pixel, SetPixel and Stored do, and the row tests then
 * measure whole rows by those three. Tests that hold for every format are parameterised over the
 * format, and formats with and without a colour table part ways inside them. The random generators
 * made here have fixed seeds, so a failure comes back on the next run.
 */
#include "Bitmap.h"
#include "Exception.h"
#include "WordPixels.h"
#include "TestBitmaps.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

namespace mirvane {
namespace {

TEST(Bitmap, NewBitmapIsEmptyAndClipsToNothing) {
    const TBitmap bitmap;
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
    EXPECT_EQ(bitmap.Canvas().ClipRect(), (TRect{0, 0, 0, 0}));
    // The right and bottom edges equal the width and height, so a clip rectangle ends one past the
    // last pixel.
    EXPECT_EQ(TBitmap(7, 3, TPixelFormat::pf8bit).Canvas().ClipRect(), (TRect{0, 0, 7, 3}));
    // A height of zero is enough to make a bitmap empty, whatever its width.
    EXPECT_TRUE(TBitmap(5, 0, TPixelFormat::pf24bit).Empty());
}

TEST(Bitmap, RejectsBadSizesAndChangesNothing) {
    TBitmap bitmap(2, 2, TPixelFormat::pf24bit);
    EXPECT_THROW(bitmap.SetSize(-1, 4), Exception);
    // 32768 by 8192 would be 2^28 pixels; the one row more adds 32768. The product, 268468224,
    // still fits a 32-bit int, so the refusal doesn't hang on an overflow.
    EXPECT_THROW(bitmap.SetSize(1 << 15, (1 << 13) + 1), Exception);  // just over the pixel budget
    // Both refused calls must leave the 2 by 2 bitmap in place; the accesses below rely on that,
    // with x = 2 the first column past the right edge and y = -1 the row above the top.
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
    // In 15 bits 130 keeps its top five bits, 16, and reads as 16 * 8 + 16 / 4 = 132, while 7
    // keeps none and reads as 0. Green in 16 bits keeps six, so 130 gives 32 and reads as 32 * 4 +
    // 32 / 16 = 130. With a table the nearest entry is stored: (200, 100, 100) is at squared
    // distance 60000 from black and 51075 from white, so it turns white.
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
        // Three pixels give the written one a neighbour on either side. At 1 bit all three share a
        // byte, and at 4 bits the first two do, so a write that didn't mask its bits would show.
        TBitmap bitmap(3, 1, c.format);
        bitmap.SetPixel(1, 0, c.written);
        EXPECT_EQ(bitmap.Pixel(1, 0), c.stored) << test::FormatName(c.format) << std::hex << " " << c.written;
        EXPECT_EQ(bitmap.Stored(c.written), c.stored);
        bitmap.SetPixel(1, 0, bitmap.Pixel(1, 0));
        EXPECT_EQ(bitmap.Pixel(1, 0), c.stored) << "write, read, write is stable";
        EXPECT_EQ(bitmap.Pixel(0, 0), bitmap.Pixel(2, 0)) << "neighbours untouched";
    }
}

// The entry nearest c by a search of the whole table, the lowest index on a tie.
std::uint8_t NearestByFullSearch(const std::vector<TColor>& table, TColor c) {
    std::size_t best = 0;
    // Above any real distance, which is at most 3 * 255 * 255 = 195075, so the first entry always
    // replaces it. Only a strictly smaller distance replaces the best after that, which is what
    // keeps the lowest index on a tie.
    int bestDist = 1 << 30;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const int dr = RedOf(table[i]) - RedOf(c), dg = GreenOf(table[i]) - GreenOf(c), db = BlueOf(table[i]) - BlueOf(c);
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDist) bestDist = d, best = i;
    }
    return std::uint8_t(best);
}

// Tables whose cells hold one candidate, a few, and more than a cell keeps in place; ties
// everywhere; entries at the cube's corners, where cells meet the cube's faces.
std::vector<std::pair<const char*, std::vector<TColor>>> AwkwardTables() {
    std::vector<std::pair<const char*, std::vector<TColor>>> tables;
    tables.push_back({"one entry", {RGB(100, 50, 200)}});
    // With 256 equal entries each colour ties everywhere, and index 0 is the only right answer.
    tables.push_back({"all entries equal", std::vector<TColor>(256, RGB(7, 130, 255))});
    tables.push_back({"two entries", {RGB(0, 0, 0), RGB(255, 255, 255)}});
    std::vector<TColor> greys, nearGreys, corners, line, pairs;
    for (int i = 0; i < 256; ++i) {
        greys.push_back(RGB(std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)));
        // Four entries share each v from 96 to 159 and differ by at most one in red and green: i =
        // 5 gives v = 97 and the colour (98, 97, 97). All 256 are distinct but crowd into a small
        // part of the cube.
        const auto v = std::uint8_t(96 + i / 4);
        nearGreys.push_back(RGB(std::uint8_t(v + (i & 1)), std::uint8_t(v + (i >> 1 & 1)), v));
        line.push_back(RGB(std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i / 2)));
        pairs.push_back(RGB(std::uint8_t(i / 2 * 2), 40, 200));  // each colour twice in a row
    }
    // Each bit of k turns one channel full on: k = 5 gives (255, 0, 255).
    for (int k = 0; k < 8; ++k) corners.push_back(RGB(k & 1 ? 255 : 0, k & 2 ? 255 : 0, k & 4 ? 255 : 0));
    tables.push_back({"256 greys", greys});
    tables.push_back({"256 near-equal greys", nearGreys});
    tables.push_back({"the cube's corners", corners});
    tables.push_back({"along a line", line});
    tables.push_back({"each entry twice", pairs});
    return tables;
}

TEST(Bitmap, NearestColourMatchesAFullSearchWithLowestIndexOnTies) {
    std::mt19937 rng(7);
    auto tables = AwkwardTables();
    for (int round = 0; round < 20; ++round) {
        std::vector<TColor> table(std::size_t(1 + rng() % 256));
        // About a quarter of the entries are drawn from just four reds, 0, 64, 128 and 192, so
        // that larger tables hold duplicates and the lowest-index rule is tried on random tables
        // too.
        for (TColor& c : table) c = rng() % 4 == 0 ? RGB(std::uint8_t(rng() % 4 * 64), 0, 0) : rng() & 0xFFFFFF;
        tables.push_back({"random", table});
    }
    for (const auto& [name, table] : tables) {
        TBitmap bitmap(1, 1, TPixelFormat::pf8bit);
        bitmap.SetColorTable(table);
        // Random colours, then the corners of every cell and their neighbours.
        std::vector<TColor> colours;
        for (int k = 0; k < 2000; ++k) colours.push_back(rng() & 0xFFFFFF);
        // Steps of 7 and 9 take red and blue through every remainder of 8, while green stays on
        // multiples of 8. That makes 37 * 32 * 29 = 34336 colours for each table.
        for (int r = 0; r < 256; r += 7)
            for (int g = 0; g < 256; g += 8)
                for (int b = 0; b < 256; b += 9) colours.push_back(RGB(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)));
        for (const TColor c : colours)
            ASSERT_EQ(bitmap.NearestIndex(c), NearestByFullSearch(table, c)) << name << ", table of " << table.size() << std::hex << " colour " << c;
    }
    TBitmap ties(1, 1, TPixelFormat::pf4bit);
    // Entries 1 and 2 are the same black, so (1, 0, 0) is at distance 1 from both and must give 1.
    ties.SetColorTable({RGB(10, 0, 0), RGB(0, 0, 0), RGB(0, 0, 0), RGB(20, 0, 0)});
    EXPECT_EQ(ties.NearestIndex(RGB(15, 0, 0)), 0);  // equally far from entries 0 and 3
    EXPECT_EQ(ties.NearestIndex(RGB(1, 0, 0)), 1);
}

// The pixels of three bytes, B, G, R, of colours.
std::vector<std::uint8_t> BgrOf(const std::vector<TColor>& colours) {
    std::vector<std::uint8_t> bgr;
    for (const TColor c : colours) bgr.insert(bgr.end(), {BlueOf(c), GreenOf(c), RedOf(c)});
    return bgr;
}

// The row forms of 15- and 16-bit reads, writes and stored colours, on colours and on
// pixels of three bytes, give what single pixels do: every pixel value, colours with the
// unused byte set too, at every width around the vector lengths.
TEST(Bitmap, WordRowsDoWhatSinglePixelsDo) {
    std::mt19937 rng(11);
    for (const auto& [format, layout] : {std::pair{TPixelFormat::pf15bit, TWordLayout::k555}, std::pair{TPixelFormat::pf16bit, TWordLayout::k565}}) {
        constexpr int kAll = 65536;
        TBitmap pixels(kAll, 1, format);
        for (int v = 0; v < kAll; ++v) {
            // The bytes are laid down by hand, low byte first, so that reading is checked without
            // relying on SetPixel. Pixel v holds the value v.
            pixels.ScanLine(0)[2 * v] = std::uint8_t(v);
            pixels.ScanLine(0)[2 * v + 1] = std::uint8_t(v >> 8);
        }
        std::vector<TColor> read(kAll);
        UnpackWordRow(pixels.ScanLine(0), kAll, layout, read.data());
        for (int v = 0; v < kAll; ++v) ASSERT_EQ(read[std::size_t(v)], pixels.Pixel(v, 0)) << test::FormatName(format) << " pixel " << v;
        std::vector<std::uint8_t> readBgr(3 * kAll);
        UnpackWordRowBgr(pixels.ScanLine(0), kAll, layout, readBgr.data());
        ASSERT_TRUE(readBgr == BgrOf(read)) << test::FormatName(format);

        TBitmap written(70, 1, format);
        for (std::size_t count = 1; count <= 70; ++count) {
            std::vector<TColor> colours(count), stored(count);
            // All 32 random bits are kept, which sets the byte above the three channels as well.
            for (TColor& c : colours) c = rng();
            std::vector<std::uint8_t> row(2 * count);
            PackWordRow(colours.data(), count, layout, row.data());
            // Only the first count entries of read are replaced; the rest are left from the pass
            // over all values, so the comparisons below take just that prefix.
            UnpackWordRow(row.data(), count, layout, read.data());
            stored = colours;
            // Works in place, hence the copy: colours is still needed as written for the single
            // pixels below.
            StoreWordColors(stored.data(), count, layout);
            std::vector<std::uint8_t> bgr = BgrOf(colours), rowOfBgr(2 * count), readBgr(3 * count);
            PackWordRowBgr(bgr.data(), count, layout, rowOfBgr.data());
            UnpackWordRowBgr(rowOfBgr.data(), count, layout, readBgr.data());
            // Overwrites bgr with the stored colours, so it has to come after PackWordRowBgr has
            // read the original ones.
            StoreWordBgr(bgr.data(), count, layout);
            ASSERT_TRUE(rowOfBgr == row) << test::FormatName(format) << ", " << count << " pixels";
            ASSERT_TRUE(readBgr == BgrOf({read.begin(), read.begin() + std::ptrdiff_t(count)})) << count << " pixels";
            ASSERT_TRUE(bgr == BgrOf(stored)) << count << " pixels";
            for (std::size_t x = 0; x < count; ++x) {
                written.SetPixel(int(x), 0, colours[x]);
                // The packed bytes themselves are compared, not just the colours they read as, so
                // a difference in a bit that reading ignores would show too.
                ASSERT_EQ(row[2 * x] | row[2 * x + 1] << 8, written.ScanLine(0)[2 * x] | written.ScanLine(0)[2 * x + 1] << 8)
                    << test::FormatName(format) << ", " << count << " pixels, pixel " << x;
                ASSERT_EQ(read[x], written.Pixel(int(x), 0));
                ASSERT_EQ(stored[x], written.Stored(colours[x]));
            }
        }
    }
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
        // The channels of a 15-bit pixel fill only the low 15 bits. A value with the top bit set
        // has no colour of its own to write back from, so the round trip stops at 0x8000.
        const std::uint32_t values = format == TPixelFormat::pf15bit ? 0x8000 : 0x10000;
        for (std::uint32_t v = 0; v < values; ++v) {
            bitmap.ScanLine(0)[0] = std::uint8_t(v);
            bitmap.ScanLine(0)[1] = std::uint8_t(v >> 8);
            const TColor read = bitmap.Pixel(0, 0);
            ASSERT_EQ(bitmap.Stored(read), read) << std::hex << v;
            // Clears the value put there through ScanLine. Without this a SetPixel that did
            // nothing would still pass.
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
    // Taken before the copy is changed, as the measure for the source afterwards.
    const auto pixels = test::AllPixels(source);
    EXPECT_EQ(test::AllPixels(copy), pixels);
    // Pixels and table are changed separately, since either could be shared with the source by
    // itself.
    copy.SetPixel(0, 0, copy.Pixel(0, 0) ^ 0xFFFFFF);
    copy.SetColorTable({clRed});
    EXPECT_EQ(test::AllPixels(source), pixels);
    // The same arguments to RandomBitmap must give the same bitmap, so a fresh one tells how long
    // the source's table was.
    EXPECT_EQ(source.ColorTable().size(), test::RandomBitmap(5, 3, TPixelFormat::pf4bit, 3).ColorTable().size());
}

TEST(Bitmap, ShorterColourTableMovesStrayIndicesToZero) {
    TBitmap bitmap(3, 1, TPixelFormat::pf8bit);
    bitmap.SetColorTable({clBlack, clRed, clLime, clBlue});
    bitmap.SetPixel(0, 0, clRed);
    bitmap.SetPixel(1, 0, clBlue);
    // Pixels keep their indices, not their colours. Pixel 0 holds index 1 and now reads as aqua;
    // pixel 1 holds index 3, past the new table of two, and goes to entry 0, white.
    bitmap.SetColorTable({clWhite, clAqua});
    EXPECT_EQ(bitmap.Pixel(0, 0), clAqua);
    EXPECT_EQ(bitmap.Pixel(1, 0), clWhite);
    // Refused are an empty table, a table for a format that has none, and more entries than the
    // pixel's bits can number, here three for 1 bit.
    EXPECT_THROW(bitmap.SetColorTable({}), Exception);
    EXPECT_THROW(TBitmap(1, 1, TPixelFormat::pf24bit).SetColorTable({clRed}), Exception);
    EXPECT_THROW(TBitmap(1, 1, TPixelFormat::pf1bit).SetColorTable({clRed, clLime, clBlue}), Exception);
}

// The parameter is the pixel format, so each TEST_P below runs once for each entry of kAllFormats.
class RowAccess : public testing::TestWithParam<TPixelFormat> {};

TEST_P(RowAccess, RowsAgreeWithSinglePixels) {
    const TPixelFormat format = GetParam();
    // Eleven pixels end inside a byte at both 1 and 4 bits, so the row functions have to deal with
    // a last byte partly used.
    const TBitmap source = test::RandomBitmap(11, 4, format, 9);
    TBitmap target(11, 4, format);
    // Writes to the target are then matched against the source's table instead of the one a new
    // bitmap starts with.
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
    // Stored is asked of the converted bitmap, so the expected colour follows whatever table the
    // new format brought with it.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(converted.Pixel(x, y), converted.Stored(source.Pixel(x, y)));
}

// Index rows read and write the pixels' table indices, packed rows ending on a byte and
// inside one, with the padding after the last pixel left zero; an index past the table
// is refused with the row as it was, and formats without a table refuse both. The wider
// rows take whole vectors and some pixels after them.
TEST_P(RowAccess, IndexRowsAgreeWithSinglePixels) {
    const TPixelFormat format = GetParam();
    // At 4 bits the even widths fill their last byte and the odd ones half of it. At 1 bit all
    // four end inside a byte: 150 pixels take 18 bytes and 6 bits.
    for (const int width : {12, 13, 150, 151}) {
        TBitmap bitmap = test::RandomBitmap(width, 3, format, 21);
        std::vector<std::uint8_t> indices(static_cast<std::size_t>(width));
        if (!HasColorTable(format)) {
            EXPECT_THROW(bitmap.ReadIndexRow(0, indices.data()), Exception);
            EXPECT_THROW(bitmap.WriteIndexRow(0, indices.data()), Exception);
            // The refusal is checked at the first width only; nothing further applies to a format
            // without a table.
            return;
        }
        const std::vector<TColor>& table = bitmap.ColorTable();
        for (int y = 0; y < 3; ++y) {
            bitmap.ReadIndexRow(y, indices.data());
            for (int x = 0; x < width; ++x) ASSERT_EQ(table[indices[std::size_t(x)]], bitmap.Pixel(x, y)) << width << " pixels";
        }
        std::mt19937 rng(22);
        for (std::uint8_t& i : indices) i = std::uint8_t(rng() % table.size());
        const std::vector<TColor> before = test::AllPixels(bitmap);
        bitmap.WriteIndexRow(1, indices.data());
        for (int x = 0; x < width; ++x) {
            ASSERT_EQ(bitmap.Pixel(x, 1), table[indices[std::size_t(x)]]) << width << " pixels";
            // Relies on AllPixels listing the top row first, so that before[x] is pixel x of row
            // 0.
            ASSERT_EQ(bitmap.Pixel(x, 0), before[std::size_t(x)]) << "other rows untouched";
        }
        // Bits rounded up to whole bytes: 151 pixels of 4 bits are 604 bits, 75.5 bytes, so 76 are
        // used and the padding runs from byte 76 to the stride.
        const std::size_t used = (std::size_t(width) * std::size_t(BitsPerPixel(format)) + 7) / 8;
        for (std::size_t i = used; i < bitmap.Stride(); ++i) ASSERT_EQ(bitmap.ScanLine(1)[i], 0) << "padding byte " << i;
        if (width % 2 == 1 && format == TPixelFormat::pf4bit) {
            // The left pixel of a pair sits in the high half, so after an odd count the low four
            // bits belong to no pixel.
            ASSERT_EQ(bitmap.ScanLine(1)[used - 1] & 15, 0) << "the half byte after the last pixel";
        }
        const std::vector<TColor> written = test::AllPixels(bitmap);
        for (const std::size_t bad : {std::size_t(0), std::size_t(width) - 1}) {  // in a whole vector, in the tail
            std::vector<std::uint8_t> wrong = indices;
            // The first index past the table. For a full table of 256 it wraps to 0, which is a
            // valid index, so the refusal is expected only of shorter tables.
            wrong[bad] = std::uint8_t(table.size());
            if (table.size() < 256) {
                EXPECT_THROW(bitmap.WriteIndexRow(1, wrong.data()), Exception) << width << " pixels, pixel " << bad;
            }
            EXPECT_TRUE(test::AllPixels(bitmap) == written);
        }
    }
}

// GoogleTest accepts only letters, digits and underscores in these names and needs each to be
// unique, so FormatName has to keep to that for every format.
INSTANTIATE_TEST_SUITE_P(Formats, RowAccess, testing::ValuesIn(test::kAllFormats),
                         [](const auto& info) { return std::string(test::FormatName(info.param)); });

}  // namespace
}  // namespace mirvane
