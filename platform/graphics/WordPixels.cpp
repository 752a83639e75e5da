// Built once for each instruction set Highway targets (it includes this file
// again for each).

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "WordPixels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "VectorRows-inl.h"

#include "PixelLayout.h"
#include "WordPixels.h"

#include <array>
#include <bit>
#include <cstring>

HWY_BEFORE_NAMESPACE();
namespace mirvane {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

static_assert(std::endian::native == std::endian::little, "colours are R, G, B, 0 and pixels low byte first");

// Pixels a channel plane at a time: a vector of words' worth of pixels, each channel in
// a byte of its own.
using DWords = hn::ScalableTag<std::uint16_t>;
using VWords = hn::Vec<DWords>;
using DChannel = hn::Rebind<std::uint8_t, DWords>;
using VChannel = hn::Vec<DChannel>;

// A channel of 5 or 6 bits, at the top of its byte, widened to 8 with its top bits
// repeated below it, as reads of a pixel give it; from any byte, the channel as a pixel
// stores it.
template <int Bits>
HWY_INLINE VChannel Stored(VChannel channel) {
    const DChannel d;
    return hn::Or(hn::And(channel, hn::Set(d, std::uint8_t(0xFF << (8 - Bits)))), hn::ShiftRight<Bits>(channel));
}

HWY_INLINE void StoredChannels(TWordLayout layout, VChannel& r, VChannel& g, VChannel& b) {
    r = Stored<5>(r);
    b = Stored<5>(b);
    g = layout == TWordLayout::k555 ? Stored<5>(g) : Stored<6>(g);
}

// A word below 256 as a byte.
HWY_INLINE VChannel LowBytes(VWords v) { return hn::DemoteTo(DChannel(), hn::BitCast(hn::RebindToSigned<DWords>(), v)); }

// Pixels to their channels, each channel's bits at the top of its byte, then widened.
HWY_INLINE void ChannelsOf(VWords pixel, TWordLayout layout, VChannel& r, VChannel& g, VChannel& b) {
    const DWords d;
    const bool k555 = layout == TWordLayout::k555;
    r = LowBytes(hn::And(k555 ? hn::ShiftRight<7>(pixel) : hn::ShiftRight<8>(pixel), hn::Set(d, 0xF8)));
    g = LowBytes(hn::And(k555 ? hn::ShiftRight<2>(pixel) : hn::ShiftRight<3>(pixel), hn::Set(d, k555 ? 0xF8 : 0xFC)));
    b = LowBytes(hn::And(hn::ShiftLeft<3>(pixel), hn::Set(d, 0xF8)));
    StoredChannels(layout, r, g, b);
}

// Channels to pixels: each channel's top bits moved to their place in the word.
HWY_INLINE VWords PixelsOf(VChannel r, VChannel g, VChannel b, TWordLayout layout) {
    const DWords d;
    const VWords r16 = hn::PromoteTo(d, r), g16 = hn::PromoteTo(d, g), b16 = hn::PromoteTo(d, b);
    if (layout == TWordLayout::k555)
        return hn::Or(hn::Or(hn::ShiftLeft<7>(hn::And(r16, hn::Set(d, 0xF8))), hn::ShiftLeft<2>(hn::And(g16, hn::Set(d, 0xF8)))),
                      hn::ShiftRight<3>(b16));
    return hn::Or(hn::Or(hn::ShiftLeft<8>(hn::And(r16, hn::Set(d, 0xF8))), hn::ShiftLeft<3>(hn::And(g16, hn::Set(d, 0xFC)))),
                  hn::ShiftRight<3>(b16));
}

// Runs step(from, to) over count pixels of InBytes and OutBytes bytes (4 at most), a
// vector of words' worth of pixels at a time.
template <std::size_t InBytes, std::size_t OutBytes, class Step>
void OverRow(const std::uint8_t* in, std::uint8_t* out, std::size_t count, const Step& step) {
    rows::OverPixels<OutBytes, InBytes>(
        hn::Lanes(DWords()), out, count, [&step](std::uint8_t* to, const std::uint8_t* from) HWY_ATTR { step(from, to); },
        in);
}

}  // namespace

void UnpackWordRowBgrOf(const std::uint8_t* row, std::size_t count, TWordLayout layout, std::uint8_t* bgr) {
    OverRow<2, 3>(row, bgr, count, [layout](const std::uint8_t* from, std::uint8_t* to) HWY_ATTR {
        VChannel r, g, b;
        ChannelsOf(hn::LoadU(DWords(), reinterpret_cast<const std::uint16_t*>(from)), layout, r, g, b);
        rows::StoreChannels<TBgrLayout>(DChannel(), r, g, b, hn::Zero(DChannel()), to);
    });
}

