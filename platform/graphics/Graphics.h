#pragma once
// The graphics other than bitmaps that picture files hold, as their readers give them:
// an icon's chosen image and a metafile's bytes.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace mirvane {

// The image an icon shows, decoded to 32-bit pixels with straight alpha.
struct TIconImage {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint32_t> Argb;  // 0xAARRGGBB, top row first, Width * Height values
    std::vector<std::uint8_t> FileBytes;  // the icon file as read, for saving it again
};

enum class TMetafileKind : unsigned char { Emf, Wmf };

// A validated metafile, kept as its bytes for drawing.
struct TMetafile {
    TMetafileKind Kind = TMetafileKind::Emf;
    int Width = 0;   // pixels at 96 dots per inch; nominal, nothing is allocated for it
    int Height = 0;
    std::vector<std::uint8_t> Bytes;
    // What the window made of it to draw it, made at the first draw and kept with the
    // picture (shared by its copies), so that a metafile is converted once; null inside
    // where the conversion failed. Opaque here: only the window layer knows its type.
    mutable std::optional<std::shared_ptr<const void>> Drawing;
};

}  // namespace mirvane
