/*
 * Checks a JPEG decoder and an EXIF orientation reader against pictures built in memory. FlatJpeg
 * gives files whose colour is known beforehand, and PatternJpeg gives files with detail, which are
 * then cut short, overwritten or given a false size. Failures are caught through
 * test::PictureErrorOf and compared by kind and by exact message text. Turning the pixels, reading
 * the tag and the decode that joins the two are tested apart, so a wrong result can be traced to
 * its step.
 */
#include "ExifOrientation.h"
#include "JpegDecode.h"
#include "JpegBuilder.h"
#include "PictureErrorOf.h"
#include "TestBitmaps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace mirvane {
namespace {

using test::TJpegLayout;
using TBytes = std::vector<std::uint8_t>;
using TKind = EPictureError::TKind;

// Generic, so that it serves both parameter types here, which have a Name member in common.
// GoogleTest accepts letters, digits and underscores in such a name, and it must be unique within
// its suite.
constexpr auto kCaseName = [](const auto& info) { return std::string(info.param.Name); };

// Repeats one pixel's samples over the whole area. The length of sample has to match the colour
// space: three values for JCS_RGB, one for JCS_GRAYSCALE, four for JCS_CMYK. A 13 x 9 RGB picture
// thus gets 117 x 3 = 351 bytes.
TBytes FlatJpeg(int width, int height, J_COLOR_SPACE space, std::vector<std::uint8_t> sample, bool progressive = false) {
    TJpegLayout layout;
    layout.Width = width;
    layout.Height = height;
    layout.ColorSpace = space;
    layout.Progressive = progressive;
    for (int i = 0; i < width * height; ++i) layout.Pixels.insert(layout.Pixels.end(), sample.begin(), sample.end());
    return test::BuildJpeg(layout);
}

// Three samples a pixel, with the colour space left at the layout's default.
TBytes PatternJpeg(int width, int height, bool progressive = false) {
    TJpegLayout layout;
    layout.Width = width;
    layout.Height = height;
    layout.Pixels = test::JpegPattern(width, height, 3);
    layout.Progressive = progressive;
    return test::BuildJpeg(layout);
}

// JPEG is lossy: a flat area comes back within a step or two of its colour.
void ExpectNear(TColor got, TColor want) {
    EXPECT_NEAR(RedOf(got), RedOf(want), 2);
    EXPECT_NEAR(GreenOf(got), GreenOf(want), 2);
    EXPECT_NEAR(BlueOf(got), BlueOf(want), 2);
}

struct TKindCase {
    const char* Name;
    bool Progressive;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case is printed as raw bytes.
void PrintTo(const TKindCase& c, std::ostream* os) { *os << c.Name; }

class JpegKinds : public ::testing::TestWithParam<TKindCase> {};

// Neither 13 nor 9 is a multiple of the 8 x 8 JPEG block, so the blocks at the right and bottom
// edges are only partly used and their padding must not show in the bitmap.
TEST_P(JpegKinds, ColourBecomes24BitsInItsChannels) {
    // Channels far apart, so that any mix-up of red and blue shows.
    const TBitmap bitmap = DecodeJpeg(FlatJpeg(13, 9, JCS_RGB, {200, 100, 30}, GetParam().Progressive), TPictureFormat::Jpeg);
    ASSERT_EQ(bitmap.Width(), 13);
    ASSERT_EQ(bitmap.Height(), 9);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
    for (const TColor c : test::AllPixels(bitmap)) ExpectNear(c, RGB(200, 100, 30));
}

// A pixel here is an index into the colour table. Since entry i is the grey i, the index can be
// compared with the sample value 77 directly.
TEST_P(JpegKinds, GreyBecomes8BitsWithAGreyTable) {
    const TBitmap bitmap = DecodeJpeg(FlatJpeg(5, 17, JCS_GRAYSCALE, {77}, GetParam().Progressive), TPictureFormat::Jpeg);
    ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf8bit);
    // Has to end the test on failure, because the loop below indexes all 256 entries.
    ASSERT_EQ(bitmap.ColorTable().size(), 256u);
    for (unsigned i = 0; i < 256; ++i) EXPECT_EQ(bitmap.ColorTable()[i], RGB(std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)));
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) EXPECT_NEAR(bitmap.ScanLine(y)[x], 77, 1);
}

