// The image control: pictures drawn at their own size and centred, every pixel format
// and kind of picture on screen, repaints on change, and the mouse events it passes on.

#include "Controls.h"
#include "EmfConverter.h"
#include "Forms.h"
#include "BmpBuilder.h"
#include "GrabHelpers.h"
#include "MetafileBuilders.h"
#include "QtPrinters.h"
#include "TempDir.h"
#include "TestBitmaps.h"
#include "TestNames.h"

#include <gtest/gtest.h>

#include <QTest>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace mirvane {
namespace {

using test::ColorAt;
using test::DrawnArea;
using test::Grab;

struct TOriginCase {
    int Control;
    int Picture;
    int Expected;
};
void PrintTo(const TOriginCase& c, std::ostream* out) { *out << c.Picture << " in " << c.Control; }

// The trailing underscore keeps the class name from hiding the function CenteredOrigin inside the
// test body.
class CenteredOrigin_ : public testing::TestWithParam<TOriginCase> {};

// The rule matters for pictures larger than the control. For 301 in 300 the difference is -1 and
// half of it truncates to 0; for 303, -3 gives -1; for 305, -5 gives -2. Rounding down, as a right
// shift does, would give -1, -2 and -3 and move the picture by a pixel.
TEST_P(CenteredOrigin_, IsHalfTheDifferenceTruncatedTowardZero) {
    const TOriginCase c = GetParam();
    // The same numbers go in for width and height, so one expected value checks both axes.
    EXPECT_EQ(CenteredOrigin(c.Control, c.Control, c.Picture, c.Picture), QPoint(c.Expected, c.Expected));
}

INSTANTIATE_TEST_SUITE_P(Table, CenteredOrigin_,
                         testing::Values(TOriginCase{300, 32, 134}, TOriginCase{300, 1, 149}, TOriginCase{300, 300, 0},
                                         TOriginCase{300, 301, 0}, TOriginCase{300, 302, -1}, TOriginCase{300, 303, -1},
                                         TOriginCase{300, 305, -2}, TOriginCase{300, 0, 150}));

// A 300 x 300 control on a form of the button face colour.
class ImageControl : public testing::Test {
protected:
    ImageControl() {
        // DrawnArea takes this colour as the background by default. With another form colour,
        // every uncovered pixel of the control would count as drawn.
        form_.SetColor(clBtnFace);
        form_.resize(320, 320);
        image_ = new TImage(&form_);
        // The control sits away from the form's corner, so a mix-up of form and control
        // coordinates shows as an offset of 10.
        image_->setGeometry(10, 10, 300, 300);
        image_->SetCenter(true);
        form_.Show();
    }

    std::string WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = dir_.File(name);
        test::WriteAll(path, bytes);
        return path;
    }

    // Declared before the form, so the folder is removed only after the form has been destroyed.
    test::TempDir dir_;
    TForm form_;
    TImage* image_;
};

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ImageControlFormats : public ImageControl, public testing::WithParamInterface<TPixelFormat> {};

TEST_P(ImageControlFormats, ShowsEveryPixelAsTheBitmapHoldsIt) {
    // Five pixels do not fill a byte at 1 bit and end in the middle of one at 4 bits, so the
    // packed formats are tested with a partly used last byte.
    const TBitmap bitmap = test::RandomBitmap(5, 3, GetParam(), 7);
    image_->Picture().SetBitmap(bitmap);
    const QImage shown = Grab(*image_);
    // Both halves are truncated: 295 / 2 gives 147 and 297 / 2 gives 148.
    const QPoint at(147, 148);  // ((300 - 5) / 2, (300 - 3) / 2)
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(ColorAt(shown, at.x() + x, at.y() + y), bitmap.Pixel(x, y)) << x << "," << y;
    const std::optional<QRect> drawn = DrawnArea(shown);
    if (drawn) {
        // Checks for containment, not equality, because a random pixel at the edge may happen to
        // have the background colour and make the drawn area smaller.
        EXPECT_TRUE(QRect(at, QSize(5, 3)).contains(*drawn)) << "drawn beyond the picture";
    }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, ImageControlFormats, testing::ValuesIn(test::kAllFormats),
                         [](const auto& info) { return std::string(test::FormatName(info.param)); });

