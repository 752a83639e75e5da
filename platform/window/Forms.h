#pragma once
// The form: a top-level window built in code from its description, with the start-up
// handler OnCreate.

#include "Color.h"

#include <QPoint>
#include <QSize>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace mirvane {

// The face colour of buttons and dialogs, a light grey.
inline constexpr TColor clBtnFace = 0xF0F0F0;
// The background of a window's contents, white.
inline constexpr TColor clWindow = 0xFFFFFF;

enum TFormBorderStyle : std::uint8_t { bsSizeable, bsSingle };
enum TWindowState : std::uint8_t { wsNormal, wsMinimized, wsMaximized };

QColor ToQColor(TColor color);

class TForm : public QWidget {
public:
    TForm();

    // Run once, after the form has been built (see MakeForm).
    std::function<void()> OnCreate;

    void SetCaption(const std::string& caption);
    // The restored window: its outer top-left corner and the size of its client area.
    void SetBounds(int left, int top, int clientWidth, int clientHeight);
    // bsSingle: no resizing by dragging; the window keeps its restored size and can
    // still be maximised, as far as the window system allows both.
    void SetBorderStyle(TFormBorderStyle style);
    // The state the form takes when it is shown.
    void SetWindowState(TWindowState state);
    void SetColor(TColor color);

    void Show();
    // Runs OnCreate; an exception leaving it goes to the error display and the form
    // stays as far as it got.
    void DoCreate();

protected:
    void changeEvent(QEvent* event) override;

private:
    void ApplyBorder();

    QSize clientSize_;
    QPoint restoredAt_;
    TFormBorderStyle borderStyle_ = bsSizeable;
    TWindowState windowState_ = wsNormal;
};

// Builds a form and runs its OnCreate, as the application does for each form it creates.
template <class TFormClass>
std::unique_ptr<TFormClass> MakeForm() {
    auto form = std::make_unique<TFormClass>();
    form->DoCreate();
    return form;
}

}  // namespace mirvane
