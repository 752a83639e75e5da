// PNG files read through TPngReader into bitmaps, and written through libpng. The writer
// calls setjmp, so, as in the reader, the function that does holds nothing with a
// destructor and changes none of its own locals.

#include "PngCodec.h"

#include "BmpFormat.h"
#include "FileIO.h"
#include "PictureError.h"
#include "PngDecode.h"

#include <png.h>

#include <csetjmp>
#include <new>

namespace mirvane {

namespace {

constexpr int kGreyLevelsOf4Bits = 16;

struct TTarget {
    TPixelFormat Format;
    std::vector<TColor> Table;
};

TTarget TargetOf(const TPngReader& png) {
    const int depth = png.BitDepth();
    switch (png.ColorType()) {
    case TPngColorType::Palette:
        return {depth == 1 ? TPixelFormat::pf1bit : depth == 8 ? TPixelFormat::pf8bit : TPixelFormat::pf4bit, png.Palette()};
    case TPngColorType::Grey:
        if (depth == 1) return {TPixelFormat::pf1bit, GreyColorTable(2)};
        if (depth == 2) return {TPixelFormat::pf4bit, GreyColorTable(4)};
        if (depth == 4) return {TPixelFormat::pf4bit, GreyColorTable(kGreyLevelsOf4Bits)};
        return {TPixelFormat::pf8bit, GreyColorTable(256)};
    case TPngColorType::Rgb: return {TPixelFormat::pf24bit, {}};
    case TPngColorType::GreyAlpha:
    case TPngColorType::RgbAlpha: break;
    }
    return {TPixelFormat::pf32bit, {}};
}

// 2-bit samples, delivered one to a byte, packed two to a byte as 4-bit pixels.
void PackNibbles(const std::uint8_t* samples, int width, std::uint8_t* row) {
    for (int x = 0; x + 1 < width; x += 2) row[x / 2] = std::uint8_t(samples[x] << 4 | samples[x + 1]);
    if (width % 2) row[width / 2] = std::uint8_t(samples[width - 1] << 4);
}

// --- writing ---------------------------------------------------------------------------

struct TPngWriteState {
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    std::vector<std::uint8_t> Out;
    bool OutOfMemory = false;

