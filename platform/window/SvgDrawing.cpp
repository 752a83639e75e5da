// GLib's headers name struct members "signals", which Qt's headers define as a keyword:
// they come first.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include "SvgDrawing.h"

namespace mirvane {

namespace {

// One deleter for both cairo types: the overload chosen by the pointer's type releases the right
// object.
struct TCairoDeleter {
    void operator()(cairo_t* cairo) const { cairo_destroy(cairo); }
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};

}  // namespace

std::shared_ptr<const TSvgDrawing> TSvgDrawing::Parse(std::string_view svg) {
    // librsvg reports through error, which this function owns and must free; the reason is dropped
    // and the caller sees only null.
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), gsize(svg.size()), &error);
    if (error) g_error_free(error);
    if (!handle) return nullptr;
    return std::shared_ptr<const TSvgDrawing>(new TSvgDrawing(handle));
}

// Gives back the reference Parse received; copying is deleted, so it is released once.
TSvgDrawing::~TSvgDrawing() { g_object_unref(handle_); }

bool TSvgDrawing::Draw(QImage& image, const QRectF& viewport) const {
    if (image.format() != QImage::Format_ARGB32_Premultiplied || image.isNull()) return false;
    // Cairo's ARGB32 is QImage's premultiplied ARGB32: a native-endian word a pixel.
    const std::unique_ptr<cairo_surface_t, TCairoDeleter> surface(cairo_image_surface_create_for_data(
        image.bits(), CAIRO_FORMAT_ARGB32, image.width(), image.height(), int(image.bytesPerLine())));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
    // Declared after surface, so it is destroyed before the surface it draws on. A failed
    // cairo_create still yields an object, whose status the last line reads.
    const std::unique_ptr<cairo_t, TCairoDeleter> cairo(cairo_create(surface.get()));
    const RsvgRectangle box{viewport.x(), viewport.y(), viewport.width(), viewport.height()};
    GError* error = nullptr;
    const bool drawn = rsvg_handle_render_document(handle_, cairo.get(), &box, &error);
    if (error) g_error_free(error);
    // Completes pending drawing in image's own memory, which the surface only borrows.
    cairo_surface_flush(surface.get());
    return drawn && cairo_status(cairo.get()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace mirvane
