/*
 * Loads a picture file into one of three graphic kinds held in a variant, and writes the held one
 * back. The file name's extension picks a decoder from a table, and the decoded graphic replaces
 * the held one once it is complete. Icons and metafiles are saved from the file bytes they carry,
 * while a bitmap goes through the bitmap file writer. Kind, size and access all follow from which
 * alternative the variant holds.
 */
#include "Picture.h"

#include "BmpCodec.h"
#include "FileIO.h"
#include "IcoCodec.h"
#include "JpegDecode.h"
#include "MetafileCodec.h"
#include "PictureError.h"
#include "PngCodec.h"

#include <cstddef>
#include <string_view>
#include <type_traits>

namespace mirvane {

namespace {

using TGraphic = std::variant<TBitmap, TIconImage, TMetafile>;
using TDecoder = TGraphic (*)(const std::string& fileName);
// A load swaps in the decoded graphic last; that swap must not be able to fail half-way.
static_assert(std::is_nothrow_move_assignable_v<TGraphic>);

// One row per picture format: the extension that claims it and its reader.
struct TFormatEntry {
    std::string_view Extension;  // lower case, with the period
    TDecoder Decode;
};

constexpr std::string_view kBitmapExtension = ".bmp";

// The choice rests on the name alone: a PNG file named x.bmp goes to ReadBmpFile. DecoderFor takes
// the first row that matches.
constexpr TFormatEntry kFormats[] = {
    {kBitmapExtension, [](const std::string& fileName) { return TGraphic(ReadBmpFile(fileName)); }},
    {".ico", [](const std::string& fileName) { return TGraphic(ReadIco(ReadFileBytes(fileName))); }},
    {".emf", [](const std::string& fileName) { return TGraphic(ReadEmf(ReadFileBytes(fileName))); }},
    {".wmf", [](const std::string& fileName) { return TGraphic(ReadWmf(ReadFileBytes(fileName))); }},
    // PNG and JPEG files become bitmaps with pixels, as mirvane-render reads them.
    {".png", [](const std::string& fileName) { return TGraphic(ReadPng(ReadFileBytes(fileName))); }},
    {".jpg", [](const std::string& fileName) { return TGraphic(DecodeJpeg(ReadFileBytes(fileName), TPictureFormat::Jpeg)); }},
    {".jpeg", [](const std::string& fileName) { return TGraphic(DecodeJpeg(ReadFileBytes(fileName), TPictureFormat::Jpeg)); }},
};

// From the last period of the last path component, as written; "" when there is none.
std::string ExtensionOf(const std::string& fileName) {
    const std::size_t slash = fileName.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = fileName.find_last_of('.');
    // A period in a folder's name starts no extension: in "a.b/c" the name starts at 4 and the
    // period stands at 1, so the result is empty.
    if (dot == std::string::npos || dot < nameStart) return {};
    return fileName.substr(dot);
}

// Folds A to Z by hand, so the user's locale has no say; any other byte, such as one of a UTF-8
// letter, must match exactly.
bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

struct TSize {
    int Width;
    int Height;
};

TSize SizeOf(const TGraphic& graphic) {
    if (const TBitmap* bitmap = std::get_if<TBitmap>(&graphic)) return {bitmap->Width(), bitmap->Height()};
    if (const TIconImage* icon = std::get_if<TIconImage>(&graphic)) return {icon->Width, icon->Height};
    const TMetafile& metafile = std::get<TMetafile>(graphic);
    return {metafile.Width, metafile.Height};
}

TDecoder DecoderFor(const std::string& fileName) {
    const std::string extension = ExtensionOf(fileName);
    for (const TFormatEntry& format : kFormats)
        if (SameIgnoringAsciiCase(extension, format.Extension)) return format.Decode;
    // A name without an extension ends here too, since the empty string differs in length from
    // every row's.
    throw UnknownExtensionError(extension);
}

}  // namespace

bool NamesBitmapFile(const std::string& fileName) { return SameIgnoringAsciiCase(ExtensionOf(fileName), kBitmapExtension); }

// TBitmap is the variant's first alternative, so a new picture holds a default-made one and Kind()
// gives Bitmap.
TPicture::TPicture() = default;

void TPicture::LoadFromFile(const std::string& fileName) {
    // An unknown extension throws here, before any reader runs. Decoding goes into a local, so a
    // throw from the reader leaves graphic_ untouched.
    const TDecoder decode = DecoderFor(fileName);
    TGraphic loaded = decode(fileName);
    graphic_ = std::move(loaded);
}

void TPicture::SaveToFile(const std::string& fileName) const {
    if (const TBitmap* bitmap = AsBitmap()) {
        WriteBmpFile(fileName, *bitmap);
    } else if (const TIconImage* icon = AsIcon()) {
        WriteFileReplacing(fileName, icon->FileBytes);
    } else {
        // Not null: the two branches above have ruled out the other kinds.
        WriteFileReplacing(fileName, AsMetafile()->Bytes);
    }
}

TBitmap& TPicture::Bitmap() {
    // Replacing the graphic destroys the old one, so a pointer got earlier from AsIcon or
    // AsMetafile dangles after this.
    if (!std::holds_alternative<TBitmap>(graphic_)) graphic_.emplace<TBitmap>();
    return std::get<TBitmap>(graphic_);
}

void TPicture::SetBitmap(const TBitmap& bitmap) {
    TBitmap copy;
    copy.Assign(bitmap);  // before the old graphic goes: bitmap may be this picture's own
    graphic_ = std::move(copy);
}

TPicture::TGraphicKind TPicture::Kind() const {
    if (AsIcon()) return TGraphicKind::Icon;
    if (AsMetafile()) return TGraphicKind::Metafile;
    return TGraphicKind::Bitmap;
}

const TBitmap* TPicture::AsBitmap() const { return std::get_if<TBitmap>(&graphic_); }
const TIconImage* TPicture::AsIcon() const { return std::get_if<TIconImage>(&graphic_); }
const TMetafile* TPicture::AsMetafile() const { return std::get_if<TMetafile>(&graphic_); }

int TPicture::Width() const { return SizeOf(graphic_).Width; }
int TPicture::Height() const { return SizeOf(graphic_).Height; }

}  // namespace mirvane
