#pragma once
// The hostile picture files in tests/fixtures/hostile: one per class of fault, each with
// the outcome a load through TPicture must have. Most are built here from the builders,
// so the bytes that matter are visible; make_hostile writes them out, and a test checks
// that the files on disk are still what these builders make. Rows without a builder are
// inputs the fuzzers found, kept as they were found.

#include "BmpBuilder.h"
#include "Color.h"
#include "JpegBuilder.h"
#include "MetafileBuilders.h"
#include "PngBuilder.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::test {

using THostileBytes = std::vector<std::uint8_t>;

// A pixel the loaded picture must have: a colour for a bitmap, 0xAARRGGBB for an icon.
struct THostilePixel {
    int X = 0;
    int Y = 0;
    std::uint32_t Value = 0;
};

// What loading the file gives: the exact message, or a picture of this size.
struct THostileOutcome {
    std::string Message;  // empty: the load succeeds
    int Width = 0;
    int Height = 0;
    std::vector<THostilePixel> Pixels;
};

struct THostileFile {
    std::string Name;
    std::function<THostileBytes()> Build;  // null for a fuzzer's find kept as it is
    THostileOutcome Expected;
};

inline const std::string kDamagedBitmap = "Ungültiges Bitmap: die Datei ist beschädigt";
inline const std::string kDamagedIcon = "Ungültiges Symbol: die Datei ist beschädigt";
inline const std::string kDamagedMetafile = "Ungültige Metadatei: die Datei ist beschädigt";
inline const std::string kTooLarge = "Das Bild ist zu groß";

inline THostileOutcome Refused(const std::string& message) { return {message, 0, 0, {}}; }
inline THostileOutcome Loaded(int width, int height, std::vector<THostilePixel> pixels = {}) {
    return {"", width, height, std::move(pixels)};
}

// A bitmap file from the default 1 x 1 24-bit layout after change has edited it.
inline std::function<THostileBytes()> Bmp(std::function<void(TBmpLayout&)> change) {
    return [change] {
        TBmpLayout layout;
        layout.Pixels = Rows({{0x30, 0x20, 0x10}});
        change(layout);
        return BuildBmp(layout);
    };
}

// An 8-bit RLE bitmap of 4 x 2 with a two-colour table and the given codes.
inline std::function<THostileBytes()> Rle8(std::vector<std::uint8_t> codes) {
    return Bmp([codes](TBmpLayout& s) {
        s.Width = 4;
        s.Height = 2;
        s.BitCount = 8;
        s.Compression = 1;
        s.ColorsUsed = 2;
        s.Palette = {clBlack, clWhite};
        s.Pixels = codes;
        s.ImageSize = std::uint32_t(codes.size());
    });
}

// A 16-bit bit-field bitmap of 1 x 1, its pixel all ones, with these red, green, blue masks.
inline std::function<THostileBytes()> BitFields(std::vector<std::uint32_t> masks) {
    return Bmp([masks](TBmpLayout& s) {
        s.BitCount = 16;
        s.Compression = 3;
        s.Masks = masks;
        s.Pixels = Rows({{0xFF, 0xFF}});
    });
}

// A 1 x 1 bitmap file whose rows are the image image() makes, PNG or JPEG as the
// compression says.
inline std::function<THostileBytes()> EmbeddingBmp(std::uint32_t compression, std::function<THostileBytes()> image) {
    return Bmp([compression, image](TBmpLayout& s) {
        s.Pixels = image();
        s.BitCount = 0;
        s.Compression = compression;
        s.ImageSize = std::uint32_t(s.Pixels.size());
    });
}

// The first count bytes of what build makes.
inline std::function<THostileBytes()> Cut(std::function<THostileBytes()> build, std::size_t count) {
    return [build, count] {
        THostileBytes bytes = build();
        bytes.resize(count);
        return bytes;
    };
}

// What build makes with one 32-bit field overwritten.
inline std::function<THostileBytes()> Patch32(std::function<THostileBytes()> build, std::size_t at, std::uint32_t value) {
    return [build, at, value] {
        THostileBytes bytes = build();
        PutU32(bytes, at, value);
        return bytes;
    };
}

