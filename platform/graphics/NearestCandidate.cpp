// Built once for each instruction set the vector library targets (it includes this file
// again for each).

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "NearestCandidate.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "NearestCandidate.h"

#include <cstddef>
#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace mirvane {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// Each candidate's squared distance above its index, the least of them kept lane by lane:
// the least key is the nearest entry, the lowest index on a tie. A distance takes at most
// 18 bits, so a key stays positive.
HWY_INLINE std::uint8_t Nearest(const std::uint32_t* candidates, TColor color) {
    const hn::CappedTag<std::int32_t, kPlacedCandidates> d;
    const auto* packed = reinterpret_cast<const std::int32_t*>(candidates);
    const auto channel = hn::Set(d, 255);
    const auto red = hn::Set(d, RedOf(color)), green = hn::Set(d, GreenOf(color)), blue = hn::Set(d, BlueOf(color));
    auto best = hn::Set(d, 0x7FFFFFFF);
    for (std::size_t k = 0; k < std::size_t(kPlacedCandidates); k += hn::Lanes(d)) {
        const auto entry = hn::LoadU(d, packed + k);
        const auto dr = hn::Sub(hn::And(entry, channel), red);
        const auto dg = hn::Sub(hn::And(hn::ShiftRight<8>(entry), channel), green);
        const auto db = hn::Sub(hn::And(hn::ShiftRight<16>(entry), channel), blue);
        const auto distance = hn::Add(hn::Add(hn::Mul(dr, dr), hn::Mul(dg, dg)), hn::Mul(db, db));
        best = hn::Min(best, hn::Or(hn::ShiftLeft<8>(distance), hn::And(hn::ShiftRight<24>(entry), channel)));
    }
    return std::uint8_t(hn::GetLane(hn::MinOfLanes(d, best)));
}

std::uint8_t NearestOfPlacedOf(const std::uint32_t* candidates, TColor color) { return Nearest(candidates, color); }

void NearestOfPlacedRowOf(const std::uint32_t* const* candidates, const TColor* colors, std::uint8_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = Nearest(candidates[i], colors[i]);
}

}  // namespace HWY_NAMESPACE
}  // namespace mirvane
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace mirvane {

HWY_EXPORT(NearestOfPlacedOf);
HWY_EXPORT(NearestOfPlacedRowOf);

std::uint8_t NearestOfPlaced(const std::uint32_t* candidates, TColor color) {
    return HWY_DYNAMIC_DISPATCH(NearestOfPlacedOf)(candidates, color);
}

void NearestOfPlacedRow(const std::uint32_t* const* candidates, const TColor* colors, std::uint8_t* out, std::size_t count) {
    HWY_DYNAMIC_DISPATCH(NearestOfPlacedRowOf)(candidates, colors, out, count);
}

}  // namespace mirvane
#endif
