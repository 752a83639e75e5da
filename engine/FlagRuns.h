#pragma once
// A flag map's row as runs of pixels that share one effect. Flag maps are painted in
// areas, so a row holds few runs: the flag codes are looked up once per run, and the
// effects are applied a run at a time.

#include <cstdint>

namespace mirvane {

// What the flag step makes of a pixel, one value per flag code.
enum class TFlagEffect : std::uint8_t {
    Keep,
    GreyOfBase,
    RedOnly,
    GreyOfRed,
    GreenOnly,
    GreyOfGreen,
    BlueOnly,
    GreyOfBlue,
    Random,
    InverseOfBase,
    Base,
    Inverse,
    Grey,
};
inline constexpr int kFlagEffects = int(TFlagEffect::Grey) + 1;

// The effects that take the unshaded pixel rather than the shaded one.
constexpr bool TakesBase(TFlagEffect effect) {
    return effect == TFlagEffect::GreyOfBase || effect == TFlagEffect::InverseOfBase || effect == TFlagEffect::Base;
}

// Pixels from the previous run's end (0 for the first) up to End.
struct TFlagRun {
    int End;
    TFlagEffect Effect;
};

// Writes the runs of a row of width pixels (at least 1) in layout L (one of those of
// PixelLayout.h) into runs, which has room for width, and returns their count. Two runs
// side by side never share an effect; the last ends at width.
template <class L>
int FindFlagRuns(const std::uint8_t* row, int width, TFlagRun* runs);

}  // namespace mirvane
