// Built once for each instruction set the vector library targets (it includes this file
// again for each).

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "WordPixels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "WordPixels.h"

#include <bit>
#include <cstring>

HWY_BEFORE_NAMESPACE();
namespace mirvane {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

static_assert(std::endian::native == std::endian::little, "colours are R, G, B, 0 and pixels low byte first");

using D = hn::ScalableTag<std::int32_t>;
using V = hn::Vec<D>;
using DWord = hn::Rebind<std::uint16_t, D>;

// A channel of 5 or 6 bits widens to 8 with its top bits repeated below it (v << 3 |
// v >> 2, v << 2 | v >> 4), on the three channels of colours at once, from each
// channel's bits already at the top of its byte.
V Widen(V top, TWordLayout layout) {
    const D d;
    if (layout == TWordLayout::k555) return hn::Or(top, hn::And(hn::ShiftRight<5>(top), hn::Set(d, 0x070707)));
    return hn::Or(hn::Or(top, hn::And(hn::ShiftRight<5>(top), hn::Set(d, 0x070007))),
                  hn::And(hn::ShiftRight<6>(top), hn::Set(d, 0x000300)));
}

// Each channel's top bits, in their places of a colour.
V TopBits(V color, TWordLayout layout) { return hn::And(color, hn::Set(D(), layout == TWordLayout::k555 ? 0xF8F8F8 : 0xF8FCF8)); }

// Pixels to colours: each channel's bits moved to the top of its byte, then widened.
V Unpack(V pixel, TWordLayout layout) {
    const D d;
    const V blue = hn::And(hn::ShiftLeft<19>(pixel), hn::Set(d, 0xF80000));
    if (layout == TWordLayout::k555)
        return Widen(hn::Or(hn::Or(hn::And(hn::ShiftRight<7>(pixel), hn::Set(d, 0xF8)), hn::And(hn::ShiftLeft<6>(pixel), hn::Set(d, 0xF800))), blue),
                     layout);
    return Widen(hn::Or(hn::Or(hn::And(hn::ShiftRight<8>(pixel), hn::Set(d, 0xF8)), hn::And(hn::ShiftLeft<5>(pixel), hn::Set(d, 0xFC00))), blue),
                 layout);
}

// Colours to pixels: each channel's top bits moved to their place in the word.
V Pack(V color, TWordLayout layout) {
    const D d;
    const V blue = hn::And(hn::ShiftRight<19>(color), hn::Set(d, 0x1F));
    if (layout == TWordLayout::k555)
        return hn::Or(hn::Or(hn::ShiftLeft<7>(hn::And(color, hn::Set(d, 0xF8))), hn::And(hn::ShiftRight<6>(color), hn::Set(d, 0x3E0))), blue);
    return hn::Or(hn::Or(hn::ShiftLeft<8>(hn::And(color, hn::Set(d, 0xF8))), hn::And(hn::ShiftRight<5>(color), hn::Set(d, 0x7E0))), blue);
}

// Runs step(from, to) over whole vectors of count items of InBytes and OutBytes bytes,
// then once over copies of the last items.
template <std::size_t InBytes, std::size_t OutBytes, class Step>
void OverRow(const std::uint8_t* in, std::uint8_t* out, std::size_t count, const Step& step) {
    const std::size_t lanes = hn::Lanes(D());
    std::size_t x = 0;
    for (; x + lanes <= count; x += lanes) step(in + InBytes * x, out + OutBytes * x);
    if (x == count) return;
    HWY_ALIGN std::uint8_t from[HWY_MAX_BYTES] = {}, to[HWY_MAX_BYTES];  // a vector of items of 4 bytes at most
    std::memcpy(from, in + InBytes * x, InBytes * (count - x));
    step(from, to);
    std::memcpy(out + OutBytes * x, to, OutBytes * (count - x));
}

}  // namespace

void UnpackWordRowOf(const std::uint8_t* row, std::size_t count, TWordLayout layout, TColor* out) {
    OverRow<2, 4>(row, reinterpret_cast<std::uint8_t*>(out), count, [layout](const std::uint8_t* from, std::uint8_t* to) HWY_ATTR {
        const V pixel = hn::PromoteTo(D(), hn::LoadU(DWord(), reinterpret_cast<const std::uint16_t*>(from)));
        hn::StoreU(Unpack(pixel, layout), D(), reinterpret_cast<std::int32_t*>(to));
    });
}

void PackWordRowOf(const TColor* in, std::size_t count, TWordLayout layout, std::uint8_t* row) {
    OverRow<4, 2>(reinterpret_cast<const std::uint8_t*>(in), row, count, [layout](const std::uint8_t* from, std::uint8_t* to) HWY_ATTR {
        const V color = hn::LoadU(D(), reinterpret_cast<const std::int32_t*>(from));
        hn::StoreU(hn::DemoteTo(DWord(), Pack(color, layout)), DWord(), reinterpret_cast<std::uint16_t*>(to));
    });
}

void StoreWordColorsOf(TColor* colors, std::size_t count, TWordLayout layout) {
    auto* bytes = reinterpret_cast<std::uint8_t*>(colors);
    OverRow<4, 4>(bytes, bytes, count, [layout](const std::uint8_t* from, std::uint8_t* to) HWY_ATTR {
        const V color = hn::LoadU(D(), reinterpret_cast<const std::int32_t*>(from));
        hn::StoreU(Widen(TopBits(color, layout), layout), D(), reinterpret_cast<std::int32_t*>(to));
    });
}

}  // namespace HWY_NAMESPACE
}  // namespace mirvane
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace mirvane {

HWY_EXPORT(UnpackWordRowOf);
HWY_EXPORT(PackWordRowOf);
HWY_EXPORT(StoreWordColorsOf);

void UnpackWordRow(const std::uint8_t* row, std::size_t count, TWordLayout layout, TColor* out) {
    HWY_DYNAMIC_DISPATCH(UnpackWordRowOf)(row, count, layout, out);
}

void PackWordRow(const TColor* in, std::size_t count, TWordLayout layout, std::uint8_t* row) {
    HWY_DYNAMIC_DISPATCH(PackWordRowOf)(in, count, layout, row);
}

void StoreWordColors(TColor* colors, std::size_t count, TWordLayout layout) {
    HWY_DYNAMIC_DISPATCH(StoreWordColorsOf)(colors, count, layout);
}

}  // namespace mirvane
#endif