inline std::function<THostileBytes()> Patch16(std::function<THostileBytes()> build, std::size_t at, std::uint16_t value) {
    return [build, at, value] {
        THostileBytes bytes = build();
        PutU16(bytes, at, value);
        return bytes;
    };
}

// A 2 x 2 32-bit icon entry whose header claims height (4 when doubled as it should be).
inline THostileBytes IconDib(std::int32_t height) {
    TBmpLayout s;
    s.Width = 2;
    s.Height = height;
    s.BitCount = 32;
    s.Pixels = Rows({{0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF},
                     {0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF}});
    if (height == 4) {
        const THostileBytes mask = Rows({{0x00}, {0x00}});
        s.Pixels.insert(s.Pixels.end(), mask.begin(), mask.end());
    }
    return BuildDib(s);
}

inline std::function<THostileBytes()> Ico(std::function<TIcoLayout()> layout) {
    return [layout] { return BuildIco(layout()); };
}

inline std::function<THostileBytes()> Emf(TEmfLayout layout = {}) {
    return [layout] { return MakeEmf(layout); };
}

inline std::function<THostileBytes()> Wmf(TWmfLayout layout = {}) {
    return [layout] { return MakeWmf(layout); };
}

// A placeable metafile whose header fields are changed and its checksum made right again.
inline std::function<THostileBytes()> WmfPlaceable(std::function<void(TPlaceable&)> change) {
    return [change] {
        TWmfLayout layout;
        change(*layout.Placeable);
        return MakeWmf(layout);
    };
}

