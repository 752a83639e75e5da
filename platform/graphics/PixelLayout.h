#pragma once
// Where rows keep the channels of a pixel: 24- and 32-bit rows as they lie in a bitmap,
// and TColor values, which the engine works every other format in.

#include "Color.h"

#include <cstdint>
#include <type_traits>

namespace mirvane {

// Bytes per pixel and the byte of each channel.
template <int N, int R, int G, int B>
struct TLayout {
    static constexpr int kBytes = N;
    static constexpr int kRed = R;
    static constexpr int kGreen = G;
    static constexpr int kBlue = B;
};
using TColorLayout = TLayout<4, 0, 1, 2>;  // TColor values
using TBgrLayout = TLayout<3, 2, 1, 0>;    // 24-bit rows
using TBgrxLayout = TLayout<4, 2, 1, 0>;   // 32-bit rows

// Pixels worked on in their own rows, with no conversion at all.
template <class L>
constexpr bool kInPlace = !std::is_same_v<L, TColorLayout>;

template <class L>
TColor ColorAt(const std::uint8_t* p) {
    return RGB(p[L::kRed], p[L::kGreen], p[L::kBlue]);
}

template <class L>
void SetColor(std::uint8_t* p, TColor c) {
    p[L::kRed] = RedOf(c);
    p[L::kGreen] = GreenOf(c);
    p[L::kBlue] = BlueOf(c);
}

}  // namespace mirvane
