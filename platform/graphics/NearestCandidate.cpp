// Built once for each instruction set Highway targets (it includes this file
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

using D = hn::CappedTag<std::int32_t, kPlacedCandidates>;

// Each candidate's squared distance above its index: the least key is the nearest
// entry, the lowest index on a tie. A distance takes at most 18 bits, so a key stays
// positive.
HWY_INLINE hn::Vec<D> KeysOf(hn::Vec<D> candidates, TColor color) {
    const D d;
    const auto channel = hn::Set(d, 255);
    const auto dr = hn::Sub(hn::And(candidates, channel), hn::Set(d, RedOf(color)));
    const auto dg = hn::Sub(hn::And(hn::ShiftRight<8>(candidates), channel), hn::Set(d, GreenOf(color)));
    const auto db = hn::Sub(hn::And(hn::ShiftRight<16>(candidates), channel), hn::Set(d, BlueOf(color)));
    const auto distance = hn::Add(hn::Add(hn::Mul(dr, dr), hn::Mul(dg, dg)), hn::Mul(db, db));
    return hn::Or(hn::ShiftLeft<8>(distance), hn::And(hn::ShiftRight<24>(candidates), channel));
}

// The least key, a vector of candidates at a time; the last vector ends at the last
// candidate, over some already seen, which cannot change the least.
HWY_INLINE std::uint8_t Nearest(const std::uint32_t* candidates, std::size_t count, TColor color) {
    const D d;
    const std::size_t lanes = hn::Lanes(d);
    const auto* packed = reinterpret_cast<const std::int32_t*>(candidates);
    auto best = hn::Set(d, 0x7FFFFFFF);
    for (std::size_t k = 0; k + lanes <= count; k += lanes) best = hn::Min(best, KeysOf(hn::LoadU(d, packed + k), color));
    if (count % lanes != 0) best = hn::Min(best, KeysOf(hn::LoadU(d, packed + count - lanes), color));
    return std::uint8_t(hn::GetLane(hn::MinOfLanes(d, best)));
}

std::uint8_t NearestOfCandidatesOf(const std::uint32_t* candidates, std::size_t count, TColor color) {
    return Nearest(candidates, count, color);
}

void NearestOfPlacedRowOf(const std::uint32_t* const* candidates, const TColor* colors, std::uint8_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = Nearest(candidates[i], kPlacedCandidates, colors[i]);
}

}  // namespace HWY_NAMESPACE
}  // namespace mirvane
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace mirvane {

HWY_EXPORT(NearestOfCandidatesOf);
HWY_EXPORT(NearestOfPlacedRowOf);

std::uint8_t NearestOfCandidates(const std::uint32_t* candidates, std::size_t count, TColor color) {
    return HWY_DYNAMIC_DISPATCH(NearestOfCandidatesOf)(candidates, count, color);
}

void NearestOfPlacedRow(const std::uint32_t* const* candidates, const TColor* colors, std::uint8_t* out, std::size_t count) {
    HWY_DYNAMIC_DISPATCH(NearestOfPlacedRowOf)(candidates, colors, out, count);
}

}  // namespace mirvane
#endif
