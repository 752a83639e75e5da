// The default error display, message boxes and the guard at the edge of event handlers.

#include "Application.h"
#include "Controls.h"
#include "Exception.h"
#include "Forms.h"
#include "ModalScript.h"
#include "QtPrinters.h"
#include "PictureError.h"
#include "ScriptedUser.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <new>
#include <stdexcept>

namespace mirvane {
namespace {

using test::TScriptedUser;
using test::WhenModal;

struct TPeriodCase {
    const char* Message;
    const char* Shown;
};
// GoogleTest finds this overload by argument-dependent lookup and uses it to name the case in its
// output, where it would otherwise dump the struct's bytes.
void PrintTo(const TPeriodCase& c, std::ostream* out) { *out << '"' << c.Message << '"'; }

// The trailing underscore keeps the class name from hiding the function ErrorDisplayText inside
// the test body.
class ErrorDisplayText_ : public testing::TestWithParam<TPeriodCase> {};

// The last byte decides, compared with the period, 0x2E. "-" is 0x2D and stays bare, "/" is 0x2F
// and gets a period, and so do digits and letters; "!", ")" and the space lie below. The final
// byte of "ß" in UTF-8 is 0x9F, so the comparison has to be unsigned: as a signed char it would be
// negative and get no period.
TEST_P(ErrorDisplayText_, AppendsAPeriodOnlyAfterACharacterAboveThePeriod) {
    EXPECT_EQ(ErrorDisplayText(GetParam().Message), GetParam().Shown);
}

// The last row is the empty message, which has no last character to look at and must stay empty.
INSTANTIATE_TEST_SUITE_P(Table, ErrorDisplayText_,
                         testing::Values(TPeriodCase{"Das Bild ist zu groß", "Das Bild ist zu groß."},  // ends in a UTF-8 byte
                                         TPeriodCase{"No Base Image loaded!", "No Base Image loaded!"},
                                         TPeriodCase{"Erweiterung (.gif)", "Erweiterung (.gif)"},
                                         TPeriodCase{"Ende.", "Ende."},
                                         TPeriodCase{"Bindestrich-", "Bindestrich-"},  // 0x2D
                                         TPeriodCase{"Schrägstrich/", "Schrägstrich/."},  // 0x2F
                                         TPeriodCase{"Zahl 3", "Zahl 3."},
                                         TPeriodCase{"Leerzeichen ", "Leerzeichen "},
                                         TPeriodCase{"", ""}));

// The texts come back without an added period; that is left to the error display. An out-of-memory
// error gets a fixed German text in place of what(), other standard exceptions give their what(),
// and a thrown value that is no exception class, such as 42, falls back to a general text.
TEST(ExceptionMessage, NamesEveryKindOfException) {
    EXPECT_EQ(ExceptionMessage(std::make_exception_ptr(Exception("Kaputt"))), "Kaputt");
    EXPECT_EQ(ExceptionMessage(std::make_exception_ptr(UnknownExtensionError(".gif"))),
              "Unbekannte Erweiterung der Bilddatei (.gif)");
    EXPECT_EQ(ExceptionMessage(std::make_exception_ptr(std::bad_alloc())), "Zu wenig Arbeitsspeicher");
    EXPECT_EQ(ExceptionMessage(std::make_exception_ptr(std::runtime_error("runtime"))), "runtime");
    EXPECT_EQ(ExceptionMessage(std::make_exception_ptr(42)), "Unbekannter Fehler");
}

TEST(Guard, ShowsTheExceptionInABoxCaptionedWithTheTitle) {
    // While it lives, the scripted user answers message boxes in place of the real ones, so it has
    // to exist before anything can fail.
    TScriptedUser user;
    bool after = false;
    Application->Guard([] { throw Exception("Die Datei \"/x.bmp\" kann nicht geöffnet werden"); });
    // Reached only if Guard returns normally, that is, if it swallowed the exception after showing
    // it.
    after = true;
    ASSERT_EQ(user.Boxes().size(), 1u);
    // The thrown text ends in a letter, so the display adds the period.
    EXPECT_EQ(user.Boxes()[0].Text, "Die Datei \"/x.bmp\" kann nicht geöffnet werden.");
    EXPECT_EQ(user.Boxes()[0].Caption, "Mirvane V1.0");
    EXPECT_EQ(user.Boxes()[0].Flags, 0x10);
    EXPECT_TRUE(after);
}

TEST(Guard, ShowsNothingWhenTheHandlerSucceeds) {
    TScriptedUser user;
    int runs = 0;
    Application->Guard([&] { ++runs; });
    // The handler runs exactly once; success must not lead to a second call.
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(user.Boxes().empty());
}

// A button whose handler fails; the window goes on, so a second press is handled too.
TEST(EventHandlers, AnExceptionFromAClickIsShownAndTheWindowGoesOn) {
    TScriptedUser user;
    TForm form;
    auto* button = new TButton(&form);
    button->SetBounds(0, 0, 75, 25);
    int clicks = 0;
    // The count goes up before the throw, so a click is counted even though its handler never
    // completes.
    button->OnClick = [&] {
        ++clicks;
        throw Exception("Size of the flag map differs from the base image");
    };
    form.Show();
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
    // One box for each click: the first failure neither disables the button nor silences later
    // errors.
    ASSERT_EQ(user.Boxes().size(), 2u);
    EXPECT_EQ(user.Boxes()[1].Text, "Size of the flag map differs from the base image.");
    EXPECT_EQ(user.Boxes()[1].Caption, "Mirvane V1.0");
}

// Qt code of our own that throws below an event is caught before it crosses Qt's loop.
class TThrowingWidget : public QWidget {
protected:
    // The widget derives straight from QWidget, so none of the project's controls stands between
    // this throw and the event dispatch. The exception has to be caught around the dispatch
    // itself.
    void mousePressEvent(QMouseEvent*) override { throw Exception("Kaputt!"); }
};

TEST(EventHandlers, AnExceptionThatLeavesAnyEventIsShown) {
    TScriptedUser user;
    TThrowingWidget widget;
    widget.resize(20, 20);
    widget.show();
    QTest::mousePress(&widget, Qt::LeftButton);
    ASSERT_EQ(user.Boxes().size(), 1u);
    EXPECT_EQ(user.Boxes()[0].Text, "Kaputt!");
}

class TFailingForm : public TForm {
public:
    // OnCreate is assigned in the constructor so that it is in place when MakeForm fires it on the
    // finished form.
    TFailingForm() {
        OnCreate = [this] {
            reached = true;
            throw Exception("Ressource NO wurde nicht gefunden");
        };
    }
    bool reached = false;
};

TEST(FormCreate, AnExceptionIsShownAndTheWindowStillComesUp) {
    TScriptedUser user;
    std::unique_ptr<TFailingForm> form = MakeForm<TFailingForm>();
    // Stops here on a null form, since the lines below dereference it.
    ASSERT_NE(form, nullptr);
    // Shows that the box came from OnCreate and not from some other part of building the form.
    EXPECT_TRUE(form->reached);
    ASSERT_EQ(user.Boxes().size(), 1u);
    EXPECT_EQ(user.Boxes()[0].Text, "Ressource NO wurde nicht gefunden.");
    EXPECT_EQ(user.Boxes()[0].Caption, "Mirvane V1.0");
    EXPECT_EQ(user.Boxes()[0].Flags, MB_OK | MB_ICONERROR);
    form->Show();
    EXPECT_TRUE(form->isVisible());
}

// --- the real message box ------------------------------------------------------------

struct TSeenBox {
    // Copied while the box is open, so that a test can check the values after it has closed.
    QString Text;
    QString Title;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QStringList Buttons;
    Qt::WindowModality Modality = Qt::NonModal;
    bool FormTookClick = false;
};

// Reads the box, tries to press a button of the form behind it, then presses the
// box's button with the given text.
TSeenBox ShowBox(const std::string& text, int flags, const QString& press, int* result, TButton* behind = nullptr,
                 bool* behindClicked = nullptr) {
    TSeenBox seen;
    // Has to be set up before MessageBox is called, because that call blocks until a button is
    // pressed. The callback runs inside it and fills seen through the reference.
    WhenModal<QMessageBox>([&](QMessageBox& box) {
        seen.Text = box.text();
        seen.Title = box.windowTitle();
        seen.Icon = box.icon();
        seen.Modality = box.windowModality();
        for (QAbstractButton* button : box.buttons()) seen.Buttons.append(button->text());
        // Through the window system, as a real click comes, so that modality applies.
        if (behind)
            QTest::mouseClick(behind->window()->windowHandle(), Qt::LeftButton, {},
                              behind->mapTo(behind->window(), behind->rect().center()));
        // Read after the click on the form and before the box is closed, so it tells whether the
        // click got through while the box was open.
        if (behindClicked) seen.FormTookClick = *behindClicked;
        // The button is found by its visible text, so press must match the caption exactly.
        for (QAbstractButton* button : box.buttons())
            if (button->text() == press) QTest::mouseClick(button, Qt::LeftButton);
    });
    *result = Application->MessageBox(text, "User Error", flags);
    // The order of buttons in a box depends on the platform's style; sorting makes the list
    // comparable.
    seen.Buttons.sort();
    return seen;
}

TEST(MessageBox, ShowsTheTextWithALoneCrAsALineBreak) {
    int result = 0;
    const TSeenBox seen = ShowBox("No Result Image Rendered now!\rUse [RENDER] to generate one!", MB_OK | MB_ICONERROR, "OK", &result);
    EXPECT_EQ(seen.Text, "No Result Image Rendered now!\nUse [RENDER] to generate one!");
    EXPECT_EQ(seen.Title, "User Error");
    EXPECT_EQ(seen.Icon, QMessageBox::Critical);
    EXPECT_EQ(seen.Buttons, QStringList{"OK"});
    EXPECT_EQ(result, IDOK);
}

TEST(MessageBox, TakesMarkupAsPlainText) {
    int result = 0;
    const TSeenBox seen = ShowBox("<b>fett</b>", MB_OK, "OK", &result);
    EXPECT_EQ(seen.Text, "<b>fett</b>");
}

TEST(MessageBox, KeepsEveryOtherWindowFromInput) {
    TForm form;
    auto* button = new TButton(&form);
    button->SetBounds(0, 0, 75, 25);
    bool clicked = false;
    button->OnClick = [&] { clicked = true; };
    // The form must be shown first: ShowBox clicks through its native window, which a widget does
    // not have before that. The click lands in the middle of the 75 x 25 button, at (37, 12).
    form.Show();
    int result = 0;
    const TSeenBox seen = ShowBox("Text", MB_OK, "OK", &result, button, &clicked);
    EXPECT_EQ(seen.Modality, Qt::ApplicationModal);
    // Modality is checked twice, as a property of the box and by its effect: the form's handler
    // never ran.
    EXPECT_FALSE(seen.FormTookClick);
}

struct TButtonSetCase {
    int Flags;
    QStringList Buttons;  // sorted
    const char* Press;
    int Result;
};
void PrintTo(const TButtonSetCase& c, std::ostream* out) { *out << "flags " << c.Flags << ", pressing " << c.Press; }

class MessageBoxButtons : public testing::TestWithParam<TButtonSetCase> {};

// Checks both directions of the mapping: flags to captions, and the pressed caption back to a
// result. MB_YESNOCANCEL, for example, must offer "Abbrechen", "Ja" and "Nein", and pressing "Ja"
// must return IDYES.
TEST_P(MessageBoxButtons, OffersTheButtonSetOfTheFlagsAndReportsThePressedOne) {
    int result = 0;
    const TSeenBox seen = ShowBox("Frage", GetParam().Flags, GetParam().Press, &result);
    EXPECT_EQ(seen.Buttons, GetParam().Buttons);
    EXPECT_EQ(result, GetParam().Result);
}

// The row with MB_ICONQUESTION shows that an icon flag does not disturb the choice of buttons.
INSTANTIATE_TEST_SUITE_P(
    Table, MessageBoxButtons,
    testing::Values(TButtonSetCase{MB_OKCANCEL, {"Abbrechen", "OK"}, "Abbrechen", IDCANCEL},
                    TButtonSetCase{MB_YESNO | MB_ICONQUESTION, {"Ja", "Nein"}, "Nein", IDNO},
                    TButtonSetCase{MB_YESNOCANCEL, {"Abbrechen", "Ja", "Nein"}, "Ja", IDYES},
                    TButtonSetCase{MB_RETRYCANCEL, {"Abbrechen", "Wiederholen"}, "Wiederholen", IDRETRY}));

// No scripted user exists here, so the default display opens a real QMessageBox.
TEST(DefaultErrorDisplay, ShowsTheMessageInARealBox) {
    TSeenBox seen;
    // Set up first, since HandleException does not return until the box is closed.
    WhenModal<QMessageBox>([&](QMessageBox& box) {
        seen.Text = box.text();
        seen.Title = box.windowTitle();
        seen.Icon = box.icon();
        // Looked up by its standard role, so the caption does not matter here.
        box.button(QMessageBox::Ok)->click();
    });
    Application->HandleException(std::make_exception_ptr(Exception("Ungültiges Bitmap: die Datei ist beschädigt")));
    EXPECT_EQ(seen.Text, "Ungültiges Bitmap: die Datei ist beschädigt.");
    EXPECT_EQ(seen.Title, "Mirvane V1.0");
    EXPECT_EQ(seen.Icon, QMessageBox::Critical);
}

}  // namespace
}  // namespace mirvane
