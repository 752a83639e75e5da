#pragma once
// The enhanced-metafile converter, run as a program of its own (mirvane-emf2svg) under a
// time limit: a converter that crashes or hangs on a hostile file fails that conversion
// and takes nothing else down. It is also the only program that links the converter
// library, whose licence (GPL-2 only) cannot be met together with the window's others.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

namespace mirvane {

// The SVG document of an enhanced metafile's bytes at width x height pixels; empty when
// the converter refuses the file, fails in any way or takes longer than its limit.
std::string ConvertEmf(std::span<const std::uint8_t> file, int width, int height);

// The converter program and the time it may take. Until set: mirvane-emf2svg beside the
// running program, else in the folder it is installed to, and 20 seconds.
void UseEmfConverter(std::string program, std::chrono::milliseconds limit);

}  // namespace mirvane
