#pragma once
// Text of metafile drawings made fit for an SVG document: the converters hand text over
// in the font's character set, or as they found it in the file.

#include <cstdint>
#include <string>
#include <string_view>

namespace mirvane {

// A Windows font's character set (lfCharSet) that the text is drawn in.
inline constexpr std::uint8_t kSymbolCharset = 2;

// Whether text in that character set and face is in the Symbol font's codes.
bool IsSymbolFont(std::uint8_t charset, const char* faceName);

// The bytes of a text drawn in a font of that character set and face, as UTF-8
// character data: the Symbol font's codes as their Unicode equivalents, every other
// character set through its code page (ANSI 1252 when there is none), the characters
// XML gives a meaning to escaped, and those it forbids replaced.
std::string SvgTextFromCodePage(std::string_view bytes, std::uint8_t charset, const char* faceName);

// Splits every "]]>" inside the CDATA sections that hold an enhanced metafile's text,
// which would end them early.
void SplitCdataEnds(std::string& svg);

}  // namespace mirvane