TEST_P(JpegKinds, HeaderIsReadWithoutThePixels) {
    TBytes jpeg = PatternJpeg(40, 24, GetParam().Progressive);
    jpeg.resize(jpeg.size() * 3 / 4);  // the entropy-coded data cut short
    const TJpegHeader header = ReadJpegHeader(jpeg, TPictureFormat::Jpeg);
    EXPECT_EQ(header.Width, 40);
    EXPECT_EQ(header.Height, 24);
    EXPECT_FALSE(header.Grey);
    // The other value of Grey, so that a reader which reports false for everything fails. This
    // file is baseline under both parameters.
    EXPECT_TRUE(ReadJpegHeader(FlatJpeg(3, 2, JCS_GRAYSCALE, {9}), TPictureFormat::Jpeg).Grey);
}

TEST_P(JpegKinds, TruncatedFileIsDamagedNotFilledIn) {
    TBytes jpeg = PatternJpeg(64, 48, GetParam().Progressive);
    // The first cut loses the end marker and the 38 bytes before it, the last one two thirds of
    // the file. Even the smallest loss has to be an error, not a picture with its missing part
    // made up.
    for (const std::size_t keep : {jpeg.size() - 40, jpeg.size() * 3 / 4, jpeg.size() / 3}) {
        const TBytes cut(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(keep));
        const EPictureError error = test::PictureErrorOf([&] { DecodeJpeg(cut, TPictureFormat::Jpeg); });
        EXPECT_EQ(error.Kind(), TKind::Damaged) << keep << " of " << jpeg.size() << " bytes";
        EXPECT_EQ(error.Message(), "Ungültiges JPEG-Bild: die Datei ist beschädigt");
    }
}

// The end-of-image marker alone missing: a single scan is whole without it, while a
// progressive file may have lost whole scans at that place.
TEST_P(JpegKinds, MissingEndMarkerIsReadOnlyAfterASingleScan) {
    const TBytes jpeg = PatternJpeg(64, 48, GetParam().Progressive);
    // Makes sure that the two bytes dropped below are the end marker FF D9 and nothing of the scan
    // data.
    ASSERT_EQ(jpeg[jpeg.size() - 2], 0xFF);
    ASSERT_EQ(jpeg[jpeg.size() - 1], 0xD9);
    const TBytes cut(jpeg.begin(), jpeg.end() - 2);
    if (GetParam().Progressive) {
        EXPECT_EQ(test::PictureErrorOf([&] { DecodeJpeg(cut, TPictureFormat::Jpeg); }).Kind(), TKind::Damaged);
    } else {
        // Equality with the decode of the whole file shows that no pixel was lost or made up.
        EXPECT_EQ(test::AllPixels(DecodeJpeg(cut, TPictureFormat::Jpeg)),
                  test::AllPixels(DecodeJpeg(jpeg, TPictureFormat::Jpeg)));
    }
}

INSTANTIATE_TEST_SUITE_P(BaselineAndProgressive, JpegKinds,
                         ::testing::Values(TKindCase{"Baseline", false}, TKindCase{"Progressive", true}), kCaseName);

struct TErrorCase {
    const char* Name;
    // Builds the bytes when the test runs, so the table itself holds no files.
    std::function<TBytes()> File;
    TKind Kind;
    const char* Message;
};
void PrintTo(const TErrorCase& c, std::ostream* os) { *os << c.Name; }

class JpegErrors : public ::testing::TestWithParam<TErrorCase> {};

TEST_P(JpegErrors, AreTheLayersPictureErrors) {
    const TErrorCase& c = GetParam();
    // Built outside the lambda, so that an error thrown by a builder cannot pass for one of the
    // decoder's.
    const TBytes file = c.File();
    const EPictureError error = test::PictureErrorOf([&] { DecodeJpeg(file, TPictureFormat::Jpeg); });
    EXPECT_EQ(error.Kind(), c.Kind);
    EXPECT_EQ(error.Message(), c.Message);
}

