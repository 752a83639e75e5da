// Built once for each instruction set Highway targets (it includes this file
// again for each).

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "IndexPixels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "IndexPixels.h"

#include <algorithm>
#include <bit>

HWY_BEFORE_NAMESPACE();
namespace mirvane {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

static_assert(std::endian::native == std::endian::little, "two indices are read as one word, the first in its low byte");

// A word holds two pixels' indices or, as a packed byte, two pixels.
using DWords = hn::ScalableTag<std::uint16_t>;
using DPairs = hn::Repartition<std::uint8_t, DWords>;  // the indices, two a word
using DPacked = hn::Rebind<std::uint8_t, DWords>;      // the packed bytes, one a word

void UnpackNibbleRowOf(const std::uint8_t* row, std::size_t count, std::uint8_t* indices) {
    const std::size_t pairs = count / 2;
    std::size_t i = 0;
#if HWY_TARGET != HWY_SCALAR  // a scalar word cannot be taken apart into its two bytes
    const DWords d;
    for (const std::size_t lanes = hn::Lanes(d); i + lanes <= pairs; i += lanes) {
        const auto packed = hn::PromoteTo(d, hn::LoadU(DPacked(), row + i));
        const auto two = hn::Or(hn::ShiftRight<4>(packed), hn::ShiftLeft<8>(hn::And(packed, hn::Set(d, 15))));
        hn::StoreU(hn::BitCast(DPairs(), two), DPairs(), indices + 2 * i);
    }
#endif
    for (; i < pairs; ++i) {
        indices[2 * i] = std::uint8_t(row[i] >> 4);
        indices[2 * i + 1] = std::uint8_t(row[i] & 15);
    }
    if (count & 1) indices[2 * pairs] = std::uint8_t(row[pairs] >> 4);
}

void PackNibbleRowOf(const std::uint8_t* indices, std::size_t count, std::uint8_t* row) {
    const std::size_t pairs = count / 2;
    std::size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    const DWords d;
    const hn::RebindToSigned<DWords> dSigned;
    for (const std::size_t lanes = hn::Lanes(d); i + lanes <= pairs; i += lanes) {
        const auto two = hn::BitCast(d, hn::LoadU(DPairs(), indices + 2 * i));
        const auto packed = hn::Or(hn::ShiftLeft<4>(hn::And(two, hn::Set(d, 15))), hn::And(hn::ShiftRight<8>(two), hn::Set(d, 15)));
        // Every packed byte is below 256, so the demotion's saturation never acts.
        hn::StoreU(hn::DemoteTo(DPacked(), hn::BitCast(dSigned, packed)), DPacked(), row + i);
    }
#endif
    for (; i < pairs; ++i) row[i] = std::uint8_t((indices[2 * i] & 15) << 4 | (indices[2 * i + 1] & 15));
    if (count & 1) row[pairs] = std::uint8_t((indices[2 * pairs] & 15) << 4);
}

std::uint8_t HighestIndexOf(const std::uint8_t* indices, std::size_t count) {
    const hn::ScalableTag<std::uint8_t> d;
    const std::size_t lanes = hn::Lanes(d);
    auto highest = hn::Zero(d);
    std::size_t x = 0;
    for (; x + lanes <= count; x += lanes) highest = hn::Max(highest, hn::LoadU(d, indices + x));
    HWY_ALIGN std::uint8_t lanesHighest[HWY_MAX_BYTES];  // Highway 1.0 has no byte reduction here
    hn::Store(highest, d, lanesHighest);
    std::uint8_t found = *std::max_element(lanesHighest, lanesHighest + lanes);
    for (; x < count; ++x) found = std::max(found, indices[x]);
    return found;
}

}  // namespace HWY_NAMESPACE
}  // namespace mirvane
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace mirvane {

HWY_EXPORT(UnpackNibbleRowOf);
HWY_EXPORT(PackNibbleRowOf);
HWY_EXPORT(HighestIndexOf);

void UnpackNibbleRow(const std::uint8_t* row, std::size_t count, std::uint8_t* indices) {
    HWY_DYNAMIC_DISPATCH(UnpackNibbleRowOf)(row, count, indices);
}

void PackNibbleRow(const std::uint8_t* indices, std::size_t count, std::uint8_t* row) {
    HWY_DYNAMIC_DISPATCH(PackNibbleRowOf)(indices, count, row);
}

std::uint8_t HighestIndex(const std::uint8_t* indices, std::size_t count) {
    return HWY_DYNAMIC_DISPATCH(HighestIndexOf)(indices, count);
}

}  // namespace mirvane
#endif
