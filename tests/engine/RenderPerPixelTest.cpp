// Pictures large enough to be split between threads, against each pixel's result worked
// out alone: each step's colour is stored as the base's format holds it before the next
// step reads it. Flag maps in several formats, painted in runs and in single pixels.

#include "ComicGraph.h"
#include "RenderReference.h"
#include "TestBitmaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace mirvane {
namespace {

// More pixels than two threads' worth, odd in both directions.
constexpr int kWidth = 613;
constexpr int kHeight = 431;

// Runs of random length, from one pixel to a few hundred, of the flag codes and of
// colours one bit away from them. As in painted maps, a row is often the one above it
// again, whole or but for one pixel (the first, the last or any).
TBitmap FlagRuns(TPixelFormat format, std::uint32_t seed, int height = kHeight) {
    const TColor colors[] = {clBlack, clMaroon, clGreen,  clOlive, clNavy, clPurple, clTeal, clGray,
                             clSilver, clRed,   clLime,   clYellow, clBlue, clFuchsia, clAqua, clWhite,
                             0x000081, 0xFEFFFF, 0x800001};
    std::mt19937 rng(seed);
    TBitmap flags(kWidth, height, format);
    std::vector<TColor> row(kWidth);
    for (int y = 0; y < height; ++y) {
        const unsigned kind = y == 0 ? 0 : rng() % 6;
        if (kind == 0 || kind == 1) {
            for (int x = 0; x < kWidth;) {
                const int run = rng() % 4 == 0 ? 1 : 1 + int(rng() % 300);
                const TColor c = colors[rng() % std::size(colors)];
                for (int end = std::min(kWidth, x + run); x < end; ++x) row[std::size_t(x)] = c;
            }
        } else if (kind == 2) {
            const std::size_t spots[] = {0, std::size_t(kWidth - 1), rng() % std::size_t(kWidth)};
            row[spots[rng() % 3]] = colors[rng() % std::size(colors)];
        }
        flags.WriteRow(y, row.data());
    }
    return flags;
}

enum TMaps { kShadowOnly, kLightAndFlags, kShadowAndFlags, kFlagsOnly, kAllMaps };

struct TCase {
    TPixelFormat Base;
    TMaps Maps;
    bool GreyMaps = false;  // shadow and light grey but for one pixel in a few rows
};
void PrintTo(const TCase& c, std::ostream* os) {
    *os << test::FormatName(c.Base) << " maps " << int(c.Maps) << (c.GreyMaps ? " grey" : "");
}

// Random greys, in every other row with stretches of black and of white, which leave
// colours as they are in one of the steps, and in every 50th row one pixel of another
// colour.
TBitmap GreyMap(TPixelFormat format, std::uint32_t seed) {
    std::mt19937 rng(seed);
    TBitmap map(kWidth, kHeight, format);
    std::vector<TColor> row(kWidth);
    for (int y = 0; y < kHeight; ++y) {
        for (TColor& c : row) c = (rng() & 0xFF) * 0x010101u;
        for (int x = 0; y % 2 == 1 && x < kWidth;) {
            const int end = std::min(kWidth, x + 30 + int(rng() % 200));
            const TColor grey = rng() % 2 == 0 ? clBlack : clWhite;
            for (; x < end; ++x) row[std::size_t(x)] = grey;
            x += int(rng() % 100);
        }
        if (y % 50 == 7) row[rng() % kWidth] ^= 0x000100;
        map.WriteRow(y, row.data());
    }
    return map;
}

class RenderPerPixel : public ::testing::TestWithParam<TCase> {};

TEST_P(RenderPerPixel, LargePicturesMatchEachPixelWorkedOutAlone) {
    const TCase c = GetParam();
    const std::uint32_t seed = 40 + std::uint32_t(c.Base) * 5 + std::uint32_t(c.Maps) + (c.GreyMaps ? 1000 : 0);
    TBitmap base = test::RandomBitmap(kWidth, kHeight, c.Base, seed);
    if (c.GreyMaps && base.ColorTable().size() > 1) {
        // Pixels of entry 1 are then of an entry that a write never stores: entry 0 is the same.
        std::vector<TColor> table = base.ColorTable();
        table[1] = table[0];
        base.SetColorTable(table);
    }
    // Maps in formats other than the base's, so rows are converted as well as used as they lie.
    const TPixelFormat shadowFormat = c.Base == TPixelFormat::pf32bit ? TPixelFormat::pf24bit : TPixelFormat::pf32bit;
    const TBitmap shadow = c.GreyMaps ? GreyMap(shadowFormat, seed + 100) : test::RandomBitmap(kWidth, kHeight, shadowFormat, seed + 100);
    // At 32 bits with all maps, one map spread from 24 bits and one read as it lies.
    const TPixelFormat lightFormat =
        c.Base == TPixelFormat::pf32bit && c.Maps == kAllMaps ? TPixelFormat::pf32bit : TPixelFormat::pf24bit;
    const TBitmap light = c.GreyMaps ? GreyMap(lightFormat, seed + 200) : test::RandomBitmap(kWidth, kHeight, lightFormat, seed + 200);
    // The default 16-colour table holds every flag code exactly.
    const TPixelFormat flagFormats[] = {TPixelFormat::pf24bit, TPixelFormat::pf32bit, TPixelFormat::pf4bit};
    const TBitmap flags = FlagRuns(flagFormats[seed % 3], seed + 300);

    TComicImage renderer(&base);
    renderer.ShadowMap = c.Maps == kLightAndFlags || c.Maps == kFlagsOnly ? nullptr : &shadow;
    renderer.LightMap = c.Maps == kLightAndFlags || c.Maps == kAllMaps ? &light : nullptr;
    renderer.FlagMap = c.Maps == kShadowOnly ? nullptr : &flags;
    renderer.SetSeed(seed);
    TRenderResult result = renderer.Render();
    ASSERT_TRUE(result.IsNew());
    // Byte for byte as pixel writes leave it: indices, unused bytes and padding too.
    const TBitmap expected = test::ReferenceRender(base, {renderer.ShadowMap, renderer.LightMap, renderer.FlagMap}, seed);
    EXPECT_EQ(test::FirstDifference(expected, result.Bitmap()), "");
}

std::vector<TCase> AllCases() {
    std::vector<TCase> cases;
    for (const TPixelFormat format : test::kAllFormats)
        for (const TMaps maps : {kShadowOnly, kLightAndFlags, kShadowAndFlags, kFlagsOnly, kAllMaps})
            cases.push_back({format, maps});
    // Colour tables with grey maps, whose steps go by table entries.
    for (const TPixelFormat format : {TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf8bit})
        for (const TMaps maps : {kShadowOnly, kLightAndFlags, kShadowAndFlags, kFlagsOnly, kAllMaps})
            cases.push_back({format, maps, true});
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<TCase>& info) {
    static const char* const kMapNames[] = {"ShadowOnly", "LightAndFlags", "ShadowAndFlags", "FlagsOnly", "AllMaps"};
    return std::string(test::FormatName(info.param.Base)) + kMapNames[info.param.Maps] + (info.param.GreyMaps ? "GreyMaps" : "");
}

INSTANTIATE_TEST_SUITE_P(Formats, RenderPerPixel, ::testing::ValuesIn(AllCases()), CaseName);

// Nothing a 32-bit input keeps in its unused bytes reaches the result, which holds 0
// there as pixel writes leave it: with maps read as they lie or spread from 24 bits, and
// with flag effects that take the unshaded pixel.
TEST(RenderPerPixel, UnusedBytesOfThirtyTwoBitInputsStayOutOfTheResult) {
    struct TMapSet {
        TPixelFormat Light;
        bool Flags;
    };
    const TMapSet sets[] = {{TPixelFormat::pf32bit, false}, {TPixelFormat::pf24bit, false}, {TPixelFormat::pf24bit, true},
                            {TPixelFormat::pf32bit, true}};
    constexpr int kRows = 5;
    for (const TMapSet& set : sets) {
        TBitmap base = test::RandomBitmap(kWidth, kRows, TPixelFormat::pf32bit, 60);
        TBitmap light = test::RandomBitmap(kWidth, kRows, set.Light, 61);
        const TBitmap shadow = test::RandomBitmap(kWidth, kRows, TPixelFormat::pf24bit, 62);
        const TBitmap flags = FlagRuns(TPixelFormat::pf24bit, 63, kRows);
        for (TBitmap* bitmap : {&base, &light})
            if (bitmap->PixelFormat() == TPixelFormat::pf32bit)
                for (int y = 0; y < kRows; ++y)
                    for (int x = 0; x < kWidth; ++x) bitmap->ScanLine(y)[4 * x + 3] = std::uint8_t(0x80 | x);
        TComicImage renderer(&base);
        renderer.ShadowMap = &shadow;
        renderer.LightMap = &light;
        renderer.FlagMap = set.Flags ? &flags : nullptr;
        renderer.SetSeed(7);
        TRenderResult result = renderer.Render();
        const std::string which = std::to_string(BitsPerPixel(set.Light)) + "-bit light" + (set.Flags ? " and flags" : "");
        const TBitmap expected = test::ReferenceRender(base, {&shadow, &light, renderer.FlagMap}, 7);
        EXPECT_EQ(test::FirstDifference(expected, result.Bitmap()), "") << which;
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kWidth; ++x)
                ASSERT_EQ(result.Bitmap().ScanLine(y)[4 * x + 3], 0) << which << " at " << x << ", " << y;
    }
}

