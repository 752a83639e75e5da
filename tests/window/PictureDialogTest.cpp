// The real picture dialogs, driven through their widgets: file types, texts, where they
// start, what they return, the preview pane, and that nothing of them outlives the program.

#include "BmpCodec.h"
#include "Dialogs.h"
#include "ModalScript.h"
#include "QtPrinters.h"
#include "TempDir.h"
#include "TestBitmaps.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <algorithm>
#include <functional>

namespace mirvane {
namespace {

using test::WhenModal;

// Polls the condition every 10 ms, and qWait runs the event loop meanwhile, so timers and
// background results get through. A timeout only returns false, so most callers ignore the result
// and compare the values they read afterwards.
bool WaitFor(const std::function<bool()>& done, int milliseconds = 3000) {
    for (int waited = 0; waited < milliseconds; waited += 10) {
        if (done()) return true;
        QTest::qWait(10);
    }
    // Checks once more because the condition may have come true during the last wait.
    return done();
}

// The names the file list shows (the folder is read in the background).
QStringList ListedNames(QFileDialog& dialog) {
    // Found by the object name that Qt's own widget dialog gives its list; without such a list the
    // result is empty.
    auto* list = dialog.findChild<QListView*>("listView");
    QStringList names;
    if (!list) return names;
    // Rows are counted below the view's root index, which stands for the folder on show, because
    // the model also holds the folders above it.
    const QModelIndex root = list->rootIndex();
    for (int row = 0; row < list->model()->rowCount(root); ++row)
        names.append(list->model()->index(row, 0, root).data().toString());
    // Sorting makes the result independent of the view's order, so expected lists must be written
    // in sorted order too: "d.wmf" comes before "damaged.bmp" because '.' sorts before 'a'.
    names.sort();
    return names;
}

// Returns what is really listed even after a timeout, so a mismatch shows up with both lists in
// the caller's EXPECT_EQ.
QStringList WaitForListing(QFileDialog& dialog, const QStringList& expected) {
    WaitFor([&] { return ListedNames(dialog) == expected; });
    return ListedNames(dialog);
}

// Dereferences the search result directly, so it needs a dialog that has Qt's own name field.
QLineEdit& NameEdit(QFileDialog& dialog) { return *dialog.findChild<QLineEdit*>("fileNameEdit"); }

// Typed as a person types, a key at a time, which gives the dialog's completion its turn.
void TypeAndEnter(QFileDialog& dialog, const QString& text) {
    QLineEdit& edit = NameEdit(dialog);
    // Selecting everything first lets the typed text replace the start name, such as "*.bmp",
    // instead of being added to it.
    edit.selectAll();
    QTest::keyClicks(&edit, text, Qt::NoModifier, 5);
    QTest::keyClick(&edit, Qt::Key_Return);
}

// Clicks the centre of the matching row in the viewport's coordinates. A name that is not listed
// yet clicks nothing, so wait for the listing first.
void ClickFile(QFileDialog& dialog, const QString& name) {
    auto* list = dialog.findChild<QListView*>("listView");
    const QModelIndex root = list->rootIndex();
    for (int row = 0; row < list->model()->rowCount(root); ++row) {
        const QModelIndex index = list->model()->index(row, 0, root);
        if (index.data().toString() == name) QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
    }
}

// Steps through the file types with the arrow keys, as a user does on the closed list.
void PickType(QFileDialog& dialog, int index) {
    // The index counts from zero in the order of the filters. It must be an existing entry, as the
    // loops end only once the box has reached it.
    auto* types = dialog.findChild<QComboBox*>("fileTypeCombo");
    while (types->currentIndex() < index) QTest::keyClick(types, Qt::Key_Down);
    while (types->currentIndex() > index) QTest::keyClick(types, Qt::Key_Up);
}

// The preview's labels are found by their object names, so renaming them in the dialog breaks
// these two helpers.
QString PreviewText(QFileDialog& dialog) { return dialog.findChild<QLabel*>("previewSize")->text(); }
bool PreviewShowsPicture(QFileDialog& dialog) {
    const QLabel* image = dialog.findChild<QLabel*>("previewImage");
    return !image->pixmap().isNull();
}

// A folder with two bitmaps, an icon-named file, a metafile-named file and a text file,
// which is the current folder while a test runs, as the dialogs start there.
class PictureDialog : public testing::Test {
protected:
    // The old folder is noted here, before the body changes it, so that the destructor can put it
    // back.
    PictureDialog() : previous_(QDir::currentPath()) {
        test::WriteAll(dir_.File("a.bmp"), WriteBmp(test::Filled(300, 200, clRed)));
        test::WriteAll(dir_.File("b.bmp"), WriteBmp(test::Filled(2, 2, clBlue)));
        // Begins with the bitmap signature but ends after five bytes, so it is listed like a
        // bitmap and yet has no picture to preview.
        test::WriteAll(dir_.File("damaged.bmp"), {'B', 'M', 1, 2, 3});
        test::WriteAll(dir_.File("c.ico"), {0});
        test::WriteAll(dir_.File("d.wmf"), {0});
        test::WriteAll(dir_.File("notes.txt"), {'x'});
        QDir::setCurrent(Folder());
        open_.DefaultExt = "*.bmp";
        // A start name with a foreign folder in it: the tests expect only "*.bmp" in the name
        // field, and the current folder as the start.
        open_.FileName = "C:\\*.bmp";
        save_.DefaultExt = "*.bmp";
        save_.FileName = "C:\\*.bmp";
    }
    // This body runs before the members are destroyed, so the process has left the folder before
    // dir_ goes.
    ~PictureDialog() override { QDir::setCurrent(previous_); }

