#pragma once
// What the two metafile readers share: the record cap and the picture size in pixels.

#include "Bitmap.h"
#include "Picture.h"
#include "PictureError.h"

#include <cstdint>
#include <limits>
#include <span>

namespace mirvane {

// A drawing replays every record: 2^24 is far past any real picture and bounds the work a
// hostile file can ask for.
inline constexpr std::uint64_t kMaxMetafileRecords = std::uint64_t(1) << 24;

// Pixels at 96 dots per inch for a positive extent given in units per inch, rounded to
// the nearest pixel, and at least 1 so that a non-empty picture never comes out empty.
inline std::int64_t PixelsFromExtent(std::int64_t extent, std::int64_t unitsPerInch) {
    const std::int64_t pixels = (extent * 96 + unitsPerInch / 2) / unitsPerInch;
    return pixels < 1 ? 1 : pixels;
}

// The validated metafile, or TooLargeError past the sizes an int holds. A metafile's size
// is nominal: no pixels are allocated for it, only for the part of it that is drawn, and
// that part keeps to the pixel budget where it is drawn.
inline TMetafile MakeMetafile(TMetafileKind kind, std::int64_t width, std::int64_t height,
                              std::span<const std::uint8_t> file) {
    if (width > std::numeric_limits<int>::max() || height > std::numeric_limits<int>::max()) throw TooLargeError();
    return TMetafile{kind, int(width), int(height), {file.begin(), file.end()}, std::nullopt};
}

}  // namespace mirvane
