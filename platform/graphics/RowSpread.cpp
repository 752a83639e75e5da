// Built once for each instruction set Highway targets (it includes this file
// again for each).

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "RowSpread.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "VectorRows-inl.h"

#include "PixelLayout.h"
#include "RowSpread.h"

#include <bit>
#include <type_traits>
#include <cstddef>
#include <cstring>

HWY_BEFORE_NAMESPACE();
namespace mirvane {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

static_assert(std::endian::native == std::endian::little, "colours are stored as bytes R, G, B, 0");

// The colours of width pixels of Bytes bytes each, a vector of pixels at a time.
template <std::size_t Bytes>
void SpreadPixels(const std::uint8_t* row, int width, TColor* out) {
    const hn::ScalableTag<std::uint8_t> d;
    rows::OverPixels<4, Bytes>(
        hn::Lanes(d), reinterpret_cast<std::uint8_t*>(out), std::size_t(width),
        [d](std::uint8_t* colours, const std::uint8_t* in) HWY_ATTR {
            hn::Vec<decltype(d)> r, g, b, unused;
            rows::LoadChannels<std::conditional_t<Bytes == 3, TBgrLayout, TBgrxLayout>>(d, in, r, g, b, unused);
            rows::StoreChannels<TColorLayout>(d, r, g, b, hn::Zero(d), colours);
        },
        row);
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