    QString Folder() const { return QString::fromStdString(dir_.Path().string()); }
    std::string PathOf(const char* name) const { return dir_.File(name); }

    // Runs the dialog with the script acting on it, and says whether it was confirmed.
    bool Run(TPictureDialog& dialog, std::function<void(QFileDialog&)> script) {
        // The script has to be registered before Execute, which returns only when the dialog
        // closes. Each script must therefore end by confirming, rejecting or cancelling the
        // dialog.
        WhenModal<QFileDialog>(std::move(script));
        return dialog.Execute();
    }

    QString previous_;
    test::TempDir dir_;
    TOpenPictureDialog open_{nullptr};
    TSavePictureDialog save_{nullptr};
};

TEST_F(PictureDialog, OpenOffersThePictureTypesWithGermanTexts) {
    QString title, accept, reject, selected;
    QStringList filters;
    // The script only copies values out; they are compared once Run has returned.
    Run(open_, [&](QFileDialog& dialog) {
        title = dialog.windowTitle();
        accept = dialog.labelText(QFileDialog::Accept);
        reject = dialog.labelText(QFileDialog::Reject);
        filters = dialog.nameFilters();
        selected = dialog.selectedNameFilter();
        dialog.reject();
    });
    EXPECT_EQ(title, "Öffnen");
    EXPECT_EQ(accept, "Öffnen");
    EXPECT_EQ(reject, "Abbrechen");
    // The four specified formats in their order, then PNG and JPEG, which the open
    // dialog alone lists.
    EXPECT_EQ(filters, (QStringList{"Alle (*.bmp;*.ico;*.emf;*.wmf;*.png;*.jpg;*.jpeg)", "Bitmaps (*.bmp)",
                                    "Symbole (*.ico)", "Erweiterte Metadateien (*.emf)", "Metadateien (*.wmf)",
                                    "PNG-Grafiken (*.png)", "JPEG-Grafiken (*.jpg;*.jpeg)"}));
    EXPECT_EQ(selected, filters.value(0));
}

TEST_F(PictureDialog, SaveHasItsOwnTitleAndButton) {
    QString title, accept;
    QStringList filters;
    Run(save_, [&](QFileDialog& dialog) {
        title = dialog.windowTitle();
        accept = dialog.labelText(QFileDialog::Accept);
        filters = dialog.nameFilters();
        dialog.reject();
    });
    EXPECT_EQ(title, "Speichern unter");
    EXPECT_EQ(accept, "Speichern");
    // Save Result writes a bitmap whatever the name: its list stays the four formats.
    EXPECT_EQ(filters, (QStringList{"Alle (*.bmp;*.ico;*.emf;*.wmf)", "Bitmaps (*.bmp)", "Symbole (*.ico)",
                                    "Erweiterte Metadateien (*.emf)", "Metadateien (*.wmf)"}));
}

TEST_F(PictureDialog, StartsInTheCurrentFolderListingWhatMatchesTheStartName) {
    QString folder, typed;
    QStringList listed;
    bool nameHasFocus = false;
    Run(open_, [&](QFileDialog& dialog) {
        folder = dialog.directory().absolutePath();
        typed = NameEdit(dialog).text();
        // Focus may arrive only after some events have been handled, so it is waited for rather
        // than read at once.
        nameHasFocus = WaitFor([&] { return QApplication::focusWidget() == &NameEdit(dialog); });
        // The start pattern decides here, not the selected type: "Alle" would also admit c.ico and
        // d.wmf. damaged.bmp belongs to the list because names are matched, not contents.
        listed = WaitForListing(dialog, {"a.bmp", "b.bmp", "damaged.bmp"});
        dialog.reject();
    });
    EXPECT_EQ(folder, QDir(Folder()).absolutePath());
    EXPECT_EQ(typed, "*.bmp");
    EXPECT_TRUE(nameHasFocus);
    EXPECT_EQ(listed, (QStringList{"a.bmp", "b.bmp", "damaged.bmp"}));
}

TEST_F(PictureDialog, PickingAFileTypeListsItsFiles) {
    QStringList all, icons;
    Run(open_, [&](QFileDialog& dialog) {
        // Leaving entry 0 and coming back matters. At the start the list follows the typed
        // "*.bmp"; picking "Alle" again applies that type's own patterns, so c.ico and d.wmf
        // appear while notes.txt stays hidden.
        PickType(dialog, 2);
        icons = WaitForListing(dialog, {"c.ico"});
        PickType(dialog, 0);
        all = WaitForListing(dialog, {"a.bmp", "b.bmp", "c.ico", "d.wmf", "damaged.bmp"});
        dialog.reject();
    });
    EXPECT_EQ(all, (QStringList{"a.bmp", "b.bmp", "c.ico", "d.wmf", "damaged.bmp"}));
    EXPECT_EQ(icons, QStringList{"c.ico"});
}

TEST_F(PictureDialog, SaveKeepsTheTypedNameWhenAFileTypeIsPicked) {
    QString typed;
    Run(save_, [&](QFileDialog& dialog) {
        NameEdit(dialog).setText("result.bmp");
        // Goes to the icon type and back, so a dialog that replaced the name or its extension on
        // either step would be noticed.
        PickType(dialog, 2);
        PickType(dialog, 0);
        typed = NameEdit(dialog).text();
        dialog.reject();
    });
    EXPECT_EQ(typed, "result.bmp");
}

TEST_F(PictureDialog, ATypedPatternListsItsMatchesAndKeepsTheDialogOpen) {
    QStringList listed;
    bool stillOpen = false;
    Run(open_, [&](QFileDialog& dialog) {
        // No file type includes *.txt, so notes.txt can appear only through the typed pattern.
        TypeAndEnter(dialog, "*.txt");
        stillOpen = dialog.isVisible();
        listed = WaitForListing(dialog, {"notes.txt"});
        dialog.reject();
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(listed, QStringList{"notes.txt"});
}

TEST_F(PictureDialog, ATypedFullPathAndEnterConfirmIt) {
    const bool confirmed = Run(open_, [&](QFileDialog& dialog) { TypeAndEnter(dialog, QString::fromStdString(PathOf("b.bmp"))); });
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(open_.FileName, PathOf("b.bmp"));
}

TEST_F(PictureDialog, ANameWithoutExtensionGetsTheDefaultOne) {
    // DefaultExt is given as the pattern "*.bmp", yet "a" has to become "a.bmp" in the current
    // folder.
    const bool confirmed = Run(open_, [&](QFileDialog& dialog) { TypeAndEnter(dialog, "a"); });
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(open_.FileName, PathOf("a.bmp"));
}

TEST_F(PictureDialog, OpenConfirmsAFileThatDoesNotExist) {
    const bool confirmed = Run(open_, [&](QFileDialog& dialog) { TypeAndEnter(dialog, "missing.bmp"); });
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(open_.FileName, PathOf("missing.bmp"));
}

TEST_F(PictureDialog, SaveAsksNothingAboutAnExistingFile) {
    // a.bmp exists from the fixture's constructor. A question about overwriting it would be a
    // further dialog that this script does not answer.
    const bool confirmed = Run(save_, [&](QFileDialog& dialog) { TypeAndEnter(dialog, "a.bmp"); });
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(save_.FileName, PathOf("a.bmp"));
}

TEST_F(PictureDialog, CancelReturnsFalseAndKeepsTheFileName) {
    const bool confirmed = Run(open_, [&](QFileDialog& dialog) {
        NameEdit(dialog).setText("b.bmp");
        // Escape must discard the "b.bmp" just entered, so FileName keeps its start value.
        QTest::keyClick(&NameEdit(dialog), Qt::Key_Escape);
    });
    EXPECT_FALSE(confirmed);
    EXPECT_EQ(open_.FileName, "C:\\*.bmp");
}

TEST_F(PictureDialog, StartsFromTheFolderAndNameOfItsLastConfirmedUse) {
    // The folder must exist to be shown next time; x.bmp is never created, since the open dialog
    // also confirms missing files.
    QDir(Folder()).mkdir("sub");
    const std::string inSub = dir_.File("sub/x.bmp");
    ASSERT_TRUE(Run(open_, [&](QFileDialog& dialog) { TypeAndEnter(dialog, QString::fromStdString(inSub)); }));
    QString folder, typed;
    // The same dialog object runs a second time, so its start now comes from the path confirmed in
    // the first run.
    Run(open_, [&](QFileDialog& dialog) {
        folder = dialog.directory().absolutePath();
        typed = NameEdit(dialog).text();
        dialog.reject();
    });
    EXPECT_EQ(folder, QDir(Folder()).absoluteFilePath("sub"));
    EXPECT_EQ(typed, "x.bmp");
    // The other dialog keeps its own start.
    Run(save_, [&](QFileDialog& dialog) {
        typed = NameEdit(dialog).text();
        dialog.reject();
    });
    EXPECT_EQ(typed, "*.bmp");
}

TEST_F(PictureDialog, TheFileTypePickedLastIsShownNextTime) {
    ASSERT_TRUE(Run(open_, [&](QFileDialog& dialog) {
        // Entry 3 is the EMF type. b.bmp does not match it, but a typed name is confirmed all the
        // same.
        PickType(dialog, 3);
        TypeAndEnter(dialog, "b.bmp");
    }));
    QString selected;
    Run(open_, [&](QFileDialog& dialog) {
        selected = dialog.selectedNameFilter();
        dialog.reject();
    });
    // FilterIndex counts from one while the combo box counts from zero, so entry 3 is stored as 4.
    EXPECT_EQ(open_.FilterIndex, 4);
    EXPECT_EQ(selected, "Erweiterte Metadateien (*.emf)");
}

TEST_F(PictureDialog, ThePreviewShowsTheSelectedPictureAndItsSize) {
    QString before, picked, damaged;
    // shownForDamaged starts as true and shown as false, so neither check can pass unless the
    // script really ran.
    bool shown = false, shownForDamaged = true;
    Run(open_, [&](QFileDialog& dialog) {
        before = PreviewText(dialog);
        // ClickFile needs the rows to be there, and the folder is read in the background.
        WaitForListing(dialog, {"a.bmp", "b.bmp", "damaged.bmp"});
        ClickFile(dialog, "a.bmp");
        WaitFor([&] { return PreviewText(dialog) != before; });
        picked = PreviewText(dialog);
        shown = PreviewShowsPicture(dialog);
        // The damaged file comes second on purpose: the preview then has a picture and a size on
        // show, and both must be cleared, not merely left empty.
        ClickFile(dialog, "damaged.bmp");
        WaitFor([&] { return PreviewText(dialog) != picked; });
        damaged = PreviewText(dialog);
        shownForDamaged = PreviewShowsPicture(dialog);
        dialog.reject();
    });
    EXPECT_EQ(before, "(Keine)");
    EXPECT_EQ(picked, "300 x 200");
    EXPECT_TRUE(shown);
    EXPECT_EQ(damaged, "(Keine)");
    EXPECT_FALSE(shownForDamaged);
}

TEST_F(PictureDialog, KeepsNoHistoryWhereTheNextRunWouldFindIt) {
    Run(open_, [&](QFileDialog& dialog) { dialog.reject(); });
    // Qt's file dialog keeps its history in the user settings of "QtProject". The test asks where
    // that file lies and requires a place below the temporary folder.
    const QString settings = QSettings(QSettings::UserScope, "QtProject").fileName();
    EXPECT_TRUE(settings.startsWith(QDir::tempPath())) << settings.toStdString();
}

}  // namespace
}  // namespace mirvane
