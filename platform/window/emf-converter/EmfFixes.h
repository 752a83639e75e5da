#pragma once
// What an enhanced metafile needs before the converter draws it as the platform would,
// and its SVG after: each fix works on the file's or the document's bytes alone.

#include <cstdint>
#include <string>
#include <vector>

namespace mirvane {

// The file with a record that selects the white stock brush put first: a device context
// starts with it selected, which the converter does not assume (it fills with black).
// The header's byte count becomes the file's, its record count one more.
std::vector<char> WithWhiteBrush(const std::vector<std::uint8_t>& file);

// Face names of fonts with characters that would end or break an XML attribute, and
// that no real font's name holds, get spaces in their place.
void WithPlainFaceNames(std::vector<char>& bytes);

}  // namespace mirvane
