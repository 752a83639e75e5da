// The pixel buffer, the colour matcher shared between threads, its cache and the row
// store the renderer writes through.

#include "Bitmap.h"
#include "Exception.h"
#include "PixelBuffer.h"
#include "TestBitmaps.h"

#include <gtest/gtest.h>
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>

namespace mirvane {
namespace {

// Around the size from which buffers are mapped from the system (2 MiB), and past it.
class PixelBufferSize : public ::testing::TestWithParam<std::size_t> {};

// Every buffer starts on a cache line, so that the rows' wide loads never straddle two.
bool OnACacheLine(const TPixelBuffer& buffer) { return std::uintptr_t(buffer.Data()) % 64 == 0; }

TEST_P(PixelBufferSize, StartsZeroOnACacheLineAndClonesIndependently) {
    const std::size_t size = GetParam();
    TPixelBuffer buffer(size);
    ASSERT_EQ(buffer.Size(), size);
    EXPECT_TRUE(std::all_of(buffer.Data(), buffer.Data() + size, [](std::uint8_t b) { return b == 0; }));
    for (std::size_t i = 0; i < size; i += 4093) buffer.Data()[i] = std::uint8_t(i | 1);
    if (size > 0) buffer.Data()[size - 1] = 0xEE;

    TPixelBuffer copy = buffer.Clone();
    EXPECT_TRUE(std::ranges::equal(copy.Bytes(), buffer.Bytes()));
    if (size > 0) {
        copy.Data()[0] = 0x55;
        EXPECT_NE(buffer.Data()[0], 0x55);
        const TPixelBuffer unset(size, TPixelBuffer::TFill::Unset);
        EXPECT_TRUE(OnACacheLine(buffer) && OnACacheLine(copy) && OnACacheLine(unset));
#if defined(__SANITIZE_ADDRESS__)
        // What a buffer's block holds beside it, to start it on a line or end it on a page,
        // is out of bounds for the address checks.
        const std::size_t hugePage = std::size_t(2) << 20;
        const bool mapped = size >= hugePage;
        for (const TPixelBuffer* b : std::initializer_list<const TPixelBuffer*>{&buffer, &copy, &unset}) {
            if (!mapped || size % hugePage != 0) {
                EXPECT_TRUE(__asan_address_is_poisoned(b->Data() + size));
            }
            if (!mapped) {
                EXPECT_TRUE(__asan_address_is_poisoned(b->Data() - 1));
            }
        }
#endif
    }

    TPixelBuffer moved(std::move(buffer));
    EXPECT_EQ(moved.Size(), size);
    EXPECT_EQ(buffer.Size(), 0u);
    EXPECT_EQ(buffer.Data(), nullptr);
    buffer = std::move(moved);  // and back, releasing nothing twice
    EXPECT_EQ(buffer.Size(), size);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PixelBufferSize,
                         ::testing::Values(std::size_t(0), std::size_t(1), std::size_t(4097), (std::size_t(2) << 20) - 1,
                                           std::size_t(2) << 20, (std::size_t(2) << 20) + 1, std::size_t(5) << 20));

// A large buffer given back is kept and handed out again, bytes and all, but only for
// a buffer whose bytes are all to be written; one to start at zero never gets it.
TEST(PixelBuffer, ReusedMemoryIsHandedOnlyToBuffersThatWillBeWritten) {
    const std::size_t size = std::size_t(6) << 20;
    const std::uint8_t* kept = nullptr;
    {
        TPixelBuffer used(size);
        std::fill(used.Data(), used.Data() + size, 0xEE);
        kept = used.Data();
    }
    const TPixelBuffer zero(size);
    EXPECT_TRUE(std::all_of(zero.Data(), zero.Data() + size, [](std::uint8_t b) { return b == 0; }));
    const TPixelBuffer unset(size, TPixelBuffer::TFill::Unset);
    EXPECT_EQ(unset.Data(), kept) << "the buffer given back is reused";
}

// Unset pixels hold old bytes, but the padding after each row's last pixel, which files
// carry, is zero whatever the memory held.
TEST(UnsetCopy, KeepsShapeAndTableWithEveryRowsPaddingZero) {
    for (const TPixelFormat format : test::kAllFormats) {
        const int width = 1001, height = 700;  // odd rows, large enough to be mapped
        {
            TBitmap garbage(width, height, TPixelFormat::pf32bit);
            for (int y = 0; y < height; ++y) std::memset(garbage.ScanLine(y), 0xEE, garbage.Stride());
        }
        const TBitmap source = test::RandomBitmap(width, 2, format, 9);
        TBitmap shaped(width, height, format);
        if (HasColorTable(format)) shaped.SetColorTable(source.ColorTable());
        const TBitmap unset = shaped.UnsetCopy();
        ASSERT_EQ(unset.Width(), width);
        ASSERT_EQ(unset.Height(), height);
        EXPECT_EQ(unset.PixelFormat(), format);
        EXPECT_EQ(unset.ColorTable(), shaped.ColorTable());
        const std::size_t used = (std::size_t(width) * std::size_t(BitsPerPixel(format)) + 7) / 8;
        for (int y = 0; y < height; ++y)
            ASSERT_TRUE(std::all_of(unset.ScanLine(y) + used, unset.ScanLine(y) + unset.Stride(),
                                    [](std::uint8_t b) { return b == 0; }))
                << test::FormatName(format) << " row " << y;
    }
}

TEST(PixelBuffer, LargeBitmapsStayUsableAfterAssign) {
    TBitmap large(1500, 1000, TPixelFormat::pf32bit);  // 6 MB: a mapped buffer
    large.SetPixel(1499, 999, RGB(1, 2, 3));
    TBitmap copy;
    copy.Assign(large);
    copy.SetPixel(0, 0, clWhite);
    EXPECT_EQ(copy.Pixel(1499, 999), RGB(1, 2, 3));
    EXPECT_EQ(large.Pixel(0, 0), clBlack);
}

std::vector<TColor> RandomColors(std::size_t count, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<TColor> colors(count);
    for (TColor& c : colors) c = rng() & 0xFFFFFF;
    return colors;
}

// Tables with entries repeated, so that ties between equal entries are asked too.
std::vector<TColor> TableWithTwins(std::size_t entries, std::uint32_t seed) {
    std::vector<TColor> table = RandomColors(entries, seed);
    for (std::size_t i = 1; i < entries; i += 5) table[i] = table[i - 1];
    return table;
}

std::uint8_t FullSearch(const std::vector<TColor>& table, TColor c) {
    std::uint8_t best = 0;
    int bestDist = 1 << 30;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const int dr = RedOf(table[i]) - RedOf(c), dg = GreenOf(table[i]) - GreenOf(c), db = BlueOf(table[i]) - BlueOf(c);
        if (dr * dr + dg * dg + db * db < bestDist) bestDist = dr * dr + dg * dg + db * db, best = std::uint8_t(i);
    }
    return best;
}

struct TTableCase {
    const char* Name;
    std::vector<TColor> Table;
};
void PrintTo(const TTableCase& c, std::ostream* os) { *os << c.Name; }

std::vector<TTableCase> MatcherTables() {
    std::vector<TColor> bunched = RandomColors(40, 9);
    for (TColor& c : bunched) c &= 0x1F1F1F;
    // 32 greys 100 .. 131, eight times each, and 256 near-greys within 4 levels.
    std::vector<TColor> greys, nearGreys;
    for (int i = 0; i < 256; ++i) {
        const auto v = std::uint8_t(100 + i % 32);
        greys.push_back(RGB(v, v, v));
        nearGreys.push_back(RGB(std::uint8_t(120 + i % 4), std::uint8_t(120 + i / 4 % 4), std::uint8_t(120 + i / 16 % 4)));
    }
    const std::vector<TColor> corners = {clBlack, clRed, clLime, clBlue, clYellow, clFuchsia, clAqua, clWhite};
    std::vector<TColor> cornersTwice = corners;
    cornersTwice.insert(cornersTwice.begin(), corners.rbegin(), corners.rend());
    cornersTwice.push_back(RGB(128, 128, 128));
    // Entries along the grey diagonal and a colour edge, as tables of few hues are.
    std::vector<TColor> lines;
    for (int i = 0; i < 128; ++i) {
        const auto v = std::uint8_t(i * 2);
        lines.push_back(RGB(v, v, v));
        lines.push_back(RGB(255, v, 0));
    }
    return {{"Default", DefaultColorTable(TPixelFormat::pf8bit)},
            {"RandomWithTwins", TableWithTwins(256, 10)},
            {"RandomShort", RandomColors(5, 11)},
            {"Bunched", bunched},
            {"AllEqual", std::vector<TColor>(256, RGB(200, 13, 77))},
            {"OneEntry", {clWhite}},
            {"TwoEntries", {RGB(20, 0, 0), RGB(10, 0, 0)}},
            {"TwoOpposite", {clWhite, clBlack}},
            {"NearEqualGreys", greys},
            {"NearGreys", nearGreys},
            {"CubeCorners", corners},
            {"CubeCornersTwiceAndCentre", cornersTwice},
            {"Lines", lines}};
}

class ColorMatcherTable : public ::testing::TestWithParam<TTableCase> {};

// Colours on the edges of the matcher's cells (8 levels) and blocks (32 levels), where a
// list that missed an entry would show first; random colours; and colours at the same
// distance from two entries, and next to them, where ties must go to the lower index.
TEST_P(ColorMatcherTable, MatchesAFullSearch) {
    const std::vector<TColor>& table = GetParam().Table;
    const TColorMatcher matcher(table);
    const int levels[] = {0, 7, 8, 15, 31, 32, 33, 63, 64, 95, 127, 128, 159, 191, 192, 223, 224, 247, 248, 255};
    for (const int r : levels)
        for (const int g : levels)
            for (const int b : levels) {
                const TColor c = RGB(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b));
                ASSERT_EQ(matcher.Nearest(c), FullSearch(table, c)) << std::hex << "colour " << c;
            }
    for (const TColor c : RandomColors(20000, 12)) ASSERT_EQ(matcher.Nearest(c), FullSearch(table, c)) << std::hex << "colour " << c;
    // A row of them on a matcher of its own, whose cells the row builds.
    const std::vector<TColor> row = RandomColors(20000, 14);
    std::vector<std::uint8_t> answers(row.size());
    TColorMatcher(table).NearestRow(row.data(), answers.data(), row.size());
    for (std::size_t i = 0; i < row.size(); ++i) ASSERT_EQ(answers[i], FullSearch(table, row[i])) << std::hex << "colour " << row[i];
    std::mt19937 rng(13);
    for (int k = 0; k < 4000; ++k) {
        const TColor e = table[rng() % table.size()], f = table[rng() % table.size()];
        for (int step = -1; step <= 1; ++step) {
            const auto between = [step](int a, int b) { return std::uint8_t(std::clamp((a + b) / 2 + step, 0, 255)); };
            const TColor c = RGB(between(RedOf(e), RedOf(f)), between(GreenOf(e), GreenOf(f)), between(BlueOf(e), BlueOf(f)));
            ASSERT_EQ(matcher.Nearest(c), FullSearch(table, c)) << std::hex << "colour " << c;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, ColorMatcherTable, ::testing::ValuesIn(MatcherTables()),
                         [](const auto& info) { return std::string(info.param.Name); });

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
    for (int t = 0; t < 2; ++t) threads.emplace_back([&, t] { asked[t] = &matcher.Derived(&DarkenedBy, 256); });
    for (std::thread& thread : threads) thread.join();
    ASSERT_EQ(asked[0], asked[1]) << "one table per operation";
    const TDerivedIndices& darkened = *asked[0];
    const TDerivedIndices& swapped = matcher.Derived(&Swapped, 13);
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
    EXPECT_THROW(matcher.Derived(&Swapped, 256), Exception);
    EXPECT_THROW(matcher.Derived(&Swapped, 0), Exception);
    EXPECT_THROW(matcher.Derived(&Swapped, 257), Exception);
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
    const TDerivedIndices& darkened = matcher.Derived(&DarkenedBy, 256);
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
    const TDerivedIndices& swapped = matcher.Derived(&Swapped, 13);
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
        const TDerivedIndices& flipped = matcher.Derived(&BlueFlipped, 256);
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
    EXPECT_FALSE(TColorMatcher({clBlack}).Derived(&BlueFlipped, 13).Keeps(13)) << "a byte past the count";
    EXPECT_FALSE(TColorMatcher({clBlack}).Derived(&BlueFlipped, 13).Keeps(13, TEntries::Answers)) << "a byte past the count";
}

TEST(ColorMatcher, ThreadsAskingAtOnceGetTheAnswersOfOneThread) {
    const std::vector<TColor> table = TableWithTwins(256, 1);
    const std::vector<TColor> colors = RandomColors(60000, 2);
    const TColorMatcher alone(table);
    std::vector<std::uint8_t> expected(colors.size());
    for (std::size_t i = 0; i < colors.size(); ++i) expected[i] = alone.Nearest(colors[i]);

    // A fresh matcher, so that the threads race to build cells: each starts at a colour
    // of its own, building other blocks than the rest at once, and later asks for the
    // colours the others start with; every other thread asks for rows.
    const TColorMatcher shared(table);
    constexpr std::size_t kThreads = 4, kRow = 300;
    std::vector<std::vector<std::uint8_t>> answers(kThreads, std::vector<std::uint8_t>(colors.size()));
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::uint8_t* const out = answers[t].data();
            for (std::size_t n = 0; n < colors.size(); n += kRow) {
                const std::size_t from = (t * colors.size() / kThreads + n) % colors.size();
                const std::size_t count = std::min(kRow, colors.size() - from);
                if (t % 2 != 0) {
                    shared.NearestRow(colors.data() + from, out + from, count);
                } else {
                    for (std::size_t i = from; i < from + count; ++i) out[i] = shared.Nearest(colors[i]);
                }
            }
        });
    for (std::thread& thread : threads) thread.join();
    for (std::size_t t = 0; t < kThreads; ++t) EXPECT_TRUE(answers[t] == expected) << "thread " << t;
}

