#pragma once
// The kinds of picture mirvane-render tells apart by their first bytes, and by name where
// the bytes say nothing.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace mirvane {

enum class TContent : unsigned char { Bitmap, Png, Jpeg, Other };

// Enough bytes for every signature told apart here.
inline constexpr std::size_t kSignatureBytes = 8;

TContent ContentOf(std::span<const std::uint8_t> start);
// The file's kind by its first bytes; Other too when it cannot be read (reading it then
// tells why).
TContent ContentOfFile(const std::string& fileName);

// Whether the name ends as a PNG's or a JPEG's does, in any case.
bool NamesPng(const std::string& name);
bool NamesJpeg(const std::string& name);

}  // namespace mirvane
