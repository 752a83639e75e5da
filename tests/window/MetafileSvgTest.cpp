// Metafiles converted to SVG: text arrives as well-formed UTF-8 whatever its character
// set and characters, and a Windows metafile is drawn without any font as well.

#include "MetafileBuilders.h"
#include "MetafileCodec.h"
#include "MetafileSvg.h"
#include "SvgDrawing.h"

#include <gtest/gtest.h>

#include <QImage>

#include <functional>
#include <ostream>
#include <string>

namespace mirvane {
namespace {

using test::TBytes;

bool IsWellFormed(const std::string& svg) { return TSvgDrawing::Parse(svg) != nullptr; }

// The SVG drawn on white at the picture's size.
QImage Drawn(const std::string& svg, int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    const std::shared_ptr<const TSvgDrawing> drawing = TSvgDrawing::Parse(svg);
    EXPECT_TRUE(drawing && drawing->Draw(image, QRectF(0, 0, width, height)));
    return image;
}

bool HasPixelOf(const QImage& image, QRgb color) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == (color | 0xFF000000u)) return true;
    return false;
}

// A one-inch placeable Windows metafile that frames the picture and writes text in the
// given font. The frame gives the drawing its box even where libwmf's fonts lack the
// characters and measure the text as nothing.
TBytes WmfWithText(const std::string& face, std::uint8_t charset, TBytes text) {
    return test::MakeWmf({.Placeable = test::TPlaceable{.Right = 1440, .Bottom = 1440},
                          .Records = {test::SetWindowExt(1440, 1440), test::WmfRectangle(0, 0, 1440, 1440),
                                      test::WmfFont(face, charset, 200),
                                      test::WmfSelectObject(0), test::WmfTextOut(100, 100, text)},
                          .Objects = 1});
}

struct TWmfTextCase {
    const char* Name;
    std::string Face;
    std::uint8_t Charset;
    TBytes Text;
    std::string Expected;  // the text as the SVG holds it
};
void PrintTo(const TWmfTextCase& c, std::ostream* os) { *os << c.Name; }

class WmfText : public testing::TestWithParam<TWmfTextCase> {};

TEST_P(WmfText, ReachesTheSvgAsEscapedUtf8) {
    const TWmfTextCase& c = GetParam();
    const std::string svg = MetafileToSvg(ReadWmf(WmfWithText(c.Face, c.Charset, c.Text)));
    ASSERT_FALSE(svg.empty());
    EXPECT_NE(svg.find(">" + c.Expected + "</text>"), std::string::npos) << svg;
    EXPECT_TRUE(IsWellFormed(svg)) << svg;
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, WmfText,
    testing::Values(
        // What equation pictures hold: upsilon with hook, alpha and a less-than sign.
        TWmfTextCase{"SymbolFont", "Symbol", test::kSymbolCharset, {0xA1, 'a', '<'}, "\u03D2\u03B1&lt;"},
        TWmfTextCase{"SymbolFaceInAnsiCharset", "Symbol", test::kAnsiCharset, {0xB1, 'p'}, "\u00B1\u03C0"},
        TWmfTextCase{"MarkupCharactersEscaped", "Arial", test::kAnsiCharset, {'a', '<', 'b', '&', '"', '\'', '>'},
                     "a&lt;b&amp;&quot;&apos;&gt;"},
        TWmfTextCase{"AnsiIsCodePage1252", "Arial", test::kAnsiCharset, {'c', 'a', 'f', 0xE9, 0x80}, "caf\u00E9\u20AC"},
        TWmfTextCase{"CyrillicCharset", "Arial", 204, {0xC0, 0xE1}, "\u0410\u0431"},
        TWmfTextCase{"ByteTheCodePageLacksIsReplaced", "Arial", test::kAnsiCharset, {'a', 0x81, 'b'}, "a\uFFFDb"},
        TWmfTextCase{"ControlsBecomeSpaces", "Arial", test::kAnsiCharset, {'a', 0x01, 'b'}, "a b"}),
    [](const auto& info) { return std::string(info.param.Name); });

