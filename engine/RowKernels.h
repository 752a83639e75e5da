#pragma once
// The row steps of the pipeline on runs of bytes and pixels, built for every processor
// Highway knows and chosen by it at run time (RowKernels.cpp): the shadow and
// the light step, the narrowing of 32-bit rows to 24-bit ones, the flag effects, and all
// of them on rows in place. Every formula is written once there, in vector operations;
// the ends of rows go through the same operations on a copy of their bytes.

#include "FlagRuns.h"

#include <cstddef>
#include <cstdint>

namespace mirvane {

// The shadow step, a saturating subtraction of the mask's inverse, and the light step, a
// saturating addition of the mask, on count bytes of any layout; dst may be src.
void ShadowBytes(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* mask, std::size_t count);
void LightBytes(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* mask, std::size_t count);

// width 32-bit pixels into 24-bit ones.
void NarrowBgrx(std::uint8_t* dst, const std::uint8_t* src, int width);

// The flag step on pixels x0 .. x1 - 1 of the shaded row s, o the unshaded row, in layout
// L (one of PixelLayout.h's): the effects of the runs from run on (run holds x0), with
// the random colours of seed at row y; returns the run that holds x1, where the next call
// goes on.
template <class L>
const TFlagRun* FlagStep(std::uint8_t* s, const std::uint8_t* o, const TFlagRun* run, int x0, int x1, std::uint64_t seed,
                         int y);


// A shadow or light map's row as the steps on rows in place read it: in the target's
// layout, or 24-bit pixels spread onto a 32-bit target in registers; and whether its
// fourth bytes are known to be 0 (those of a 32-bit map may be anything, a row spread
// from another format has them 0, and with them the shadow step's results). No row: no
// such map.
struct TMaskRow {
    const std::uint8_t* Row = nullptr;
    bool SpreadBgr = false;
    bool ZeroFourthBytes = false;
};

// Every step on the row s of width pixels in layout L (24- or 32-bit), o the unshaded
// row: the shadow and light steps, then the flag effects of the runs from runs on (null:
// no flag map), with the random colours of seed at row y. A 32-bit row's fourth bytes end
// 0, as pixel writes leave them; s may be o where there are no runs.
template <class L>
void InPlaceRow(std::uint8_t* s, const std::uint8_t* o, int width, const TMaskRow& shadow, const TMaskRow& light,
                const TFlagRun* runs, std::uint64_t seed, int y);

}  // namespace mirvane
