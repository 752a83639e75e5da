#pragma once
// One graphic loaded from a picture file: a bitmap, an icon or a metafile.

#include "Bitmap.h"
#include "Graphics.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace mirvane {

// Whether TPicture::LoadFromFile reads the named file as a bitmap file (by its extension).
bool NamesBitmapFile(const std::string& fileName);

class TPicture {
public:
    enum class TGraphicKind : unsigned char { Bitmap, Icon, Metafile };

    // Starts with an empty bitmap.
    TPicture();

    // The kind is chosen by the file's extension (bmp, ico, emf, wmf, any letter case);
    // png, jpg and jpeg files become bitmaps, a JPEG turned as its EXIF orientation says.
    // On failure EPictureError, and the picture stays as it was.
    void LoadFromFile(const std::string& fileName);
    // Writes the graphic in its own format (a bitmap as a Windows bitmap file, whatever
    // the name's extension) without ever leaving a half-written target.
    void SaveToFile(const std::string& fileName) const;

    // The bitmap; an icon or a metafile is first replaced by a new empty bitmap.
    TBitmap& Bitmap();
    // The picture becomes a copy of bitmap.
    void SetBitmap(const TBitmap& bitmap);

    TGraphicKind Kind() const;
    // Read-only access for drawing; null when the picture holds another kind.
    const TBitmap* AsBitmap() const;
    const TIconImage* AsIcon() const;
    const TMetafile* AsMetafile() const;
    int Width() const;
    int Height() const;

private:
    std::variant<TBitmap, TIconImage, TMetafile> graphic_;
};

}  // namespace mirvane
