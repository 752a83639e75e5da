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

// Whole vectors of pixels, each answer gathered as four bytes of which the lowest is
// kept, then the last pixels one by one. With a step the bytes are taken from their
// pixels as a channel plane, a vector of bytes at a time, and read back a vector of
// answers at a time.
void LookUpRowOf(const std::uint8_t* table, const std::uint8_t* entries, const std::uint8_t* bytes, std::size_t step,
                 std::uint8_t* out, std::size_t count) {
    const hn::ScalableTag<std::int32_t> d;
    const hn::Rebind<std::uint8_t, decltype(d)> d8;
    const hn::ScalableTag<std::uint8_t> dBytes;
    const std::size_t lanes = hn::Lanes(d), byteLanes = hn::Lanes(dBytes);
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
    } else if (step == 3 || step == 4) {
        HWY_ALIGN std::uint8_t plane[HWY_MAX_BYTES];
        for (; x + byteLanes <= count; x += byteLanes) {
            hn::Vec<decltype(dBytes)> first, second, third, fourth;
            if (step == 3)
                hn::LoadInterleaved3(dBytes, bytes + 3 * x, first, second, third);
            else
                hn::LoadInterleaved4(dBytes, bytes + 4 * x, first, second, third, fourth);
            hn::Store(first, dBytes, plane);
            for (std::size_t k = 0; k < byteLanes; k += lanes)
                lookUp(x + k, hn::ShiftLeft<8>(hn::PromoteTo(d, hn::LoadU(d8, plane + k))));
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
