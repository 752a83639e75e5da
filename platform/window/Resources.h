#pragma once
// The program's embedded resources (Qt's resource system), read through our picture layer.

#include "Bitmap.h"
#include "Picture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mirvane {

// The bytes of the resource of that name; Exception when the program has none.
std::vector<std::uint8_t> ResourceBytes(const std::string& name);
// A bitmap resource; EPictureError when it is damaged.
TBitmap LoadBitmapResource(const std::string& name);
// An icon resource; EPictureError when it is damaged.
TIconImage LoadIconResource(const std::string& name);

}  // namespace mirvane
