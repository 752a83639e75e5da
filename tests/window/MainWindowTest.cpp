// The main window: its components, the start state, loading and clearing the slots with
// their flags, the errors of loading, and where the slots draw their pictures.

#include "BmpCodec.h"
#include "GrabHelpers.h"
#include "Mirvane1_Main.h"
#include "QtPrinters.h"
#include "ScriptedUser.h"
#include "TempDir.h"
#include "TestBitmaps.h"

#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace mirvane {
namespace {

using test::ColorAt;
using test::DrawnArea;
using test::Grab;
using test::TScriptedUser;

// A slot of the window with the flag that belongs to it.
struct TSlot {
    // Doubles as the suffix of the parameterised tests' names, so it may hold letters and digits
    // alone; googletest accepts no spaces or dashes there.
    const char* Name;
    // A pointer to member names the slot without needing a form. The constants below can therefore
    // exist before a test has made its window, and Slot() applies them to the form of the running
    // test.
    TImage* TForm1::*Image;
    bool TMainWindowState::*Flag;
    bool Loadable;   // double-click opens the picture dialog
    bool Clearable;  // the right button empties it
};

const TSlot kBase{"Base", &TForm1::BaseImg, &TMainWindowState::BaseLoaded, true, false};
const TSlot kShadow{"Shadow", &TForm1::ShadowImg, &TMainWindowState::ShadowLoaded, true, true};
const TSlot kLight{"Light", &TForm1::LightImg, &TMainWindowState::LightLoaded, true, true};
const TSlot kFlag{"Flag", &TForm1::FlagImg, &TMainWindowState::FlagLoaded, true, true};
const TSlot kResult{"Result", &TForm1::ResultImg, &TMainWindowState::ResultRendered, false, false};
// The slots with Loadable set. MainWindowInput runs each of its tests once per entry, so a slot
// added here must answer a double-click with the picture dialog.
const TSlot kInputSlots[] = {kBase, kShadow, kLight, kFlag};
const TSlot kAllSlots[] = {kBase, kShadow, kLight, kFlag, kResult};

// Googletest finds this by argument-dependent lookup, so it has to stay in the namespace of TSlot.
// Without it a failing parameter would be printed as raw bytes.
void PrintTo(const TSlot& slot, std::ostream* out) { *out << slot.Name; }

// Asks for the state again on each call, so a test can compare the flag before and after an
// action.
bool FlagOf(const TSlot& slot) { return MainWindowState().*slot.Flag; }

// Gives an empty list when the slot's graphic is not a bitmap, which makes a comparison with the
// placeholder fail instead of reading through null. The list carries no width or height: 2 x 3 and
// 3 x 2 pictures of one colour compare equal.
std::vector<TColor> PixelsOf(const TImage& image) {
    const TBitmap* bitmap = image.Picture().Graphic().AsBitmap();
    return bitmap ? test::AllPixels(*bitmap) : std::vector<TColor>{};
}

// Googletest builds a new fixture for each test, so the scripted answers, the files and the form
// of one test do not reach the next.
class MainWindow : public testing::Test {
protected:
    void SetUp() override {
        form_ = MakeForm<TForm1>();
        form_->Show();
    }

    // The plain pointer is needed because std::unique_ptr has no ->* operator.
    TImage& Slot(const TSlot& slot) { return *(form_.get()->*slot.Image); }

    // The content is a BMP whatever the name says. A test can thus put valid BMP bytes under
    // another extension.
    std::string WriteBitmap(const std::string& name, const TBitmap& bitmap) {
        const std::string path = dir_.File(name);
        test::WriteAll(path, WriteBmp(bitmap));
        return path;
    }

    // The point is the middle of a 300 x 300 slot, so with the placeholder shown at 134 to 165 the
    // click lands on the picture itself.
    void DoubleClick(const TSlot& slot) { QTest::mouseDClick(&Slot(slot), Qt::LeftButton, {}, QPoint(150, 150)); }

    // Loads a file into the slot through the dialog, as the user does.
    void Load(const TSlot& slot, const std::string& path) {
        // The answer must be queued first: the double-click is delivered at once, and the dialog
        // asks for its answer before DoubleClick returns.
        user_.WillPick(path);
        DoubleClick(slot);
    }

    // Dereferences the bitmap without a check, so it may be called only once the main window state
    // holds one.
    std::vector<TColor> Placeholder() const { return test::AllPixels(*MainWindowState().NoImageBitmap); }

