#include "Forms.h"

#include "Application.h"

#include <QEvent>
#include <QPalette>
#include <QWindowStateChangeEvent>

namespace mirvane {

QColor ToQColor(TColor color) { return QColor(RedOf(color), GreenOf(color), BlueOf(color)); }

TForm::TForm() : QWidget(nullptr) {}

void TForm::SetCaption(const std::string& caption) { setWindowTitle(QString::fromStdString(caption)); }

void TForm::SetBounds(int left, int top, int clientWidth, int clientHeight) {
    clientSize_ = QSize(clientWidth, clientHeight);
    restoredAt_ = QPoint(left, top);
    resize(clientSize_);
    move(restoredAt_);  // a window's position is that of its frame
    ApplyBorder();
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
    borderStyle_ = style;
    ApplyBorder();
}

void TForm::SetWindowState(TWindowState state) { windowState_ = state; }

void TForm::SetColor(TColor color) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ToQColor(color));
    setPalette(palette);
    setAutoFillBackground(true);
}

void TForm::Show() {
    switch (windowState_) {
    case wsNormal: setWindowState(Qt::WindowNoState); break;
    case wsMinimized: setWindowState(Qt::WindowMinimized); break;
    case wsMaximized: setWindowState(Qt::WindowMaximized); break;
    }
    ApplyBorder();  // before the window system sees the window: a fixed size forbids maximising
    show();
}

void TForm::DoCreate() {
    if (OnCreate) Application->Guard(OnCreate);
}

void TForm::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        constexpr Qt::WindowStates kFilling = Qt::WindowMaximized | Qt::WindowFullScreen;
        const bool restored = (static_cast<QWindowStateChangeEvent*>(event)->oldState() & kFilling) &&
                              !(windowState() & (kFilling | Qt::WindowMinimized));
        ApplyBorder();
        // A window that started maximised has no restored place of its own with the
        // window system, which would leave it in the corner.
        if (restored) move(restoredAt_);
    }
    QWidget::changeEvent(event);
}

// The window system offers no border that forbids dragging but allows maximising, so a
// single border fixes the size only while the window is restored.
void TForm::ApplyBorder() {
    const bool fixed = borderStyle_ == bsSingle && clientSize_.isValid() &&
                       !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
    if (fixed) {
        setFixedSize(clientSize_);
    } else {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
}

}  // namespace mirvane
