// Windows metafiles: an optional 22-byte placeable header, the METAHEADER, then records
// of (size in 16-bit words, function) up to META_EOF.

#include "ByteReader.h"
#include "MetafileCodec.h"
#include "MetafileSize.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace mirvane {

namespace {

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::uint64_t kPlaceableBytes = 22;
constexpr std::uint64_t kChecksumWords = 10;  // the checksum covers the words before it
constexpr std::uint64_t kMetaHeaderBytes = 18;
constexpr std::uint16_t kMetaHeaderWords = 9;
constexpr std::uint16_t kMemoryMetafile = 1;
constexpr std::uint16_t kDiskMetafile = 2;
constexpr std::uint16_t kVersion100 = 0x0100;
constexpr std::uint16_t kVersion300 = 0x0300;
constexpr std::uint64_t kMinRecordWords = 3;  // size and function
constexpr std::uint16_t kMetaEof = 0x0000;
constexpr std::uint16_t kMetaSetWindowExt = 0x020C;
constexpr std::uint64_t kSetWindowExtWords = 5;  // size, function, y, x

struct TExtent {
    std::int64_t Width;
    std::int64_t Height;
};

EPictureError Damaged() { return DamagedError(TPictureFormat::Metafile); }

// Drawing records whose box the bounding box takes in, with their parameters' layout.
constexpr std::uint16_t kMetaSetPixel = 0x041F;        // colour (2 words), y, x
constexpr std::uint16_t kMetaMoveTo = 0x0214;          // y, x
constexpr std::uint16_t kMetaLineTo = 0x0213;          // y, x
constexpr std::uint16_t kMetaRectangle = 0x041B;       // bottom, right, top, left
constexpr std::uint16_t kMetaEllipse = 0x0418;         // as a rectangle
constexpr std::uint16_t kMetaRoundRect = 0x061C;       // corner height and width, then a rectangle
constexpr std::uint16_t kMetaArc = 0x0817;             // end and start points, then a rectangle
constexpr std::uint16_t kMetaPie = 0x081A;
constexpr std::uint16_t kMetaChord = 0x0830;
constexpr std::uint16_t kMetaPatBlt = 0x061D;          // raster operation (2 words), height, width, y, x
constexpr std::uint16_t kMetaStretchDib = 0x0F43;      // 8 words, then height, width, y, x of the target
constexpr std::uint16_t kMetaPolygon = 0x0324;         // count, then x, y pairs
constexpr std::uint16_t kMetaPolyline = 0x0325;
constexpr std::uint16_t kMetaPolyPolygon = 0x0538;     // polygons, their counts, then x, y pairs
constexpr std::uint16_t kMetaTextOut = 0x0521;         // count, the bytes padded to a word, y, x
constexpr std::uint16_t kMetaExtTextOut = 0x0A32;      // y, x, count, options, ...
constexpr std::uint16_t kMetaCreateFontIndirect = 0x02FB;  // height, ...
constexpr std::int64_t kDefaultFontHeight = 12;

// The box of everything a metafile draws, in its logical units, as libwmf's scan
// finds it. Text has no font metrics here: a character is taken as half as wide as the
// last font made is high.
class TDrawingBox {
public:
    explicit TDrawingBox(const TByteReader& in) : in_(in) {}