    TScriptedUser user_;  // before the form, so that it sees everything the form shows
    test::TempDir dir_;
    // Declared last and therefore destroyed first: the form goes while the scripted user and the
    // directory still exist.
    std::unique_ptr<TForm1> form_;
};

TEST_F(MainWindow, StartsWithThePlaceholderInEverySlotAndEveryFlagOff) {
    const TMainWindowState state = MainWindowState();
    EXPECT_FALSE(state.BaseLoaded);
    EXPECT_FALSE(state.ShadowLoaded);
    EXPECT_FALSE(state.LightLoaded);
    EXPECT_FALSE(state.FlagLoaded);
    EXPECT_FALSE(state.ResultRendered);
    // Has to stop the test on failure, because Placeholder() in the loop below dereferences this
    // pointer.
    ASSERT_NE(state.NoImageBitmap, nullptr);
    EXPECT_TRUE(user_.Boxes().empty());
    for (const TSlot& slot : kAllSlots) {
        EXPECT_EQ(PixelsOf(Slot(slot)), Placeholder()) << slot.Name;
        // A 32-pixel picture centred in 300 pixels starts at (300 - 32) / 2 = 134. This checks the
        // drawing, while the line before checks the stored picture.
        EXPECT_EQ(DrawnArea(Grab(Slot(slot))), QRect(134, 134, 32, 32)) << slot.Name;
    }
}

TEST_F(MainWindow, ThePlaceholderIsARedCrossOnWhite) {
    const TBitmap& placeholder = *MainWindowState().NoImageBitmap;
    ASSERT_EQ(placeholder.Width(), 32);
    ASSERT_EQ(placeholder.Height(), 32);
    EXPECT_EQ(placeholder.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(placeholder.ColorTable().size(), 256u);
    const TColor red = RGB(255, 0, 0);
    // The four corners and two pixels at the centre lie on the diagonals. The white points that
    // follow are the middles of the four edges and one point between the strokes above the centre.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {31, 0}, {0, 31}, {31, 31}, {15, 15}, {16, 16}})
        EXPECT_EQ(placeholder.Pixel(x, y), red) << x << "," << y;
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{16, 0}, {0, 16}, {31, 16}, {16, 31}, {16, 8}})
        EXPECT_EQ(placeholder.Pixel(x, y), clWhite) << x << "," << y;
    // The count starts on the red corner and relies on the white pixel at (16, 0) to end, so it
    // measures the stroke that begins at the top left and never reaches the one at the top right.
    int strokeWidth = 0;  // across one stroke, along the top row
    while (placeholder.Pixel(strokeWidth, 0) == red) ++strokeWidth;
    EXPECT_GE(strokeWidth, 3);
    EXPECT_LE(strokeWidth, 6);
    // No pixel may have a blended colour, so a cross drawn with smoothed edges would fail here.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const TColor c = placeholder.Pixel(x, y);
            EXPECT_TRUE(c == red || c == clWhite) << x << "," << y;
        }
}

TEST_F(MainWindow, HasTheComponentsOfItsDescriptionInOrder) {
    struct TPlace {
        QWidget* Widget;
        QRect Bounds;
        const char* Caption;
    };
    // The rows stand in the order in which the form creates its components. Images have no
    // caption, hence the empty strings.
    const TPlace places[] = {
        {form_->BaseImg, {8, 8, 300, 300}, ""},         {form_->ShadowImg, {408, 352, 300, 300}, ""},
        {form_->LightImg, {408, 8, 300, 300}, ""},      {form_->FlagImg, {720, 160, 300, 300}, ""},
        {form_->ResultImg, {8, 400, 300, 300}, ""},     {form_->Label1, {128, 312, 59, 13}, "Base Bitmap"},
        {form_->Label2, {536, 656, 84, 13}, "Shadow Graymap"}, {form_->Label3, {520, 312, 68, 13}, "Light Graymap"},
        {form_->Label4, {864, 464, 44, 13}, "Flag Map"}, {form_->Label5, {128, 384, 65, 13}, "Result Bitmap"},
        {form_->Button1, {320, 344, 75, 57}, "RENDER"}, {form_->Button3, {320, 312, 75, 25}, "Save Result"},
    };
    std::vector<QWidget*> created;
    // Qt keeps children in order of creation, but raise() and lower() move a widget within that
    // list, so calling them on a component would break this test too. The cast leaves out children
    // that are not widgets.
    for (QObject* child : form_->children())
        if (auto* widget = qobject_cast<QWidget*>(child)) created.push_back(widget);
    // Must stop the test on a mismatch, since the loop uses one index for both lists.
    ASSERT_EQ(created.size(), std::size(places));
    for (std::size_t i = 0; i < std::size(places); ++i) {
        const TPlace& place = places[i];
        EXPECT_EQ(created[i], place.Widget) << "component " << i << " out of order";
        EXPECT_EQ(place.Widget->pos(), place.Bounds.topLeft()) << place.Caption;
        if (auto* label = qobject_cast<QLabel*>(place.Widget)) {
            EXPECT_EQ(label->text(), place.Caption);
            EXPECT_GE(label->width(), place.Bounds.width());  // wider where the font needs it
            EXPECT_GE(label->height(), place.Bounds.height());
        } else {
            EXPECT_EQ(place.Widget->size(), place.Bounds.size()) << place.Caption;
        }
        if (auto* button = qobject_cast<QPushButton*>(place.Widget)) {
            EXPECT_EQ(button->text(), place.Caption);
        }
    }
    // The centring tests further down depend on this property.
    for (TImage* image : {form_->BaseImg, form_->ShadowImg, form_->LightImg, form_->FlagImg, form_->ResultImg})
        EXPECT_TRUE(image->Center());
}

