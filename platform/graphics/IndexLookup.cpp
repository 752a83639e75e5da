// Built once for each instruction set the vector library targets (it includes this file
// again for each).

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "IndexLookup.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "IndexLookup.h"

HWY_BEFORE_NAMESPACE();
namespace mirvane {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// Whole vectors of pixels by gathers of four bytes at each place, of which the lowest is
// kept, then the last pixels one by one. With a step the gathers stop a pixel short of
// the end, so that none reads past the last pixel's bytes.
void LookUpRowOf(const std::uint8_t* table, const std::uint8_t* entries, const std::uint8_t* bytes, std::size_t step,
                 std::uint8_t* out, std::size_t count) {
    const hn::ScalableTag<std::int32_t> d;
    const hn::Rebind<std::uint8_t, decltype(d)> d8;
    const std::size_t lanes = hn::Lanes(d);
    const auto* answers = reinterpret_cast<const std::int32_t*>(table);
    const auto lowByte = hn::Set(d, 0xFF);
    const auto lookUp = [&](std::size_t x, hn::Vec<decltype(d)> high) HWY_ATTR {
        const auto at = hn::Or(high, hn::PromoteTo(d, hn::LoadU(d8, entries + x)));
        hn::StoreU(hn::DemoteTo(d8, hn::And(hn::GatherOffset(d, answers, at), lowByte)), d8, out + x);
    };
    std::size_t x = 0;
    if (step == 0) {
        const auto high = hn::Set(d, std::int32_t(bytes[0]) << 8);
        for (; x + lanes <= count; x += lanes) lookUp(x, high);
    } else {
        const auto offsets = hn::Mul(hn::Iota(d, 0), hn::Set(d, std::int32_t(step)));
        for (; x + lanes < count; x += lanes) {
            const auto* at = reinterpret_cast<const std::int32_t*>(bytes + step * x);
            lookUp(x, hn::ShiftLeft<8>(hn::And(hn::GatherOffset(d, at, offsets), lowByte)));
        }
    }
    for (; x < count; ++x) out[x] = table[std::size_t(bytes[step * x]) << 8 | entries[x]];
}

}  // namespace HWY_NAMESPACE
}  // namespace mirvane
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace mirvane {

HWY_EXPORT(LookUpRowOf);

void LookUpRow(const std::uint8_t* table, const std::uint8_t* entries, const std::uint8_t* bytes, std::size_t step,
               std::uint8_t* out, std::size_t count) {
    HWY_DYNAMIC_DISPATCH(LookUpRowOf)(table, entries, bytes, step, out, count);
}

}  // namespace mirvane
#endif
