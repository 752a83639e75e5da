/*
 * Turns Qt's painting and mouse events into picture display and plain callbacks for a form's
 * image, label and button. A change to the picture, the centring or the control's size marks the
 * cached image stale and schedules a repaint; the next paint rebuilds it once, and later paints
 * reuse it. Handlers run through Application->Guard, so Application must be set before an event
 * reaches a control that has one.
 */
#include "Controls.h"

#include "Application.h"
#include "PictureView.h"

#include <QMouseEvent>
#include <QPainter>

#include <optional>

namespace mirvane {

namespace {

std::optional<TMouseButton> ToMouseButton(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton: return mbLeft;
    case Qt::RightButton: return mbRight;
    case Qt::MiddleButton: return mbMiddle;
    default: return std::nullopt;
    }
}

TShiftState ToShiftState(Qt::KeyboardModifiers keys, Qt::MouseButtons buttons) {
    TShiftState shift = 0;
    if (keys & Qt::ShiftModifier) shift |= ssShift;
    if (keys & Qt::AltModifier) shift |= ssAlt;
    if (keys & Qt::ControlModifier) shift |= ssCtrl;
    if (buttons & Qt::LeftButton) shift |= ssLeft;
    if (buttons & Qt::RightButton) shift |= ssRight;
    if (buttons & Qt::MiddleButton) shift |= ssMiddle;
    return shift;
}

}  // namespace

// --- TImagePicture ---------------------------------------------------------------------

void TImagePicture::LoadFromFile(const std::string& fileName) {
    // A load that throws skips the notification, so the cached image stays in use.
    picture_.LoadFromFile(fileName);
    changed_();
}

TBitmap& TImagePicture::Bitmap() {
    TBitmap& bitmap = picture_.Bitmap();
    // Notifying before the caller draws works because the repaint is only scheduled: drawing done
    // before control returns to the event loop is included. Drawing later through a kept reference
    // triggers no repaint.
    changed_();
    return bitmap;
}

void TImagePicture::SetBitmap(const TBitmap& bitmap) {
    picture_.SetBitmap(bitmap);
    changed_();
}

// --- TImage ----------------------------------------------------------------------------

QPoint CenteredOrigin(int controlWidth, int controlHeight, int pictureWidth, int pictureHeight) {
    // A picture 105 wide in a control 100 wide gives -5 / 2 = -2, so 2 pixels are cut on the left
    // and 3 on the right.
    return QPoint((controlWidth - pictureWidth) / 2, (controlHeight - pictureHeight) / 2);
}

TImage::TImage(QWidget* parent) : QWidget(parent), picture_([this] { Invalidate(); }) {}

void TImage::SetCenter(bool center) {
    center_ = center;
    Invalidate();
}

void TImage::Invalidate() {
    shownValid_ = false;
    update();
}

// Draws the visible part of the picture, at most the control's size, whatever the
// picture's own size.
void TImage::Prepare() {
    // Set before rendering, so an empty or failed result also counts as current and is not retried
    // until the next change.
    shownValid_ = true;
    shown_ = QImage();
    const int pictureWidth = picture_.Width();
    const int pictureHeight = picture_.Height();
    const QPoint origin = center_ ? CenteredOrigin(width(), height(), pictureWidth, pictureHeight) : QPoint(0, 0);
    const QRect visible = QRect(origin, QSize(pictureWidth, pictureHeight)).intersected(rect());
    if (visible.isEmpty()) return;
    try {
        // Shifting by -origin turns control coordinates into picture coordinates. A 300 x 200
        // picture centred in a 100 x 100 control has origin (-100, -50), so the part rendered
        // starts at (100, 50).
        shown_ = RenderPicture(picture_.Graphic(), visible.translated(-origin), visible.size());
        shownAt_ = visible.topLeft();
    } catch (const std::exception&) {
        shown_ = QImage();  // nothing to show beats an error in every repaint
    }
}

void TImage::paintEvent(QPaintEvent*) {
    if (!shownValid_) Prepare();
    if (shown_.isNull()) return;
    QPainter painter(this);
    painter.drawImage(shownAt_, shown_);
}

void TImage::resizeEvent(QResizeEvent* event) {
    Invalidate();
    QWidget::resizeEvent(event);
}

void TImage::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && OnDblClick) Application->Guard(OnDblClick);
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
    const std::optional<TMouseButton> button = ToMouseButton(event->button());
    if (!button || !OnMouseUp) return;
    // On release, buttons() no longer holds the released button: letting go of the right one with
    // the left still down gives mbRight with ssLeft.
    const TShiftState shift = ToShiftState(event->modifiers(), event->buttons());
    const QPoint at = event->position().toPoint();
    Application->Guard([&] { OnMouseUp(*button, shift, at.x(), at.y()); });
}

// --- TLabel ----------------------------------------------------------------------------

TLabel::TLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TLabel::SetCaption(const std::string& caption) {
    setText(QString::fromStdString(caption));
    FitText();
}

void TLabel::SetBounds(int left, int top, int width, int height) {
    setGeometry(left, top, width, height);
    FitText();
}

void TLabel::FitText() {
    // The label only grows here; a shorter caption leaves the size until SetBounds resets it.
    const QSize needed = sizeHint();
    if (needed.width() > width() || needed.height() > height())
        resize(std::max(width(), needed.width()), std::max(height(), needed.height()));
}

// --- TButton ---------------------------------------------------------------------------

TButton::TButton(QWidget* parent) : QPushButton(parent) {
    setAutoDefault(true);  // Enter presses the focused button, as Space does
    connect(this, &QPushButton::clicked, this, [this] {
        // OnClick is read at each click, so it may be assigned or replaced after construction.
        if (OnClick) Application->Guard(OnClick);
    });
}

void TButton::SetCaption(const std::string& caption) { setText(QString::fromStdString(caption)); }

}  // namespace mirvane