TEST_F(MainWindow, TabGoesFromRenderToSaveResult) {
    // A widget reports focus only while its window is the active one, so without this line both
    // checks could fail although the tab order is right.
    QApplication::setActiveWindow(form_.get());
    form_->Button1->setFocus();
    QTest::keyClick(form_->Button1, Qt::Key_Tab);
    EXPECT_TRUE(form_->Button3->hasFocus());
    // The second Tab has to wrap round to RENDER, which shows that the two buttons are the only
    // stops.
    QTest::keyClick(form_->Button3, Qt::Key_Tab);
    EXPECT_TRUE(form_->Button1->hasFocus());
}

TEST_F(MainWindow, IsTheDescribedWindow) {
    EXPECT_EQ(form_->windowTitle(), "Mirvane V1.0");
    // SetUp calls plain Show(), so being maximised comes from the form itself.
    EXPECT_TRUE(form_->isMaximized());
    // The first image starts at (8, 8), so this pixel belongs to the form's own background.
    EXPECT_EQ(ColorAt(Grab(*form_), 2, 2), clBtnFace);
    EXPECT_EQ(form_->font().pixelSize(), 11);
    EXPECT_EQ(form_->OpenPictureDialog1->DefaultExt, "*.bmp");
    EXPECT_EQ(form_->SavePictureDialog1->DefaultExt, "*.bmp");
    EXPECT_EQ(form_->SavePictureDialog1->FileName, "C:\\*.bmp");
}

TEST_F(MainWindow, RestoredItHasItsPlaceAndAFixedSize) {
    form_->showNormal();
    EXPECT_EQ(form_->pos(), QPoint(210, 135));
    EXPECT_EQ(form_->size(), QSize(574, 456));
    // Equal minimum and maximum sizes are what keeps the user from resizing the restored window.
    EXPECT_EQ(form_->minimumSize(), QSize(574, 456));
    EXPECT_EQ(form_->maximumSize(), QSize(574, 456));
    form_->showMaximized();
    EXPECT_EQ(form_->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));  // free to fill the screen
}

// --- loading ---------------------------------------------------------------------------------

class MainWindowInput : public MainWindow, public testing::WithParamInterface<TSlot> {};

TEST_P(MainWindowInput, LoadsThePickedFileAndSetsTheFlag) {
    // Six different colours in a picture that is not square, so swapped rows, columns or colour
    // channels would show.
    const TBitmap picture = test::MakeBitmap(3, 2, {clRed, clLime, clBlue, clWhite, clBlack, clGray});
    Load(GetParam(), WriteBitmap("picture.bmp", picture));
    EXPECT_TRUE(FlagOf(GetParam()));
    EXPECT_EQ(PixelsOf(Slot(GetParam())), test::AllPixels(picture));
    EXPECT_EQ(user_.DialogStarts(), std::vector<std::string>{"C:\\*.bmp"});
    // Goes through the result slot as well, and skips the slot under test by comparing the member
    // pointers.
    for (const TSlot& other : kAllSlots) {
        if (other.Image != GetParam().Image) {
            EXPECT_FALSE(FlagOf(other)) << other.Name;
        }
    }
    EXPECT_TRUE(user_.Boxes().empty());
}

