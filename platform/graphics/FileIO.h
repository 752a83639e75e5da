#pragma once
// Whole-file reading and a save that never leaves a half-written target.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mirvane {

// The file's bytes; EPictureError (cannot open) when it cannot be read.
std::vector<std::uint8_t> ReadFileBytes(const std::string& fileName);

// Writes bytes to a temporary file beside the target and renames it over the target,
// so a failure leaves an existing file as it was. A symbolic link is followed and its
// target replaced; the target's permission bits are kept; where the folder cannot take
// a temporary file but the target itself is writable, the target is overwritten in
// place. EPictureError (cannot create) on failure.
void WriteFileReplacing(const std::string& fileName, std::span<const std::uint8_t> bytes);

}  // namespace mirvane
