// The runs of flag rows, their ends found in vector operations, built once for each
// instruction set Highway targets (it includes this file again for each) and
// chosen at run time.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "FlagRuns.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "FlagRuns.h"
#include "PixelLayout.h"

#include <array>
#include <cstddef>
#include <type_traits>

HWY_BEFORE_NAMESPACE();
namespace mirvane {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

struct TFlagCode {
    TColor Color;
    TFlagEffect Effect;
};

constexpr TFlagCode kFlagCodes[] = {
    {clBlack, TFlagEffect::GreyOfBase}, {clMaroon, TFlagEffect::RedOnly},      {clRed, TFlagEffect::GreyOfRed},
    {clGreen, TFlagEffect::GreenOnly},  {clLime, TFlagEffect::GreyOfGreen},    {clNavy, TFlagEffect::BlueOnly},
    {clPurple, TFlagEffect::Random},    {clTeal, TFlagEffect::InverseOfBase}, {clBlue, TFlagEffect::GreyOfBlue},
    {clFuchsia, TFlagEffect::Base},     {clAqua, TFlagEffect::Inverse},        {clWhite, TFlagEffect::Grey},
};

// The flag codes' channels are 0x00, 0x80 or 0xFF, told apart by their top and bottom
// bits: six bits that give each code a slot of its own in a table of 64.
constexpr std::uint32_t FlagSlot(TColor f) {
    return ((f >> 7) & 1) | ((f << 1) & 2) | ((f >> 13) & 4) | ((f >> 5) & 8) | ((f >> 19) & 16) | ((f >> 11) & 32);
}

constexpr std::array<TFlagCode, 64> MakeFlagTable() {
    std::array<TFlagCode, 64> table{};
    for (TFlagCode& slot : table) slot = {0xFFFFFFFFu, TFlagEffect::Keep};  // matches no colour
    for (const TFlagCode& code : kFlagCodes) table[FlagSlot(code.Color)] = code;
    return table;
}

constexpr std::array<TFlagCode, 64> kFlagTable = MakeFlagTable();

constexpr bool FlagTableHoldsEveryCode() {
    for (const TFlagCode& code : kFlagCodes)
        if (kFlagTable[FlagSlot(code.Color)].Color != code.Color) return false;
    return true;
}
static_assert(FlagTableHoldsEveryCode(), "two flag codes share a slot");

TFlagEffect EffectOf(TColor f) {
    const TFlagCode& slot = kFlagTable[FlagSlot(f)];
    return slot.Color == f ? slot.Effect : TFlagEffect::Keep;
}

// Where a run ends: the first byte from i on, before end, where row f differs from
// itself one pixel of N bytes earlier; end if there is none. A run may so end early, at
// a differing unused fourth byte; the runs of one effect are joined after. Four vectors
// at a time are passed over while they hold no change, then one at a time, and the
// bytes after the last whole vector one by one.
template <std::size_t N>
HWY_INLINE std::size_t FirstChange(const std::uint8_t* f, std::size_t i, std::size_t end) {
    const hn::ScalableTag<std::uint8_t> d;
    const std::size_t lanes = hn::Lanes(d);
    const auto same = [&](std::size_t at) HWY_ATTR { return hn::Eq(hn::LoadU(d, f + at), hn::LoadU(d, f + at - N)); };
    for (; i + 4 * lanes <= end; i += 4 * lanes) {
        const auto all = hn::And(hn::And(same(i), same(i + lanes)), hn::And(same(i + 2 * lanes), same(i + 3 * lanes)));
        if (!hn::AllTrue(d, all)) break;
    }
    for (; i + lanes <= end; i += lanes) {
        const std::intptr_t at = hn::FindFirstTrue(d, hn::Not(same(i)));
        if (at >= 0) return i + std::size_t(at);
    }
    while (i < end && f[i] == f[i - N]) ++i;
    return i;
}

template <class L>
int RunsOfRow(const std::uint8_t* row, int width, TFlagRun* runs) {
    constexpr std::size_t N = L::kBytes;
    const std::size_t end = std::size_t(width) * N;
    int count = 0;
    for (int x = 0; x < width;) {
        const int next = int(FirstChange<N>(row, std::size_t(x + 1) * N, end) / N);
        const TFlagEffect effect = EffectOf(ColorAt<L>(row + std::size_t(x) * N));
        if (count > 0 && runs[count - 1].Effect == effect)
            runs[count - 1].End = next;
        else
            runs[count++] = {next, effect};
        x = next;
    }
    return count;
}

}  // namespace

int RunsBgrOf(const std::uint8_t* row, int width, TFlagRun* runs) { return RunsOfRow<TBgrLayout>(row, width, runs); }
int RunsBgrxOf(const std::uint8_t* row, int width, TFlagRun* runs) { return RunsOfRow<TBgrxLayout>(row, width, runs); }
int RunsColorsOf(const std::uint8_t* row, int width, TFlagRun* runs) { return RunsOfRow<TColorLayout>(row, width, runs); }

}  // namespace HWY_NAMESPACE
}  // namespace mirvane
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace mirvane {

HWY_EXPORT(RunsBgrOf);
HWY_EXPORT(RunsBgrxOf);
HWY_EXPORT(RunsColorsOf);

template <class L>
int FindFlagRuns(const std::uint8_t* row, int width, TFlagRun* runs) {
    if constexpr (std::is_same_v<L, TBgrLayout>)
        return HWY_DYNAMIC_DISPATCH(RunsBgrOf)(row, width, runs);
    else if constexpr (std::is_same_v<L, TBgrxLayout>)
        return HWY_DYNAMIC_DISPATCH(RunsBgrxOf)(row, width, runs);
    else
        return HWY_DYNAMIC_DISPATCH(RunsColorsOf)(row, width, runs);
}

template int FindFlagRuns<TBgrLayout>(const std::uint8_t*, int, TFlagRun*);
template int FindFlagRuns<TBgrxLayout>(const std::uint8_t*, int, TFlagRun*);
template int FindFlagRuns<TColorLayout>(const std::uint8_t*, int, TFlagRun*);

}  // namespace mirvane
#endif
