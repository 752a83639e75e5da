// Built once for each instruction set Highway targets (it includes this file
// again for each).

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "RowSpread.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "RowSpread.h"

#include <bit>
#include <cstddef>
#include <cstring>

HWY_BEFORE_NAMESPACE();
namespace mirvane {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

static_assert(std::endian::native == std::endian::little, "colours are stored as bytes R, G, B, 0");

// The colours of width pixels of Bytes bytes each: whole vectors of pixels as channel
// planes, then the last pixels through copies of their bytes.
template <std::size_t Bytes>
void SpreadPixels(const std::uint8_t* row, int width, TColor* out) {
    const hn::ScalableTag<std::uint8_t> d;
    const std::size_t lanes = hn::Lanes(d), count = std::size_t(width);
    const auto spread = [d](const std::uint8_t* in, std::uint8_t* colours) HWY_ATTR {
        hn::Vec<decltype(d)> b, g, r, unused;
        if constexpr (Bytes == 3)
            hn::LoadInterleaved3(d, in, b, g, r);
        else
            hn::LoadInterleaved4(d, in, b, g, r, unused);
        hn::StoreInterleaved4(r, g, b, hn::Zero(d), d, colours);
    };
    auto* colours = reinterpret_cast<std::uint8_t*>(out);
    std::size_t x = 0;
    for (; x + lanes <= count; x += lanes) spread(row + Bytes * x, colours + 4 * x);
    if (x == count) return;
    HWY_ALIGN std::uint8_t in[4 * HWY_MAX_BYTES] = {}, last[4 * HWY_MAX_BYTES];
    std::memcpy(in, row + Bytes * x, Bytes * (count - x));
    spread(in, last);
    std::memcpy(colours + 4 * x, last, 4 * (count - x));
}

}  // namespace

void SpreadBgrRowOf(const std::uint8_t* row, int width, TColor* out) { SpreadPixels<3>(row, width, out); }
void SpreadBgrxRowOf(const std::uint8_t* row, int width, TColor* out) { SpreadPixels<4>(row, width, out); }

}  // namespace HWY_NAMESPACE
}  // namespace mirvane
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace mirvane {

HWY_EXPORT(SpreadBgrRowOf);
HWY_EXPORT(SpreadBgrxRowOf);

void SpreadBgrRow(const std::uint8_t* row, int width, TColor* out) { HWY_DYNAMIC_DISPATCH(SpreadBgrRowOf)(row, width, out); }

void SpreadBgrxRow(const std::uint8_t* row, int width, TColor* out) {
    HWY_DYNAMIC_DISPATCH(SpreadBgrxRowOf)(row, width, out);
}

}  // namespace mirvane
#endif