TEST_P(MainWindowInput, LoadingAgainReplacesThePictureAndKeepsTheFlag) {
    Load(GetParam(), WriteBitmap("first.bmp", test::Filled(2, 2, clRed)));
    Load(GetParam(), WriteBitmap("second.bmp", test::Filled(2, 2, clBlue)));
    EXPECT_TRUE(FlagOf(GetParam()));
    EXPECT_EQ(PixelsOf(Slot(GetParam())), test::AllPixels(test::Filled(2, 2, clBlue)));
    // The dialog starts from its last confirmed use.
    EXPECT_EQ(user_.DialogStarts().back(), dir_.File("first.bmp"));
}

TEST_P(MainWindowInput, CancellingChangesNothing) {
    user_.WillCancel();
    DoubleClick(GetParam());
    // Proves that the dialog did open. Otherwise a double-click that did nothing would pass all
    // the checks below.
    EXPECT_TRUE(user_.AllAnswersUsed());
    EXPECT_FALSE(FlagOf(GetParam()));
    EXPECT_EQ(PixelsOf(Slot(GetParam())), Placeholder());
    EXPECT_TRUE(user_.Boxes().empty());
}

TEST_P(MainWindowInput, AMissingFileIsReportedAndChangesNothing) {
    const std::string missing = dir_.File("missing.bmp");
    Load(GetParam(), missing);
    ASSERT_EQ(user_.Boxes().size(), 1u);
    EXPECT_EQ(user_.Boxes()[0].Text, "Die Datei \"" + missing + "\" kann nicht geöffnet werden.");
    EXPECT_EQ(user_.Boxes()[0].Caption, "Mirvane V1.0");
    EXPECT_EQ(user_.Boxes()[0].Flags, 0x10);
    EXPECT_FALSE(FlagOf(GetParam()));
    EXPECT_EQ(PixelsOf(Slot(GetParam())), Placeholder());
}

TEST_P(MainWindowInput, ADamagedFileKeepsTheLoadedPictureAndTheFlag) {
    const TBitmap picture = test::Filled(2, 2, clRed);
    Load(GetParam(), WriteBitmap("good.bmp", picture));
    const std::string damaged = dir_.File("damaged.bmp");
    // The file has the BMP signature but ends after four bytes, inside the 14-byte file header, so
    // it is the reading that fails and not the opening.
    test::WriteAll(damaged, {'B', 'M', 0, 0});
    Load(GetParam(), damaged);
    EXPECT_EQ(user_.Boxes().size(), 1u);
    EXPECT_TRUE(FlagOf(GetParam()));
    EXPECT_EQ(PixelsOf(Slot(GetParam())), test::AllPixels(picture));
}

TEST_P(MainWindowInput, AnUnknownExtensionIsRefusedWithThePlatformsMessage) {
    // The bytes are a valid BMP, so the refusal can come only from the extension.
    const std::string gif = WriteBitmap("picture.gif", test::Filled(2, 2, clRed));
    Load(GetParam(), gif);
    ASSERT_EQ(user_.Boxes().size(), 1u);
    EXPECT_EQ(user_.Boxes()[0].Text, "Unbekannte Erweiterung der Bilddatei (.gif)");
    EXPECT_EQ(user_.Boxes()[0].Caption, "Mirvane V1.0");
    EXPECT_EQ(user_.Boxes()[0].Flags, 0x10);
    EXPECT_FALSE(FlagOf(GetParam()));
    EXPECT_EQ(PixelsOf(Slot(GetParam())), Placeholder());
}

TEST_P(MainWindowInput, AnExtensionInCapitalsLoadsLikeOneInSmallLetters) {
    const TBitmap picture = test::Filled(2, 3, clTeal);
    Load(GetParam(), WriteBitmap("PICTURE.BMP", picture));
    EXPECT_TRUE(user_.Boxes().empty());
    EXPECT_TRUE(FlagOf(GetParam()));
    EXPECT_EQ(PixelsOf(Slot(GetParam())), test::AllPixels(picture));
}