    ~TPngWriteState() {
        if (Png) png_destroy_write_struct(&Png, Info ? &Info : nullptr);
    }
};

extern "C" void PngFailWriteWithJump(png_structp png, png_const_charp) { png_longjmp(png, 1); }
extern "C" void PngIgnoreWriteWarning(png_structp, png_const_charp) {}

extern "C" void PngAppendToMemory(png_structp png, png_bytep data, size_t count) {
    auto* state = static_cast<TPngWriteState*>(png_get_io_ptr(png));
    try {
        state->Out.insert(state->Out.end(), data, data + count);
    } catch (const std::bad_alloc&) {
        state->OutOfMemory = true;
    }
    // Outside the handler: the jump must not leave an exception being handled behind.
    if (state->OutOfMemory) png_error(png, "out of memory");
}

extern "C" void PngFlushNothing(png_structp) {}

// The rows of bitmap as PNG takes them: its own bytes, or for 15 and 16 bits R, G, B
// made in rgb from colours, a buffer of Width() colours.
const std::uint8_t* RowFor(const TBitmap& bitmap, int y, TColor* colors, std::uint8_t* rgb) {
    const TPixelFormat format = bitmap.PixelFormat();
    if (format != TPixelFormat::pf15bit && format != TPixelFormat::pf16bit) return bitmap.ScanLine(y);
    bitmap.ReadRow(y, colors);
    for (int x = 0; x < bitmap.Width(); ++x) {
        *rgb++ = RedOf(colors[x]);
        *rgb++ = GreenOf(colors[x]);
        *rgb++ = BlueOf(colors[x]);
    }
    return rgb - std::size_t(bitmap.Width()) * 3;
}

bool Encode(TPngWriteState& state, const TBitmap& bitmap, const png_color* palette, int paletteSize, TColor* colors,
            std::uint8_t* rgb) {
    png_structp png = state.Png;
    png_infop info = state.Info;
    if (setjmp(png_jmpbuf(png))) return false;
    const TPixelFormat format = bitmap.PixelFormat();
    const bool indexed = HasColorTable(format);
    png_set_IHDR(png, info, png_uint_32(bitmap.Width()), png_uint_32(bitmap.Height()), indexed ? BitsPerPixel(format) : 8,
                 indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (indexed) png_set_PLTE(png, info, palette, paletteSize);
    png_write_info(png, info);
    if (format == TPixelFormat::pf24bit || format == TPixelFormat::pf32bit) png_set_bgr(png);
    if (format == TPixelFormat::pf32bit) png_set_filler(png, 0, PNG_FILLER_AFTER);  // the unused byte dropped
    for (int y = 0; y < bitmap.Height(); ++y) png_write_row(png, RowFor(bitmap, y, colors, rgb));
    png_write_end(png, info);
    return true;
}

}  // namespace

TBitmap ReadPng(std::span<const std::uint8_t> file) {
    TMemorySource source(file);
    return ReadPng(source);
}

TBitmap ReadPng(TByteSource& source) {
    TPngReader png(source, TPictureFormat::Png);
    TTarget target = TargetOf(png);
    TBitmap bitmap = NewBitmap(png.Width(), png.Height(), target.Format, std::move(target.Table));
    const std::size_t height = std::size_t(png.Height());
    std::vector<std::uint8_t*> rows(height);
    const bool unpacked = png.BitDepth() == 2;
    std::vector<std::uint8_t> samples;
    if (unpacked) samples.resize(png.RowBytes() * height);  // within the budget: a byte a pixel
    for (std::size_t y = 0; y < height; ++y)
        rows[y] = unpacked ? samples.data() + y * png.RowBytes() : bitmap.ScanLine(int(y));
    png.ReadRows(rows);
    for (std::size_t y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap.ScanLine(int(y));
        if (unpacked) PackNibbles(rows[y], bitmap.Width(), row);
        if (target.Format == TPixelFormat::pf32bit)
            for (int x = 0; x < bitmap.Width(); ++x) row[4 * x + 3] = 0;  // alpha is not kept
    }
    return bitmap;
}

std::vector<std::uint8_t> WritePng(const TBitmap& bitmap) {
    if (bitmap.Empty() || bitmap.Height() == 0) throw UnsupportedError(TPictureFormat::Png, {"Bild ohne Pixel", "a picture without pixels"});
    std::vector<png_color> palette;
    for (const TColor c : bitmap.ColorTable()) palette.push_back({RedOf(c), GreenOf(c), BlueOf(c)});
    std::vector<TColor> colors(std::size_t(bitmap.Width()));
    std::vector<std::uint8_t> rgb(std::size_t(bitmap.Width()) * 3);

    TPngWriteState state;
    state.Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFailWriteWithJump, PngIgnoreWriteWarning);
    if (!state.Png) throw std::bad_alloc();
    state.Info = png_create_info_struct(state.Png);
    if (!state.Info) throw std::bad_alloc();
    png_set_write_fn(state.Png, &state, PngAppendToMemory, PngFlushNothing);
    if (!Encode(state, bitmap, palette.data(), int(palette.size()), colors.data(), rgb.data())) {
        if (state.OutOfMemory) throw std::bad_alloc();
        throw UnsupportedError(TPictureFormat::Png, {"das Bild kann nicht geschrieben werden", "the picture cannot be encoded"});
    }
    return std::move(state.Out);
}

void WritePngFile(const std::string& fileName, const TBitmap& bitmap) { WriteFileReplacing(fileName, WritePng(bitmap)); }

}  // namespace mirvane
