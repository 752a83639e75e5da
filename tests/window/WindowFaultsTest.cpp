// Loads and saves that fail in the window: each shows the platform's message, loses no
// picture, file or flag, and leaves a window that loads, renders and saves as before.

#include "BmpCodec.h"
#include "FileFaultScope.h"
#include "Mirvane1_Main.h"
#include "ScriptedUser.h"
#include "TempDir.h"
#include "TestBitmaps.h"

#include <gtest/gtest.h>

#include <QTest>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <ostream>

namespace mirvane {
namespace {

using test::ReadAll;
using test::TempDir;
using test::WriteAll;

// A user who, once the next dialog has returned its answer, does one more thing before
// the window acts on it, such as removing the chosen folder.
class TUserWhoActsAfterTheDialog : public test::TScriptedUser {
public:
    // Holds one action for the next dialog; a second call before that dialog replaces the first.
    void ThenAtOnce(std::function<void()> action) { action_ = std::move(action); }

    // The base class takes the scripted answer first, then the action runs, and only then does the
    // window receive the path. The disk can thus change between choosing a file and using it.
    std::optional<std::string> PictureDialog(const TPictureDialog& dialog) override {
        std::optional<std::string> answer = TScriptedUser::PictureDialog(dialog);
        // The exchange empties action_ before the call, so the action runs once and the later save
        // in the same test does not repeat it.
        if (action_) std::exchange(action_, nullptr)();
        return answer;
    }

private:
    std::function<void()> action_;
};

// Everything the window holds: the five flags and what each slot shows.
struct TWindowSnapshot {
    // Both arrays use the order base, shadow, light, flag map, result. A slot without a bitmap has
    // an empty pixel list.
    bool Flags[5];
    std::vector<TColor> Pixels[5];
    bool operator==(const TWindowSnapshot& other) const {
        return std::equal(std::begin(Flags), std::end(Flags), std::begin(other.Flags)) &&
               std::equal(std::begin(Pixels), std::end(Pixels), std::begin(other.Pixels));
    }
};

// Declared ahead because the two types need each other: the case's function takes the fixture, and
// the fixture's base class takes the case.
class WindowFaults;

struct TFaultCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* Name;
    // Makes the window fail once; returns the message its error box must show.
    std::function<std::string(WindowFaults&)> Provoke;
};
// GoogleTest finds this by argument lookup and prints the name instead of the raw bytes of the
// case.
void PrintTo(const TFaultCase& c, std::ostream* out) { *out << c.Name; }

// The members are public because the functions in kFaults work on the fixture from outside.
class WindowFaults : public testing::TestWithParam<TFaultCase> {
public:
    WindowFaults() : form(MakeForm<TForm1>()) {}

    std::string Save(const std::string& name, const TBitmap& bitmap) {
        WriteAll(dir.File(name), WriteBmp(bitmap));
        return dir.File(name);
    }
    // The answer is queued before the double click, because the click opens the dialog at once and
    // a dialog without an answer counts as a failure.
    void Load(TImage* slot, const std::string& path) {
        user.WillPick(path);
        QTest::mouseDClick(slot, Qt::LeftButton, {}, QPoint(150, 150));
    }
    void Render() { QTest::mouseClick(form->Button1, Qt::LeftButton); }
    void SaveResultAs(const std::string& path) {
        user.WillPick(path);
        QTest::mouseClick(form->Button3, Qt::LeftButton);
    }

    TWindowSnapshot Snapshot() const {
        const TMainWindowState state = MainWindowState();
        TWindowSnapshot snapshot{{state.BaseLoaded, state.ShadowLoaded, state.LightLoaded, state.FlagLoaded,
                                  state.ResultRendered},
                                 {}};
        const TImage* images[5] = {form->BaseImg, form->ShadowImg, form->LightImg, form->FlagImg, form->ResultImg};
        for (int i = 0; i < 5; ++i) {
            // AsBitmap gives null for a slot that holds no bitmap; its pixel list then stays
            // empty.
            const TBitmap* bitmap = images[i]->Picture().Graphic().AsBitmap();
            if (bitmap) snapshot.Pixels[i] = test::AllPixels(*bitmap);
        }
        return snapshot;
    }