TEST_P(MainWindowInput, LoadsIconsAndMetafilesToo) {
    Load(GetParam(), std::string(MIRVANE_SOURCE_DIR) + "/resources/MAINICON.ico");
    // Checks the kind and not the pixels: an icon or a metafile must stay what it is in the slot,
    // not turn into a bitmap.
    EXPECT_EQ(Slot(GetParam()).Picture().Graphic().Kind(), TPicture::TGraphicKind::Icon);
    Load(GetParam(), std::string(MIRVANE_SOURCE_DIR) + "/tests/fixtures/metafiles/drawing.emf");
    EXPECT_EQ(Slot(GetParam()).Picture().Graphic().Kind(), TPicture::TGraphicKind::Metafile);
    EXPECT_TRUE(FlagOf(GetParam()));
    EXPECT_TRUE(user_.Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Slots, MainWindowInput, testing::ValuesIn(kInputSlots),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(MainWindow, TheResultSlotOpensNoDialog) {
    DoubleClick(kResult);
    EXPECT_TRUE(user_.DialogStarts().empty());
    EXPECT_EQ(PixelsOf(Slot(kResult)), Placeholder());
}

TEST_F(MainWindow, AllInputSlotsShareTheOneDialog) {
    Load(kBase, WriteBitmap("base.bmp", test::Filled(2, 2, clRed)));
    // Cancelling is enough here, because the start path is recorded even when nothing is picked.
    user_.WillCancel();
    DoubleClick(kFlag);
    EXPECT_EQ(user_.DialogStarts().back(), dir_.File("base.bmp"));
}

// --- mouse buttons ----------------------------------------------------------------------------

struct TReleaseCase {
    TSlot Slot;
    Qt::MouseButton Button;
};
void PrintTo(const TReleaseCase& c, std::ostream* out) { *out << c.Slot.Name << ", button " << int(c.Button); }

class MainWindowRelease : public MainWindow, public testing::WithParamInterface<TReleaseCase> {};

TEST_P(MainWindowRelease, OnlyTheRightButtonEmptiesAMapSlot) {
    const TSlot& slot = GetParam().Slot;
    const TBitmap picture = test::Filled(4, 4, clNavy);
    // The result slot cannot be loaded by hand, so its cases start from the placeholder with the
    // flag off.
    if (slot.Loadable) Load(slot, WriteBitmap("picture.bmp", picture));
    const bool flagBefore = FlagOf(slot);
    const std::vector<TColor> before = PixelsOf(Slot(slot));

    // A 4 x 4 picture covers 148 to 151, so (3, 290) is far outside it: the whole slot must react,
    // not just the picture. Shift is held to show that modifier keys make no difference.
    QTest::mouseClick(&Slot(slot), GetParam().Button, Qt::ShiftModifier, QPoint(3, 290));

    // True for three of the cases: the right button on Shadow, Light and Flag. Base can be loaded
    // but keeps its picture.
    const bool empties = slot.Clearable && GetParam().Button == Qt::RightButton;
    EXPECT_EQ(FlagOf(slot), empties ? false : flagBefore);
    EXPECT_EQ(PixelsOf(Slot(slot)), empties ? Placeholder() : before);
    if (empties) {
        EXPECT_EQ(DrawnArea(Grab(Slot(slot))), QRect(134, 134, 32, 32));
    }
    // The one dialog is that of Load(), so the click itself must open none.
    EXPECT_EQ(user_.DialogStarts().size(), slot.Loadable ? 1u : 0u);
}

// Five slots times three buttons give 15 cases, named like "ShadowRight" by the generator below.
std::vector<TReleaseCase> AllReleases() {
    std::vector<TReleaseCase> cases;
    for (const TSlot& slot : kAllSlots)
        for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) cases.push_back({slot, button});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(SlotsAndButtons, MainWindowRelease, testing::ValuesIn(AllReleases()), [](const auto& info) {
    const char* button = info.param.Button == Qt::LeftButton ? "Left" : info.param.Button == Qt::RightButton ? "Right" : "Middle";
    return std::string(info.param.Slot.Name) + button;
});

TEST_F(MainWindow, TheRightButtonOverAnEmptyMapSlotShowsThePlaceholderAgain) {
    for (const TSlot& slot : {kShadow, kLight, kFlag}) {
        // Without a position QTest clicks the middle of the widget. Clearing an empty slot must
        // leave it as it was.
        QTest::mouseClick(&Slot(slot), Qt::RightButton);
        EXPECT_FALSE(FlagOf(slot)) << slot.Name;
        EXPECT_EQ(PixelsOf(Slot(slot)), Placeholder()) << slot.Name;
    }
}

TEST_F(MainWindow, AClearedMapCanBeLoadedAgain) {
    Load(kShadow, WriteBitmap("shadow.bmp", test::Filled(2, 2, clGray)));
    QTest::mouseClick(&Slot(kShadow), Qt::RightButton);
    Load(kShadow, WriteBitmap("shadow2.bmp", test::Filled(2, 2, clSilver)));
    EXPECT_TRUE(FlagOf(kShadow));
    EXPECT_EQ(PixelsOf(Slot(kShadow)), test::AllPixels(test::Filled(2, 2, clSilver)));
}

// --- centring ---------------------------------------------------------------------------------

struct TCentringCase {
    int Size;
    // Equals (300 - Size) / 2 with the fraction dropped towards zero: 5 gives 147 from 147.5, 301
    // gives 0 from -0.5, and 302 gives -1. Rounding down instead would move the 301 picture to -1.
    int Origin;  // where the picture's top-left corner lands in the slot
};
void PrintTo(const TCentringCase& c, std::ostream* out) { *out << c.Size << " x " << c.Size; }

class MainWindowCentring : public MainWindow, public testing::WithParamInterface<TCentringCase> {};

// Green with markers: blue at (0, 0), red at (1, 1), yellow at the far corner.
TBitmap Marked(int size) {
    // The markers are set one after another, so a size of 2 would put yellow over red at (1, 1).
    // The smallest size in use is 5, which also leaves (2, 2) and (3, 3) green.
    TBitmap bitmap = test::Filled(size, size, clLime);
    bitmap.SetPixel(0, 0, clBlue);
    bitmap.SetPixel(1, 1, clRed);
    bitmap.SetPixel(size - 1, size - 1, clYellow);
    return bitmap;
}

TEST_P(MainWindowCentring, DrawsThePictureAtItsSizeCentredAndClipped) {
    const int size = GetParam().Size;
    const int origin = GetParam().Origin;
    Load(kBase, WriteBitmap("marked.bmp", Marked(size)));
    const QImage shown = Grab(Slot(kBase));
    ASSERT_EQ(shown.size(), QSize(300, 300));
    // Turns picture coordinates into slot coordinates and skips what is cut off. For size 302 the
    // first pixel falls on -1 and the last on 300, so neither is compared.
    const auto expectAt = [&](int pictureX, int pictureY, TColor color) {
        const int x = origin + pictureX, y = origin + pictureY;
        if (x >= 0 && y >= 0 && x < 300 && y < 300) {
            EXPECT_EQ(ColorAt(shown, x, y), color) << "picture pixel " << pictureX << "," << pictureY;
        }
    };
    expectAt(0, 0, clBlue);
    expectAt(1, 1, clRed);
    expectAt(2, 2, clLime);
    expectAt(size - 1, size - 1, clYellow);
    expectAt(size - 2, size - 2, clLime);
    // The visible part of the picture, clipped to the slot. Size 5 gives 147 to 151, size 302
    // gives 0 to 299. QRect built from two points includes both of them.
    const int first = std::max(origin, 0);
    const int last = std::min(origin + size, 300) - 1;
    EXPECT_EQ(DrawnArea(shown), QRect(QPoint(first, first), QPoint(last, last)));
}

INSTANTIATE_TEST_SUITE_P(Sizes, MainWindowCentring,
                         testing::Values(TCentringCase{32, 134}, TCentringCase{5, 147}, TCentringCase{300, 0},
                                         TCentringCase{301, 0}, TCentringCase{302, -1}),
                         [](const auto& info) { return "Size" + std::to_string(info.param.Size); });

TEST_F(MainWindow, APictureOf301ShowsAllButItsLastColumnAndRow) {
    Load(kBase, WriteBitmap("big.bmp", Marked(301)));
    // Here the corners are read directly, so nothing is skipped as in the parameterised test: the
    // odd pixel has to be lost at the right and bottom alone.
    const QImage shown = Grab(Slot(kBase));
    EXPECT_EQ(ColorAt(shown, 0, 0), clBlue);
    EXPECT_EQ(ColorAt(shown, 299, 299), clLime);  // picture pixel (299, 299); (300, 300) is cut
}

TEST_F(MainWindow, APictureOf302ShowsItsMiddle) {
    Load(kBase, WriteBitmap("big.bmp", Marked(302)));
    // With two pixels too many, one is cut on each side, so neither the blue nor the yellow corner
    // marker may be seen.
    const QImage shown = Grab(Slot(kBase));
    EXPECT_EQ(ColorAt(shown, 0, 0), clRed);  // picture pixel (1, 1)
    EXPECT_EQ(ColorAt(shown, 299, 299), clLime);  // picture pixel (300, 300)
}

}  // namespace
}  // namespace mirvane
