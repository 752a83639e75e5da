#pragma once
// The row steps of the pipeline on runs of bytes and pixels, built for every processor
// the vector library knows and chosen by it at run time (RowKernels.cpp): the shadow and
// the light step, the spreading of 24-bit rows into 32-bit ones and back, and the flag
// effects. Every formula is written once there, in vector operations; the ends of rows
// go through the same operations on a copy of their bytes.

#include "FlagRuns.h"

#include <cstddef>
#include <cstdint>

namespace mirvane {

// The shadow step, a saturating subtraction of the mask's inverse, and the light step, a
// saturating addition of the mask, on count bytes of any layout; dst may be src.
void ShadowBytes(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* mask, std::size_t count);
void LightBytes(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* mask, std::size_t count);
// Both in one pass: the shadow of src, then the light of that.
void ShadowLightBytes(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* shadow, const std::uint8_t* light,
                      std::size_t count);

// The shadow step (shadow not null), then the light step (light not null), on pixels
// x0 .. x1 - 1 of a 32-bit row from src into dst, with maps of 24-bit pixels read as if
// spread to four bytes with a fourth byte of 0: the shadow step leaves fourth bytes 0,
// the light step as they were.
void SpreadMasks(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* shadow, const std::uint8_t* light,
                 int x0, int x1);

// width 24-bit pixels into 32-bit ones with a fourth byte of 0, and back.
void WidenBgr(std::uint8_t* dst, const std::uint8_t* src, int width);
void NarrowBgrx(std::uint8_t* dst, const std::uint8_t* src, int width);

// The fourth bytes of width 32-bit pixels made 0, as pixel writes leave them.
void ClearFourthBytes(std::uint8_t* row, int width);

// The flag step on pixels x0 .. x1 - 1 of the shaded row s, o the unshaded row, in layout
// L (one of PixelLayout.h's): the effects of the runs from run on (run holds x0), with
// the random colours of seed at row y; returns the run that holds x1, where the next call
// goes on.
template <class L>
const TFlagRun* FlagStep(std::uint8_t* s, const std::uint8_t* o, const TFlagRun* run, int x0, int x1, std::uint64_t seed,
                         int y);

}  // namespace mirvane
