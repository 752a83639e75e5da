#pragma once
// Rendering straight from file to file, a band of rows at a time: neither the pictures
// nor the result are ever held whole, so a large picture costs a few megabytes of memory
// and no more than one pass over its files.

#include "BmpCodec.h"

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

// The pictures of a rendering opened for reading band by band: the base and each map
// given (null where none is).
struct TBandInputs {
    std::array<std::unique_ptr<TBmpBandReader>, 4> Readers;  // base, shadow, light, flags
};

// Whether the pictures can be rendered band by band, decided from their headers alone,
// before any pixel is read: when every one is a bitmap file (not standard input) whose rows are stored as a
// bitmap keeps them (not compressed, no bit fields to decode; see TBmpBandReader), its
// opened reader; empty when any one is not, and the pictures are then to be loaded whole.
// Only reading the headers can fail here, and that only leads to the whole way.
std::optional<TBandInputs> CanRenderInBands(const TRenderFiles& files);

// Renders the pictures opened from files and saves the result as a bitmap file, files.Output,
// with the same bytes as loading them whole, rendering and saving the result would give.
// Throws on any failure (sizes that do not fit, a file that shrank, a target that cannot
// be written), its message naming the picture, and leaves the output as it was.
void RenderInBands(TBandInputs& inputs, const TRenderFiles& files, std::optional<std::uint64_t> seed);

}  // namespace mirvane
