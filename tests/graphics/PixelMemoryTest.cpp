// The pixel buffer, and the colour matcher shared between threads with its cache.

#include "Bitmap.h"
#include "Exception.h"
#include "PixelBuffer.h"
#include "ColorTables.h"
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

using test::FullSearch;
using test::RandomColors;
using test::TableWithTwins;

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

// The matcher is made at its first use by whichever thread asks first: threads asking a
// bitmap and its copies at once all get the one matcher, and nobody has to make it first.
TEST(ColorMatcher, MadeOnceForABitmapAndItsCopiesWhoeverAsksFirst) {
    for (int round = 0; round < 20; ++round) {
        const TBitmap bitmap(8, 8, TPixelFormat::pf8bit);
        const TBitmap copy = bitmap.BlankCopy();
        std::vector<std::shared_ptr<const TColorMatcher>> got(8);
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < got.size(); ++t)
            threads.emplace_back([&, t] { got[t] = (t % 2 ? copy : bitmap).ColorMatcher(); });
        for (std::thread& thread : threads) thread.join();
        for (const auto& matcher : got) EXPECT_EQ(matcher, got.front());
        EXPECT_NE(got.front(), nullptr);
    }
    EXPECT_THROW(TBitmap(2, 2, TPixelFormat::pf24bit).ColorMatcher(), Exception) << "no table, no matcher";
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