// The two false sizes fail at different steps. 65000 x 65000 fits the 16-bit fields of the frame
// header but claims over four thousand million pixels, which the budget refuses. 4000 x 3000 is
// twelve million, which the budget lets through, and then the scan data of an 8 x 8 picture runs
// out.
const TErrorCase kErrors[] = {
    {"Empty", [] { return TBytes{}; }, TKind::Damaged, "Ungültiges JPEG-Bild: die Datei ist beschädigt"},
    {"NoStartOfImage", [] { return TBytes{'J', 'F', 'I', 'F', 0, 0, 0, 0}; }, TKind::Damaged,
     "Ungültiges JPEG-Bild: die Datei ist beschädigt"},
    {"OnlyTheStartOfImage", [] { return TBytes{0xFF, 0xD8, 0xFF}; }, TKind::Damaged,
     "Ungültiges JPEG-Bild: die Datei ist beschädigt"},
    {"CutInsideTheHeaders", [] { TBytes f = PatternJpeg(8, 8); f.resize(100); return f; }, TKind::Damaged,
     "Ungültiges JPEG-Bild: die Datei ist beschädigt"},
    {"GarbageAfterTheHeaders",
     [] {
         TBytes f = PatternJpeg(32, 32);
         // Overwrites the 198 bytes before the end marker and leaves the marker itself, so the
         // fault is in the data and not in a missing end. In a JPEG stream a run of FF bytes is
         // fill before a marker. The file must be at least 200 bytes long, or the unsigned start
         // wraps.
         for (std::size_t i = f.size() - 200; i < f.size() - 2; ++i) f[i] = 0xFF;
         return f;
     },
     TKind::Damaged, "Ungültiges JPEG-Bild: die Datei ist beschädigt"},
    {"Cmyk", [] { return FlatJpeg(4, 4, JCS_CMYK, {10, 20, 30, 40}); }, TKind::Unsupported,
     "Nicht unterstütztes JPEG-Format: CMYK-Farben"},
    // Claimed in the frame header and refused before any pixel memory is taken.
    {"OverThePixelBudget", [] { TBytes f = PatternJpeg(8, 8); test::ClaimJpegSize(f, 65000, 65000); return f; },
     TKind::TooLarge, "Das Bild ist zu groß"},
    {"LargerThanItsData", [] { TBytes f = PatternJpeg(8, 8); test::ClaimJpegSize(f, 4000, 3000); return f; },
     TKind::Damaged, "Ungültiges JPEG-Bild: die Datei ist beschädigt"},
};

INSTANTIATE_TEST_SUITE_P(Files, JpegErrors, ::testing::ValuesIn(kErrors), kCaseName);

// The data is JPEG both times, yet the messages speak of a Bitmap: the format argument chooses the
// wording and not how the bytes are read. The CMYK case also shows that reading the header alone
// already refuses such a file.
TEST(JpegDecode, ErrorsNameTheFormatTheCallerReadsInto) {
    const TBytes whole = PatternJpeg(16, 16);
    const TBytes cut(whole.begin(), whole.begin() + 150);
    EXPECT_EQ(test::PictureErrorOf([&] { DecodeJpeg(cut, TPictureFormat::Bitmap); }).Message(),
              "Ungültiges Bitmap: die Datei ist beschädigt");
    EXPECT_EQ(test::PictureErrorOf([&] { ReadJpegHeader(FlatJpeg(2, 2, JCS_CMYK, {1, 2, 3, 4}), TPictureFormat::Bitmap); })
                  .Message(),
              "Nicht unterstütztes Bitmap-Format: CMYK-Farben");
}

TEST(JpegDecode, RecognisesTheStartOfImage) {
    EXPECT_TRUE(IsJpeg(PatternJpeg(2, 2)));
    // The right two bytes alone are not enough.
    EXPECT_FALSE(IsJpeg(TBytes{0xFF, 0xD8}));
    EXPECT_FALSE(IsJpeg(TBytes{'B', 'M', 0, 0}));
}

// --- EXIF orientation -----------------------------------------------------------------------

// Each orientation of a 3 x 2 picture A B C / D E F, as a viewer shows it.
struct TOrientationCase {
    int Orientation;
    // The width after turning. The height follows as 6 / Width, since turning keeps all six
    // pixels.
    int Width;
    const char* Rows;  // the letters row by row
};