    TempDir dir;
    // Declared before the form, so the scripted user is installed before the window is built and
    // is removed only after the window is gone.
    TUserWhoActsAfterTheDialog user;
    std::unique_ptr<TForm1> form;
    // A file the faults must leave as it is.
    const std::vector<std::uint8_t> kept = {'k', 'e', 'e', 'p'};
};

std::string Hostile(const std::string& name) {
    return std::string(MIRVANE_SOURCE_DIR) + "/tests/fixtures/hostile/" + name;
}

// Each case triggers exactly one error box. The lambdas capture nothing and get the fixture as a
// parameter, since this table exists before any fixture does.
const TFaultCase kFaults[] = {
    {"DamagedFileIntoALoadedSlot",
     [](WindowFaults& t) {
         // The test has already filled the shadow slot, so the failed load must leave the earlier
         // picture and its flag in place.
         t.Load(t.form->ShadowImg, Hostile("truncated-pixels.bmp"));
         return std::string("Ungültiges Bitmap: die Datei ist beschädigt.");
     }},
    {"PictureOverTheBudgetIntoTheBase",
     [](WindowFaults& t) {
         // The name announces 60000 x 60000, or 3,600,000,000 pixels, in a tiny file, so the
         // refusal has to rest on the size and not on missing data.
         t.Load(t.form->BaseImg, Hostile("60000x60000-in-100-bytes.bmp"));
         return std::string("Das Bild ist zu groß.");
     }},
    {"DamagedIconIntoAnEmptySlot",
     [](WindowFaults& t) {
         // The flag map was never loaded: its flag must stay off and the slot must look as before.
         t.Load(t.form->FlagImg, Hostile("ico-entry-outside-file.ico"));
         return std::string("Ungültiges Symbol: die Datei ist beschädigt.");
     }},
    {"FolderPickedAsAPicture",
     [](WindowFaults& t) {
         // A folder with a picture's name fails on opening, so the message names the path instead
         // of speaking of damage.
         const std::string folder = t.dir.File("folder.bmp");
         std::filesystem::create_directory(folder);
         t.Load(t.form->LightImg, folder);
         return "Die Datei \"" + folder + "\" kann nicht geöffnet werden.";
     }},
    {"SaveBelowAPlainFile",
     [](WindowFaults& t) {
         // kept.bmp is a plain file, so no path below it can be created.
         const std::string impossible = t.dir.File("kept.bmp") + "/result.bmp";
         t.SaveResultAs(impossible);
         return "Die Datei \"" + impossible + "\" kann nicht erstellt werden.";
     }},
    {"SaveOntoAFullDisk",
     [](WindowFaults& t) {
         // The fault lasts as long as this object, which ends with the function, so the test's
         // later save meets a working disk.
         const test::FileFaultScope fullDisk({{TFileStep::Write, ENOSPC}});
         t.SaveResultAs(t.dir.File("kept.bmp"));
         return "Die Datei \"" + t.dir.File("kept.bmp") + "\" kann nicht erstellt werden.";
     }},
    {"SaveWhenTheDiskFillsAtTheSync",
     [](WindowFaults& t) {
         // Here the writing itself succeeds and only the sync fails; the old file must still be
         // untouched at that point.
         const test::FileFaultScope fullDisk({{TFileStep::Sync, ENOSPC}});
         t.SaveResultAs(t.dir.File("kept.bmp"));
         return "Die Datei \"" + t.dir.File("kept.bmp") + "\" kann nicht erstellt werden.";
     }},
    // A folder that refuses new files over a file the user may write: never written in
    // place, where a full disk or a kill would cut the old picture.
    {"SaveIntoAClosedFolderOverAWritableFile",
     [](WindowFaults& t) {
         const test::FileFaultScope closedFolder({{TFileStep::CreateTemporary, EACCES}});
         t.SaveResultAs(t.dir.File("kept.bmp"));
         return "Die Datei \"" + t.dir.File("kept.bmp") + "\" kann nicht erstellt werden.";
     }},
    {"SaveOverAFileTheUserMayNotWrite",
     [](WindowFaults& t) {
         // Replacing a file by renaming needs rights on its folder only, so the target's own
         // access is a step of its own that can refuse the save.
         const test::FileFaultScope readOnly({{TFileStep::TargetAccess, EACCES}});
         t.SaveResultAs(t.dir.File("kept.bmp"));
         return "Die Datei \"" + t.dir.File("kept.bmp") + "\" kann nicht erstellt werden.";
     }},
    {"SaveIntoAFolderRemovedAfterTheDialog",
     [](WindowFaults& t) {
         const std::filesystem::path folder = t.dir.Path() / "vanishing";
         std::filesystem::create_directory(folder);
         const std::string target = (folder / "result.bmp").string();
         // Must be set before SaveResultAs, which opens the dialog. The path is captured by value
         // because the user object stores the action.
         t.user.ThenAtOnce([folder] { std::filesystem::remove_all(folder); });
         t.SaveResultAs(target);
         EXPECT_FALSE(std::filesystem::exists(folder)) << "the save must not make the folder again";
         return "Die Datei \"" + target + "\" kann nicht erstellt werden.";
     }},
};

TEST_P(WindowFaults, ShowThePlatformsMessageLoseNothingAndTheWindowGoesOn) {
    // Leaves base, shadow and result filled but light and flag map empty, so the comparison covers
    // both kinds of slot.
    Load(form->BaseImg, Save("base.bmp", test::RandomBitmap(4, 3, TPixelFormat::pf24bit, 21)));
    Load(form->ShadowImg, Save("shadow.bmp", test::Filled(4, 3, clGray)));
    Render();
    // Four bytes that are no bitmap: the save cases aim at this file, and any write to it would
    // show.
    WriteAll(dir.File("kept.bmp"), kept);
    ASSERT_TRUE(user.Boxes().empty());
    const TWindowSnapshot before = Snapshot();

    const std::string message = GetParam().Provoke(*this);
    // Stops the test here if no box came up, as the next lines read the first entry.
    ASSERT_EQ(user.Boxes().size(), 1u);
    EXPECT_EQ(user.Boxes()[0].Text, message);
    EXPECT_EQ(user.Boxes()[0].Caption, "Mirvane V1.0");
    EXPECT_EQ(user.Boxes()[0].Flags, 0x10);
    EXPECT_TRUE(Snapshot() == before) << "a slot, its picture or a flag changed";
    EXPECT_EQ(ReadAll(dir.File("kept.bmp")), kept);
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << "left behind: " << entry.path();

    // The next load, RENDER and save work as if nothing had happened.
    const TBitmap next = test::RandomBitmap(5, 2, TPixelFormat::pf24bit, 22);
    Load(form->BaseImg, Save("next.bmp", next));
    // The gray shadow is still loaded and could change the result, so it is emptied before
    // rendering.
    QTest::mouseRelease(form->ShadowImg, Qt::RightButton, {}, QPoint(10, 10));  // an empty map leaves the base as it is
    Render();
    SaveResultAs(dir.File("after.bmp"));
    // Still one box, the provoked one; a second would mean that the fault had lasting effects.
    EXPECT_EQ(user.Boxes().size(), 1u) << "a later step failed: " << user.Boxes().back().Text;
    EXPECT_EQ(test::AllPixels(ReadBmp(ReadAll(dir.File("after.bmp")))), test::AllPixels(next));
    // An unused answer would mean that a click opened no dialog.
    EXPECT_TRUE(user.AllAnswersUsed());
}

INSTANTIATE_TEST_SUITE_P(Faults, WindowFaults, testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace mirvane
