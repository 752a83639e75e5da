// RENDER and Save Result, driven with real mouse events on the window's controls and a
// scripted user answering its dialogs and message boxes.

#include "BmpCodec.h"
#include "ComicGraph.h"
#include "FileFaultScope.h"
#include "JpegBuilder.h"
#include "Mirvane1_Main.h"
#include "PngCodec.h"
#include "ScriptedUser.h"
#include "TempDir.h"
#include "TestBitmaps.h"

#include <gtest/gtest.h>

#include <QTest>

#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>

namespace mirvane {
namespace {

using test::Filled;
using test::ReadAll;
using test::TempDir;
using test::WriteAll;

// Drives the main form the way a user does: each test writes pictures into a temporary directory,
// loads them into the form's slots by mouse, presses the render or save button, and then compares
// the shown pixels or the saved bytes with what it expects. Dialog answers come from the scripted
// user, so an answer has to be queued before the click that opens the dialog. Progress is read
// from MainWindowState(), whose flags tell whether a base, a map or a result is present. Several
// tests take their expected pixels from the mirvane-render program, so window and command line are
// held to the same output.
class Commands : public testing::Test {
protected:
    Commands() : form(MakeForm<TForm1>()) {}

    // Returns the full path, so a call can be passed straight to Load.
    std::string Save(const std::string& name, const TBitmap& bitmap) {
        WriteAll(dir.File(name), WriteBmp(bitmap));
        return dir.File(name);
    }

    // Double-clicks a slot and confirms path in the open dialog.
    void Load(TImage* slot, const std::string& path) {
        // Queued first because QTest delivers the double-click synchronously: the slot's handler,
        // dialog included, has run by the time mouseDClick returns.
        user.WillPick(path);
        QTest::mouseDClick(slot, Qt::LeftButton, {}, QPoint(150, 150));
    }
    // Sends a release with no press before it, so clearing has to hang on the release of the right
    // button alone.
    void Clear(TImage* slot) { QTest::mouseRelease(slot, Qt::RightButton, {}, QPoint(10, 10)); }
    void Render() { QTest::mouseClick(form->Button1, Qt::LeftButton); }
    void SaveResult() { QTest::mouseClick(form->Button3, Qt::LeftButton); }

    // Gives a reference to the bitmap inside the slot's picture, not a copy. When the graphic is
    // no bitmap the check is recorded as failed and an empty static bitmap stands in, so the
    // caller can go on without a null dereference.
    const TBitmap& Shown(TImage* slot) {
        const TBitmap* bitmap = slot->Picture().Graphic().AsBitmap();
        EXPECT_NE(bitmap, nullptr);
        static const TBitmap none;
        return bitmap ? *bitmap : none;
    }

