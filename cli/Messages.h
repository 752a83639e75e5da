#pragma once
// What mirvane-render says when a picture fails: which picture (its role and name), then
// why, in English.

#include "Exception.h"
#include "PictureError.h"

#include <string>
#include <string_view>

namespace mirvane {

// The roles of the pictures of a rendering, in the order of their slots.
inline constexpr std::string_view kInputRoles[] = {"base picture", "shadow map", "light map", "flag map"};
inline constexpr std::string_view kOutputRole = "output";

// The error of the picture playing role, named name ("-": standard input or output),
// as the command line words it: "shadow map s.png: not a valid PNG picture: ...".
Exception PictureFailure(std::string_view role, const std::string& name, const EPictureError& error);

}  // namespace mirvane
