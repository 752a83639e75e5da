// Every file of tests/fixtures/hostile loaded through the picture layer, each with the
// outcome its row in HostileFixtures.h names.
#include "HostileFixtures.h"
#include "Picture.h"
#include "PictureError.h"
#include "TempDir.h"
#include "TestNames.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace mirvane {
namespace {

using test::THostileFile;

const std::filesystem::path kFolder = std::filesystem::path(MIRVANE_SOURCE_DIR) / "tests/fixtures/hostile";

class HostileFile : public ::testing::TestWithParam<THostileFile> {
protected:
    std::string Path() const { return (kFolder / GetParam().Name).string(); }
};

TEST_P(HostileFile, LoadsAsItsRowSays) {
    const THostileFile& row = GetParam();
    ASSERT_TRUE(std::filesystem::exists(Path())) << "missing fixture; run make_hostile";
    TPicture picture;
    try {
        picture.LoadFromFile(Path());
    } catch (const EPictureError& error) {
        EXPECT_EQ(error.Message(), row.Expected.Message);
        return;
    }
    ASSERT_EQ(row.Expected.Message, "") << "loaded where it should be refused";
    EXPECT_EQ(picture.Width(), row.Expected.Width);
    EXPECT_EQ(picture.Height(), row.Expected.Height);
    for (const test::THostilePixel& pixel : row.Expected.Pixels) {
        std::uint32_t value = 0;
        if (const TBitmap* bitmap = picture.AsBitmap()) {
            value = TCanvas(*bitmap).Pixel(pixel.X, pixel.Y);
        } else {
            const TIconImage* icon = picture.AsIcon();
            ASSERT_NE(icon, nullptr) << "a metafile's row names no pixels";
            value = icon->Argb.at(std::size_t(pixel.Y) * std::size_t(icon->Width) + std::size_t(pixel.X));
        }
        EXPECT_EQ(value, pixel.Value) << "at " << pixel.X << ", " << pixel.Y;
    }
}

// The files on disk are what the builders make, so the visible fixture is the tested one.
TEST_P(HostileFile, OnDiskIsWhatItsBuilderMakes) {
    const THostileFile& row = GetParam();
    if (!row.Build) GTEST_SKIP() << "kept as the fuzzer found it";
    EXPECT_EQ(test::ReadAll(Path()), row.Build()) << "stale fixture; run make_hostile";
}

INSTANTIATE_TEST_SUITE_P(Files, HostileFile, ::testing::ValuesIn(test::HostileFiles()),
                         [](const auto& info) { return test::TestNameOf(info.param.Name); });

// A file dropped into the folder without a row would never be loaded by the table.
TEST(HostileFiles, EveryFileInTheFolderHasARow) {
    std::set<std::string> named;
    for (const THostileFile& row : test::HostileFiles()) EXPECT_TRUE(named.insert(row.Name).second) << row.Name;
    for (const auto& entry : std::filesystem::directory_iterator(kFolder)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".cpp") continue;
        EXPECT_TRUE(named.contains(name)) << name << " has no row";
    }
}

}  // namespace

namespace test {
// Rows print by name, not as their bytes.
void PrintTo(const THostileFile& file, std::ostream* out) { *out << file.Name; }
}  // namespace test

}  // namespace mirvane