    // The record of that many words at offset, already known to lie inside the file. A
    // record too short for what it draws adds nothing (the converter refuses it).
    void Add(std::uint64_t offset, std::uint64_t words, std::uint16_t function) {
        params_ = offset + 6;
        paramCount_ = words - 3;
        switch (function) {
        case kMetaSetPixel:
            if (Has(4)) AddPoint(Param(3), Param(2), 1, 1);
            break;
        case kMetaMoveTo:
            if (Has(2)) position_ = {Param(1), Param(0)};
            break;
        case kMetaLineTo:
            if (!Has(2)) break;
            AddPoint(position_.X, position_.Y, 0, 0);
            position_ = {Param(1), Param(0)};
            AddPoint(position_.X, position_.Y, 0, 0);
            break;
        case kMetaRectangle:
        case kMetaEllipse: AddRectangle(0); break;
        case kMetaRoundRect: AddRectangle(2); break;
        case kMetaArc:
        case kMetaPie:
        case kMetaChord: AddRectangle(4); break;
        case kMetaPatBlt:
            if (Has(6)) AddPoint(Param(5), Param(4), Param(3), Param(2));
            break;
        case kMetaStretchDib:
            if (Has(12)) AddPoint(Param(11), Param(10), Param(9), Param(8));
            break;
        case kMetaPolygon:
        case kMetaPolyline:
            if (Has(1)) AddPoints(1, Count(0));
            break;
        case kMetaPolyPolygon: AddPolyPolygon(); break;
        case kMetaTextOut: AddTextOut(); break;
        case kMetaExtTextOut:
            if (Has(4)) AddText(Param(1), Param(0), Count(2));
            break;
        case kMetaCreateFontIndirect:
            if (Has(1)) {
                const std::int64_t height = Param(0) < 0 ? -Param(0) : Param(0);
                fontHeight_ = height == 0 ? kDefaultFontHeight : height;
            }
            break;
        default: break;
        }
    }

    // Its width and height, or nothing when nothing is drawn or the box is flat.
    std::optional<TExtent> Extent() const {
        if (!drawn_ || right_ <= left_ || bottom_ <= top_) return std::nullopt;
        return TExtent{right_ - left_, bottom_ - top_};
    }

private:
    struct TPoint {
        std::int64_t X = 0;
        std::int64_t Y = 0;
    };

    // Whether the record holds that many parameters; each case asks before it reads.
    bool Has(std::uint64_t count) const { return count <= paramCount_; }
    std::int64_t Param(std::uint64_t index) const { return in_.I16(params_ + 2 * index); }
    std::uint64_t Count(std::uint64_t index) const { return in_.U16(params_ + 2 * index); }

    void AddPoint(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
        const std::int64_t right = x + width;
        const std::int64_t bottom = y + height;
        left_ = drawn_ ? std::min({left_, x, right}) : std::min(x, right);
        top_ = drawn_ ? std::min({top_, y, bottom}) : std::min(y, bottom);
        right_ = drawn_ ? std::max({right_, x, right}) : std::max(x, right);
        bottom_ = drawn_ ? std::max({bottom_, y, bottom}) : std::max(y, bottom);
        drawn_ = true;
    }
    // Bottom, right, top, left from the given parameter on.
    void AddRectangle(std::uint64_t first) {
        if (!Has(first + 4)) return;
        const std::int64_t left = Param(first + 3);
        const std::int64_t top = Param(first + 2);
        AddPoint(left, top, Param(first + 1) - left, Param(first) - top);
    }
    void AddPoints(std::uint64_t first, std::uint64_t count) {
        if (!Has(first + 2 * count)) return;
        for (std::uint64_t i = 0; i < count; ++i) AddPoint(Param(first + 2 * i), Param(first + 2 * i + 1), 0, 0);
    }
    void AddPolyPolygon() {
        if (!Has(1)) return;
        const std::uint64_t polygons = Count(0);
        if (!Has(1 + polygons)) return;
        std::uint64_t points = 0;
        for (std::uint64_t i = 0; i < polygons; ++i) points += Count(1 + i);
        AddPoints(1 + polygons, points);
    }
    void AddTextOut() {
        if (!Has(1)) return;
        const std::uint64_t count = Count(0);
        const std::uint64_t after = 1 + (count + 1) / 2;  // the bytes, padded to a word
        if (!Has(after + 2)) return;
        AddText(Param(after + 1), Param(after), count);
    }
    void AddText(std::int64_t x, std::int64_t y, std::uint64_t count) {
        AddPoint(x, y, std::int64_t(count) * fontHeight_ / 2, fontHeight_);
    }

