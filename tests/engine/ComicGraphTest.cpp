/*
 * Renders small pictures and compares the outcome with colours worked out by hand, with a pixel by
 * pixel reference, or with another rendering of the same picture. A renderer is built over a base
 * bitmap, takes its shadow, light and flag maps as plain pointers, and checks them only when asked
 * to render, so each test keeps its bitmaps alive until then. Failures arrive as ERenderError, and
 * several tests compare the exact message. The later tests render a picture in bands and demand
 * the same bytes as rendering it whole, which works only if both are given the same seed and the
 * band is told its first row.
 */
#include "ComicGraph.h"
#include "PixelArithmetic.h"
#include "RenderReference.h"
#include "TestBitmaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace mirvane {
namespace {

using test::Filled;
using test::MakeBitmap;

// Turns the outcome of a rendering into text, so that a test can compare messages directly. The
// result itself is dropped, and an exception of another type passes through and fails the test.
std::string RenderError(TComicImage& renderer) {
    try {
        renderer.Render();
    } catch (const ERenderError& e) {
        return e.Message();
    }
    return "(no error)";
}

// With no map set the result refers to the caller's own bitmap instead of a copy, so the base has
// to outlive the result. IsNew is how a caller tells the two cases apart.
TEST(ComicImage, WithoutMapsReturnsTheBaseItself) {
    const TBitmap base = MakeBitmap(2, 1, {RGB(1, 2, 3), RGB(4, 5, 6)});
    TComicImage renderer(&base);
    TRenderResult result = renderer.Render();
    EXPECT_FALSE(result.IsNew());
    EXPECT_EQ(&result.Bitmap(), &base);
}

// A null base is accepted by the constructor and reported on each Render. Setting a map does not
// change the message, so the base is checked before any map is compared with it.
TEST(ComicImage, MissingBaseIsReportedByRender) {
    const TBitmap map = Filled(1, 1, clWhite);
    TComicImage renderer(nullptr);
    EXPECT_EQ(RenderError(renderer), "Invalid Base Image!");
    renderer.ShadowMap = &map;
    EXPECT_EQ(RenderError(renderer), "Invalid Base Image!");
}

// One bitmap differs from the base in width only and the other in height only, so both dimensions
// have to be compared. Where several maps are wrong, the message names the first in the order
// shadow, light, flags, and null maps are passed over.
TEST(ComicImage, ReportsOnlyTheFirstWrongSizedMapInShadowLightFlagOrder) {
    const TBitmap base = Filled(4, 3, clWhite);
    const TBitmap good = Filled(4, 3, clWhite);
    const TBitmap wide = Filled(5, 3, clWhite);
    const TBitmap tall = Filled(4, 2, clWhite);
    struct Case {
        const TBitmap* shadow;
        const TBitmap* light;
        const TBitmap* flags;
        const char* message;
    };
    const Case cases[] = {
        {&wide, &tall, &wide, "Shadow Map is not of the same size as the Base Image!"},
        {&good, &tall, &wide, "Light Map is not of the same size as the Base Image!"},
        {nullptr, &wide, nullptr, "Light Map is not of the same size as the Base Image!"},
        {&good, &good, &tall, "Flag Map is not of the same size as the Base Image!"},
        {nullptr, nullptr, &wide, "Flag Map is not of the same size as the Base Image!"},
    };
    for (const auto& c : cases) {
        TComicImage renderer(&base);
        renderer.ShadowMap = c.shadow;
        renderer.LightMap = c.light;
        renderer.FlagMap = c.flags;
        EXPECT_EQ(RenderError(renderer), c.message);
    }
}

// Each pass sets a single map that changes no pixel: a white shadow takes nothing away, a black
// light adds nothing, and a fuchsia flag picks the unshaded base colour. The result is a new
// bitmap all the same, because being new depends on a map being set and not on a pixel changing.
TEST(ComicImage, NeutralMapsGiveANewCopyEqualToTheBase) {
    const TBitmap base = test::RandomBitmap(5, 4, TPixelFormat::pf24bit, 1);
    const TBitmap white = Filled(5, 4, clWhite);
    const TBitmap black = Filled(5, 4, clBlack);
    const TBitmap fuchsia = Filled(5, 4, clFuchsia);
    for (int which = 0; which < 3; ++which) {
        TComicImage renderer(&base);
        if (which == 0) renderer.ShadowMap = &white;
        if (which == 1) renderer.LightMap = &black;
        if (which == 2) renderer.FlagMap = &fuchsia;
        TRenderResult result = renderer.Render();
        ASSERT_TRUE(result.IsNew());
        EXPECT_NE(&result.Bitmap(), &base);
        EXPECT_EQ(test::AllPixels(result.Bitmap()), test::AllPixels(base)) << which;
    }
}

// The result's memory is not cleared first and may be that of a picture just released:
// neutral maps must still give back the base byte for byte, padding included.
TEST(ComicImage, WritesEveryByteOfMemoryThatHeldAnotherPicture) {
    const int width = 1001, height = 1100;  // odd rows, large enough to be mapped
    const TBitmap shadow = Filled(width, height, clWhite), light = Filled(width, height, clBlack);
    for (const TPixelFormat format : {TPixelFormat::pf16bit, TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
        const TBitmap base = test::RandomBitmap(width, height, format, 3);
        for (int pass = 0; pass < 2; ++pass) {
            {
                // The inner scope ends before the rendering starts, so this bitmap of 0xEE bytes
                // is already released and its memory can be handed out again for the result. A
                // byte the renderer skipped could then show up as 0xEE.
                TBitmap garbage = base.BlankCopy();
                for (int y = 0; y < height; ++y) std::memset(garbage.ScanLine(y), 0xEE, garbage.Stride());
            }
            TComicImage renderer(&base);
            renderer.ShadowMap = &shadow;
            renderer.LightMap = &light;
            const TRenderResult result = renderer.Render();
            ASSERT_TRUE(std::ranges::equal(result.Bitmap().Bits(), base.Bits())) << test::FormatName(format);
        }
    }
}

TEST(ComicImage, ShadowComesBeforeLight) {
    const TBitmap base = MakeBitmap(1, 1, {RGB(100, 100, 100)});
    const TBitmap shadow = MakeBitmap(1, 1, {RGB(200, 200, 200)});
    const TBitmap light = MakeBitmap(1, 1, {RGB(50, 50, 50)});
    TComicImage renderer(&base);
    renderer.ShadowMap = &shadow;
    renderer.LightMap = &light;
    EXPECT_EQ(renderer.Render().Bitmap().Pixel(0, 0), RGB(95, 95, 95));
}

// Base (90, 120, 30) shaded by (200, 200, 200) is (35, 65, 0).
TEST(ComicImage, FlagCodesPickTheirEffect) {
    const TColor o = RGB(90, 120, 30);
    struct Case {
        TColor flag;
        TColor expected;
    };
    // Maroon, green and navy keep one channel of the shaded pixel, while red, lime and blue spread
    // that channel over all three; navy and blue give black here because the shaded blue is 0.
    // Black averages the base, (90 + 120 + 30) / 3 = 80, and white the shaded pixel, (35 + 65 +
    // 128) / 3 = 76. Teal and fuchsia work from the unshaded base, aqua from the shaded pixel. The
    // last five rows have no effect of their own, and (254, 0, 0) shows that a near miss of red
    // does not count as red.
    const Case cases[] = {
        {clBlack, RGB(80, 80, 80)},       // grey of the unshaded base
        {clWhite, RGB(76, 76, 76)},       // grey of the shaded pixel, its 0 counting as 128
        {clMaroon, RGB(35, 0, 0)},
        {clRed, RGB(35, 35, 35)},
        {clGreen, RGB(0, 65, 0)},
        {clLime, RGB(65, 65, 65)},
        {clNavy, RGB(0, 0, 0)},
        {clBlue, RGB(0, 0, 0)},
        {clTeal, InvertColor(o)},
        {clFuchsia, o},
        {clAqua, InvertColor(RGB(35, 65, 0))},
        {clOlive, RGB(35, 65, 0)},
        {clGray, RGB(35, 65, 0)},
        {clSilver, RGB(35, 65, 0)},
        {clYellow, RGB(35, 65, 0)},
        {RGB(254, 0, 0), RGB(35, 65, 0)},
    };
    const TBitmap base = MakeBitmap(1, 1, {o});
    const TBitmap shadow = MakeBitmap(1, 1, {RGB(200, 200, 200)});
    for (const auto& c : cases) {
        const TBitmap flags = MakeBitmap(1, 1, {c.flag});
        TComicImage renderer(&base);
        renderer.ShadowMap = &shadow;
        renderer.FlagMap = &flags;
        EXPECT_EQ(renderer.Render().Bitmap().Pixel(0, 0), c.expected) << std::hex << c.flag;
    }
}

// Purple, left out of the table of flag codes above, replaces the pixel with a colour that depends
// on the seed, x and y alone. That makes a rendering repeatable, and the seed stays set from one
// Render to the next.
TEST(ComicImage, RandomColoursAreSeededPerPixelAndSpreadOverTheCube) {
    const TBitmap base = Filled(64, 64, clBlack);
    const TBitmap purple = Filled(64, 64, clPurple);
    TComicImage renderer(&base);
    renderer.FlagMap = &purple;
    renderer.SetSeed(42);
    const auto first = test::AllPixels(renderer.Render().Bitmap());
    const auto again = test::AllPixels(renderer.Render().Bitmap());
    EXPECT_EQ(first, again);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(first[std::size_t(y * 64 + x)], RandomColorAt(42, x, y));
    const std::set<TColor> distinct(first.begin(), first.end());
    // There are 64 * 64 = 4096 pixels, so at most 95 of them may repeat a colour found elsewhere.
    EXPECT_GT(distinct.size(), 4000u);
    // Gathers the bits set in any pixel. The expected 0xFFFFFF means that each of the 24 colour
    // bits occurs somewhere and that nothing is set above them.
    TColor seenBits = 0;
    for (TColor c : first) seenBits |= c;
    EXPECT_EQ(seenBits, 0xFFFFFFu);

    renderer.SetSeed(43);
    EXPECT_NE(test::AllPixels(renderer.Render().Bitmap()), first);
    // Without a seed a rendering is seeded from the clock.
    TComicImage unseeded(&base);
    unseeded.FlagMap = &purple;
    EXPECT_NE(test::AllPixels(unseeded.Render().Bitmap()), first);
}

// An empty bitmap is not a missing one: the base pointer is valid, so no error is raised, and the
// maps match it at size zero. Since maps are set, the result is new even though it holds no
// pixels.
TEST(ComicImage, EmptyBaseWithEmptyMapsRendersToANewEmptyBitmap) {
    const TBitmap base;
    const TBitmap map;
    TComicImage renderer(&base);
    renderer.ShadowMap = &map;
    renderer.FlagMap = &map;
    TRenderResult result = renderer.Render();
    EXPECT_TRUE(result.IsNew());
    EXPECT_TRUE(result.Bitmap().Empty());
    // An empty base no longer matches a 1 x 1 map: no pixel outside a bitmap is touched.
    const TBitmap single = Filled(1, 1, clWhite);
    // The empty shadow map is still set and still matches, so the check gets as far as the flag
    // map.
    renderer.FlagMap = &single;
    EXPECT_EQ(RenderError(renderer), "Flag Map is not of the same size as the Base Image!");
}

TEST(ComicImage, KeepsTheBasePixelFormatAndLeavesTheBaseAlone) {
    const TBitmap base = test::RandomBitmap(3, 3, TPixelFormat::pf8bit, 5);
    // Taken before rendering, so that the comparison at the end would show any write into the
    // base.
    const auto before = test::AllPixels(base);
    const TBitmap shadow = Filled(3, 3, RGB(100, 100, 100), TPixelFormat::pf1bit);  // stored as black
    TComicImage renderer(&base);
    renderer.ShadowMap = &shadow;
    TRenderResult result = renderer.Render();
    EXPECT_EQ(result.Bitmap().PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(result.Bitmap().ColorTable(), base.ColorTable());
    EXPECT_EQ(test::AllPixels(base), before);
}

// --- Against the reference worked out pixel by pixel -----------------------------------

class RenderMatchesReference : public testing::TestWithParam<TPixelFormat> {};

// The base format comes from the parameter and the map format from the loop, so each pairing of
// the two is rendered with all three maps set.
TEST_P(RenderMatchesReference, OnRandomPicturesWithEveryMapFormat) {
    const TPixelFormat baseFormat = GetParam();
    const std::vector<TColor> flagColors = {clBlack, clMaroon, clGreen, clOlive, clNavy,   clPurple, clTeal,
                                            clGray,  clSilver, clRed,   clLime,  clYellow, clBlue,   clFuchsia,
                                            clAqua,  clWhite,  RGB(1, 2, 3)};
    // Raised before each use, so every bitmap gets contents of its own while a failing case stays
    // repeatable. The first round uses 101 to 104 for its four bitmaps, and the value reached by
    // then, 104, also seeds the rendering and the reference; the two must share it or purple
    // pixels would differ.
    std::uint32_t seed = 100;
    // Odd sizes cross the packing of 1- and 4-bit rows; rows of 16 and 24 pixels end where
    // a step of eight pixels would, so that a step reading past a row's end shows.
    for (const int w : {13, 16, 24}) {
        const int h = 7;
        for (TPixelFormat mapFormat : test::kAllFormats) {
            const TBitmap base = test::RandomBitmap(w, h, baseFormat, ++seed);
            const TBitmap shadow = test::RandomBitmap(w, h, mapFormat, ++seed);
            const TBitmap light = test::RandomBitmap(w, h, mapFormat, ++seed);
            const TBitmap flags = test::RandomMap(w, h, mapFormat, ++seed, flagColors);
            TComicImage renderer(&base);
            renderer.ShadowMap = &shadow;
            renderer.LightMap = &light;
            renderer.FlagMap = &flags;
            renderer.SetSeed(seed);
            const TBitmap expected = test::ReferenceRender(base, {&shadow, &light, &flags}, seed);
            // An empty string means that no difference was found; otherwise the text becomes part
            // of the failure message. The temporary result lives until the end of the statement,
            // which keeps its bitmap valid during the comparison.
            EXPECT_EQ(test::FirstDifference(expected, renderer.Render().Bitmap()), "")
                << "maps " << test::FormatName(mapFormat) << ", " << w << " pixels wide";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BaseFormats, RenderMatchesReference, testing::ValuesIn(test::kAllFormats),
                         [](const auto& info) { return std::string(test::FormatName(info.param)); });

// Rows first .. first + rows - 1 of a picture, in the first rows of a bitmap bandRows
// high with the picture's format and colour table, as a band reader leaves them.
TBitmap BandOf(const TBitmap& picture, int first, int rows, int bandRows) {
    // Only the first rows are filled from the picture. In a short last band the remaining ones
    // hold no picture data, so nothing may be concluded from them.
    TBitmap band(picture.Width(), bandRows, picture.PixelFormat());
    // The rows are copied as raw bytes, which in these formats are indices, so they mean the same
    // colours only with the picture's own table.
    if (HasColorTable(picture.PixelFormat())) band.SetColorTable(picture.ColorTable());
    // Copies the whole stride, which relies on equal width and format giving both bitmaps rows of
    // the same length.
    for (int y = 0; y < rows; ++y) std::memcpy(band.ScanLine(y), picture.ScanLine(first + y), picture.Stride());
    return band;
}

// Collects raw bytes, not colours, so padding and packed bits are compared too. Limiting it to the
// given rows keeps the unused end of a short band out of the comparison.
std::vector<std::uint8_t> RowBytes(const TBitmap& bitmap, int first, int rows) {
    std::vector<std::uint8_t> bytes;
    for (int y = first; y < first + rows; ++y) bytes.insert(bytes.end(), bitmap.ScanLine(y), bitmap.ScanLine(y) + bitmap.Stride());
    return bytes;
}

class RenderBandMatchesRender : public testing::TestWithParam<TPixelFormat> {};

// Bands of 4 rows over 11, so the last is short; every map set, the flags' random colours
// included, must come out as the rows of the whole picture rendered at once.
TEST_P(RenderBandMatchesRender, BandByBandWithEveryMapSet) {
    const int w = 13, h = 11, bandRows = 4;
    const TBitmap base = test::RandomBitmap(w, h, GetParam(), 7);
    const TBitmap shadow = test::RandomBitmap(w, h, TPixelFormat::pf24bit, 8);
    const TBitmap light = test::RandomBitmap(w, h, TPixelFormat::pf8bit, 9);
    const TBitmap flags = test::RandomMap(w, h, TPixelFormat::pf24bit, 10, {clPurple, clBlack, clAqua, clWhite, clGray});
    // The three low bits choose the maps, so 5 means shadow and flags. Set 0 has no map at all:
    // Render then hands back the base, while a band must still have the base rows written into its
    // target.
    for (int set = 0; set < 8; ++set) {
        const bool withShadow = set & 1, withLight = set & 2, withFlags = set & 4;
        TComicImage whole(&base);
        whole.ShadowMap = withShadow ? &shadow : nullptr;
        whole.LightMap = withLight ? &light : nullptr;
        whole.FlagMap = withFlags ? &flags : nullptr;
        whole.SetSeed(42);
        const TRenderResult expected = whole.Render();
        // Bands start at rows 0, 4 and 8 and hold 4, 4 and 3 rows.
        for (int first = 0; first < h; first += bandRows) {
            const int rows = std::min(bandRows, h - first);
            const TBitmap baseBand = BandOf(base, first, rows, bandRows), shadowBand = BandOf(shadow, first, rows, bandRows),
                          lightBand = BandOf(light, first, rows, bandRows), flagsBand = BandOf(flags, first, rows, bandRows);
            TComicImage band(&baseBand);
            band.ShadowMap = withShadow ? &shadowBand : nullptr;
            band.LightMap = withLight ? &lightBand : nullptr;
            band.FlagMap = withFlags ? &flagsBand : nullptr;
            TBitmap target = baseBand.BlankCopy();
            // The bands keep their rows from row 0 on, so the first argument does not select rows
            // to read; it places them in the whole picture for the random colours. Row 1 of the
            // band starting at 8 must get the colours of row 9. The seed has to equal the one
            // given to the whole rendering.
            band.RenderBand(first, rows, 42, target);
            EXPECT_EQ(RowBytes(target, 0, rows), RowBytes(expected.Bitmap(), first, rows))
                << "maps " << set << ", band from row " << first;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BaseFormats, RenderBandMatchesRender, testing::ValuesIn(test::kAllFormats),
                         [](const auto& info) { return std::string(test::FormatName(info.param)); });

TEST(ComicImage, RenderBandRefusesATargetUnlikeTheBase) {
    const TBitmap base = Filled(3, 2, clRed);
    const TBitmap shadow = Filled(3, 2, clGray);
    TComicImage renderer(&base);
    renderer.ShadowMap = &shadow;
    // One target differs from the base in format only and one in height only. Both could hold the
    // single row asked for, so it is the mismatch that is refused and not a lack of room.
    TBitmap wrongFormat(3, 2, TPixelFormat::pf32bit), wrongSize(3, 1, TPixelFormat::pf24bit), fits(3, 2, TPixelFormat::pf24bit);
    for (TBitmap* target : {&wrongFormat, &wrongSize})
        EXPECT_THROW(renderer.RenderBand(0, 1, 1, *target), ERenderError);
    EXPECT_THROW(renderer.RenderBand(0, 3, 1, fits), ERenderError) << "more rows than the band holds";
    renderer.RenderBand(0, 2, 1, fits);
    // Looks at the last pixel, so both rows must have been written. Grey 0x80 takes 255 - 128 =
    // 127 from each channel: red drops from 255 to 128, and green and blue stay at 0 instead of
    // wrapping round.
    EXPECT_EQ(fits.Pixel(2, 1), RGB(0x80, 0, 0));
}

}  // namespace
}  // namespace mirvane
