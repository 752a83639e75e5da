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
std::uint8_t NearestOfPlacedOf(const std::uint8_t* indices, const std::uint32_t* entries, TColor color) {
    const hn::CappedTag<std::int32_t, kPlacedCandidates> d;
    const hn::Rebind<std::uint8_t, decltype(d)> d8;
    const auto* packed = reinterpret_cast<const std::int32_t*>(entries);
    const auto channel = hn::Set(d, 255);
    const auto red = hn::Set(d, RedOf(color)), green = hn::Set(d, GreenOf(color)), blue = hn::Set(d, BlueOf(color));
    auto best = hn::Set(d, 0x7FFFFFFF);
    for (std::size_t k = 0; k < std::size_t(kPlacedCandidates); k += hn::Lanes(d)) {
        const auto index = hn::PromoteTo(d, hn::LoadU(d8, indices + k));
        const auto entry = hn::GatherIndex(d, packed, index);
        const auto dr = hn::Sub(hn::And(entry, channel), red);
        const auto dg = hn::Sub(hn::And(hn::ShiftRight<8>(entry), channel), green);
        const auto db = hn::Sub(hn::And(hn::ShiftRight<16>(entry), channel), blue);
        const auto distance = hn::Add(hn::Add(hn::Mul(dr, dr), hn::Mul(dg, dg)), hn::Mul(db, db));
        best = hn::Min(best, hn::Or(hn::ShiftLeft<8>(distance), index));
    }
    return std::uint8_t(hn::GetLane(hn::MinOfLanes(d, best)));
}

}  // namespace HWY_NAMESPACE
}  // namespace mirvane
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace mirvane {

HWY_EXPORT(NearestOfPlacedOf);

std::uint8_t NearestOfPlaced(const std::uint8_t* indices, const std::uint32_t* entries, TColor color) {
    return HWY_DYNAMIC_DISPATCH(NearestOfPlacedOf)(indices, entries, color);
}

}  // namespace mirvane
#endif
