// Feeds arbitrary bytes, read as a Windows metafile, through the whole drawing path: the
// reader, libwmf's SVG and librsvg drawing that document into a small image, as a slot
// of the window draws a part of a picture. Only crashes and hangs count.
#include "MetafileCodec.h"
#include "MetafileSvg.h"
#include "PictureError.h"
#include "SvgDrawing.h"

#include <QImage>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const mirvane::TMetafile metafile = mirvane::ReadWmf({data, size});
        const std::string svg = mirvane::MetafileToSvg(metafile, mirvane::TMetafileFonts::None);
        const std::shared_ptr<const mirvane::TSvgDrawing> drawing = mirvane::TSvgDrawing::Parse(svg);
        if (!drawing) return 0;
        QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
        image.fill(0);
        // The middle of the picture at its own size, as a slot shows a large one.
        drawing->Draw(image, QRectF(32 - metafile.Width / 2.0, 32 - metafile.Height / 2.0, metafile.Width,
                                    metafile.Height));
    } catch (const mirvane::EPictureError&) {
    }
    return 0;
}