    const TByteReader& in_;
    std::uint64_t params_ = 0;
    std::uint64_t paramCount_ = 0;
    TPoint position_;
    std::int64_t fontHeight_ = kDefaultFontHeight;
    bool drawn_ = false;
    std::int64_t left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
};

// The placeable header's bounding box in pixels at 96 dpi.
TExtent ReadPlaceable(const TByteReader& in) {
    std::uint16_t checksum = 0;
    for (std::uint64_t word = 0; word < kChecksumWords; ++word) checksum ^= in.U16(word * 2);
    const std::uint16_t unitsPerInch = in.U16(14);
    if (checksum != in.U16(20) || unitsPerInch == 0) throw Damaged();
    // Writers swap the box's corners now and then, as other readers allow.
    const std::int64_t width = std::abs(std::int64_t(in.I16(10)) - in.I16(6));
    const std::int64_t height = std::abs(std::int64_t(in.I16(12)) - in.I16(8));
    if (width == 0 || height == 0) throw Damaged();
    return {PixelsFromExtent(width, unitsPerInch), PixelsFromExtent(height, unitsPerInch)};
}

void CheckMetaHeader(const TByteReader& in, std::uint64_t start) {
    const std::uint16_t type = in.U16(start);
    const std::uint16_t version = in.U16(start + 4);
    if ((type != kMemoryMetafile && type != kDiskMetafile) || in.U16(start + 2) != kMetaHeaderWords ||
        (version != kVersion100 && version != kVersion300))
        throw Damaged();
}

// What the records say about the picture's size.
struct TRecordExtents {
    std::optional<TExtent> WindowExtent;  // the first one set
    std::optional<TExtent> DrawingBox;
};

// Checks every record up to META_EOF and returns the first window extent set, if any,
// as magnitudes (a negative extent only flips an axis), and the drawing's box.
TRecordExtents CheckRecords(const TByteReader& in, std::uint64_t offset) {
    std::optional<TExtent> windowExtent;
    TDrawingBox box(in);
    for (std::uint64_t seen = 1;; ++seen) {
        if (seen > kMaxMetafileRecords) throw TooLargeError();
        const std::uint64_t words = in.U32(offset);
        const std::uint16_t function = in.U16(offset + 4);
        if (words < kMinRecordWords || !in.Holds(offset, words * 2)) throw Damaged();
        if (function == kMetaEof) return {windowExtent, box.Extent()};
        box.Add(offset, words, function);
        if (function == kMetaSetWindowExt && !windowExtent) {
            if (words < kSetWindowExtWords) throw Damaged();
            const std::int64_t y = in.I16(offset + 6);
            const std::int64_t x = in.I16(offset + 8);
            windowExtent = TExtent{x < 0 ? -x : x, y < 0 ? -y : y};
        }
        offset += words * 2;
    }
}

}  // namespace

TMetafile ReadWmf(std::span<const std::uint8_t> file) {
    const TByteReader in(file, TPictureFormat::Metafile);
    const bool placeable = in.Holds(0, 4) && in.U32(0) == kPlaceableKey;
    TExtent size{0, 0};
    if (placeable) size = ReadPlaceable(in);
    const std::uint64_t start = placeable ? kPlaceableBytes : 0;
    CheckMetaHeader(in, start);
    const TRecordExtents extents = CheckRecords(in, start + kMetaHeaderBytes);

    // Without the placeable header the window extent gives the size, else the box of
    // what is drawn; their logical units are taken as pixels. A file with neither has no
    // size and is refused.
    if (!placeable) size = extents.WindowExtent.value_or(extents.DrawingBox.value_or(TExtent{0, 0}));
    if (size.Width <= 0 || size.Height <= 0) throw Damaged();
    return MakeMetafile(TMetafileKind::Wmf, size.Width, size.Height, file);
}

}  // namespace mirvane
