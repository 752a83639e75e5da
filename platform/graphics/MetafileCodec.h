#pragma once
// Enhanced metafiles and Windows metafiles: structural validation and picture size.

#include "Graphics.h"

#include <cstdint>
#include <span>

namespace mirvane {

// Both validate every record against the file and return the bytes with the size in
// pixels at 96 dots per inch. Throw EPictureError.
TMetafile ReadEmf(std::span<const std::uint8_t> file);
TMetafile ReadWmf(std::span<const std::uint8_t> file);

}  // namespace mirvane
