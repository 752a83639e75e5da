#pragma once
// Rendering straight from file to file, a band of rows at a time: neither the pictures
// nor the result are held whole, so a large picture costs a few megabytes of memory and
// one pass over its files.

#include "Bands.h"
#include "ByteSource.h"
#include "ExifOrientation.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace mirvane {

// As a picture's or the output's name: standard input or standard output.
inline constexpr const char* kStandardStream = "-";

struct TRenderFiles {
    std::string Base;
    std::string Shadow;  // each map "" when not given
    std::string Light;
    std::string Flags;
    std::string Output;
};

enum class TOutputFormat : unsigned char { Bitmap, Png };

// The pictures of a rendering opened for reading band by band: the base and each map
// given (null where none is), with the files the PNG readers read from.
struct TBandInputs {
    std::array<std::unique_ptr<TFileSource>, 4> Files;  // base, shadow, light, flags
    std::array<std::unique_ptr<TBandReader>, 4> Readers;
};

// Whether the pictures can be rendered band by band into format, decided from their
// headers alone, before any pixel is read: when every one is a bitmap file whose rows are
// stored as a bitmap keeps them or RLE-compressed (see OpenBmpBands), or a PNG or JPEG (a
// file, or standard input, read from standardInput; a JPEG turned as orientation says),
// and the order of rows of those read only in
// order agrees with the others' and the output's (PNG: from the top), the opened
// readers. Empty when not, and the pictures are then to be loaded whole, standard input
// not yet read (past what standardInput peeked). Throws, naming the picture, for a PNG
// or JPEG whose header is refused.
std::optional<TBandInputs> CanRenderInBands(const TRenderFiles& files, TOutputFormat format,
                                            TJpegOrientation orientation, TStreamSource& standardInput);

// Renders the pictures opened from files and saves the result in format as files.Output,
// with the same pixels (for a bitmap file the same bytes) as loading them whole,
// rendering and saving the result would give. Throws on any failure (sizes that do not
// fit, a picture that turns out damaged, a target that cannot be written), its message
// naming the picture, and leaves the output as it was.
void RenderInBands(TBandInputs& inputs, const TRenderFiles& files, TOutputFormat format,
                   std::optional<std::uint64_t> seed);

}  // namespace mirvane
