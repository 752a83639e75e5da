/*
 * Builds icon files in memory, byte by byte where needed, and checks what ReadIco makes of them.
 * Small helpers make an entry's image as a bitmap or a PNG, a TIcoLayout puts a directory around
 * it, and test::BuildIco turns that into the file's bytes. The tests go from decoding one entry,
 * through the choice between several, to files that must be refused with a given error kind and
 * files whose declared sizes are too large but which are still read. Expected pixels are
 * 0xAARRGGBB with colour not multiplied by alpha, top row first.
 */
#include "BmpBuilder.h"
#include "IcoCodec.h"
#include "PictureError.h"
#include "PngBuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace mirvane {
namespace {

using test::Rows;
using test::TBmpLayout;
using test::TIcoEntry;
using test::TIcoLayout;
using TBytes = std::vector<std::uint8_t>;
using TKind = EPictureError::TKind;
using TArgb = std::vector<std::uint32_t>;

// Shared by the parameterized suites below. The name becomes part of the test's name, so a case's
// Name must be letters, digits or underscores and unique within its table.
constexpr auto kCaseName = [](const auto& info) { return std::string(info.param.Name); };

// A bitmap entry: the header's height counts colour and mask rows; both are stored
// bottom row first.
TBytes Dib(int width, int height, std::uint16_t bits, TBytes colorRows, TBytes maskRows,
           std::vector<TColor> palette = {}) {
    TBmpLayout layout;
    layout.Width = width;
    // The doubled height is what an icon's bitmap header holds: a picture one row high says 2, one
    // row of colour and one of mask.
    layout.Height = 2 * height;
    layout.BitCount = bits;
    layout.Palette = std::move(palette);
    layout.ColorsUsed = std::uint32_t(layout.Palette.size());
    layout.Pixels = std::move(colorRows);
    // The mask follows the colour rows directly. Passing no mask rows leaves the header's height
    // doubled, which is how an entry with a missing mask is made.
    layout.Pixels.insert(layout.Pixels.end(), maskRows.begin(), maskRows.end());
    return test::BuildDib(layout);
}

// One opaque pixel of a colour given as blue, green, red at 24 bits.
TBytes OnePixel24(std::uint8_t b, std::uint8_t g, std::uint8_t r) { return Dib(1, 1, 24, Rows({{b, g, r}}), Rows({{0}})); }

// Leaves the directory fields to the builder except where an entry sets them, so a test has to
// name just what it is about.
TIconImage ReadEntries(std::vector<TIcoEntry> entries) {
    TIcoLayout layout;
    layout.Entries = std::move(entries);
    return ReadIco(test::BuildIco(layout));
}

// Takes four bytes a pixel in the order red, green, blue, alpha, unlike Dib, whose colour bytes
// start with blue.
TBytes RgbaPng(int width, int height, TBytes rgba) {
    test::TPngLayout layout;
    layout.Width = width;
    layout.Height = height;
    layout.Pixels = std::move(rgba);
    return test::BuildPng(layout);
}

// --- bitmap entries --------------------------------------------------------------------------

TEST(IcoReader, AndMaskMakesPixelsTransparent) {
    // Red and blue; the mask's second bit is set.
    const TIconImage icon = ReadEntries({{.Image = Dib(2, 1, 24, Rows({{0, 0, 255, 255, 0, 0}}), Rows({{0b0100'0000}}))}});
    ASSERT_EQ(icon.Width, 2);
    ASSERT_EQ(icon.Height, 1);
    // Mask bits run from the high bit, so 0b0100'0000 hides the second pixel. Hiding clears its
    // alpha but keeps its colour: blue becomes 0x000000FF, not 0.
    EXPECT_EQ(icon.Argb, (TArgb{0xFFFF0000, 0x000000FF}));
}

TEST(IcoReader, RowsComeTopRowFirst) {
    // The first stored row, index 1 with mask 0, is the bottom one. The rows differ in both colour
    // and mask, so failing to turn over either part changes the result.
    const TBytes dib = Dib(1, 2, 8, Rows({{1}, {0}}), Rows({{0}, {0x80}}), {clRed, clBlue});
    const TIconImage icon = ReadEntries({{.Image = dib}});
    ASSERT_EQ(icon.Height, 2);
    EXPECT_EQ(icon.Argb, (TArgb{0x00FF0000, 0xFF0000FF}));  // top: red, masked; bottom: blue
}

TEST(IcoReader, ThirtyTwoBitEntryUsesItsAlpha) {
    // The mask would hide both pixels; alpha takes its place.
    const TIconImage icon =
        ReadEntries({{.Image = Dib(2, 1, 32, Rows({{0, 0, 255, 0x80, 255, 0, 0, 0xFF}}), Rows({{0b1100'0000}}))}});
    // The bytes 0, 0, 255, 0x80 give 0x80FF0000: red stays at full strength under half alpha.
    EXPECT_EQ(icon.Argb, (TArgb{0x80FF0000, 0xFF0000FF}));
}

TEST(IcoReader, ThirtyTwoBitEntryWithoutAlphaUsesMask) {
    // Both alpha bytes are 0, which is taken as no alpha at all, not as two invisible pixels. The
    // mask then decides: its high bit hides the red pixel, and the blue one becomes opaque.
    const TIconImage icon = ReadEntries({{.Image = Dib(2, 1, 32, Rows({{0, 0, 255, 0, 255, 0, 0, 0}}), Rows({{0b1000'0000}}))}});
    EXPECT_EQ(icon.Argb, (TArgb{0x00FF0000, 0xFF0000FF}));
}

TEST(IcoReader, ThirtyTwoBitEntryWithAlphaNeedsNoMask) {
    // The empty mask is accepted because the alpha byte 0x40 already settles transparency. At 24
    // bits the same lack is an error, as the BitmapMaskMissing case shows.
    const TIconImage icon = ReadEntries({{.Image = Dib(1, 1, 32, Rows({{1, 2, 3, 0x40}}), {})}});
    EXPECT_EQ(icon.Argb, TArgb{0x40030201});
}

TEST(IcoReader, IndexedEntryThroughItsPalette) {
    // Each byte holds two indices, high half first: 0x01 is black then lime, 0x20 is blue and an
    // unused 0.
    const TBytes dib = Dib(3, 1, 4, Rows({{0x01, 0x20}}), Rows({{0}}), {clBlack, clLime, clBlue});
    EXPECT_EQ(ReadEntries({{.Image = dib}}).Argb, (TArgb{0xFF000000, 0xFF00FF00, 0xFF0000FF}));
}

TEST(IcoReader, KeepsFileBytes) {
    TIcoLayout layout;
    layout.Entries = {{.Image = OnePixel24(1, 2, 3)}};
    const TBytes file = test::BuildIco(layout);
    // The whole file is kept, directory included, not just the entry that was decoded.
    EXPECT_EQ(ReadIco(file).FileBytes, file);
}

// --- which entry is drawn -----------------------------------------------------------------

struct TChoiceCase {
    const char* Name;
    // A function, so that the entries are built when the test runs and not while the table is
    // initialized.
    std::function<std::vector<TIcoEntry>()> Entries;
    int Width;
    // Tells which entry was drawn: where two entries have the same width, their colours differ.
    std::uint32_t FirstPixel;
};
void PrintTo(const TChoiceCase& c, std::ostream* os) { *os << c.Name; }

class IcoEntryChoice : public ::testing::TestWithParam<TChoiceCase> {};

TEST_P(IcoEntryChoice, DrawsLargestThenDeepest) {
    const TChoiceCase& c = GetParam();
    const TIconImage icon = ReadEntries(c.Entries());
    EXPECT_EQ(icon.Width, c.Width);
    ASSERT_FALSE(icon.Argb.empty());
    EXPECT_EQ(icon.Argb[0], c.FirstPixel);
}

const TChoiceCase kChoiceCases[] = {
    {"LargestAreaWins",
     [] {
         return std::vector<TIcoEntry>{{.Image = OnePixel24(0, 0, 255)},
                                       {.Image = Dib(2, 1, 24, Rows({{255, 0, 0, 255, 0, 0}}), Rows({{0}}))}};
     },
     2, 0xFF0000FF},
    {"SameAreaGreaterDepthWins",
     [] {
         // The 24-bit entry is blue. In the 4-bit one, 0x10 picks palette index 1, red, so a red
         // pixel would mean that depth was ignored.
         return std::vector<TIcoEntry>{{.Image = OnePixel24(255, 0, 0)}, {.Image = Dib(1, 1, 4, Rows({{0x10}}), Rows({{0}}), {clBlack, clRed})}};
     },
     1, 0xFF0000FF},
    {"DirectorySizeClaimsIgnored",
     [] {
         TIcoEntry claimsLarge{.Image = OnePixel24(0, 0, 255), .Width = 0, .Height = 0, .BitCount = 32};  // 0 claims 256 x 256
         // This one claims 1 x 1 at 1 bit but its bitmap header says 2 x 1, and that is the size
         // that counts against the other's real 1 x 1.
         TIcoEntry claimsSmall{.Image = Dib(2, 1, 24, Rows({{255, 0, 0, 255, 0, 0}}), Rows({{0}})), .Width = 1, .Height = 1, .BitCount = 1};
         return std::vector<TIcoEntry>{claimsLarge, claimsSmall};
     },
     2, 0xFF0000FF},
    {"FirstOfEqualEntriesWins",
     [] { return std::vector<TIcoEntry>{{.Image = OnePixel24(0, 0, 255)}, {.Image = OnePixel24(255, 0, 0)}}; }, 1, 0xFFFF0000},
    {"PngEntryCompetesByItsHeader",
     [] {
         return std::vector<TIcoEntry>{{.Image = OnePixel24(0, 0, 255)}, {.Image = RgbaPng(2, 1, {0, 255, 0, 255, 0, 255, 0, 255})}};
     },
     2, 0xFF00FF00},
    {"BrokenEntryPassedOver",
     [] {
         // Whole, this entry would win as the first of two equals. One bad entry does not fail the
         // file while another can be drawn.
         TBytes broken = OnePixel24(0, 0, 255);
         broken[12] = 2;  // planes
         return std::vector<TIcoEntry>{{.Image = broken}, {.Image = OnePixel24(255, 0, 0)}};
     },
     1, 0xFF0000FF},
    // PNG entries of one size whose files all say RGBA: the directory tells which was
    // made with 32 bits.
    {"DirectoryBitCountRanksEntriesOfOneSize",
     [] {
         const auto entry = [](std::uint8_t green, std::uint16_t bits) {
             return TIcoEntry{.Image = RgbaPng(2, 1, {0, green, 0, 255, 0, green, 0, 255}), .BitCount = bits};
         };
         // The 32-bit entry stands third, so its green of 0x30 cannot come from taking the first,
         // the last or the one before a deeper one.
         return std::vector<TIcoEntry>{entry(0x10, 4), entry(0x20, 8), entry(0x30, 32), entry(0x40, 24)};
     },
     2, 0xFF003000},
    // The best entry fails to decode: the next best one that does is drawn.
    {"CutPngGivesWayToTheNextBest",
     [] {
         TBytes cut = RgbaPng(2, 1, {0, 255, 0, 255, 0, 255, 0, 255});
         // The closing IEND chunk takes 12 bytes and the checksum before it 4, so 4 bytes of the
         // compressed data go too. The header still says 2 x 1, and the fault shows up on
         // decoding.
         cut.resize(cut.size() - 20);  // into the image data, past the header
         return std::vector<TIcoEntry>{{.Image = cut}, {.Image = OnePixel24(255, 0, 0)}};
     },
     1, 0xFF0000FF},
    {"OverBudgetPngPassedOver",
     [] {
         TBytes huge = RgbaPng(1, 1, {0, 0, 0, 255});
         // The claim of 3.6 billion pixels would win by area, but it is over the budget, and the
         // small bitmap is drawn instead of the file being refused.
         test::ClaimPngSize(huge, 60000, 60000);
         return std::vector<TIcoEntry>{{.Image = huge}, {.Image = OnePixel24(255, 0, 0)}};
     },
     1, 0xFF0000FF},
};

INSTANTIATE_TEST_SUITE_P(Choice, IcoEntryChoice, ::testing::ValuesIn(kChoiceCases), kCaseName);

// --- PNG entries -------------------------------------------------------------------------

struct TPngCase {
    const char* Name;
    // Also supplies the expected width and height, so the table gives pixels alone.
    test::TPngLayout Layout;
    TArgb Argb;
};
void PrintTo(const TPngCase& c, std::ostream* os) { *os << c.Name; }

class IcoPngEntry : public ::testing::TestWithParam<TPngCase> {};

TEST_P(IcoPngEntry, DecodesToStraightArgb) {
    const TPngCase& c = GetParam();
    const TIconImage icon = ReadEntries({{.Image = test::BuildPng(c.Layout)}});
    EXPECT_EQ(icon.Width, c.Layout.Width);
    EXPECT_EQ(icon.Height, c.Layout.Height);
    EXPECT_EQ(icon.Argb, c.Argb);
}

// Sixteen-bit samples keep their high byte: 0xABCD becomes 0xAB and alpha 0x8000 becomes 0x80. A
// transparency list shorter than the palette leaves the remaining colours opaque: 0x40 belongs to
// index 0, so index 1 stays at 0xFF. In the 2-bit case 0b00'01'10'00 holds indices 0, 1 and 2, and
// the last pair is padding. Colour under alpha 0 is kept, as in 0x000000FF.
const TPngCase kPngCases[] = {
    {"Rgba", {2, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8, {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 1, 2, 3, 4}, {}, {}},
     {0xFFFF0000, 0x8000FF00, 0x000000FF, 0x04010203}},
    {"RgbGetsOpaque", {1, 1, PNG_COLOR_TYPE_RGB, 8, {10, 20, 30}, {}, {}}, {0xFF0A141E}},
    {"Gray", {2, 1, PNG_COLOR_TYPE_GRAY, 8, {0x00, 0x7F}, {}, {}}, {0xFF000000, 0xFF7F7F7F}},
    {"GrayAlphaSixteenBits", {1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16, {0xAB, 0xCD, 0x80, 0x00}, {}, {}}, {0x80ABABAB}},
    {"PaletteWithTransparency",
     {2, 1, PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, {{255, 0, 0}, {0, 0, 255}}, {0x40}},
     {0xFF0000FF, 0x40FF0000}},
    {"TwoBitPalette", {3, 1, PNG_COLOR_TYPE_PALETTE, 2, {0b00'01'10'00}, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {}},
     {0xFF010203, 0xFF040506, 0xFF070809}},
};

INSTANTIATE_TEST_SUITE_P(Png, IcoPngEntry, ::testing::ValuesIn(kPngCases), kCaseName);

// --- refused icons -------------------------------------------------------------------------

struct TRefusedCase {
    const char* Name;
    std::function<TBytes()> Make;
    TKind Expected;
};
void PrintTo(const TRefusedCase& c, std::ostream* os) { *os << c.Name; }

class IcoRefused : public ::testing::TestWithParam<TRefusedCase> {};

TEST_P(IcoRefused, ThrowsClearError) {
    const TRefusedCase& c = GetParam();
    // Made before the try block, so an error raised while building the file is not taken for the
    // reader's refusal.
    const TBytes file = c.Make();
    try {
        ReadIco(file);
        FAIL() << "no error";
    } catch (const EPictureError& error) {
        EXPECT_EQ(error.Kind(), c.Expected) << error.Message();
        if (c.Expected == TKind::Damaged) {
            // Damage found inside a bitmap or PNG entry must give the same message as damage to
            // the directory, one that speaks of the icon.
            EXPECT_EQ(error.Message(), DamagedError(TPictureFormat::Icon).Message());
        }
    }
}

// An icon of one entry, built and then changed.
std::function<TBytes()> Icon(TBytes entry, const std::function<void(TIcoLayout&)>& change = [](TIcoLayout&) {}) {
    // Both are captured by copy because the parameters are gone when the table's function is
    // called. The change runs after the entry is in place, so it can reach Entries[0], and before
    // BuildIco writes the bytes.
    return [entry, change] {
        TIcoLayout layout;
        layout.Entries = {{.Image = entry}};
        change(layout);
        return test::BuildIco(layout);
    };
}

TBytes Patched(TBytes bytes, std::size_t at, std::uint8_t value) {
    // Offsets count from the start of the entry's image, not of the icon file. A wrong one past
    // the end throws instead of changing nothing.
    bytes.at(at) = value;
    return bytes;
}

TBytes Cut(TBytes bytes, std::size_t count) {
    // The count must not exceed the size, or resize would add zeros where it should cut.
    bytes.resize(count);
    return bytes;
}

// These 48 bytes are a 40-byte header, a colour row and a mask row, each padded to 4. The offsets
// and cuts in the table below rest on that layout. Both constants must stand before the tables,
// which copy them while being initialized.
const TBytes kGoodEntry = Dib(1, 1, 24, Rows({{1, 2, 3}}), Rows({{0}}));
const TBytes kGoodPng = RgbaPng(2, 2, TBytes(16, 0x55));

TBytes OverBudgetPng() {
    TBytes png = kGoodPng;
    test::ClaimPngSize(png, 60000, 60000);
    return png;
}

// Within the pixel budget, but far more pixels than its few bytes can inflate to.
TBytes PngClaimingMoreThanItsData() {
    TBytes png = kGoodPng;
    // That is 256 million pixels, about a gigabyte at four bytes each, while deflate expands its
    // input by little more than a thousand times. The expected answer is Damaged, not TooLarge.
    test::ClaimPngSize(png, 16000, 16000);
    return png;
}

TBytes RleEntry() {
    TBmpLayout layout;
    layout.Height = 2;
    layout.BitCount = 8;
    layout.Compression = 1;
    layout.Palette = {clRed};
    layout.ColorsUsed = 1;
    // A run of one pixel of index 0, then the end-of-bitmap mark: valid RLE, so the refusal is for
    // the compression itself and the kind is Unsupported.
    layout.Pixels = {1, 0, 0, 1};
    return test::BuildDib(layout);
}

// The directory is a 6-byte header and 16 bytes an entry, so 6 + 8 cuts the entry in half, and
// offset 6 + 16 + 48 is the first byte past the file. Bitmap patches hit header fields: 4 width, 8
// height, 12 planes, 16 compression, 32 colours used. In BitmapOverBudget, 0x10 in bytes 6 and 10
// adds 1048576 to width and height. In a PNG, byte 29 starts the header chunk's checksum and byte
// 41 the data of the next chunk.
const TRefusedCase kRefusedCases[] = {
    {"EmptyFile", [] { return TBytes{}; }, TKind::Damaged},
    {"DirectoryTruncated", [] { return Cut(Icon(kGoodEntry)(), 6 + 8); }, TKind::Damaged},
    {"ReservedNotZero", Icon(kGoodEntry, [](TIcoLayout& s) { s.Reserved = 1; }), TKind::Damaged},
    {"TypeZero", Icon(kGoodEntry, [](TIcoLayout& s) { s.Type = 0; }), TKind::Damaged},
    {"Cursor", Icon(kGoodEntry, [](TIcoLayout& s) { s.Type = 2; }), TKind::Unsupported},
    {"CountZero", Icon(kGoodEntry, [](TIcoLayout& s) { s.Count = 0; }), TKind::Damaged},
    {"CountPastCap", Icon(kGoodEntry, [](TIcoLayout& s) { s.Count = 0xFFFF; }), TKind::Damaged},
    {"EntrySizeZero", Icon(kGoodEntry, [](TIcoLayout& s) { s.Entries[0].Size = 0; }), TKind::Damaged},
    // A declared size past the end is read from the bytes that are there; these do not
    // hold the whole image.
    {"EntryPastEndWithImageCut", Icon(Cut(kGoodEntry, 40 + 2), [](TIcoLayout& s) { s.Entries[0].Size = 0xFFFFFFFF; }),
     TKind::Damaged},
    {"PngEntryPastEndWithImageCut",
     Icon(Cut(kGoodPng, kGoodPng.size() - 20), [](TIcoLayout& s) { s.Entries[0].Size = 0xFFFFFFFF; }), TKind::Damaged},
    {"EntryOffsetAtEnd", Icon(kGoodEntry, [](TIcoLayout& s) { s.Entries[0].Offset = 6 + 16 + 48; }), TKind::Damaged},
    {"EntryOffsetHuge", Icon(kGoodEntry, [](TIcoLayout& s) { s.Entries[0].Offset = 0xFFFFFFF0; }), TKind::Damaged},
    {"EntryInsideDirectory", Icon(kGoodEntry, [](TIcoLayout& s) { s.Entries[0].Offset = 2; }), TKind::Damaged},
    {"BitmapMaskMissing", Icon(Dib(1, 1, 24, Rows({{1, 2, 3}}), {})), TKind::Damaged},
    {"BitmapColorRowsTruncated", Icon(Cut(kGoodEntry, 40 + 2)), TKind::Damaged},
    {"BitmapTopDown", Icon(Patched(kGoodEntry, 11, 0xFF)), TKind::Damaged},  // height -2 becomes negative
    {"BitmapHeightOneHasNoRows", Icon(Patched(kGoodEntry, 8, 1)), TKind::Damaged},
    {"BitmapWidthZero", Icon(Patched(kGoodEntry, 4, 0)), TKind::Damaged},
    {"BitmapPlanesTwo", Icon(Patched(kGoodEntry, 12, 2)), TKind::Damaged},
    {"BitmapHeaderSizeUnknown", Icon(Patched(kGoodEntry, 0, 41)), TKind::Damaged},
    {"BitmapColorTableHuge", Icon(Patched(Dib(1, 1, 8, Rows({{0}}), Rows({{0}}), {clRed}), 35, 0x7F)),
     TKind::Damaged},  // biClrUsed 0x7F000001
    {"BitmapRle", Icon(RleEntry()), TKind::Unsupported},
    {"BitmapWithPngCompression", Icon(Patched(kGoodEntry, 16, 5)), TKind::Unsupported},
    {"BitmapWithJpegCompression", Icon(Patched(kGoodEntry, 16, 4)), TKind::Unsupported},
    {"BitmapOverBudget", Icon(Patched(Patched(kGoodEntry, 6, 0x10), 10, 0x10)), TKind::TooLarge},
    {"PngOverBudget", Icon(OverBudgetPng()), TKind::TooLarge},
    {"PngClaimsMoreThanItsDataHolds", Icon(PngClaimingMoreThanItsData()), TKind::Damaged},
    {"PngHeaderTruncated", Icon(Cut(kGoodPng, 20)), TKind::Damaged},
    {"PngDataTruncated", Icon(Cut(kGoodPng, kGoodPng.size() - 20)), TKind::Damaged},
    {"PngCrcWrong", Icon(Patched(kGoodPng, 29, std::uint8_t(kGoodPng[29] ^ 0xFF))), TKind::Damaged},
    {"PngDataCorrupt", Icon(Patched(kGoodPng, 41, std::uint8_t(kGoodPng[41] ^ 0xFF))), TKind::Damaged},
};

INSTANTIATE_TEST_SUITE_P(Hostile, IcoRefused, ::testing::ValuesIn(kRefusedCases), kCaseName);

// Writers overstate the last entry's size; the image inside is whole and is read.
struct TOverstatedCase {
    const char* Name;
    TBytes Entry;
    std::uint32_t DeclaredSize;
    TArgb Pixels;
};
void PrintTo(const TOverstatedCase& c, std::ostream* os) { *os << c.Name; }

class IcoEntryOverstated : public ::testing::TestWithParam<TOverstatedCase> {};

TEST_P(IcoEntryOverstated, IsReadFromTheBytesThatAreThere) {
    const TOverstatedCase& c = GetParam();
    TIcoLayout layout;
    // The size goes into the directory alone; the image's own bytes stay complete. The refused
    // cases above pair an oversized claim with a cut image, so the two together show that the
    // claim by itself does no harm.
    layout.Entries = {{.Image = c.Entry, .Size = c.DeclaredSize}};
    EXPECT_EQ(ReadIco(test::BuildIco(layout)).Argb, c.Pixels);
}

INSTANTIATE_TEST_SUITE_P(Sizes, IcoEntryOverstated,
                         ::testing::Values(TOverstatedCase{"BitmapByOneByte", kGoodEntry,
                                                           std::uint32_t(kGoodEntry.size() + 1), TArgb{0xFF030201}},
                                           TOverstatedCase{"BitmapByFourGigabytes", kGoodEntry, 0xFFFFFFFF,
                                                           TArgb{0xFF030201}},
                                           TOverstatedCase{"Png", kGoodPng, 0x10000, TArgb(4, 0x55555555)}),
                         kCaseName);

}  // namespace
}  // namespace mirvane
