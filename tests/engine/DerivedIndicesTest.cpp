// The tables of a matcher's answers for derived colours that the rows of colour-table
// targets look up, and the row store the renderer writes colours through.

#include "DerivedIndices.h"
#include "Exception.h"
#include "RowStore.h"
#include "ColorTables.h"
#include "TestBitmaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <thread>

namespace mirvane {
namespace {

using test::FullSearch;
using test::RandomColors;
using test::TableWithTwins;

// Each answer of a derived table is the nearest entry to the derived colour, whichever
// of two threads asking at once made it; an entry past the table or a byte past the
// count is refused, and so is a count out of range or unlike the first one asked.
// Green turned over for odd bytes, so that neighbouring bytes seldom share answers.
TColor DarkenedBy(TColor entry, std::uint8_t byte) {
    return RGB(std::uint8_t(RedOf(entry) * byte / 255), std::uint8_t(GreenOf(entry) ^ (byte & 1) * 255), BlueOf(entry) ^ byte);
}
TColor Swapped(TColor entry, std::uint8_t byte) { return RGB(BlueOf(entry), byte, RedOf(entry)); }

TEST(DerivedIndices, AnswerAsTheMatcherDoesForTheDerivedColour) {
    const std::vector<TColor> table = TableWithTwins(200, 14);
    const TColorMatcher matcher(table);
    const TDerivedIndices* asked[2] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) threads.emplace_back([&, t] { asked[t] = &DerivedIndicesOf(matcher, &DarkenedBy, 256); });
    for (std::thread& thread : threads) thread.join();
    ASSERT_EQ(asked[0], asked[1]) << "one table per operation";
    const TDerivedIndices& darkened = *asked[0];
    const TDerivedIndices& swapped = DerivedIndicesOf(matcher, &Swapped, 13);
    EXPECT_NE(&swapped, &darkened);
    for (std::size_t i = 0; i < table.size() * 256; ++i) {
        const std::uint8_t entry = std::uint8_t(i >> 8), byte = std::uint8_t(i);
        ASSERT_EQ(darkened.At(entry, byte), FullSearch(table, DarkenedBy(table[entry], byte))) << "entry " << int(entry) << " byte " << int(byte);
        if (byte < 13) {
            ASSERT_EQ(swapped.At(entry, byte), FullSearch(table, Swapped(table[entry], byte)));
        }
    }
    EXPECT_THROW(darkened.At(200, 0), Exception);
    EXPECT_THROW(darkened.At(255, 255), Exception);
    EXPECT_THROW(swapped.At(0, 13), Exception);
    EXPECT_THROW(DerivedIndicesOf(matcher, &Swapped, 256), Exception);
    EXPECT_THROW(DerivedIndicesOf(matcher, &Swapped, 0), Exception);
    EXPECT_THROW(DerivedIndicesOf(matcher, &Swapped, 257), Exception);
}

// Rows of lookups give At's answers at every width around the vector lengths, with one
// byte for all and with the greys of 3- and 4-byte pixels (a fourth byte does not
// count), greys drawn afresh every 2 to 128 pixels or, in every other row, stepping by
// at most 1 from pixel to pixel, now and then by 2 (neighbours of small tables are
// looked up in pairs where their greys differ by at most 1), for tables of whole and
// partial blocks of 16 entries; a row with one pixel not grey, in a whole vector or in
// the tail, is refused.
class DerivedRows : public ::testing::TestWithParam<std::size_t> {};

TEST_P(DerivedRows, AnswerAsAtDoes) {
    const std::vector<TColor> table = TableWithTwins(GetParam(), 3);
    const TColorMatcher matcher(table);
    const TDerivedIndices& darkened = DerivedIndicesOf(matcher, &DarkenedBy, 256);
    std::mt19937 rng(5);
    for (std::size_t count = 1; count <= 140; ++count) {
        std::vector<std::uint8_t> entries(count), out(count);
        for (std::uint8_t& e : entries) e = std::uint8_t(rng() % table.size());
        const auto byte = std::uint8_t(rng());
        darkened.Row(entries.data(), byte, out.data(), count);
        for (std::size_t x = 0; x < count; ++x) ASSERT_EQ(out[x], darkened.At(entries[x], byte)) << count << " pixels, pixel " << x;
        const std::size_t stretch = std::size_t(1) << (count % 8);  // pixels of one grey
        for (const std::size_t pixelBytes : {std::size_t(3), std::size_t(4)}) {
            std::vector<std::uint8_t> pixels(pixelBytes * count);
            auto grey = std::uint8_t(rng());
            for (std::size_t x = 0; x < count; ++x) {
                if (count % 2 == 0) {  // a step from pixel to pixel
                    const int pick = int(rng() % 16), step = count % 4 == 2 && pick < 2 ? 4 * pick - 2 : pick % 3 - 1;
                    grey = std::uint8_t(std::clamp(int(grey) + step, 0, 255));
                } else if (x % stretch == 0) {
                    grey = std::uint8_t(rng());
                }
                for (std::size_t c = 0; c < 3; ++c) pixels[pixelBytes * x + c] = grey;
                if (pixelBytes == 4) pixels[4 * x + 3] = std::uint8_t(rng());
            }
            ASSERT_TRUE(darkened.GreyRow(entries.data(), pixels.data(), pixelBytes, out.data(), count));
            for (std::size_t x = 0; x < count; ++x)
                ASSERT_EQ(out[x], darkened.At(entries[x], pixels[pixelBytes * x])) << pixelBytes << " bytes, " << count << " pixels, pixel " << x;
            for (std::size_t x = 0; x < count; ++x)
                for (std::size_t c = 1; c < 3; ++c) {
                    pixels[pixelBytes * x + c] ^= 1;
                    ASSERT_FALSE(darkened.GreyRow(entries.data(), pixels.data(), pixelBytes, out.data(), count))
                        << pixelBytes << " bytes, " << count << " pixels, pixel " << x << " byte " << c;
                    pixels[pixelBytes * x + c] ^= 1;
                }
        }
    }
    const TDerivedIndices& swapped = DerivedIndicesOf(matcher, &Swapped, 13);
    std::vector<std::uint8_t> entries(4), pixels(16), out(4);
    EXPECT_THROW(swapped.GreyRow(entries.data(), pixels.data(), 3, out.data(), 4), Exception) << "greys past the count";
    EXPECT_THROW(swapped.Row(entries.data(), 13, out.data(), 4), Exception) << "a byte past the count";
    EXPECT_THROW(darkened.GreyRow(entries.data(), pixels.data(), 2, out.data(), 4), Exception) << "pixels of 2 bytes";
}

INSTANTIATE_TEST_SUITE_P(Entries, DerivedRows, ::testing::Values(std::size_t(2), std::size_t(16), std::size_t(37), std::size_t(256)));

// A byte is kept where every entry is its own answer, which twins in the table prevent
// (the first of them answers), and kept for answers where every answer is, twins or
// not; a row of a kept byte, or of map pixels of a kept grey, is its entries, in place
// or copied, and a row of any entries is At's answers whichever bytes the answers keep.
TColor BlueFlipped(TColor entry, std::uint8_t byte) { return entry ^ TColor(byte) << 16; }

TEST(DerivedIndices, KeepAByteOnlyWhereEveryEntryOfTheKindIsItsOwnAnswer) {
    for (const bool twins : {false, true}) {
        const std::vector<TColor> table = twins ? TableWithTwins(200, 6) : RandomColors(200, 6);
        const TColorMatcher matcher(table);
        const TDerivedIndices& flipped = DerivedIndicesOf(matcher, &BlueFlipped, 256);
        std::vector<std::uint8_t> answers;
        for (std::size_t e = 0; e < table.size(); ++e)
            if (FullSearch(table, table[e]) == e) answers.push_back(std::uint8_t(e));
        ASSERT_EQ(answers.size() < table.size(), twins);
        for (int byte = 0; byte < 256; ++byte) {
            bool own = true, ownAnswers = true;
            for (std::size_t e = 0; e < table.size(); ++e) own = own && FullSearch(table, BlueFlipped(table[e], std::uint8_t(byte))) == e;
            for (const std::uint8_t e : answers) ownAnswers = ownAnswers && FullSearch(table, BlueFlipped(table[e], std::uint8_t(byte))) == e;
            ASSERT_EQ(flipped.Keeps(std::uint8_t(byte)), own) << (twins ? "twins, " : "") << "byte " << byte;
            ASSERT_EQ(flipped.Keeps(std::uint8_t(byte), TEntries::Answers), ownAnswers) << (twins ? "twins, " : "") << "byte " << byte;
        }
        EXPECT_EQ(flipped.Keeps(0), !twins);
        EXPECT_TRUE(flipped.Keeps(0, TEntries::Answers));
        for (const TEntries kind : {TEntries::Any, TEntries::Answers}) {
            std::vector<std::uint8_t> entries(100), out(100);
            for (std::size_t x = 0; x < entries.size(); ++x)
                entries[x] = kind == TEntries::Any ? std::uint8_t(x * 7 % table.size()) : answers[x * 7 % answers.size()];
            flipped.Row(entries.data(), 0, out.data(), out.size(), kind);
            for (std::size_t x = 0; x < out.size(); ++x) ASSERT_EQ(out[x], flipped.At(entries[x], 0)) << "pixel " << x;
            std::vector<std::uint8_t> greyOut(out.size());
            const std::vector<std::uint8_t> zeros(3 * out.size(), 0);
            ASSERT_TRUE(flipped.GreyRow(entries.data(), zeros.data(), 3, greyOut.data(), greyOut.size(), kind));
            EXPECT_EQ(greyOut, out) << "a row of grey 0";
            flipped.Row(entries.data(), 0, entries.data(), entries.size(), kind);
            EXPECT_EQ(entries, out);
        }
    }
    EXPECT_FALSE(DerivedIndicesOf(TColorMatcher({clBlack}), &BlueFlipped, 13).Keeps(13)) << "a byte past the count";
    EXPECT_FALSE(DerivedIndicesOf(TColorMatcher({clBlack}), &BlueFlipped, 13).Keeps(13, TEntries::Answers)) << "a byte past the count";
}

class RowStoreFormat : public ::testing::TestWithParam<TPixelFormat> {};

TEST_P(RowStoreFormat, StoresAndWritesAsThePixelWritesDo) {
    const TPixelFormat format = GetParam();
    const int width = 37;  // odd, so packed rows end inside a byte
    TBitmap like = test::RandomBitmap(width, 3, format, 5);
    if (HasColorTable(format)) like.SetColorTable(TableWithTwins(std::size_t(1) << std::min(BitsPerPixel(format), 8), 6));
    TRowStore store(like);
    const std::vector<TColor> colors = RandomColors(std::size_t(width), 7);

    std::vector<TColor> stored = colors;
    store.Store(stored.data(), stored.size());
    for (std::size_t x = 0; x < colors.size(); ++x) ASSERT_EQ(stored[x], like.Stored(colors[x])) << "x " << x;

    TBitmap expected = like.BlankCopy();
    TBitmap written = like.BlankCopy();
    expected.WriteRow(1, colors.data());
    store.Write(written, 1, colors.data());
    EXPECT_TRUE(std::ranges::equal(written.Bits(), expected.Bits()));
    for (int x = 0; x < width; ++x) EXPECT_EQ(written.Pixel(x, 1), stored[std::size_t(x)]);
}

INSTANTIATE_TEST_SUITE_P(Formats, RowStoreFormat, ::testing::ValuesIn(test::kAllFormats),
                         [](const auto& info) { return std::string(test::FormatName(info.param)); });

}  // namespace
}  // namespace mirvane
