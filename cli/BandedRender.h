#pragma once
// Rendering straight from file to file, a band of rows at a time: neither the pictures
// nor the result are ever held whole, so a large picture costs a few megabytes of memory
// and no more than one pass over its files.

#include <cstdint>
#include <optional>
#include <string>

namespace mirvane {

struct TRenderFiles {
    std::string Base;
    std::string Shadow;  // each map "" when not given
    std::string Light;
    std::string Flags;
    std::string Output;
};

// Renders and saves as loading the pictures whole, rendering and saving the result would,
// with the same bytes in the output. Returns false, having written nothing, when some
// picture cannot be read in bands (the whole way then tells the outcome); throws on any
// failure after that, leaving the output as it was.
bool RenderInBands(const TRenderFiles& files, std::optional<std::uint64_t> seed);

}  // namespace mirvane
