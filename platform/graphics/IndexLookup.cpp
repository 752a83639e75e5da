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

using D = hn::ScalableTag<std::int32_t>;
using DIndex = hn::Rebind<std::uint8_t, D>;
using DBytes = hn::ScalableTag<std::uint8_t>;

// Answers for a vector of entries from x on, with the bytes' part of their place in
// high: each gathered as four bytes, of which the lowest is kept.
HWY_INLINE void LookUpVector(const std::uint8_t* table, const std::uint8_t* entries, std::uint8_t* out, std::size_t x,
                             hn::Vec<D> high) {
    const D d;
    const DIndex d8;
    const auto at = hn::Or(high, hn::PromoteTo(d, hn::LoadU(d8, entries + x)));
    const auto answers = hn::GatherOffset(d, reinterpret_cast<const std::int32_t*>(table), at);
    hn::StoreU(hn::DemoteTo(d8, hn::And(answers, hn::Set(d, 0xFF))), d8, out + x);
}

// Whole vectors of pixels, then the last ones one by one.
void LookUpRowOf(const std::uint8_t* table, const std::uint8_t* entries, std::uint8_t byte, std::uint8_t* out, std::size_t count) {
    const std::size_t lanes = hn::Lanes(D());
    const auto high = hn::Set(D(), std::int32_t(byte) << 8);
    std::size_t x = 0;
    for (; x + lanes <= count; x += lanes) LookUpVector(table, entries, out, x, high);
    for (; x < count; ++x) out[x] = table[std::size_t(byte) << 8 | entries[x]];
}

// A vector of bytes' worth of pixels at a time as channel planes, told grey and their
// greys read back a vector of answers at a time; then the last pixels one by one.
template <std::size_t PixelBytes>
bool LookUpGreys(const std::uint8_t* table, const std::uint8_t* entries, const std::uint8_t* pixels, std::uint8_t* out,
                 std::size_t count) {
    const DBytes dBytes;
    const DIndex d8;
    const std::size_t lanes = hn::Lanes(D()), byteLanes = hn::Lanes(dBytes);
    HWY_ALIGN std::uint8_t greys[HWY_MAX_BYTES];
    std::size_t x = 0;
    for (; x + byteLanes <= count; x += byteLanes) {
        hn::Vec<DBytes> first, second, third, fourth;
        if constexpr (PixelBytes == 3)
            hn::LoadInterleaved3(dBytes, pixels + 3 * x, first, second, third);
        else
            hn::LoadInterleaved4(dBytes, pixels + 4 * x, first, second, third, fourth);
        if (!hn::AllTrue(dBytes, hn::And(hn::Eq(first, second), hn::Eq(first, third)))) return false;
        hn::Store(first, dBytes, greys);
        for (std::size_t k = 0; k < byteLanes; k += lanes)
            LookUpVector(table, entries, out, x + k, hn::ShiftLeft<8>(hn::PromoteTo(D(), hn::LoadU(d8, greys + k))));
    }
    for (; x < count; ++x) {
        const std::uint8_t* p = pixels + PixelBytes * x;
        if (p[0] != p[1] || p[0] != p[2]) return false;
        out[x] = table[std::size_t(p[0]) << 8 | entries[x]];
    }
    return true;
}

bool LookUpGreyRowOf(const std::uint8_t* table, const std::uint8_t* entries, const std::uint8_t* pixels, std::size_t pixelBytes,
                     std::uint8_t* out, std::size_t count) {
    return pixelBytes == 3 ? LookUpGreys<3>(table, entries, pixels, out, count) : LookUpGreys<4>(table, entries, pixels, out, count);
}

}  // namespace HWY_NAMESPACE
}  // namespace mirvane
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace mirvane {

HWY_EXPORT(LookUpRowOf);
HWY_EXPORT(LookUpGreyRowOf);

void LookUpRow(const std::uint8_t* table, const std::uint8_t* entries, std::uint8_t byte, std::uint8_t* out, std::size_t count) {
    HWY_DYNAMIC_DISPATCH(LookUpRowOf)(table, entries, byte, out, count);
}

bool LookUpGreyRow(const std::uint8_t* table, const std::uint8_t* entries, const std::uint8_t* pixels, std::size_t pixelBytes,
                   std::uint8_t* out, std::size_t count) {
    return HWY_DYNAMIC_DISPATCH(LookUpGreyRowOf)(table, entries, pixels, pixelBytes, out, count);
}

}  // namespace mirvane
#endif
