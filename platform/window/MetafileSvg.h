#pragma once
// Metafiles drawn through SVG: a Windows metafile by libwmf, an enhanced one by
// libemf2svg in a program of its own (EmfConverter.h).

#include "Picture.h"

#include <string>

namespace mirvane {

// The fonts a Windows metafile's text is drawn in: libwmf's own font files, or none,
// as when none of them can be found; its text is then left out and the rest drawn.
enum class TMetafileFonts : unsigned char { Installed, None };

// The metafile as an SVG document sized Width x Height, its text as UTF-8 with markup
// escaped; empty when the converter refuses the file or fails.
std::string MetafileToSvg(const TMetafile& metafile, TMetafileFonts fonts = TMetafileFonts::Installed);

}  // namespace mirvane
