/*
 * Sets up Qt, runs its event loop and turns exceptions into message boxes. An exception that
 * leaves an event is caught in notify, one that leaves a handler in Guard; both go to
 * HandleException, which makes text of it and calls MessageBox. MessageBox gives the call to an
 * interaction hook if there is one, and otherwise builds a Qt box from the flags.
 */
#include "Application.h"

#include "Exception.h"
#include "InteractionHook.h"
#include "PictureView.h"
#include "Resources.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QSettings>
#include <QTemporaryDir>
#include <QTranslator>

#include <new>

namespace mirvane {

// Null until the constructor's last step and again once the destructor has destroyed the forms.
TApplication* Application = nullptr;

namespace {

// A writable array, since argv takes char* and not a string literal.
char kProgramName[] = "mirvane";

// The last line of defence: nothing thrown below an event may cross Qt's event loop.
class TQtApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            // Without the application object the exception is dropped; either way the event counts
            // as handled.
            if (Application) Application->HandleException(std::current_exception());
            return true;
        }
    }
};

struct TButtonChoice {
    QMessageBox::StandardButton Button;
    const char* Text;
    int Result;
};

// Only the low four bits count: 0x24 (MB_YESNO | MB_ICONQUESTION) gives 4, so yes and no; IconFor
// takes 0x20 from the same value.
std::vector<TButtonChoice> ButtonsFor(int flags) {
    const TButtonChoice ok{QMessageBox::Ok, "OK", IDOK};
    const TButtonChoice cancel{QMessageBox::Cancel, "Abbrechen", IDCANCEL};
    const TButtonChoice yes{QMessageBox::Yes, "Ja", IDYES};
    const TButtonChoice no{QMessageBox::No, "Nein", IDNO};
    const TButtonChoice retry{QMessageBox::Retry, "Wiederholen", IDRETRY};
    switch (flags & 0x0F) {
    case MB_OKCANCEL: return {ok, cancel};
    case MB_ABORTRETRYIGNORE: return {{QMessageBox::Abort, "Abbrechen", IDABORT}, retry, {QMessageBox::Ignore, "Ignorieren", IDIGNORE}};
    case MB_YESNOCANCEL: return {yes, no, cancel};
    case MB_YESNO: return {yes, no};
    case MB_RETRYCANCEL: return {retry, cancel};
    default: return {ok};
    }
}

QMessageBox::Icon IconFor(int flags) {
    switch (flags & 0xF0) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// A CR, alone or before an LF, breaks the line on the screen.
QString ScreenText(const std::string& text) {
    QString screen = QString::fromStdString(text);
    // Pairs go first; otherwise the CR of a CR LF would become a second line break.
    screen.replace("\r\n", "\n");
    screen.replace('\r', '\n');
    return screen;
}

}  // namespace

std::string ErrorDisplayText(const std::string& message) {
    // The cast matters where char is signed: the bytes of a UTF-8 umlaut would be negative and get
    // no period. "Fehler" becomes "Fehler.", "Ende." stays.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + '.';
    return message;
}

std::string ExceptionMessage(std::exception_ptr error) {
    if (!error) return {};
    // Rethrowing lets the handlers pick by type; bad_alloc must come before std::exception, its
    // base.
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::bad_alloc&) {
        return "Zu wenig Arbeitsspeicher";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unbekannter Fehler";
    }
}

TApplication::TApplication() : argv_{kProgramName, nullptr} {
    // Qt keeps references to argc_ and argv_, so they are members declared before qt_ and outlive
    // it.
    qt_ = std::make_unique<TQtApplication>(argc_, argv_);
    // Qt's file dialog keeps its history in a settings file. The program keeps nothing
    // between runs, so the settings go to a folder that goes with the program.
    settingsDir_ = std::make_unique<QTemporaryDir>();
    // setPath affects only QSettings objects created later, so this runs before any dialog.
    if (settingsDir_->isValid()) {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_->path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir_->path());
    }
    // Qt's own texts (file dialog columns, menus) in the platform's German edition.
    translator_ = std::make_unique<QTranslator>();
    if (translator_->load("qtbase_de", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator_.get());
    Application = this;
}

TApplication::~TApplication() {
    // Forms go while Qt still runs and Application is still set, so their destructors can use
    // both.
    forms_.clear();
    Application = nullptr;
}

void TApplication::Initialize() {
    try {
        const QImage icon = ToQImage(LoadIconResource("MAINICON"));
        if (!icon.isNull()) QApplication::setWindowIcon(QIcon(QPixmap::fromImage(icon)));
    } catch (const std::exception&) {
        // A program without an icon of its own shows the window system's.
    }
}

void TApplication::Run() {
    TForm* main = MainForm();
    if (!main) return;
    main->Show();
    qt_->exec();
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, int flags) {
    if (TInteractionHook* hook = InteractionHook()) return hook->MessageBox(text, caption, flags);

    // The owner may still be null when no form exists; the box then has no parent.
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner) owner = QApplication::activeWindow();
    if (!owner) owner = MainForm();
    QMessageBox box(IconFor(flags), QString::fromStdString(caption), ScreenText(text), QMessageBox::NoButton, owner);
    // Otherwise Qt would guess the format and could read a message containing tags as markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    const std::vector<TButtonChoice> choices = ButtonsFor(flags);
    std::vector<QAbstractButton*> buttons;
    for (const TButtonChoice& choice : choices) {
        QAbstractButton* button = box.addButton(choice.Button);
        button->setText(choice.Text);
        buttons.push_back(button);
    }
    box.exec();
    // buttons and choices were filled in step, so one index serves both.
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) return choices[i].Result;
    // IDCANCEL can thus come back even from a set without a cancel button, such as MB_YESNO.
    return choices.size() == 1 ? IDOK : IDCANCEL;  // closed without a button
}

void TApplication::HandleException(std::exception_ptr error) noexcept {
    try {
        // A null error gives an empty text, and the box is still shown.
        MessageBox(ErrorDisplayText(ExceptionMessage(error)), Title, MB_OK | MB_ICONERROR);
    } catch (...) {
        // An error display that fails itself must not take the program down with it.
    }
}

void TApplication::Guard(const std::function<void()>& handler) noexcept {
    try {
        // An empty handler throws std::bad_function_call, which is displayed like any other
        // exception.
        handler();
    } catch (...) {
        HandleException(std::current_exception());
    }
}

}  // namespace mirvane
