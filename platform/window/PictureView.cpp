#include "PictureView.h"

#include "Forms.h"
#include "MetafileSvg.h"
#include "SvgDrawing.h"


#include <cstdint>
#include <vector>

namespace mirvane {

namespace {

// Column or row of the source that the target's pixel i samples (nearest neighbour).
int SourceIndex(int i, int sourceStart, int sourceLength, int targetLength) {
    return sourceStart + int(std::int64_t(i) * sourceLength / targetLength);
}

QImage RenderBitmap(const TBitmap& bitmap, const QRect& source, const QSize& target) {
    QImage image(target, QImage::Format_RGB32);
    if (image.isNull()) return {};
    std::vector<int> columns(std::size_t(target.width()));
    for (int x = 0; x < target.width(); ++x)
        columns[std::size_t(x)] = SourceIndex(x, source.x(), source.width(), target.width());
    std::vector<TColor> row(std::size_t(bitmap.Width()));
    int rowRead = -1;
    for (int y = 0; y < target.height(); ++y) {
        const int sourceY = SourceIndex(y, source.y(), source.height(), target.height());
        if (sourceY != rowRead) {
            bitmap.ReadRow(sourceY, row.data());
            rowRead = sourceY;
        }
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < target.width(); ++x) {
            const TColor c = row[std::size_t(columns[std::size_t(x)])];
            out[x] = qRgb(RedOf(c), GreenOf(c), BlueOf(c));
        }
    }
    return image;
}

QImage RenderIcon(const TIconImage& icon, const QRect& source, const QSize& target) {
    QImage part = ToQImage(icon).copy(source);
    if (!part.isNull() && part.size() != target)
        part = part.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return part;
}

// Where the converter fails or librsvg cannot read what it wrote, the picture's area in
// the window colour still shows that a picture is there.
QImage WindowColored(const QSize& target) {
    QImage image(target, QImage::Format_RGB32);
    if (!image.isNull()) image.fill(ToQColor(clWindow));
    return image;
}

// The metafile's parsed SVG document, converted at its first draw and kept with it;
// null where the converter failed or librsvg cannot read what it wrote.
const TSvgDrawing* DrawingOf(const TMetafile& metafile) {
    if (!metafile.Drawing) {
        const std::string svg = MetafileToSvg(metafile);
        metafile.Drawing = svg.empty() ? nullptr : std::shared_ptr<const void>(TSvgDrawing::Parse(svg));
    }
    return static_cast<const TSvgDrawing*>(metafile.Drawing->get());
}

QImage RenderMetafile(const TMetafile& metafile, const QRect& source, const QSize& target) {
    const TSvgDrawing* drawing = DrawingOf(metafile);
    if (!drawing) return WindowColored(target);
    QImage image(target, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    image.fill(Qt::transparent);
    // The whole picture at Width x Height (scaled as target is to source), shifted so
    // that only the asked-for part lands in the image.
    const double scaleX = double(target.width()) / source.width();
    const double scaleY = double(target.height()) / source.height();
    if (!drawing->Draw(image, QRectF(-source.x() * scaleX, -source.y() * scaleY, metafile.Width * scaleX,
                                     metafile.Height * scaleY)))
        return WindowColored(target);
    return image;
}

}  // namespace

QImage ToQImage(const TIconImage& icon) {
    if (icon.Width <= 0 || icon.Height <= 0 || icon.Argb.size() != std::size_t(icon.Width) * std::size_t(icon.Height))
        return {};
    // 0xAARRGGBB values with straight alpha are QImage's ARGB32; copy() detaches from Argb.
    return QImage(reinterpret_cast<const uchar*>(icon.Argb.data()), icon.Width, icon.Height,
                  qsizetype(icon.Width) * 4, QImage::Format_ARGB32)
        .copy();
}

QImage RenderPicture(const TPicture& picture, const QRect& source, const QSize& target) {
    const QRect whole(0, 0, picture.Width(), picture.Height());
    if (source.isEmpty() || target.isEmpty() || !whole.contains(source)) return {};
    if (std::int64_t(target.width()) * target.height() > kMaxPixels) return {};
    if (const TBitmap* bitmap = picture.AsBitmap()) return RenderBitmap(*bitmap, source, target);
    if (const TIconImage* icon = picture.AsIcon()) return RenderIcon(*icon, source, target);
    // A metafile's own size allocates nothing: only target's pixels are drawn.
    return RenderMetafile(*picture.AsMetafile(), source, target);
}

}  // namespace mirvane
