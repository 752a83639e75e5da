// Files written by ImageMagick and Pillow (scripts/make-interop-fixtures), read by our
// readers and compared with what the program that wrote each one decodes from it.

#include "BmpCodec.h"
#include "IcoCodec.h"
#include "TempDir.h"
#include "TestBitmaps.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <string>

namespace mirvane {
namespace {

const std::string kFolder = std::string(MIRVANE_SOURCE_DIR) + "/tests/fixtures/interop/";

struct TFixture {
    std::string Name;
    int Width = 0;
    int Height = 0;
    // Used for bitmaps; icons are compared in full, though their rows need the number too, since
    // Manifest reads four fields a row.
    int Bits = 8;  // top bits of each channel that must match
};
void PrintTo(const TFixture& c, std::ostream* os) { *os << c.Name; }

// Reading ends at the first row that does not parse, and rows after it are dropped. A missing file
// gives an empty list. Names cannot contain spaces.
std::vector<TFixture> Manifest() {
    std::vector<TFixture> fixtures;
    std::ifstream in(kFolder + "MANIFEST");
    TFixture f;
    while (in >> f.Name >> f.Width >> f.Height >> f.Bits) fixtures.push_back(f);
    return fixtures;
}

// The text before the last dot names the file of expected pixels: a.b.ico gives a.b. A name
// without a dot comes back whole.
std::string Stem(const std::string& name) { return name.substr(0, name.rfind('.')); }

bool IsIcon(const std::string& name) { return name.ends_with(".ico"); }

class InteropFixture : public ::testing::TestWithParam<TFixture> {};

TEST_P(InteropFixture, DecodesAsItsWriterDoes) {
    const TFixture& f = GetParam();
    const std::vector<std::uint8_t> file = test::ReadAll(kFolder + f.Name);
    ASSERT_FALSE(file.empty());
    if (IsIcon(f.Name)) {
        const std::vector<std::uint8_t> rgba = test::ReadAll(kFolder + Stem(f.Name) + ".rgba");
        const TIconImage icon = ReadIco(file);
        ASSERT_EQ(icon.Width, f.Width);
        ASSERT_EQ(icon.Height, f.Height);
        // Must hold before the loop, which indexes rgba by the icon's pixel count.
        ASSERT_EQ(rgba.size(), icon.Argb.size() * 4);
        for (std::size_t i = 0; i < icon.Argb.size(); ++i) {
            const std::uint32_t argb = icon.Argb[i];
            EXPECT_EQ(argb >> 24, rgba[4 * i + 3]) << "alpha of pixel " << i;
            // Under alpha 0 the colour does not show, and writers store what they like.
            if (rgba[4 * i + 3] == 0) continue;
            // The expected file stores red first, so bytes 1, 2, 3 become 0x010203, the order of
            // Argb.
            const std::uint32_t expected = std::uint32_t(rgba[4 * i]) << 16 | std::uint32_t(rgba[4 * i + 1]) << 8 | rgba[4 * i + 2];
            EXPECT_EQ(argb & 0xFFFFFF, expected) << "pixel " << i;
        }
        return;
    }
    const std::vector<std::uint8_t> rgb = test::ReadAll(kFolder + Stem(f.Name) + ".rgb");
    const TBitmap bitmap = ReadBmp(file);
    ASSERT_EQ(bitmap.Width(), f.Width);
    ASSERT_EQ(bitmap.Height(), f.Height);
    const std::vector<TColor> pixels = test::AllPixels(bitmap);
    ASSERT_EQ(rgb.size(), pixels.size() * 3);
    // Fields narrower than 8 bits are widened by each program's own rounding.
    const auto top = [&](std::uint8_t v) { return v >> (8 - f.Bits); };
    // With 5 bits, a stored 3 may widen to 24 by repeating bits or to 25 by rounding; both shift
    // down to 3 and match. With 8 bits the shift is 0 and the bytes must be equal.
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint8_t ours[3] = {RedOf(pixels[i]), GreenOf(pixels[i]), BlueOf(pixels[i])};
        for (std::size_t ch = 0; ch < 3; ++ch)
            EXPECT_EQ(top(ours[ch]), top(rgb[3 * i + ch])) << "pixel " << i << " channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, InteropFixture, ::testing::ValuesIn(Manifest()), [](const auto& info) {
    std::string name = info.param.Name;
    // GoogleTest takes no dots or dashes in names. The cast is needed because isalnum is undefined
    // for negative values. Fixture names differing in punctuation alone would collide.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

// An empty manifest yields no fixture tests that could fail, so this one reports it.
TEST(InteropFixtures, ManifestListsFiles) {
    EXPECT_FALSE(Manifest().empty()) << "missing " << kFolder << "MANIFEST";
}

}  // namespace
}  // namespace mirvane