void PackWordRowBgrOf(const std::uint8_t* bgr, std::size_t count, TWordLayout layout, std::uint8_t* row) {
    OverRow<3, 2>(bgr, row, count, [layout](const std::uint8_t* from, std::uint8_t* to) HWY_ATTR {
        VChannel r, g, b;
        VChannel unused;
        rows::LoadChannels<TBgrLayout>(DChannel(), from, r, g, b, unused);
        hn::StoreU(PixelsOf(r, g, b, layout), DWords(), reinterpret_cast<std::uint16_t*>(to));
    });
}

// Byte by byte where the pixels lie, without taking them apart: every channel of 5
// bits, or, of 5-6-5 pixels, the green bytes (the second of every three) of 6, which a
// repeating pattern picks. A step of OverRow's, which starts on a pixel, takes three
// channel vectors' worth of bytes.
void StoreWordBgrOf(std::uint8_t* bgr, std::size_t count, TWordLayout layout) {
    static constexpr auto kGreens = [] {  // from byte k on, 0xFF at the green bytes of a row
        std::array<std::uint8_t, 3 * HWY_MAX_BYTES> greens{};
        for (std::size_t k = 0; k < greens.size(); ++k) greens[k] = k % 3 == 1 ? 0xFF : 0;
        return greens;
    }();
    OverRow<3, 3>(bgr, bgr, count, [layout](const std::uint8_t* from, std::uint8_t* to) HWY_ATTR {
        const DChannel d;
        for (std::size_t at = 0; at < 3 * hn::Lanes(d); at += hn::Lanes(d)) {
            const VChannel v = hn::LoadU(d, from + at);
            VChannel stored = Stored<5>(v);
            if (layout == TWordLayout::k565)
                stored = hn::IfThenElse(hn::MaskFromVec(hn::LoadU(d, kGreens.data() + at)), Stored<6>(v), stored);
            hn::StoreU(stored, d, to + at);
        }
    });
}

void UnpackWordRowOf(const std::uint8_t* row, std::size_t count, TWordLayout layout, TColor* out) {
    OverRow<2, 4>(row, reinterpret_cast<std::uint8_t*>(out), count, [layout](const std::uint8_t* from, std::uint8_t* to) HWY_ATTR {
        VChannel r, g, b;
        ChannelsOf(hn::LoadU(DWords(), reinterpret_cast<const std::uint16_t*>(from)), layout, r, g, b);
        rows::StoreChannels<TColorLayout>(DChannel(), r, g, b, hn::Zero(DChannel()), to);
    });
}

void PackWordRowOf(const TColor* in, std::size_t count, TWordLayout layout, std::uint8_t* row) {
    OverRow<4, 2>(reinterpret_cast<const std::uint8_t*>(in), row, count, [layout](const std::uint8_t* from, std::uint8_t* to) HWY_ATTR {
        VChannel r, g, b, unused;
        rows::LoadChannels<TColorLayout>(DChannel(), from, r, g, b, unused);
        hn::StoreU(PixelsOf(r, g, b, layout), DWords(), reinterpret_cast<std::uint16_t*>(to));
    });
}

void StoreWordColorsOf(TColor* colors, std::size_t count, TWordLayout layout) {
    auto* bytes = reinterpret_cast<std::uint8_t*>(colors);
    OverRow<4, 4>(bytes, bytes, count, [layout](const std::uint8_t* from, std::uint8_t* to) HWY_ATTR {
        VChannel r, g, b, unused;
        rows::LoadChannels<TColorLayout>(DChannel(), from, r, g, b, unused);
        StoredChannels(layout, r, g, b);
        rows::StoreChannels<TColorLayout>(DChannel(), r, g, b, hn::Zero(DChannel()), to);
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
HWY_EXPORT(UnpackWordRowBgrOf);
HWY_EXPORT(PackWordRowBgrOf);
HWY_EXPORT(StoreWordBgrOf);

void UnpackWordRow(const std::uint8_t* row, std::size_t count, TWordLayout layout, TColor* out) {
    HWY_DYNAMIC_DISPATCH(UnpackWordRowOf)(row, count, layout, out);
}

void PackWordRow(const TColor* in, std::size_t count, TWordLayout layout, std::uint8_t* row) {
    HWY_DYNAMIC_DISPATCH(PackWordRowOf)(in, count, layout, row);
}

void StoreWordColors(TColor* colors, std::size_t count, TWordLayout layout) {
    HWY_DYNAMIC_DISPATCH(StoreWordColorsOf)(colors, count, layout);
}

void UnpackWordRowBgr(const std::uint8_t* row, std::size_t count, TWordLayout layout, std::uint8_t* bgr) {
    HWY_DYNAMIC_DISPATCH(UnpackWordRowBgrOf)(row, count, layout, bgr);
}

void PackWordRowBgr(const std::uint8_t* bgr, std::size_t count, TWordLayout layout, std::uint8_t* row) {
    HWY_DYNAMIC_DISPATCH(PackWordRowBgrOf)(bgr, count, layout, row);
}

void StoreWordBgr(std::uint8_t* bgr, std::size_t count, TWordLayout layout) {
    HWY_DYNAMIC_DISPATCH(StoreWordBgrOf)(bgr, count, layout);
}

}  // namespace mirvane
#endif
