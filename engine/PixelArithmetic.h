#pragma once
// The arithmetic every row path of the engine shares, written once: the channel mean
// that the grey effects take, and the random colour of a pixel.

#include "Color.h"

#include <cstdint>

namespace mirvane {

// The mean of three channel bytes with a byte of 0 counted as 128 (csAverage), so black
// gives 128 and the result lies between 1 and 255.
constexpr std::uint8_t AverageOf(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const auto counted = [](std::uint8_t c) { return c == 0 ? 128u : unsigned(c); };
    return std::uint8_t((counted(r) + counted(g) + counted(b)) / 3);
}

// The colour a random-colour flag gives the pixel (x, y) is uniform over 0 .. 0xFFFFFF
// and a function of the seed and the position only, so the order of visiting pixels
// never changes which pixel gets which colour. The row kernels work it out for a run of
// pixels at once, in Highway's vector operations, from the same steps.

// SplitMix64's steps on z in place, through Ops' shifts, XORs and multiplications by a
// constant: z is a 64-bit word, with the plain operators, or a vector of them, with the
// row kernels' vector operations. Taken by reference because vectors are passed by
// value differently by different instruction sets.
struct TWordOps {
    template <int Bits>
    static constexpr std::uint64_t ShiftRight(std::uint64_t z) {
        return z >> Bits;
    }
    static constexpr std::uint64_t Xor(std::uint64_t a, std::uint64_t b) { return a ^ b; }
    static constexpr std::uint64_t Mul(std::uint64_t z, std::uint64_t k) { return z * k; }
};

#include "SplitMix64Steps.inc"

inline std::uint64_t SplitMix64(std::uint64_t z) {
    SplitMix64In(z);
    return z;
}

// The position of pixel (x, y): (y << 32) | x.
inline std::uint64_t RandomPosition(int x, int y) { return (std::uint64_t(std::uint32_t(y)) << 32) | std::uint32_t(x); }

// What SplitMix64 mixes for the pixel at position; it grows by kRandomStep from one
// position to the next.
constexpr std::uint64_t kRandomStep = 0x9E3779B97F4A7C15ull;
inline std::uint64_t RandomMixOf(std::uint64_t seed, std::uint64_t position) { return seed + kRandomStep * (position + 1); }

// The random colour of pixel (x, y) for seed, one pixel at a time: the low 24 bits of
// the pixel's mix.
inline TColor RandomColorAt(std::uint64_t seed, int x, int y) {
    return TColor(SplitMix64(RandomMixOf(seed, RandomPosition(x, y))) & 0xFFFFFF);
}

}  // namespace mirvane