TEST_F(ImageControl, WithoutCenterDrawsInTheTopLeftCorner) {
    image_->SetCenter(false);
    image_->Picture().SetBitmap(test::Filled(4, 2, clRed));
    // The rectangle is in the control's own coordinates, so the top left corner is (0, 0) although
    // the control sits at (10, 10) on the form.
    EXPECT_EQ(DrawnArea(Grab(*image_)), QRect(0, 0, 4, 2));
}

TEST_F(ImageControl, AnEmptyBitmapShowsOnlyTheBackground) {
    image_->Picture().SetBitmap(TBitmap());
    EXPECT_EQ(DrawnArea(Grab(*image_)), std::nullopt);
}

TEST_F(ImageControl, RepaintsAfterEveryChange) {
    image_->Picture().SetBitmap(test::Filled(2, 2, clRed));
    // A 2 x 2 picture starts at (300 - 2) / 2 = 149 on both axes, so this is its pixel (0, 0), the
    // same one that is changed directly below.
    EXPECT_EQ(ColorAt(Grab(*image_), 149, 149), clRed);
    image_->Picture().SetBitmap(test::Filled(2, 2, clBlue));
    EXPECT_EQ(ColorAt(Grab(*image_), 149, 149), clBlue);
    // No SetBitmap follows this change, so the control must not go on showing a copy it made
    // earlier.
    image_->Picture().Bitmap().SetPixel(0, 0, clLime);  // drawing on the bitmap it hands out
    EXPECT_EQ(ColorAt(Grab(*image_), 149, 149), clLime);
}

// 3 x 1, 32 bits per pixel with alpha: opaque red, fully transparent blue, black at half.
std::vector<std::uint8_t> IconFile() {
    // An icon's bitmap header counts the colour rows and the mask rows together, hence a height of
    // 2 for one visible row, while the directory entry gives the true height of 1. In the mask
    // byte 0x40 the second bit from the top is set, which marks the middle pixel as transparent,
    // in agreement with its alpha of 0.
    test::TBmpLayout dib;
    dib.Width = 3;
    dib.Height = 2;  // colour rows and mask rows
    dib.BitCount = 32;
    dib.Pixels = {0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0, 128,  // the one colour row, blue green red alpha
                  0x40, 0, 0, 0};                             // mask row, padded to 4 bytes
    return test::BuildIco({.Entries = {{.Image = test::BuildDib(dib), .Width = 3, .Height = 1}}});
}

TEST_F(ImageControl, DrawsAnIconAtItsSizeWithItsTransparency) {
    image_->Picture().LoadFromFile(WriteFile("three.ico", IconFile()));
    const QImage shown = Grab(*image_);
    const QPoint at(148, 149);  // ((300 - 3) / 2, (300 - 1) / 2)
    EXPECT_EQ(ColorAt(shown, at.x(), at.y()), clRed);
    // The transparent pixel is stored as blue; seeing the form's colour here shows that the blue
    // is not painted.
    EXPECT_EQ(ColorAt(shown, at.x() + 1, at.y()), clBtnFace);
    // Alpha 128 of 255 leaves about half of 0xF0, that is 240 * 127 / 255, or roughly 119.5. The
    // tolerance of 2 leaves room for different rounding in the blending.
    const TColor half = ColorAt(shown, at.x() + 2, at.y());  // black over 0xF0 at half: 0x78
    EXPECT_NEAR(RedOf(half), 0x78, 2);
    EXPECT_NEAR(BlueOf(half), 0x78, 2);
    // The area is still three pixels wide, because the transparent pixel lies between two drawn
    // ones.
    EXPECT_EQ(DrawnArea(shown), QRect(at, QSize(3, 1)));
}

TEST_F(ImageControl, TakingTheBitmapOfAnIconEmptiesTheControl) {
    image_->Picture().LoadFromFile(WriteFile("three.ico", IconFile()));
    // Called for its side effect alone: asking an icon picture for its bitmap replaces the icon
    // with an empty bitmap.
    image_->Picture().Bitmap();
    EXPECT_EQ(DrawnArea(Grab(*image_)), std::nullopt);
}

