#pragma once
// An SVG document parsed once by librsvg and drawn as often as asked: the metafiles'
// converters write SVG with clip paths, patterns, gradients, embedded images and text,
// all of which it draws.

#include <QImage>
#include <QRectF>

#include <memory>
#include <string_view>

typedef struct _RsvgHandle RsvgHandle;

namespace mirvane {

class TSvgDrawing {
public:
    // Null when librsvg cannot read the document. External files it names are never
    // read: the document has no place of its own to find them from.
    static std::shared_ptr<const TSvgDrawing> Parse(std::string_view svg);
    ~TSvgDrawing();
    TSvgDrawing(const TSvgDrawing&) = delete;
    TSvgDrawing& operator=(const TSvgDrawing&) = delete;

    // Draws the whole document fitted into viewport (image pixels; it may reach outside
    // the image, of which only the part inside is touched) over image's pixels. image is
    // ARGB32_Premultiplied. False where librsvg fails.
    bool Draw(QImage& image, const QRectF& viewport) const;

private:
    explicit TSvgDrawing(RsvgHandle* handle) : handle_(handle) {}
    RsvgHandle* handle_;
};

}  // namespace mirvane
