// Metafiles written by an independent library (tests/fixtures/metafiles, made by
// scripts/make-metafile-fixtures) are read with the sizes they were drawn at.

#include "FileIO.h"
#include "MetafileCodec.h"
#include "TestNames.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace mirvane {
namespace {

// File is a name below tests/fixtures/metafiles, and Width and Height are the pixels the reader
// has to report for it.
struct TFixture {
    const char* File;
    TMetafileKind Kind;
    int Width;
    int Height;
};
void PrintTo(const TFixture& c, std::ostream* os) { *os << c.File; }

class MetafileFixture : public testing::TestWithParam<TFixture> {};

TEST_P(MetafileFixture, IsReadWithItsSize) {
    // The path starts at MIRVANE_SOURCE_DIR, so the test doesn't depend on the working directory.
    const std::vector<std::uint8_t> bytes =
        ReadFileBytes(std::string(MIRVANE_SOURCE_DIR) + "/tests/fixtures/metafiles/" + GetParam().File);
    const TMetafile metafile = GetParam().Kind == TMetafileKind::Emf ? ReadEmf(bytes) : ReadWmf(bytes);
    EXPECT_EQ(metafile.Kind, GetParam().Kind);
    EXPECT_EQ(metafile.Width, GetParam().Width);
    EXPECT_EQ(metafile.Height, GetParam().Height);
    // The file has to be kept whole, with the placeable header where it has one.
    EXPECT_EQ(metafile.Bytes, bytes);
}

// GoogleTest refuses the dots and dashes of these file names in a test name, so they go through
// TestNameOf.
INSTANTIATE_TEST_SUITE_P(Libuemf, MetafileFixture,
                         testing::Values(TFixture{"drawing.emf", TMetafileKind::Emf, 100, 50},
                                         TFixture{"drawing-placeable.wmf", TMetafileKind::Wmf, 192, 96},
                                         TFixture{"drawing-plain.wmf", TMetafileKind::Wmf, 120, 80}),
                         [](const auto& info) { return test::TestNameOf(info.param.File); });

}  // namespace
}  // namespace mirvane
