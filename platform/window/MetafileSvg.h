#pragma once
// Metafiles drawn through SVG: a Windows metafile by libwmf, an enhanced one by
// libemf2svg.

#include "Picture.h"

#include <string>

namespace mirvane {

// The metafile as an SVG document sized Width x Height; empty when the converter
// refuses the file.
std::string MetafileToSvg(const TMetafile& metafile);

}  // namespace mirvane