    // The declaration order matters: the directory and the scripted user exist before the form is
    // made and, as members are destroyed in reverse, outlive it.
    TempDir dir;
    test::TScriptedUser user;
    std::unique_ptr<TForm1> form;
};

TEST_F(Commands, RenderWithoutABaseIsAUserErrorEvenWithMapsLoaded) {
    Load(form->ShadowImg, Save("shadow.bmp", Filled(4, 4, clBlack)));
    Load(form->FlagImg, Save("flags.bmp", Filled(4, 4, clWhite)));
    Render();
    ASSERT_EQ(user.Boxes().size(), 1u);
    EXPECT_EQ(user.Boxes()[0].Text, "No Base Image loaded!");
    EXPECT_EQ(user.Boxes()[0].Caption, "User Error");
    EXPECT_EQ(user.Boxes()[0].Flags, 0x10);
    EXPECT_FALSE(MainWindowState().ResultRendered);
    // The refused rendering leaves the placeholder bitmap in the result slot.
    EXPECT_EQ(test::AllPixels(Shown(form->ResultImg)), test::AllPixels(*MainWindowState().NoImageBitmap));
}

TEST_F(Commands, SaveBeforeAnyRenderingIsAUserErrorAndOpensNoDialog) {
    SaveResult();
    ASSERT_EQ(user.Boxes().size(), 1u);
    EXPECT_EQ(user.Boxes()[0].Text, "No Result Image Rendered now!\rUse [RENDER] to generate one!");
    EXPECT_EQ(user.Boxes()[0].Caption, "User Error");
    EXPECT_EQ(user.Boxes()[0].Flags, 0x10);
    // The refusal has to come before the dialog is opened, not after a name was picked.
    EXPECT_TRUE(user.DialogStarts().empty());
}

TEST_F(Commands, RendersLikeTheCommandLineAndSavesThatVeryFile) {
    const TBitmap base = test::RandomBitmap(12, 9, TPixelFormat::pf24bit, 1);
    const std::string basePath = Save("base.bmp", base);
    // The maps deliberately use other pixel formats than the 24-bit base; a map has to match the
    // base in size, not in format.
    const std::string shadowPath = Save("shadow.bmp", test::RandomBitmap(12, 9, TPixelFormat::pf8bit, 2));
    const std::string lightPath = Save("light.bmp", test::RandomBitmap(12, 9, TPixelFormat::pf16bit, 3));
    // Every flag code but the random colour, so both programs must agree to the pixel.
    const std::string flagPath = Save("flags.bmp", test::RandomMap(12, 9, TPixelFormat::pf24bit, 4,
                                                                   {clBlack, clMaroon, clRed, clGreen, clLime, clNavy,
                                                                    clTeal, clBlue, clFuchsia, clAqua, clWhite, clGray}));
    Load(form->BaseImg, basePath);
    Load(form->ShadowImg, shadowPath);
    Load(form->LightImg, lightPath);
    Load(form->FlagImg, flagPath);
    Render();
    EXPECT_TRUE(user.Boxes().empty());
    EXPECT_TRUE(MainWindowState().ResultRendered);

    const std::string cliOutput = dir.File("cli.bmp");
    const std::string command = std::string(MIRVANE_BIN_DIR) + "/mirvane-render " + basePath + " --shadow " +
                                shadowPath + " --light " + lightPath + " --flags " + flagPath + " --output " + cliOutput;
    ASSERT_EQ(std::system(command.c_str()), 0);
    const TBitmap expected = ReadBmp(ReadAll(cliOutput));
    EXPECT_EQ(test::AllPixels(Shown(form->ResultImg)), test::AllPixels(expected));
    EXPECT_EQ(test::AllPixels(Shown(form->BaseImg)), test::AllPixels(base)) << "the base slot is never changed";

    user.WillPick(dir.File("saved.bmp"));
    SaveResult();
    // Compares whole files, so headers and row padding must agree as well as pixels.
    EXPECT_EQ(ReadAll(dir.File("saved.bmp")), ReadAll(cliOutput));
    // Five picks were queued, four for loading and one for saving; one left over would mean a
    // click that asked for no file.
    EXPECT_TRUE(user.AllAnswersUsed());
}

// PNG and JPEG files load as bitmaps and render as mirvane-render renders them; a
// camera's JPEG turned the way its EXIF orientation says. The result is still saved as a
// Windows bitmap, whatever the name.
TEST_F(Commands, PngAndJpegLoadAndRenderAsOnTheCommandLine) {
    const TBitmap base = test::RandomBitmap(20, 30, TPixelFormat::pf24bit, 11);
    const std::string basePath = dir.File("base.png");
    WriteAll(basePath, WritePng(base));
    test::TJpegLayout layout;
    layout.Width = 30;  // stored across, shown upright: 20 x 30
    layout.Height = 20;
    layout.ColorSpace = JCS_GRAYSCALE;
    layout.Pixels = test::JpegPattern(30, 20, 1);
    const std::string shadowPath = dir.File("shadow.JPG");
    WriteAll(shadowPath, test::WithApp1(test::BuildJpeg(layout), test::ExifWithOrientation(6)));
    Load(form->BaseImg, basePath);
    Load(form->ShadowImg, shadowPath);
    EXPECT_TRUE(MainWindowState().BaseLoaded && MainWindowState().ShadowLoaded);
    // The file stores 30 pixels across, so a width of 20 shows that the orientation was applied on
    // loading. Unturned, the map would be 30 x 20 and would not fit the 20 x 30 base.
    EXPECT_EQ(Shown(form->ShadowImg).Width(), 20);
    Render();
    // The streamed text is evaluated only when the check fails, that is when there is at least one
    // box, so front() never runs on an empty list.
    EXPECT_TRUE(user.Boxes().empty()) << user.Boxes().front().Text;

    const std::string cliOutput = dir.File("cli.bmp");
    const std::string command =
        std::string(MIRVANE_BIN_DIR) + "/mirvane-render " + basePath + " --shadow " + shadowPath + " -o " + cliOutput;
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(test::AllPixels(Shown(form->ResultImg)), test::AllPixels(ReadBmp(ReadAll(cliOutput))));
    user.WillPick(dir.File("saved.png"));
    SaveResult();
    EXPECT_EQ(ReadAll(dir.File("saved.png")), ReadAll(cliOutput)) << "a Windows bitmap whatever the name";
    EXPECT_TRUE(user.AllAnswersUsed());
}

TEST_F(Commands, ClearedMapsTakeNoPartAndTheBaseIsCopied) {
    const TBitmap base = test::RandomBitmap(5, 5, TPixelFormat::pf8bit, 7);
    Load(form->BaseImg, Save("base.bmp", base));
    // Maps that visibly change the result: the black shadow takes each channel to 0, the white
    // light lifts it to 255, and the teal flag then asks for the inverse of the unshaded base. A
    // base pixel of 102030 thus asks for EFDFCF, stored as the nearest entry of the base's colour
    // table.
    Load(form->ShadowImg, Save("black.bmp", Filled(5, 5, clBlack)));
    Load(form->LightImg, Save("white.bmp", Filled(5, 5, clWhite)));
    Load(form->FlagImg, Save("teal.bmp", Filled(5, 5, clTeal)));
    Render();
    EXPECT_NE(test::AllPixels(Shown(form->ResultImg)), test::AllPixels(base));

    Clear(form->ShadowImg);
    Clear(form->LightImg);
    Clear(form->FlagImg);
    Render();
    // With no map left the result is the base itself, in its own 8-bit format; a cleared map that
    // still took part would show up here.
    EXPECT_EQ(test::AllPixels(Shown(form->ResultImg)), test::AllPixels(base));
    EXPECT_EQ(Shown(form->ResultImg).PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_TRUE(user.Boxes().empty());

    // Clearing after a rendering keeps the last result, and it can still be saved.
    user.WillPick(dir.File("kept.bmp"));
    SaveResult();
    EXPECT_EQ(test::AllPixels(ReadBmp(ReadAll(dir.File("kept.bmp")))), test::AllPixels(base));
}

TEST_F(Commands, AWrongSizedMapShowsTheRendererMessageAndKeepsTheResult) {
    Load(form->BaseImg, Save("base.bmp", Filled(6, 4, clRed)));
    Render();
    // The pixels are copied now because Shown refers into the slot, whose picture the next
    // rendering may replace.
    const auto firstResult = test::AllPixels(Shown(form->ResultImg));
    // 4 x 6 against 6 x 4: both hold 24 pixels, so comparing pixel counts would not be enough to
    // refuse this map.
    Load(form->LightImg, Save("light.bmp", Filled(4, 6, clBlack)));
    Render();
    ASSERT_EQ(user.Boxes().size(), 1u);
    EXPECT_EQ(user.Boxes()[0].Text, "Light Map is not of the same size as the Base Image!");
    EXPECT_EQ(user.Boxes()[0].Caption, "Mirvane V1.0");
    EXPECT_EQ(user.Boxes()[0].Flags, 0x10);
    EXPECT_EQ(test::AllPixels(Shown(form->ResultImg)), firstResult);
    // Still true from the first rendering; a failed one does not withdraw an earlier result.
    EXPECT_TRUE(MainWindowState().ResultRendered);
}

TEST_F(Commands, AnIconAsBaseTurnsIntoAnEmptyBitmap) {
    Load(form->BaseImg, std::string(MIRVANE_SOURCE_DIR) + "/resources/MAINICON.ico");
    // Without an icon in the slot beforehand, the checks below would prove nothing about the
    // conversion.
    ASSERT_EQ(form->BaseImg->Picture().Graphic().Kind(), TPicture::TGraphicKind::Icon);
    Render();
    EXPECT_TRUE(user.Boxes().empty());
    // Rendering has changed the slot itself: it now holds a bitmap without pixels. That counts as
    // a loaded base, so no error box appears and the empty result is marked as rendered.
    EXPECT_TRUE(Shown(form->BaseImg).Empty());
    EXPECT_TRUE(Shown(form->ResultImg).Empty());
    EXPECT_TRUE(MainWindowState().ResultRendered);
}

TEST_F(Commands, AnIconMapStaysEmptyWhenTheRenderingFails) {
    Load(form->BaseImg, Save("base.bmp", Filled(3, 3, clRed)));
    Load(form->ShadowImg, std::string(MIRVANE_SOURCE_DIR) + "/resources/MAINICON.ico");
    Render();
    ASSERT_EQ(user.Boxes().size(), 1u);
    EXPECT_EQ(user.Boxes()[0].Text, "Shadow Map is not of the same size as the Base Image!");
    // The icon is turned into an empty bitmap before the sizes are compared, and the failure does
    // not undo that.
    EXPECT_TRUE(Shown(form->ShadowImg).Empty());
    // No rendering had succeeded before this one, so there is no earlier result to keep.
    EXPECT_FALSE(MainWindowState().ResultRendered);
}

TEST_F(Commands, SavingWritesABitmapWhateverTheNameAndReplacesWithoutAsking) {
    const TBitmap base = test::RandomBitmap(4, 3, TPixelFormat::pf4bit, 9);
    Load(form->BaseImg, Save("base.bmp", base));
    Render();

    user.WillPick(dir.File("result.ico"));
    SaveResult();
    const auto ico = ReadAll(dir.File("result.ico"));
    // Stops the test here if the file is too short for the two bytes read next.
    ASSERT_GE(ico.size(), 2u);
    EXPECT_EQ(ico[0], 'B');
    EXPECT_EQ(ico[1], 'M');
    EXPECT_EQ(test::AllPixels(ReadBmp(ico)), test::AllPixels(base));

    WriteAll(dir.File("existing.bmp"), {'o', 'l', 'd'});
    user.WillPick(dir.File("existing.bmp"));
    SaveResult();
    // The same result saved again gives the same bytes, with nothing of the old content left and
    // no question asked.
    EXPECT_EQ(ReadAll(dir.File("existing.bmp")), ico);

    user.WillCancel();
    SaveResult();
    EXPECT_FALSE(std::filesystem::exists(dir.File("cancelled.bmp")));
    EXPECT_TRUE(user.Boxes().empty());
    EXPECT_TRUE(user.AllAnswersUsed());
}

TEST_F(Commands, ASaveThatCannotCreateTheFileShowsTheErrorAndLosesNothing) {
    const TBitmap base = test::RandomBitmap(4, 3, TPixelFormat::pf24bit, 10);
    const std::string basePath = Save("base.bmp", base);
    Load(form->BaseImg, basePath);
    Render();
    // Root ignores permission bits; a name below a plain file cannot be created by anyone.
    const std::string impossible = basePath + "/result.bmp";
    user.WillPick(impossible);
    SaveResult();
    ASSERT_EQ(user.Boxes().size(), 1u);
    EXPECT_EQ(user.Boxes()[0].Text, "Die Datei \"" + impossible + "\" kann nicht erstellt werden.");
    EXPECT_EQ(user.Boxes()[0].Caption, "Mirvane V1.0");
    // Rendered without maps, the result equals the base, so the base's pixels serve as the
    // expected ones throughout this test.
    EXPECT_EQ(test::AllPixels(Shown(form->ResultImg)), test::AllPixels(base));
    EXPECT_TRUE(MainWindowState().ResultRendered);
    // The impossible path runs through the base file, so that file is checked for damage too.
    EXPECT_EQ(test::AllPixels(ReadBmp(ReadAll(basePath))), test::AllPixels(base));

    // The window goes on: the next save succeeds.
    user.WillPick(dir.File("after.bmp"));
    SaveResult();
    EXPECT_EQ(test::AllPixels(ReadBmp(ReadAll(dir.File("after.bmp")))), test::AllPixels(base));
}

TEST_F(Commands, ASaveOntoAFullDiskKeepsTheExistingFile) {
    Load(form->BaseImg, Save("base.bmp", test::RandomBitmap(4, 3, TPixelFormat::pf24bit, 11)));
    Render();
    const std::vector<std::uint8_t> previous = {'k', 'e', 'e', 'p'};
    WriteAll(dir.File("existing.bmp"), previous);
    {
        // Makes the write step fail with ENOSPC. The existing file is written before this scope
        // opens and read back after it closes, so the fault hits the save alone.
        const test::FileFaultScope fullDisk({{TFileStep::Write, ENOSPC}});
        user.WillPick(dir.File("existing.bmp"));
        SaveResult();
    }
    ASSERT_EQ(user.Boxes().size(), 1u);
    // A failure while writing is reported with the same text as a file that cannot be created.
    EXPECT_EQ(user.Boxes()[0].Text, "Die Datei \"" + dir.File("existing.bmp") + "\" kann nicht erstellt werden.");
    EXPECT_EQ(ReadAll(dir.File("existing.bmp")), previous);
    EXPECT_TRUE(MainWindowState().ResultRendered);
}

}  // namespace
}  // namespace mirvane