TEST(NearestCache, AnswersAsTheMatcherForColoursThatShareSlots) {
    const auto matcher = std::make_shared<const TColorMatcher>(TableWithTwins(200, 3));
    TNearestCache cache(matcher);
    // Every colour twice in a row, then all again: hits, misses and evictions.
    std::vector<TColor> colors = RandomColors(40000, 4);
    for (std::size_t i = 0; i < 4096; ++i) colors.push_back(TColor(i * 4099) & 0xFFFFFF);
    for (int pass = 0; pass < 2; ++pass)
        for (const TColor c : colors) {
            ASSERT_EQ(cache.Nearest(c), matcher->Nearest(c)) << std::hex << c;
            ASSERT_EQ(cache.Nearest(c | 0xAB000000), matcher->Nearest(c)) << "bits 24-31 are no part of a colour";
        }
    EXPECT_EQ(cache.Nearest(0xFFFFFFFF), matcher->Nearest(0xFFFFFF));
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

TEST(BlankCopy, KeepsSizeFormatAndTableWithEveryPixelZero) {
    const TBitmap source = test::RandomBitmap(9, 4, TPixelFormat::pf4bit, 8);
    const TBitmap blank = source.BlankCopy();
    EXPECT_EQ(blank.Width(), 9);
    EXPECT_EQ(blank.Height(), 4);
    EXPECT_EQ(blank.PixelFormat(), TPixelFormat::pf4bit);
    EXPECT_EQ(blank.ColorTable(), source.ColorTable());
    EXPECT_TRUE(std::all_of(blank.Bits().begin(), blank.Bits().end(), [](std::uint8_t b) { return b == 0; }));
}

}  // namespace
}  // namespace mirvane
