#pragma once
// The controls a form is built of: the image slot, the label and the push button.

#include "Picture.h"

#include <QImage>
#include <QLabel>
#include <QPoint>
#include <QPushButton>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

namespace mirvane {

enum TMouseButton : std::uint8_t { mbLeft = 0, mbRight = 1, mbMiddle = 2 };

// Keys and buttons held during a mouse event, as a set of bits.
using TShiftState = std::uint8_t;
inline constexpr TShiftState ssShift = 0x01;
inline constexpr TShiftState ssAlt = 0x02;
inline constexpr TShiftState ssCtrl = 0x04;
inline constexpr TShiftState ssLeft = 0x08;
inline constexpr TShiftState ssRight = 0x10;
inline constexpr TShiftState ssMiddle = 0x20;

// The picture an image control shows. Every change made through it repaints the
// control; Bitmap() counts as a change, since the caller may draw on what it returns.
class TImagePicture {
public:
    explicit TImagePicture(std::function<void()> changed) : changed_(std::move(changed)) {}

    // On failure EPictureError, and the picture stays as it was.
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName) const { picture_.SaveToFile(fileName); }
    // The bitmap; an icon or a metafile is first replaced by a new empty bitmap.
    TBitmap& Bitmap();
    // The picture becomes a copy of bitmap; the caller keeps its own.
    void SetBitmap(const TBitmap& bitmap);

    const TPicture& Graphic() const { return picture_; }
    int Width() const { return picture_.Width(); }
    int Height() const { return picture_.Height(); }

private:
    TPicture picture_;
    std::function<void()> changed_;
};

// Where a picture's top-left corner lands in a control when it is centred: half the
// difference of the sizes, truncated toward zero.
QPoint CenteredOrigin(int controlWidth, int controlHeight, int pictureWidth, int pictureHeight);

// Shows a picture at its own size, never scaled, clipped to the control; the parent's
// colour shows around it and through an icon's transparent pixels.
class TImage : public QWidget {
public:
    explicit TImage(QWidget* parent);

    TImagePicture& Picture() { return picture_; }
    const TImagePicture& Picture() const { return picture_; }
    // Off: the picture sits in the top-left corner; on: it is centred.
    bool Center() const { return center_; }
    void SetCenter(bool center);

    // A double-click of the left button.
    std::function<void()> OnDblClick;
    // Any of the three buttons released; the position is in the control's pixels.
    std::function<void(TMouseButton button, TShiftState shift, int x, int y)> OnMouseUp;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Invalidate();
    void Prepare();

    TImagePicture picture_;
    bool center_ = false;
    // The visible part of the picture, drawn once per change and kept for repaints.
    QImage shown_;
    QPoint shownAt_;
    bool shownValid_ = false;
};

class TLabel : public QLabel {
public:
    explicit TLabel(QWidget* parent);
    // Widens the label where its font needs more room than its bounds give.
    void SetCaption(const std::string& caption);
    void SetBounds(int left, int top, int width, int height);

private:
    void FitText();
};

class TButton : public QPushButton {
public:
    explicit TButton(QWidget* parent);
    void SetCaption(const std::string& caption);
    void SetBounds(int left, int top, int width, int height) { setGeometry(left, top, width, height); }

    std::function<void()> OnClick;
};

}  // namespace mirvane
