#pragma once
// Icon files: the directory, and the entry drawn decoded to 32-bit pixels.

#include "Graphics.h"

#include <cstdint>
#include <span>

namespace mirvane {

// Decodes the entry with the largest area, then the greatest depth, as judged from the
// decoded images. Throws EPictureError; never reads outside the given bytes.
TIconImage ReadIco(std::span<const std::uint8_t> file);

}  // namespace mirvane
