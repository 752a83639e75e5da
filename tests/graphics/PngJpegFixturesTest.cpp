// PNG and JPEG files of every kind (scripts/make-png-jpeg-fixtures), read by our readers
// and compared with what Pillow decodes from each: the pixel format they load into, the
// colours, and for a picture with a colour table its table and indices.

#include "JpegDecode.h"
#include "PictureErrorOf.h"
#include "PngCodec.h"
#include "TempDir.h"
#include "TestBitmaps.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace mirvane {
namespace {

// Ends in a slash because file names are appended to it directly.
const std::string kFolder = std::string(MIRVANE_SOURCE_DIR) + "/tests/fixtures/png-jpeg/";

struct TFixture {
    std::string Name;
    int Width = 0;
    int Height = 0;
    std::string Format;  // the pixel format it loads into, or "refused"
};
void PrintTo(const TFixture& c, std::ostream* os) { *os << c.Name; }

// Fields are separated by white space, so a name cannot contain any. Reading stops at the first
// record that does not parse, and a file that cannot be opened gives an empty list.
std::vector<TFixture> Manifest() {
    std::vector<TFixture> fixtures;
    std::ifstream in(kFolder + "MANIFEST");
    TFixture f;
    while (in >> f.Name >> f.Width >> f.Height >> f.Format) fixtures.push_back(f);
    return fixtures;
}

// Cuts at the last dot, so "a.b.png" gives "a.b"; a name without a dot comes back whole.
std::string Stem(const std::string& name) { return name.substr(0, name.rfind('.')); }

// Any name that does not end in ".png" is decoded as JPEG.
TBitmap ReadFixture(const std::string& name) {
    const std::vector<std::uint8_t> file = test::ReadAll(kFolder + name);
    if (name.ends_with(".png")) return ReadPng(file);
    return DecodeJpeg(file, TPictureFormat::Jpeg);
}

class PngJpegFixture : public ::testing::TestWithParam<TFixture> {};

TEST_P(PngJpegFixture, ReadsAsPillowDoes) {
    const TFixture& f = GetParam();
    // A refused fixture has no decoded files to compare with, so the test ends once the error kind
    // is checked.
    if (f.Format == "refused") {
        const EPictureError error = test::PictureErrorOf([&] { ReadFixture(f.Name); });
        EXPECT_EQ(error.Kind(), EPictureError::TKind::Unsupported) << error.Message();
        return;
    }
    const TBitmap bitmap = ReadFixture(f.Name);
    ASSERT_EQ(bitmap.Width(), f.Width);
    ASSERT_EQ(bitmap.Height(), f.Height);
    EXPECT_EQ(test::FormatName(bitmap.PixelFormat()), f.Format);

    const std::vector<std::uint8_t> rgb = test::ReadAll(kFolder + Stem(f.Name) + ".rgb");
    const std::vector<TColor> pixels = test::AllPixels(bitmap);
    ASSERT_EQ(rgb.size(), pixels.size() * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        EXPECT_EQ(pixels[i], RGB(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2])) << "pixel " << i;

    const std::string table = kFolder + Stem(f.Name) + ".pal";
    // Checked both ways: a table file without an indexed bitmap fails just as an indexed bitmap
    // without a table file does.
    ASSERT_EQ(std::filesystem::exists(table), HasColorTable(bitmap.PixelFormat()));
    if (!HasColorTable(bitmap.PixelFormat())) return;
    const std::vector<std::uint8_t> pal = test::ReadAll(table);
    std::vector<TColor> expectedTable;
    // Three bytes make an entry. The comparison below also covers the length, so an extra or
    // missing entry fails.
    for (std::size_t i = 0; i + 2 < pal.size(); i += 3) expectedTable.push_back(RGB(pal[i], pal[i + 1], pal[i + 2]));
    EXPECT_EQ(bitmap.ColorTable(), expectedTable);
    EXPECT_EQ(test::AllIndices(bitmap), test::ReadAll(kFolder + Stem(f.Name) + ".idx"));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PngJpegFixture, ::testing::ValuesIn(Manifest()), [](const auto& info) {
    // googletest accepts only letters, digits and underscores here, so "a-b.png" becomes
    // "a_b_png". Two names that differ only in punctuation would clash. The cast matters because
    // isalnum is undefined for negative char values.
    std::string name = info.param.Name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

// Guards against a missing or shortened MANIFEST, which would otherwise just leave fewer fixture
// tests to run. A format that never occurs reads as 0 from the map and fails.
TEST(PngJpegFixtures, ManifestCoversEveryKind) {
    std::map<std::string, int> formats;
    for (const TFixture& f : Manifest()) ++formats[f.Format];
    for (const char* format : {"1bit", "4bit", "8bit", "24bit", "32bit", "refused"})
        EXPECT_GT(formats[format], 0) << "no fixture loads into " << format << " in " << kFolder << "MANIFEST";
}

}  // namespace
}  // namespace mirvane
