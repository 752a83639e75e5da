#pragma once
// Our pictures converted for the screen. The model stays ours; only the part that is
// shown becomes a Qt image.

#include "Picture.h"

#include <QImage>
#include <QRect>
#include <QSize>

namespace mirvane {

// The part source (in the picture's pixels) of a picture, drawn into an image of size
// target: pixel for pixel when the sizes match, scaled otherwise. Pixels an icon or a
// metafile leaves transparent stay transparent; a metafile that cannot be drawn shows
// its area in the window colour. A null image when there is nothing to draw: an empty
// picture or part.
QImage RenderPicture(const TPicture& picture, const QRect& source, const QSize& target);

// The whole icon with its transparency; a null image when its pixels do not match its size.
QImage ToQImage(const TIconImage& icon);

}  // namespace mirvane