// An enhanced metafile of 100 x 50 pixels that writes text in the given font.
TBytes EmfWithText(const std::u16string& face, const std::u16string& text) {
    return test::MakeEmf({.Frame = {0, 0, 2645, 1323},
                          .Records = {test::EmfFont(face), test::EmfRecord(test::kEmrSelectObject, {1}),
                                      test::EmfTextOutW(10, 30, text)}});
}

struct TEmfTextCase {
    const char* Name;
    std::u16string Face;
    std::u16string Text;
};
void PrintTo(const TEmfTextCase& c, std::ostream* os) { *os << c.Name; }

class EmfText : public testing::TestWithParam<TEmfTextCase> {};

TEST_P(EmfText, KeepsTheSvgWellFormed) {
    const std::string svg = MetafileToSvg(ReadEmf(EmfWithText(GetParam().Face, GetParam().Text)));
    ASSERT_FALSE(svg.empty());
    EXPECT_TRUE(IsWellFormed(svg)) << svg;
}

INSTANTIATE_TEST_SUITE_P(Texts, EmfText,
                         testing::Values(TEmfTextCase{"TextEndingACdataSection", u"Arial", u"x]]>y]]>"},
                                         TEmfTextCase{"MarkupInTheFaceName", u"A&B\"<C'", u"hi"},
                                         TEmfTextCase{"ControlInTheFaceName", u"A\u0001B", u"hi"}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(EmfText, CdataEndInTheTextIsKept) {
    const std::string svg = MetafileToSvg(ReadEmf(EmfWithText(u"Arial", u"x]]>y")));
    EXPECT_NE(svg.find("<![CDATA[x]]]]><![CDATA[>y]]></text>"), std::string::npos) << svg;
}

// --- without fonts ---------------------------------------------------------------------------

constexpr QRgb kRed = 0xFF0000;

// A red rectangle filling most of a 96 x 96 picture, and text beside it.
TBytes WmfRectangleAndText() {
    return test::MakeWmf({.Placeable = test::TPlaceable{.Right = 96, .Bottom = 96, .UnitsPerInch = 96},
                          .Records = {test::SetWindowExt(96, 96), test::WmfRecord(0x02FC, {0, 0x00FF, 0, 0}),
                                      test::WmfSelectObject(0), test::WmfRectangle(0, 0, 96, 96),
                                      test::WmfFont("Arial", test::kAnsiCharset, 20), test::WmfSelectObject(1),
                                      test::WmfTextOut(10, 40, {'a', 'b'})},
                          .Objects = 2});
}

TEST(WmfWithoutFonts, DrawsEverythingButTheText) {
    const TMetafile metafile = ReadWmf(WmfRectangleAndText());
    const std::string svg = MetafileToSvg(metafile, TMetafileFonts::None);
    ASSERT_FALSE(svg.empty());
    EXPECT_TRUE(IsWellFormed(svg)) << svg;
    EXPECT_EQ(svg.find("<text"), std::string::npos) << svg;
    EXPECT_TRUE(HasPixelOf(Drawn(svg, metafile.Width, metafile.Height), kRed));
}

TEST(WmfWithoutFonts, TheSameFileWithFontsHasItsText) {
    const std::string svg = MetafileToSvg(ReadWmf(WmfRectangleAndText()));
    EXPECT_NE(svg.find(">ab</text>"), std::string::npos) << svg;
}

TEST(WmfWithoutFonts, APictureOfTextAloneStillConverts) {
    const std::string svg = MetafileToSvg(ReadWmf(WmfWithText("Symbol", test::kSymbolCharset, {0xA1})),
                                          TMetafileFonts::None);
    EXPECT_TRUE(IsWellFormed(svg)) << svg;
}

}  // namespace
}  // namespace mirvane