// Orientation 6 as an example: the left column A over D, read from the bottom, becomes the first
// row "DA", then come "EB" and "FC", which is a quarter turn clockwise.
TEST(Oriented, TurnsAndMirrorsAsEachOrientationSays) {
    const TOrientationCase cases[] = {{1, 3, "ABCDEF"}, {2, 3, "CBAFED"}, {3, 3, "FEDCBA"}, {4, 3, "DEFABC"},
                                      {5, 2, "ADBECF"}, {6, 2, "DAEBFC"}, {7, 2, "FCEBDA"}, {8, 2, "CFBEAD"}};
    TBitmap stored(3, 2, TPixelFormat::pf24bit);
    TCanvas canvas(stored);
    // The letter travels in the red channel: i = 4 puts 'E' at column 1, row 1. Reading the red
    // values back row by row spells the result.
    for (int i = 0; i < 6; ++i) canvas.SetPixel(i % 3, i / 3, RGB(std::uint8_t('A' + i), 0, 7));
    for (const TOrientationCase& c : cases) {
        const TBitmap turned = Oriented(stored, c.Orientation);
        ASSERT_EQ(turned.Width(), c.Width) << c.Orientation;
        ASSERT_EQ(turned.Height(), 6 / c.Width) << c.Orientation;
        std::string letters;
        for (int y = 0; y < turned.Height(); ++y)
            for (int x = 0; x < turned.Width(); ++x) letters += char(RedOf(TCanvas(turned).Pixel(x, y)));
        EXPECT_EQ(letters, c.Rows) << c.Orientation;
    }
}

TEST(ExifOrientation, ReadsTheTagInEitherByteOrderAndIgnoresWhatIsNotOne) {
    using test::ExifWithOrientation;
    TBytes truncated = ExifWithOrientation(6);
    truncated.resize(truncated.size() - 10);
    TBytes notExif = ExifWithOrientation(6);
    // Spoils the identifier at the start of the segment while the tag behind it stays intact, so
    // the identifier has to be checked first.
    notExif[0] = 'X';
    const std::pair<TBytes, int> cases[] = {
        {ExifWithOrientation(6), 6},
        {ExifWithOrientation(8, true), 8},
        {ExifWithOrientation(3, true), 3},
        {ExifWithOrientation(9), 1},                 // out of range
        {ExifWithOrientation(0), 1},
        {ExifWithOrientation(6, false, 4), 1},       // a LONG, not the SHORT the tag is
        {truncated, 1},                              // the entry cut off
        {notExif, 1},
        {TBytes{}, 1},
    };
    // 1 is the orientation that leaves a picture as stored, so unreadable or foreign data ends in
    // no turn and not in an error.
    for (const auto& [app1, expected] : cases) EXPECT_EQ(ExifOrientationOf(app1), expected);
}

// A photograph stored 300 x 200 with orientation 6 is shown 200 x 300: decoded so, with
// the same pixels as the stored picture turned; kept as stored when asked.
TEST(JpegOrientation, AppliedOnDecodeUnlessKeptAsStored) {
    const TBytes plain = PatternJpeg(300, 200);
    const TBitmap stored = DecodeJpeg(plain, TPictureFormat::Jpeg);
    for (const int orientation : {2, 3, 6, 8}) {
        const TBytes tagged = test::WithApp1(plain, test::ExifWithOrientation(std::uint16_t(orientation)));
        const TBitmap turned = DecodeJpeg(tagged, TPictureFormat::Jpeg);
        // Orientations 5 to 8 swap the sides, 1 to 4 keep them.
        EXPECT_EQ(turned.Width(), orientation >= 5 ? 200 : 300);
        // Exact equality is possible although JPEG is lossy, because both files hold the same
        // compressed picture. This shows only that the decoder turns as Oriented does. That
        // Oriented turns rightly is held by the letters test above.
        EXPECT_TRUE(test::AllPixels(turned) == test::AllPixels(Oriented(stored, orientation))) << orientation;
        const TBitmap kept = DecodeJpeg(tagged, TPictureFormat::Jpeg, TJpegOrientation::Stored);
        EXPECT_TRUE(test::AllPixels(kept) == test::AllPixels(stored)) << orientation;
    }
}

}  // namespace
}  // namespace mirvane