// A rendering's bitmap may come uncleared from memory given back before: every byte of
// it is written, the fourth bytes of the pixels past a row's last full vector too.
TEST(RenderPerPixel, EveryByteIsWrittenIntoReusedMemory) {
    constexpr int kRows = 900;  // 32-bit rows of kWidth: large enough to be mapped and reused
    const TBitmap base = test::RandomBitmap(kWidth, kRows, TPixelFormat::pf32bit, 70);
    const TBitmap shadow = test::RandomBitmap(kWidth, kRows, TPixelFormat::pf24bit, 71);
    const TBitmap light = test::RandomBitmap(kWidth, kRows, TPixelFormat::pf24bit, 72);
    const TBitmap flags = FlagRuns(TPixelFormat::pf24bit, 73, kRows);
    struct TMapSet {
        bool Light, Flags;
    };
    for (const TMapSet set : {TMapSet{false, false}, TMapSet{true, false}, TMapSet{false, true}, TMapSet{true, true}}) {
        TComicImage renderer(&base);
        renderer.ShadowMap = &shadow;
        renderer.LightMap = set.Light ? &light : nullptr;
        renderer.FlagMap = set.Flags ? &flags : nullptr;
        renderer.SetSeed(74);
        const TBitmap expected = test::ReferenceRender(base, {renderer.ShadowMap, renderer.LightMap, renderer.FlagMap}, 74);
        {
            TBitmap garbage = base.BlankCopy();
            for (int y = 0; y < kRows; ++y) std::memset(garbage.ScanLine(y), 0xEE, garbage.Stride());
        }
        const TRenderResult result = renderer.Render();
        EXPECT_EQ(test::FirstDifference(expected, result.Bitmap()), "")
            << "shadow" << (set.Light ? ", light" : "") << (set.Flags ? ", flags" : "");
    }
}

class MaskItself : public ::testing::TestWithParam<TPixelFormat> {};

// The bitmap as its own mask: every pixel is read before it is written.
TEST_P(MaskItself, ShadesEachPixelByItsOwnOldColour) {
    const TBitmap original = test::RandomBitmap(kWidth, kHeight, GetParam(), 9);
    for (const TMaskMode mode : {mmShadow, mmLight}) {
        TBitmap bitmap;
        bitmap.Assign(original);
        std::vector<TColor> expected = test::AllPixels(bitmap);
        for (TColor& c : expected) c = bitmap.Stored(test::MaskedColor(c, c, mode));
        ApplyMask(&bitmap, &bitmap, mode);
        EXPECT_TRUE(test::AllPixels(bitmap) == expected) << "mode " << int(mode);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, MaskItself, ::testing::ValuesIn(test::kAllFormats),
                         [](const auto& info) { return std::string(test::FormatName(info.param)); });

}  // namespace
}  // namespace mirvane