struct TMetafileCase {
    const char* File;
    // In control coordinates. Both corners given to QRect are part of it, so 192 pixels from 54
    // end at 245 and 96 from 102 end at 197.
    QRect Drawn;  // where the drawing lands in the control
};
void PrintTo(const TMetafileCase& c, std::ostream* out) { *out << c.File; }

class ImageControlMetafiles : public ImageControl, public testing::WithParamInterface<TMetafileCase> {};

TEST_P(ImageControlMetafiles, DrawsTheMetafileAtItsSize) {
    image_->Picture().LoadFromFile(std::string(MIRVANE_SOURCE_DIR) + "/tests/fixtures/metafiles/" + GetParam().File);
    const std::optional<QRect> drawn = DrawnArea(Grab(*image_));
    // The edges are read through the optional below, so a control that shows nothing must end the
    // test here.
    ASSERT_TRUE(drawn.has_value());
    const QRect expected = GetParam().Drawn;
    // Each edge may be off by one pixel, which leaves room for rounding when the drawing is
    // scaled.
    EXPECT_NEAR(drawn->left(), expected.left(), 1);
    EXPECT_NEAR(drawn->top(), expected.top(), 1);
    EXPECT_NEAR(drawn->right(), expected.right(), 1);
    EXPECT_NEAR(drawn->bottom(), expected.bottom(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ImageControlMetafiles,
    testing::Values(
        // 100 x 50 at (100, 125); its rectangle runs from (10, 10) to (90, 40) of the picture.
        TMetafileCase{"drawing.emf", QRect(QPoint(110, 135), QPoint(190, 165))},
        // 192 x 96 at (54, 102); the converter fits the drawing to the picture's size.
        TMetafileCase{"drawing-placeable.wmf", QRect(QPoint(54, 102), QPoint(245, 197))}),
    [](const auto& info) { return test::TestNameOf(info.param.File); });

// Metafiles built in code, each with what a real file had that was refused or shown as
// nothing; each must show ink (neither the form's colour nor the window colour of a
// picture that cannot be drawn) inside its area and nothing outside it.
struct TBuiltMetafileCase {
    const char* Name;
    const char* Extension;
    // A function instead of the bytes, so that a file is built only inside the test that loads it.
    std::function<std::vector<std::uint8_t>()> Make;
    int Width;
    int Height;
};
void PrintTo(const TBuiltMetafileCase& c, std::ostream* out) { *out << c.Name; }

class ImageControlBuiltMetafiles : public ImageControl, public testing::WithParamInterface<TBuiltMetafileCase> {};

// One pixel is enough and ends the search. The loops run up to and including right() and bottom(),
// since QRect counts these as its last column and row.
bool HasInk(const QImage& image, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (const TColor c = ColorAt(image, x, y); c != clBtnFace && c != clWindow) return true;
    return false;
}

TEST_P(ImageControlBuiltMetafiles, DrawsInkInsideItsArea) {
    const TBuiltMetafileCase& c = GetParam();
    image_->Picture().LoadFromFile(WriteFile(std::string(c.Name) + c.Extension, c.Make()));
    // The area checked below is computed from these sizes, so a wrong size ends the test before it
    // can give misleading results.
    ASSERT_EQ(image_->Picture().Width(), c.Width);
    ASSERT_EQ(image_->Picture().Height(), c.Height);
    const QImage shown = Grab(*image_);
    // For a 96 x 48 picture this is (102, 126) to (197, 173). CenteredOrigin has its own table of
    // tests above.
    const QRect area(CenteredOrigin(300, 300, c.Width, c.Height), QSize(c.Width, c.Height));
    EXPECT_TRUE(HasInk(shown, area));
    const std::optional<QRect> drawn = DrawnArea(shown);
    ASSERT_TRUE(drawn.has_value());
    // HasInk looks only inside the area; this line covers the rest of the control.
    EXPECT_TRUE(area.contains(*drawn)) << "drawn beyond the picture";
}

// 100 x 50 pixels, drawn in device units of the same size.
std::vector<std::uint8_t> Emf100x50(std::vector<std::vector<std::uint8_t>> records, std::u16string description = {}) {
    // The frame is in hundredths of a millimetre: 26.45 mm at 96 pixels per inch is 100 pixels,
    // and 13.23 mm is 50. The bounds name the last pixel itself, so they end at 99 and 49.
    return test::MakeEmf({.Frame = {0, 0, 2645, 1323},
                          .Records = std::move(records),
                          .Description = std::move(description),
                          .Bounds = {0, 0, 99, 49}});
}

std::vector<std::uint8_t> EmfRectangle(std::u16string description = {}) {
    return Emf100x50({test::EmfRecord(test::kEmrRectangle, {10, 10, 90, 40})}, std::move(description));
}

std::vector<std::uint8_t> EmfText(const std::u16string& face, const std::u16string& text) {
    // Records are played in order, so the font is created, then selected, then used. Object
    // numbers in an enhanced metafile start at 1, as 0 stands for the metafile itself.
    return Emf100x50({test::EmfFont(face), test::EmfRecord(test::kEmrSelectObject, {1}), test::EmfTextOutW(10, 30, text)});
}

// One inch by half an inch, text only, in the given font.
std::vector<std::uint8_t> WmfText(const std::string& face, std::uint8_t charset, std::vector<std::uint8_t> text) {
    // 1440 units make up the 96 pixels of width, 15 to a pixel, so the font height of 300 comes to
    // 20 pixels. Objects here are numbered from 0, unlike in an enhanced metafile, and the count
    // of 1 announces the font.
    return test::MakeWmf({.Placeable = test::TPlaceable{},
                          .Records = {test::SetWindowExt(1440, 720), test::WmfFont(face, charset, 300),
                                      test::WmfSelectObject(0), test::WmfTextOut(100, 100, text)},
                          .Objects = 1});
}

// Several texts and face names carry "]]>", "<", "&" or a quote. These have a meaning in markup,
// so a conversion that passes through it has to escape them or the picture is lost.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, ImageControlBuiltMetafiles,
    testing::Values(
        TBuiltMetafileCase{"EmfDescriptionAt88", ".emf", [] { return EmfRectangle(u"Metafile"); }, 100, 50},
        TBuiltMetafileCase{"EmfCountOmitsEndRecord", ".emf",
                           [] {
                               std::vector<std::uint8_t> file = EmfRectangle();
                               // The file holds three records, but its header now claims two. The
                               // loader must accept that and still draw the rectangle.
                               test::PutU32(file, 52, 2);  // header and rectangle, not EMR_EOF
                               return file;
                           },
                           100, 50},
        TBuiltMetafileCase{"EmfTextEndingCdata", ".emf", [] { return EmfText(u"Arial", u"x]]>y"); }, 100, 50},
        TBuiltMetafileCase{"EmfFaceNameWithMarkup", ".emf", [] { return EmfText(u"A&B\"<C", u"hi"); }, 100, 50},
        TBuiltMetafileCase{"WmfSymbolFontText", ".wmf",
                           [] { return WmfText("Symbol", test::kSymbolCharset, {0xA1, 'a', 'b'}); }, 96, 48},
        TBuiltMetafileCase{"WmfTextWithLessThan", ".wmf",
                           [] { return WmfText("Arial", test::kAnsiCharset, {'a', '<', 'b'}); }, 96, 48},
        // No placeable header, no window extent: "Hello" in a font 40 high, 5 x 20 wide.
        TBuiltMetafileCase{"WmfWithoutWindowExtent", ".wmf",
                           [] {
                               // Neither a header nor a window extent states a size here, so it
                               // has to be worked out from what the records draw.
                               return test::MakeWmf({.Placeable = std::nullopt,
                                                     .Records = {test::WmfFont("Arial", test::kAnsiCharset, 40),
                                                                 test::WmfSelectObject(0),
                                                                 test::WmfTextOut(10, 10, {'H', 'e', 'l', 'l', 'o'})},
                                                     .Objects = 1});
                           },
                           100, 40}),
    [](const auto& info) { return std::string(info.param.Name); });

// libwmf refuses to select an object the file never made, though the file's structure is
// sound: the picture's area shows in the window colour.
TEST_F(ImageControl, AMetafileTheConverterRefusesShowsItsAreaInTheWindowColour) {
    const std::vector<std::uint8_t> file = test::MakeWmf(
        {.Placeable = test::TPlaceable{}, .Records = {test::SetWindowExt(1440, 720), test::WmfSelectObject(50)}});
    image_->Picture().LoadFromFile(WriteFile("unselectable.wmf", file));
    const QImage shown = Grab(*image_);
    const QRect area(102, 126, 96, 48);  // ((300 - 96) / 2, (300 - 48) / 2)
    // DrawnArea leaves out only the form's colour, so the area in the window colour counts as
    // drawn. HasInk leaves out both. Together they say that exactly this area is filled and that
    // nothing is drawn in it.
    EXPECT_EQ(DrawnArea(shown), area);
    EXPECT_FALSE(HasInk(shown, area));
    EXPECT_EQ(ColorAt(shown, area.left(), area.top()), clWindow);
    // right() and bottom() are the last pixel inside, (197, 173), so the fill is checked at
    // opposite corners.
    EXPECT_EQ(ColorAt(shown, area.right(), area.bottom()), clWindow);
}

// A 96 x 48 enhanced metafile that fills all of itself in red through a clip rectangle
// from (20, 10) to (60, 40): only that rectangle may turn red.
std::vector<std::uint8_t> ClippedEmf() {
    using test::EmfRecord;
    constexpr std::uint32_t kCreateBrushIndirect = 39, kIntersectClipRect = 30, kNullPen = 0x80000008;
    return test::MakeEmf({.Records = {EmfRecord(kCreateBrushIndirect, {1, 0, 0x0000FF, 0}),  // solid red
                                      EmfRecord(test::kEmrSelectObject, {1}), EmfRecord(test::kEmrSelectObject, {kNullPen}),
                                      EmfRecord(kIntersectClipRect, {20, 10, 60, 40}),
                                      EmfRecord(test::kEmrRectangle, {0, 0, 96, 48})},
                          .Bounds = {0, 0, 95, 47}});
}

constexpr QRect kEmfArea(102, 126, 96, 48);  // ((300 - 96) / 2, (300 - 48) / 2)

// Whether the clipped metafile shows as drawn: red inside its clip, not outside.
void ExpectClippedDrawing(const QImage& shown) {
    EXPECT_EQ(ColorAt(shown, kEmfArea.left() + 40, kEmfArea.top() + 25), clRed) << "inside the clip";
    for (const QPoint outside : {QPoint(5, 5), QPoint(80, 25), QPoint(40, 45), QPoint(10, 25)})
        EXPECT_NE(ColorAt(shown, kEmfArea.left() + outside.x(), kEmfArea.top() + outside.y()), clRed) << "outside the clip";
}

TEST_F(ImageControl, DrawsAClippedEnhancedMetafileOnlyInsideItsClip) {
    image_->Picture().LoadFromFile(WriteFile("clipped.emf", ClippedEmf()));
    ExpectClippedDrawing(Grab(*image_));
}

// Files other readers open that used to be refused, drawn: a box or frame given the other
// way round, a header that overstates the file, a picture 15 m wide of which the slot
// shows the middle (nothing is allocated for its whole size).
struct TOpenedCase {
    const char* Name;
    std::function<std::vector<std::uint8_t>()> Make;
    const char* Extension;
    QPoint Red;  // a point of the slot the drawing makes red
};
void PrintTo(const TOpenedCase& c, std::ostream* os) { *os << c.Name; }

class ImageControlOpened : public ImageControl, public testing::WithParamInterface<TOpenedCase> {};

TEST_P(ImageControlOpened, DrawsWhatTheFileHolds) {
    image_->Picture().LoadFromFile(WriteFile(std::string("picture") + GetParam().Extension, GetParam().Make()));
    const QImage shown = Grab(*image_);
    EXPECT_EQ(ColorAt(shown, GetParam().Red.x(), GetParam().Red.y()), clRed);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ImageControlOpened,
    testing::Values(
        TOpenedCase{"WmfBoxTopBelowBottom",
                    [] {
                        return test::MakeWmf({.Placeable = test::TPlaceable{.Top = 720, .Bottom = 0},
                                              .Records = {test::SetWindowExt(1440, 720),
                                                          test::WmfRecord(0x02FC, {0, 0x00FF, 0, 0}),  // red brush
                                                          test::WmfSelectObject(0), test::WmfRectangle(0, 0, 1440, 720)},
                                              .Objects = 1});
                    },
                    ".wmf", kEmfArea.center()},
        TOpenedCase{"EmfFrameTopBelowBottom",
                    [] {
                        std::vector<std::uint8_t> file = ClippedEmf();
                        test::PutU32(file, 28, 1270);  // the frame's top
                        test::PutU32(file, 36, 0);     // and bottom, swapped
                        return file;
                    },
                    ".emf", kEmfArea.topLeft() + QPoint(40, 25)},
        TOpenedCase{"EmfHeaderOverstatesTheFile",
                    [] {
                        std::vector<std::uint8_t> file = ClippedEmf();
                        test::PutU32(file, 48, std::uint32_t(file.size() + 1000));
                        test::PutU32(file, 52, 99);
                        return file;
                    },
                    ".emf", kEmfArea.topLeft() + QPoint(40, 25)},
        TOpenedCase{"EmfFifteenMetresWide",
                    [] {
                        using test::EmfRecord;
                        return test::MakeEmf({.Frame = {0, 0, 1500000, 1270},
                                              .Records = {EmfRecord(39, {1, 0, 0x0000FF, 0}),
                                                          EmfRecord(test::kEmrSelectObject, {1}),
                                                          EmfRecord(test::kEmrRectangle, {0, 0, 56693, 48})},
                                              .Bounds = {0, 0, 56692, 47}});
                    },
                    ".emf", QPoint(150, 150)}),
    [](const auto& info) { return std::string(info.param.Name); });

// A converter program of the test's own, with a short time limit, for one scope.
class TConverterScope {
public:
    TConverterScope(const std::string& program) { UseEmfConverter(program, std::chrono::milliseconds(500)); }
    ~TConverterScope() { UseEmfConverter(MIRVANE_BIN_DIR "/mirvane-emf2svg", std::chrono::seconds(20)); }
};

// A converter that crashes or hangs on a file fails its conversion: the picture's area
// shows in the window colour, and the window goes on drawing.
TEST_F(ImageControl, AConverterThatCrashesOrHangsLeavesTheWindowRunning) {
    const std::string file = WriteFile("clipped.emf", ClippedEmf());
    for (const char* script : {"#!/bin/sh\nkill -SEGV $$\n", "#!/bin/sh\nexec sleep 600\n", "#!/bin/sh\nexit 1\n"}) {
        const std::string converter = WriteFile("converter", std::vector<std::uint8_t>(script, script + std::strlen(script)));
        ASSERT_EQ(::chmod(converter.c_str(), 0755), 0);
        const TConverterScope scope(converter);
        image_->Picture().LoadFromFile(file);
        const QImage shown = Grab(*image_);
        EXPECT_EQ(DrawnArea(shown), kEmfArea) << script;
        EXPECT_EQ(ColorAt(shown, kEmfArea.left() + 40, kEmfArea.top() + 25), clWindow) << script;
    }
    image_->Picture().LoadFromFile(file);
    ExpectClippedDrawing(Grab(*image_));
}

// A metafile is converted once, when first drawn: drawing it again draws the kept
// document, even where the converter would now fail; a picture loaded anew converts
// again.
TEST_F(ImageControl, ConvertsAMetafileOnceAndDrawsTheKeptDocumentAgain) {
    const std::string file = WriteFile("clipped.emf", ClippedEmf());
    image_->Picture().LoadFromFile(file);
    ExpectClippedDrawing(Grab(*image_));
    const char* failing = "#!/bin/sh\nexit 1\n";
    const std::string converter = WriteFile("converter", std::vector<std::uint8_t>(failing, failing + std::strlen(failing)));
    ASSERT_EQ(::chmod(converter.c_str(), 0755), 0);
    const TConverterScope scope(converter);
    image_->resize(299, 300);  // a new draw, of another part of the picture
    image_->resize(300, 300);
    ExpectClippedDrawing(Grab(*image_));
    image_->Picture().LoadFromFile(file);
    EXPECT_EQ(ColorAt(Grab(*image_), kEmfArea.left() + 40, kEmfArea.top() + 25), clWindow);
}

TEST_F(ImageControl, FillsAnEnhancedMetafileShapeWithTheWhiteDefaultBrush) {
    image_->Picture().LoadFromFile(std::string(MIRVANE_SOURCE_DIR) + "/tests/fixtures/metafiles/drawing.emf");
    // The picture starts at (100, 125), so this is its point (50, 25), well inside the rectangle
    // from (10, 10) to (90, 40) and clear of its outline.
    EXPECT_EQ(ColorAt(Grab(*image_), 150, 150), clWhite);
}

// --- mouse -------------------------------------------------------------------------------

struct TClicks {
    int DoubleClicks = 0;
    // The three lists grow together, one entry for each OnMouseUp, so the same index in each
    // describes the same release.
    std::vector<TMouseButton> Buttons;
    std::vector<TShiftState> Shifts;
    std::vector<QPoint> Positions;
};

class ImageControlMouse : public ImageControl {
protected:
    ImageControlMouse() {
        image_->OnDblClick = [this] { ++clicks_.DoubleClicks; };
        image_->OnMouseUp = [this](TMouseButton button, TShiftState shift, int x, int y) {
            clicks_.Buttons.push_back(button);
            clicks_.Shifts.push_back(shift);
            clicks_.Positions.push_back(QPoint(x, y));
        };
    }
    TClicks clicks_;
};

// A double-click also brings ordinary presses and releases; none of these may raise the count.
TEST_F(ImageControlMouse, ALeftDoubleClickFiresOnDblClickOnce) {
    QTest::mouseDClick(image_, Qt::LeftButton, {}, QPoint(20, 30));
    EXPECT_EQ(clicks_.DoubleClicks, 1);
}

TEST_F(ImageControlMouse, DoubleClicksOfOtherButtonsDoNot) {
    QTest::mouseDClick(image_, Qt::RightButton, {}, QPoint(20, 30));
    QTest::mouseDClick(image_, Qt::MiddleButton, {}, QPoint(20, 30));
    EXPECT_EQ(clicks_.DoubleClicks, 0);
}

struct TButtonCase {
    Qt::MouseButton Qt;
    TMouseButton Expected;
};
void PrintTo(const TButtonCase& c, std::ostream* out) { *out << "button " << int(c.Expected); }

class ImageControlRelease : public ImageControlMouse, public testing::WithParamInterface<TButtonCase> {};

TEST_P(ImageControlRelease, PassesTheButtonTheKeysAndThePosition) {
    // The click is a press and a release, but only the release is recorded, so one entry is
    // expected.
    QTest::mouseClick(image_, GetParam().Qt, Qt::ShiftModifier, QPoint(12, 250));
    ASSERT_EQ(clicks_.Buttons.size(), 1u);
    EXPECT_EQ(clicks_.Buttons[0], GetParam().Expected);
    // Masked, so that other flags in the shift state do not make the test fail.
    EXPECT_EQ(clicks_.Shifts[0] & ssShift, ssShift);
    // The position is relative to the control; in the form's coordinates it would be (22, 260).
    EXPECT_EQ(clicks_.Positions[0], QPoint(12, 250));
}

INSTANTIATE_TEST_SUITE_P(Buttons, ImageControlRelease,
                         testing::Values(TButtonCase{Qt::LeftButton, mbLeft}, TButtonCase{Qt::RightButton, mbRight},
                                         TButtonCase{Qt::MiddleButton, mbMiddle}));

TEST_F(ImageControlMouse, OtherButtonsAreNotPassedOn) {
    // The back button has no row in the table above, and its release must not reach OnMouseUp as
    // if it were one of the three.
    QTest::mouseClick(image_, Qt::BackButton, {}, QPoint(12, 12));
    EXPECT_TRUE(clicks_.Buttons.empty());
}

}  // namespace
}  // namespace mirvane
