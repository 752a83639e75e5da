#pragma once
// Pixels as the screen shows them: a widget rendered with QWidget::grab().

#include "Color.h"
#include "Forms.h"

#include <QImage>
#include <QRect>
#include <QWidget>

#include <optional>

namespace mirvane::test {

inline QImage Grab(QWidget& widget) { return widget.grab().toImage().convertToFormat(QImage::Format_RGB32); }

inline TColor ColorAt(const QImage& image, int x, int y) {
    const QRgb c = image.pixel(x, y);
    return RGB(std::uint8_t(qRed(c)), std::uint8_t(qGreen(c)), std::uint8_t(qBlue(c)));
}

// The smallest rectangle holding every pixel that is not the background colour.
inline std::optional<QRect> DrawnArea(const QImage& image, TColor background = clBtnFace) {
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (ColorAt(image, x, y) != background) area |= QRect(x, y, 1, 1);
    if (area.isNull()) return std::nullopt;
    return area;
}

}  // namespace mirvane::test
