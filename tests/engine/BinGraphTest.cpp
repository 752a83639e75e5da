/*
 * Checks the colour helpers on single values and ApplyMask on small bitmaps, against results
 * worked out by hand or by test::MaskedColor. The ApplyMask tests together fix the order of its
 * checks: without a mask, or with mmNone, it returns before looking at size or mode, and a wrong
 * size is reported before a wrong mode. They also require that a refused call leaves the bitmap
 * unchanged.
 */
#include "BinGraph.h"
#include "RenderReference.h"
#include "TestBitmaps.h"

#include <gtest/gtest.h>

namespace mirvane {
namespace {

using test::Filled;
using test::MakeBitmap;

TEST(ColorBytes, SplitAndJoinRoundTripClearsTheTopByte) {
    for (TColor c : {0x000000u, 0xFFFFFFu, 0x123456u, 0x00ABCDu}) {
        TColorBytes b{};
        SplitColor(c, b);
        EXPECT_EQ(JoinColor(b), c);
    }
    TColorBytes b{};
    // Red sits in the lowest byte: 0x123456 splits into R 0x56, G 0x34 and B 0x12. The FF on top
    // has no place in TColorBytes, so joining gives 0x123456 without it.
    SplitColor(0xFF123456u, b);
    EXPECT_EQ(b.R, 0x56);
    EXPECT_EQ(b.G, 0x34);
    EXPECT_EQ(b.B, 0x12);
    EXPECT_EQ(JoinColor(b), 0x123456u);
}

// Each channel c becomes 255 - c, so 128 turns into 127. The top byte, AB in the third check, must
// pass through unchanged, and inverting twice must give the start value back.
TEST(InvertColor, FlipsChannelsAndKeepsTheTopByte) {
    EXPECT_EQ(InvertColor(clBlack), clWhite);
    EXPECT_EQ(InvertColor(RGB(128, 0, 0)), RGB(127, 255, 255));
    EXPECT_EQ(InvertColor(0xAB000000u), 0xABFFFFFFu);
    for (TColor c : {0x000000u, 0x123456u, 0x7F00FFu}) EXPECT_EQ(InvertColor(InvertColor(c)), c);
}

struct ExtractCase {
    TColor color;
    TChannelSource source;
    // An empty set puts the extracted value into all three channels; otherwise only the channels
    // named get it and the rest become 0.
    TChannelSet channels;
    TColor expected;
};

TEST(ExtractChannel, TableOfSourcesAndChannelSets) {
    // Three different channel values, so taking the wrong one cannot go unnoticed.
    const TColor sample = RGB(86, 52, 18);
    // The average of RGB(0, 0, 255) counts each zero as 128: (128 + 128 + 255) / 3 = 511 / 3, cut
    // to 170. RGB(30, 60, 90) has no zero and gives 180 / 3 = 60. A source outside the known ones
    // gives 0 and no error.
    const ExtractCase cases[] = {
        {clBlack, csAverage, {}, RGB(128, 128, 128)},  // a zero byte counts as 128
        {clWhite, csAverage, {}, clWhite},
        {RGB(0, 0, 255), csAverage, {}, RGB(170, 170, 170)},
        {RGB(255, 0, 0), csAverage, {chRed}, RGB(170, 0, 0)},
        {RGB(30, 60, 90), csAverage, {}, RGB(60, 60, 60)},
        {sample, csRed, {chRed}, RGB(86, 0, 0)},
        {sample, csBlue, {chBlue}, RGB(0, 0, 18)},
        {sample, csGreen, {}, RGB(52, 52, 52)},
        {sample, csGreen, {chGreen}, RGB(0, 52, 0)},
        {sample, csMaximum, {}, RGB(86, 86, 86)},
        {sample, csMinimum, {}, RGB(18, 18, 18)},
        {sample, csRed, {chRed, chBlue}, RGB(86, 0, 86)},
        {0xFF000000u | sample, csRed, {}, RGB(86, 86, 86)},  // the top byte is ignored
        {sample, TChannelSource(6), {}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtractChannel(c.color, c.source, c.channels), c.expected)
            << std::hex << "colour " << c.color << " source " << int(c.source) << " set " << int(c.channels.Bits());
}

TEST(SameRect, EveryFieldCounts) {
    // The cases change one field at a time, so a comparison that left one out would fail on
    // exactly that line.
    const TRect a{0, 0, 10, 20};
    EXPECT_TRUE(SameRect(a, a));
    EXPECT_FALSE(SameRect(a, TRect{1, 0, 10, 20}));
    EXPECT_FALSE(SameRect(a, TRect{0, 1, 10, 20}));
    EXPECT_FALSE(SameRect(a, TRect{0, 0, 11, 20}));
    EXPECT_FALSE(SameRect(a, TRect{0, 0, 10, 21}));
    EXPECT_FALSE(SameRect(a, TRect{5, 5, 15, 25}));  // same size, another place
}

struct BlendCase {
    const char* name;
    TColor pixel;
    TColor mask;
    TMaskMode mode;
    TColor expected;
};

// Saturation at both ends: shadow is max(0, c + m - 255), light is min(255, c + m).
TEST(ApplyMask, BlendsEachChannelWithSaturation) {
    // Grey shadow: 200 + 128 - 255 = 73, while 100 + 128 - 255 = -27 stops at 0. Grey light: 200 +
    // 128 = 328 stops at 255, and 100 + 128 = 228 stays. The last case sits on the edge: 127 + 128
    // is exactly 255, but 128 + 128 = 256 would wrap to 0 in a byte.
    const BlendCase cases[] = {
        {"white shadow keeps", RGB(200, 100, 50), clWhite, mmShadow, RGB(200, 100, 50)},
        {"black shadow clears", RGB(200, 100, 50), clBlack, mmShadow, clBlack},
        {"grey shadow", RGB(200, 100, 50), RGB(128, 128, 128), mmShadow, RGB(73, 0, 0)},
        {"coloured shadow", RGB(200, 100, 50), RGB(255, 0, 255), mmShadow, RGB(200, 0, 50)},
        {"shadow at 255", clWhite, RGB(1, 254, 255), mmShadow, RGB(1, 254, 255)},
        {"black light keeps", RGB(200, 100, 50), clBlack, mmLight, RGB(200, 100, 50)},
        {"white light fills", RGB(200, 100, 50), clWhite, mmLight, clWhite},
        {"grey light", RGB(200, 100, 50), RGB(128, 128, 128), mmLight, RGB(255, 228, 178)},
        {"light overflow edge", RGB(127, 128, 0), RGB(128, 128, 0), mmLight, RGB(255, 255, 0)},
    };
    for (const auto& c : cases) {
        TBitmap bitmap = MakeBitmap(1, 1, {c.pixel});
        const TBitmap mask = MakeBitmap(1, 1, {c.mask});
        ApplyMask(&bitmap, &mask, c.mode);
        EXPECT_EQ(bitmap.Pixel(0, 0), c.expected) << c.name;
    }
}

TEST(ApplyMask, MissingBitmapIsAnError) {
    const TBitmap mask = Filled(2, 2, clWhite);
    // Caught by hand, because EXPECT_THROW checks only the type and the message matters here as
    // well.
    try {
        ApplyMask(nullptr, &mask, mmShadow);
        FAIL() << "no error";
    } catch (const EGraphError& e) {
        EXPECT_EQ(e.Message(), "Invalid Bitmap-Object!");
    }
}

TEST(ApplyMask, NoMaskOrModeNoneChangesNothingWhateverTheSize) {
    const TBitmap before = MakeBitmap(2, 1, {RGB(1, 2, 3), RGB(4, 5, 6)});
    TBitmap bitmap;
    bitmap.Assign(before);
    // Black as a shadow would clear every pixel, and the size does not fit. If mmNone did not end
    // the call early, either a changed pixel or an error would show it.
    const TBitmap otherSize = Filled(5, 7, clBlack);
    EXPECT_NO_THROW(ApplyMask(&bitmap, nullptr, mmShadow));
    EXPECT_NO_THROW(ApplyMask(&bitmap, &otherSize, mmNone));
    EXPECT_NO_THROW(ApplyMask(&bitmap, nullptr, TMaskMode(7)));
    EXPECT_EQ(test::AllPixels(bitmap), test::AllPixels(before));
}

TEST(ApplyMask, SizeErrorComesBeforeModeErrorAndNothingChanges) {
    TBitmap bitmap = MakeBitmap(2, 1, {RGB(10, 20, 30), RGB(40, 50, 60)});
    const auto before = test::AllPixels(bitmap);
    const TBitmap wide = Filled(3, 1, clBlack);
    const TBitmap tall = Filled(2, 2, clBlack);
    const TBitmap same = Filled(2, 1, clBlack);
    for (const TBitmap* mask : {&wide, &tall}) {
        // Mode 3 is invalid as well, so in that round both faults are present and the size message
        // must win.
        for (TMaskMode mode : {mmShadow, mmLight, TMaskMode(3)}) {
            try {
                ApplyMask(&bitmap, mask, mode);
                ADD_FAILURE() << "no error";
            } catch (const EGraphError& e) {
                EXPECT_EQ(e.Message(), "Bitmap and Mask must be of the same size!");
            }
        }
    }
    // EGraphError is caught first, so an error of that type cannot slip into the general handler
    // below and pass there.
    try {
        ApplyMask(&bitmap, &same, TMaskMode(3));
        ADD_FAILURE() << "no error";
    } catch (const EGraphError&) {
        ADD_FAILURE() << "an invalid mode is not a graph error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "FATAL ERROR! Invalid Mode!");
    }
    EXPECT_EQ(test::AllPixels(bitmap), before);
}

// Both bitmaps are empty and so of equal size. The error must still come, which means that the
// mode cannot be checked only inside the loop over the pixels.
TEST(ApplyMask, InvalidModeIsReportedEvenWithoutPixels) {
    TBitmap empty;
    const TBitmap emptyMask;
    EXPECT_THROW(ApplyMask(&empty, &emptyMask, TMaskMode(3)), Exception);
    EXPECT_NO_THROW(ApplyMask(&empty, &emptyMask, mmShadow));
    EXPECT_NO_THROW(ApplyMask(&empty, &emptyMask, mmLight));
    EXPECT_TRUE(empty.Empty());
}

TEST(ApplyMask, ReadsTheMaskInAnyPixelFormat) {
    // Grey 128 survives every format exactly except 1 bit (black/white) and 15/16 bits,
    // whose 5- and 6-bit fields widen 128 to 132 and 130.
    for (TPixelFormat format : test::kAllFormats) {
        TBitmap bitmap = Filled(3, 2, RGB(200, 100, 50));
        const TBitmap mask = Filled(3, 2, RGB(128, 128, 128), format);
        // Reads back what the format really kept of the grey, and the expected value is worked out
        // from that. With 132 in red the result is 200 + 132 - 255 = 77 instead of 73.
        const TColor m = mask.Pixel(0, 0);
        ApplyMask(&bitmap, &mask, mmShadow);
        EXPECT_EQ(bitmap.Pixel(2, 1), test::MaskedColor(RGB(200, 100, 50), m, mmShadow)) << test::FormatName(format);
    }
}

// A bitmap with a colour table is masked in place; where a mask row is grey up to a
// pixel that is not, every pixel is still masked once, as alone.
TEST(ApplyMask, MasksColourTableRowsInPlaceOnceWhereAMaskRowTurnsColoured) {
    constexpr int kWidth = 200;
    for (const TPixelFormat format : {TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf8bit}) {
        for (const TMaskMode mode : {mmShadow, mmLight}) {
            const TBitmap before = test::RandomBitmap(kWidth, 2, format, 31);
            // The grey runs from 50 to 249, so x + 50 never overflows a byte. Row 0 stays grey
            // throughout; row 1 has one coloured pixel at x = 150, with grey on both sides of it.
            TBitmap mask(kWidth, 2, TPixelFormat::pf24bit);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < kWidth; ++x) mask.SetPixel(x, y, RGB(std::uint8_t(x + 50), std::uint8_t(x + 50), std::uint8_t(x + 50)));
            mask.SetPixel(150, 1, RGB(10, 200, 10));
            TBitmap bitmap;
            bitmap.Assign(before);
            ApplyMask(&bitmap, &mask, mode);
            // Expected values start from the untouched copy, so masking twice is noticed: 250
            // under a shadow of 200 gives 195 once, but 140 the second time. Stored then turns the
            // result into a colour the bitmap's table can hold.
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < kWidth; ++x)
                    ASSERT_EQ(bitmap.Pixel(x, y), before.Stored(test::MaskedColor(before.Pixel(x, y), mask.Pixel(x, y), mode)))
                        << test::FormatName(format) << " pixel " << x << ", " << y;
        }
    }
}

}  // namespace
}  // namespace mirvane
