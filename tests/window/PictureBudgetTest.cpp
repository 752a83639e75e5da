// Drawing a picture for the screen allocates the target image; a target over the pixel
// budget is refused before that, for every kind of picture.

#include "PictureView.h"

#include <gtest/gtest.h>

#include <string>

namespace mirvane {
namespace {

struct TBudgetCase {
    const char* Name;
    const char* File;  // below the source folder
};
void PrintTo(const TBudgetCase& c, std::ostream* out) { *out << c.Name; }

class PictureBudget : public testing::TestWithParam<TBudgetCase> {
protected:
    PictureBudget() { picture.LoadFromFile(std::string(MIRVANE_SOURCE_DIR) + "/" + GetParam().File); }
    QRect Whole() const { return {0, 0, picture.Width(), picture.Height()}; }
    TPicture picture;
};

TEST_P(PictureBudget, ATargetOverTheBudgetIsRefusedAndOneInsideItIsDrawn) {
    // 16385 x 16384 is one row over kMaxPixels; its 32-bit image would take a gibibyte.
    EXPECT_TRUE(RenderPicture(picture, Whole(), QSize(16385, 16384)).isNull());
    EXPECT_TRUE(RenderPicture(picture, Whole(), QSize(1 << 30, 2)).isNull());
    const QImage small = RenderPicture(picture, Whole(), QSize(40, 30));
    ASSERT_FALSE(small.isNull());
    EXPECT_EQ(small.size(), QSize(40, 30));
}

INSTANTIATE_TEST_SUITE_P(Kinds, PictureBudget,
                         testing::Values(TBudgetCase{"Bitmap", "samples/base.bmp"},
                                         TBudgetCase{"Icon", "resources/MAINICON.ico"},
                                         TBudgetCase{"Emf", "tests/fixtures/metafiles/drawing.emf"},
                                         TBudgetCase{"Wmf", "tests/fixtures/metafiles/drawing-placeable.wmf"}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace mirvane