inline const std::vector<THostileFile>& HostileFiles() {
    static const std::vector<THostileFile> files = [] {
        const std::size_t kBmpHeaderEnd = 14 + 40;
        const auto good = Bmp([](TBmpLayout&) {});
        std::vector<THostileFile> rows = {
            // --- bitmap headers
            {"empty.bmp", [] { return THostileBytes{}; }, Refused(kDamagedBitmap)},
            {"header-cut-short.bmp", Cut(good, 30), Refused(kDamagedBitmap)},
            {"unknown-header-size.bmp", Bmp([](TBmpLayout& s) { s.HeaderSize = 41; }), Refused(kDamagedBitmap)},
            {"width-zero.bmp", Bmp([](TBmpLayout& s) { s.Width = 0; }), Refused(kDamagedBitmap)},
            {"width-negative.bmp", Bmp([](TBmpLayout& s) { s.Width = -1; }), Refused(kDamagedBitmap)},
            {"height-zero.bmp", Bmp([](TBmpLayout& s) { s.Height = 0; }), Refused(kDamagedBitmap)},
            {"height-int32-min.bmp", Bmp([](TBmpLayout& s) { s.Height = INT32_MIN; }), Refused(kDamagedBitmap)},
            {"60000x60000-in-100-bytes.bmp", Bmp([](TBmpLayout& s) {
                 s.Width = 60000;
                 s.Height = 60000;
                 s.Pixels.assign(100 - kBmpHeaderEnd, 0);
             }),
             Refused(kTooLarge)},
            // Inside the pixel budget, so only the file's size can refuse it before allocation.
            {"16384x16384-in-100-bytes.bmp", Bmp([](TBmpLayout& s) {
                 s.Width = 16384;
                 s.Height = 16384;
                 s.BitCount = 8;
                 s.ColorsUsed = 2;
                 s.Palette = {clBlack, clWhite};
                 s.Pixels.assign(100 - kBmpHeaderEnd - 8, 0);
             }),
             Refused(kDamagedBitmap)},
            {"row-size-overflows-32-bits.bmp", Bmp([](TBmpLayout& s) {
                 s.Width = 0x40000000;
                 s.Height = -1;
                 s.BitCount = 32;
             }),
             Refused(kTooLarge)},
            {"bit-count-0.bmp", Bmp([](TBmpLayout& s) { s.BitCount = 0; }), Refused(kDamagedBitmap)},
            {"bit-count-7.bmp", Bmp([](TBmpLayout& s) { s.BitCount = 7; }), Refused(kDamagedBitmap)},
            {"bit-count-30000.bmp", Bmp([](TBmpLayout& s) { s.BitCount = 30000; }), Refused(kDamagedBitmap)},
            {"planes-2.bmp", Bmp([](TBmpLayout& s) { s.Planes = 2; }), Refused(kDamagedBitmap)},
            {"planes-0.bmp", Bmp([](TBmpLayout& s) { s.Planes = 0; }), Refused(kDamagedBitmap)},
            {"color-table-0x7fffffff.bmp", Bmp([](TBmpLayout& s) {
                 s.BitCount = 8;
                 s.ColorsUsed = 0x7FFFFFFF;
                 s.Palette = {clRed};
                 s.Pixels = Rows({{0}});
             }),
             Refused(kDamagedBitmap)},
            // An index past the table shows the table's first colour.
            {"index-past-table.bmp", Bmp([](TBmpLayout& s) {
                 s.Width = 2;
                 s.BitCount = 8;
                 s.ColorsUsed = 1;
                 s.Palette = {clRed};
                 s.Pixels = Rows({{0, 5}});
             }),
             Loaded(2, 1, {{0, 0, clRed}, {1, 0, clRed}})},
            {"offbits-past-end.bmp", Bmp([](TBmpLayout& s) { s.OffBits = 1000; }), Refused(kDamagedBitmap)},
            {"offbits-inside-headers.bmp", Bmp([](TBmpLayout& s) { s.OffBits = 20; }), Refused(kDamagedBitmap)},
            {"truncated-pixels.bmp", Bmp([](TBmpLayout& s) {
                 s.Width = 2;
                 s.Height = 2;
                 s.Pixels = Rows({{1, 2, 3, 4, 5, 6}});
             }),
             Refused(kDamagedBitmap)},
            // --- run-length codes (4 x 2, table black and white)
            // A delta off the picture moves the cursor off it; nothing is drawn there.
            {"rle8-delta-off-picture.bmp", Rle8({0, 2, 9, 0, 4, 1, 0, 1}),
             Loaded(4, 2, {{0, 1, clBlack}, {3, 1, clBlack}, {0, 0, clBlack}})},
            // A run is cut at the row's end and never wraps into the next row.
            {"rle8-run-past-row-end.bmp", Rle8({6, 1, 0, 0, 0, 1}), Loaded(4, 2, {{3, 1, clWhite}, {0, 0, clBlack}})},
            {"rle8-absolute-past-end.bmp", Rle8({0, 40, 1, 1}), Refused(kDamagedBitmap)},
            // Rows left out at the end are background, as after an early end of picture.
            {"rle8-no-end-of-picture.bmp", Rle8({4, 1, 0, 0, 4, 1}),
             Loaded(4, 2, {{0, 0, clWhite}, {3, 1, clWhite}})},
            {"rle4-run-past-row-end.bmp", Bmp([](TBmpLayout& s) {
                 s.Width = 4;
                 s.BitCount = 4;
                 s.Compression = 2;
                 s.ColorsUsed = 2;
                 s.Palette = {clBlack, clWhite};
                 s.Pixels = {6, 0x11, 0, 1};
                 s.ImageSize = 4;
             }),
             Loaded(4, 1, {{0, 0, clWhite}, {3, 0, clWhite}})},
            // --- bit masks (16 bits per pixel, the pixel all ones)
            // A zero mask is a channel that is always 0: no red here.
            {"bitfields-zero-mask.bmp", BitFields({0, 0x03E0, 0x001F}), Loaded(1, 1, {{0, 0, clAqua}})},
            // Masks that together fill the pixel are the common 5-6-5 layout.
            {"bitfields-full-masks.bmp", BitFields({0xF800, 0x07E0, 0x001F}), Loaded(1, 1, {{0, 0, clWhite}})},
            {"bitfields-overlapping-masks.bmp", BitFields({0x7C00, 0x07E0, 0x001F}), Refused(kDamagedBitmap)},
            // --- embedded PNG and JPEG images: the image's own header is checked before decoding
            {"png-in-bitmap-claims-60000x60000.bmp", EmbeddingBmp(5, [] {
                 TPngLayout png;
                 png.Pixels = {0x10, 0x20, 0x30, 0xFF};
                 THostileBytes bytes = BuildPng(png);
                 ClaimPngSize(bytes, 60000, 60000);
                 return bytes;
             }),
             Refused(kTooLarge)},
            {"jpeg-in-bitmap-claims-65000x65000.bmp", EmbeddingBmp(4, [] {
                 TJpegLayout jpeg;
                 jpeg.Pixels = {0x10, 0x20, 0x30};
                 THostileBytes bytes = BuildJpeg(jpeg);
                 ClaimJpegSize(bytes, 65000, 65000);
                 return bytes;
             }),
             Refused(kTooLarge)},
            // --- icon directories
            {"ico-no-entries.ico", Ico([] { return TIcoLayout{0, 1, 0, {}}; }), Refused(kDamagedIcon)},
            {"ico-65535-entries.ico", Ico([] { return TIcoLayout{0, 1, 65535, {TIcoEntry{IconDib(4), 2, 2}}}; }),
             Refused(kDamagedIcon)},
            {"ico-entry-outside-file.ico", Ico([] {
                 return TIcoLayout{0, 1, std::nullopt, {TIcoEntry{IconDib(4), 2, 2, 32, std::nullopt, 5000}}};
             }),
             Refused(kDamagedIcon)},
            {"ico-entry-at-directory.ico",
             Ico([] { return TIcoLayout{0, 1, std::nullopt, {TIcoEntry{IconDib(4), 2, 2, 32, std::nullopt, 0}}}; }),
             Refused(kDamagedIcon)},
            // The header's height is halved as always: one colour row, the other read as the mask.
            {"ico-height-not-doubled.ico", Ico([] { return TIcoLayout{0, 1, std::nullopt, {TIcoEntry{IconDib(2), 2, 2}}}; }),
             Loaded(2, 1, {{0, 0, 0xFFFF0000}, {1, 0, 0xFFFF0000}})},
            {"ico-png-60000x60000.ico", Ico([] {
                 TPngLayout layout;
                 layout.Pixels = {0x10, 0x20, 0x30, 0xFF};
                 THostileBytes png = BuildPng(layout);
                 ClaimPngSize(png, 60000, 60000);
                 return TIcoLayout{0, 1, std::nullopt, {TIcoEntry{png, 0, 0}}};
             }),
             Refused(kTooLarge)},
            // --- Windows metafiles
            {"wmf-units-per-inch-0.wmf", WmfPlaceable([](TPlaceable& p) { p.UnitsPerInch = 0; }),
             Refused(kDamagedMetafile)},
            {"wmf-bad-checksum.wmf", Patch16(Wmf(), 20, 0x1234), Refused(kDamagedMetafile)},
            {"wmf-record-size-0.wmf", Wmf({TPlaceable{}, {WmfRecord(kMetaSetPixel, {0, 0, 5, 5}), THostileBytes(6, 0)}}),
             Refused(kDamagedMetafile)},
            {"wmf-record-past-end.wmf", Patch32(Wmf(), kPlaceableBytes + kWmfHeaderBytes, 5000),
             Refused(kDamagedMetafile)},
            // --- enhanced metafiles
            {"emf-header-under-88.emf", Patch32(Emf(), 4, 80), Refused(kDamagedMetafile)},
            {"emf-wrong-signature.emf", Patch32(Emf(), 40, 0x464D4521), Refused(kDamagedMetafile)},
            {"emf-zero-width-frame.emf", Emf({TRect{0, 0, 0, 1270}}), Refused(kDamagedMetafile)},
            // 0.01 mm: 60000 x 60000 pixels at 96 dots per inch, past the pixel budget of a
            // bitmap; a metafile's size allocates nothing, only the part of it drawn does.
            {"emf-frame-over-the-budget.emf", Emf({TRect{0, 0, 1587500, 1587500}}), Loaded(60000, 60000)},
            {"wmf-frame-over-the-budget.wmf", WmfPlaceable([](TPlaceable& p) {
                 p.Right = 30000;
                 p.Bottom = 30000;
                 p.UnitsPerInch = 48;
             }),
             Loaded(60000, 60000)},
            {"emf-record-size-not-multiple-of-4.emf", Patch32(Emf(), kEmfFirstRecordAt + 4, 22),
             Refused(kDamagedMetafile)},
        };
        return rows;
    }();
    return files;
}

}  // namespace mirvane::test
