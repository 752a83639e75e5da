#pragma once
// The application object: start-up, the message loop, message boxes and the default
// display of an exception that leaves an event handler.

#include "Forms.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QApplication;
class QTemporaryDir;
class QTranslator;

namespace mirvane {

// Message box flags: one button set in bits 0-3, one icon in bits 4-7.
inline constexpr int MB_OK = 0x00;
inline constexpr int MB_OKCANCEL = 0x01;
inline constexpr int MB_ABORTRETRYIGNORE = 0x02;
inline constexpr int MB_YESNOCANCEL = 0x03;
inline constexpr int MB_YESNO = 0x04;
inline constexpr int MB_RETRYCANCEL = 0x05;
inline constexpr int MB_ICONERROR = 0x10;
inline constexpr int MB_ICONQUESTION = 0x20;
inline constexpr int MB_ICONWARNING = 0x30;
inline constexpr int MB_ICONINFORMATION = 0x40;

// The button that closed a message box.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// The message as the default error display shows it: a period is appended when the last
// character's code lies above that of the period, so "!" and ")" stay as they are.
std::string ErrorDisplayText(const std::string& message);

// The text of any exception, as the user is to read it.
std::string ExceptionMessage(std::exception_ptr error);

class TApplication {
public:
    // Builds the Qt application without the program's command line, which the program
    // ignores. Exactly one exists at a time; it is reachable as Application.
    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Registers the program's icon (resource MAINICON) when it has one.
    void Initialize();

    // Caption of the default error display.
    std::string Title;

    // Builds a form, runs its OnCreate, and keeps it; the first one is the main form.
    template <class TFormClass>
    void CreateForm(TFormClass*& reference) {
        std::unique_ptr<TFormClass> form = MakeForm<TFormClass>();
        reference = form.get();
        forms_.push_back(std::move(form));
    }
    TForm* MainForm() const { return forms_.empty() ? nullptr : forms_.front().get(); }

    // Shows the main form and runs the message loop until the main form is closed.
    void Run();

    // A modal box; every other window of the program takes no input while it is up.
    // A lone CR in the text breaks the line on the screen. Returns IDOK, IDCANCEL, ...
    int MessageBox(const std::string& text, const std::string& caption, int flags);

    // The default error display: the message in a box captioned with the title.
    void HandleException(std::exception_ptr error) noexcept;
    // Runs an event handler; an exception that leaves it goes to the error display.
    void Guard(const std::function<void()>& handler) noexcept;

private:
    int argc_ = 1;
    char* argv_[2];
    std::unique_ptr<QApplication> qt_;
    std::unique_ptr<QTemporaryDir> settingsDir_;
    std::unique_ptr<QTranslator> translator_;
    std::vector<std::unique_ptr<TForm>> forms_;  // destroyed before the Qt application
};

extern TApplication* Application;

}  // namespace mirvane
