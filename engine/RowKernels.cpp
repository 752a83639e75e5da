// The row steps in vector operations, built once for each instruction set the vector
// library targets (it includes this file again for each) and chosen at run time.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "RowKernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "VectorRows-inl.h"

#include "PixelArithmetic.h"
#include "PixelLayout.h"
#include "RowKernels.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

HWY_BEFORE_NAMESPACE();
namespace mirvane {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<std::uint8_t>;
using V = hn::Vec<D>;

// --- Going over rows -------------------------------------------------------------------

// group(d, s...) on pixels x0 .. x1 - 1 a vector's lanes at a time: d the pixels of dst,
// DstBytes bytes each, read and written; s those of each source, of its SrcBytes each.
template <std::size_t DstBytes, std::size_t... SrcBytes, class Group, class... Src>
HWY_INLINE void PixelGroups(std::uint8_t* dst, std::size_t x0, std::size_t x1, const Group& group, const Src*... src) {
    rows::OverPixels<DstBytes, SrcBytes...>(hn::Lanes(D()), dst + DstBytes * x0, x1 - x0, group, (src + SrcBytes * x0)...);
}

template <class>
constexpr std::size_t kOneByte = 1;

// dst[i] = step(src[i], mask[i]...) on count bytes; dst may be src.
template <class Step, class... Masks>
HWY_INLINE void MapBytes(std::uint8_t* dst, const std::uint8_t* src, std::size_t count, const Step& step,
                         const Masks*... masks) {
    const D d;
    PixelGroups<1, 1, kOneByte<Masks>...>(
        dst, 0, count,
        [&](std::uint8_t* out, const std::uint8_t* in, const auto*... m) HWY_ATTR {
            hn::StoreU(step(hn::LoadU(d, in), hn::LoadU(d, m)...), d, out);
        },
        src, masks...);
}

// --- The shadow and light steps ---------------------------------------------------------

HWY_INLINE V Shadowed(V v, V mask) { return hn::SaturatedSub(v, hn::Not(mask)); }
HWY_INLINE V Lighted(V v, V mask) { return hn::SaturatedAdd(v, mask); }

void ShadowRun(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* mask, std::size_t count) {
    MapBytes(dst, src, count, [](V v, V m) HWY_ATTR { return Shadowed(v, m); }, mask);
}

void LightRun(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* mask, std::size_t count) {
    MapBytes(dst, src, count, [](V v, V m) HWY_ATTR { return Lighted(v, m); }, mask);
}

void ShadowLightRun(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* shadow, const std::uint8_t* light,
                    std::size_t count) {
    MapBytes(dst, src, count, [](V v, V s, V l) HWY_ATTR { return Lighted(Shadowed(v, s), l); }, shadow, light);
}

// --- 32-bit rows with 24-bit maps -------------------------------------------------------

#if HWY_TARGET != HWY_SCALAR
// 24-bit map pixels spread to four bytes, the fourth 0, in registers: the bytes loaded
// at map in one piece, their words moved to where each sixteen-byte block finds the
// twelve bytes of its four pixels (words), then spread within the blocks (bytes).
template <class WordOrder>
HWY_INLINE V SpreadAt(const std::uint8_t* map, WordOrder words, V bytes) {
    const D d;
    const hn::Repartition<std::uint32_t, D> d32;
    return hn::TableLookupBytesOr0(hn::BitCast(d, hn::TableLookupLanes(hn::BitCast(d32, hn::LoadU(d, map)), words)), bytes);
}
#endif

// The shadow step (Shadow) and the light step (Light) on a vector's lanes of 32-bit
// pixels from src into dst, with maps of 24-bit pixels read as if spread to four bytes
// with a fourth byte of 0: a quarter of the pixels to each vector. The last quarter's
// map bytes are loaded from the group's last vector of them, so that no load reaches
// past the group.
template <bool Shadow, bool Light>
HWY_INLINE void SpreadMaskGroup(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* shadow,
                                const std::uint8_t* light) {
    const D d;
#if HWY_TARGET == HWY_SCALAR
    // One byte a vector: the map's three bytes, then one of 0.
    for (std::size_t k = 0; k < 4; ++k) {
        V v = hn::LoadU(d, src + k);
        if constexpr (Shadow) v = Shadowed(v, k < 3 ? hn::Set(d, shadow[k]) : hn::Zero(d));
        if constexpr (Light) v = Lighted(v, k < 3 ? hn::Set(d, light[k]) : hn::Zero(d));
        hn::StoreU(v, d, dst + k);
    }
#else
    const hn::Repartition<std::uint32_t, D> d32;
    const std::size_t lanes = hn::Lanes(d), blocks = lanes / 16;
    // Word i: map word 3 (i / 4) + min(i % 4, 2); the fourth word of each block is not used.
    const auto word = hn::Iota(d32, 0);
    const auto order = hn::Add(hn::Mul(hn::ShiftRight<2>(word), hn::Set(d32, 3)), hn::Min(hn::And(word, hn::Set(d32, 3)), hn::Set(d32, 2)));
    const auto words = hn::IndicesFromVec(d32, order);
    const auto lastWords = hn::IndicesFromVec(d32, hn::Add(order, hn::Set(d32, std::uint32_t(blocks))));
    // Byte 4p + c of a block: byte 3p + c of its twelve, c = 3 none (0).
    const V at = hn::And(hn::Iota(d, 0), hn::Set(d, 15));
    const V pixel = hn::ShiftRight<2>(at), channel = hn::And(at, hn::Set(d, 3));
    const V bytes = hn::IfThenElse(hn::Eq(channel, hn::Set(d, 3)), hn::Set(d, 0x80),
                                   hn::Add(hn::Add(pixel, pixel), hn::Add(pixel, channel)));
    for (std::size_t k = 0; k < 4; ++k) {
        // The map bytes of quarter k, 12 per block, from 12 k blocks on; the last quarter's
        // are loaded from two vectors on, and so lie blocks words later in the order.
        const std::size_t from = k < 3 ? 12 * blocks * k : 2 * lanes;
        V v = hn::LoadU(d, src + k * lanes);
        if constexpr (Shadow)
            v = Shadowed(v, k < 3 ? SpreadAt(shadow + from, words, bytes) : SpreadAt(shadow + from, lastWords, bytes));
        if constexpr (Light)
            v = Lighted(v, k < 3 ? SpreadAt(light + from, words, bytes) : SpreadAt(light + from, lastWords, bytes));
        hn::StoreU(v, d, dst + k * lanes);
    }
#endif
}

template <bool Shadow, bool Light>
void SpreadMaskRun(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* shadow, const std::uint8_t* light, int x0,
                   int x1) {
    // A map absent from the step is passed as the other one, and not read.
    PixelGroups<4, 4, 3, 3>(
        dst, std::size_t(x0), std::size_t(x1),
        [](std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* s, const std::uint8_t* l) HWY_ATTR {
            SpreadMaskGroup<Shadow, Light>(out, in, s, l);
        },
        src, Shadow ? shadow : light, Light ? light : shadow);
}

// --- Pixels as channel planes ------------------------------------------------------------

template <class L>
HWY_INLINE void LoadChannels(const std::uint8_t* p, V& r, V& g, V& b, V& x) {
    rows::LoadChannels<L>(D(), p, r, g, b, x);
}

template <class L>
HWY_INLINE void StoreChannels(V r, V g, V b, V x, std::uint8_t* p) {
    rows::StoreChannels<L>(D(), r, g, b, x, p);
}

// The mean of three channels with a channel of 0 counted as 128 (AverageOf): the sums of
// the even and of the odd lanes in 16 bits, divided by 3 as a multiplication's high half.
constexpr std::uint16_t kThirdAsHighHalf = 0x5556;

constexpr bool ThirdAsHighHalf() {
    for (std::uint32_t sum = 0; sum <= 3 * 255; ++sum)
        if ((sum * kThirdAsHighHalf) >> 16 != sum / 3) return false;
    return true;
}
static_assert(ThirdAsHighHalf(), "the averages' division by 3 must be exact");

HWY_INLINE V Average(V r, V g, V b) {
    const D d;
#if HWY_TARGET == HWY_SCALAR
    // One lane has no pairs of lanes to sum in 16 bits: the plain mean.
    return hn::Set(d, AverageOf(hn::GetLane(r), hn::GetLane(g), hn::GetLane(b)));
#else
    const hn::Repartition<std::uint16_t, D> d16;
    const auto counted = [d](V c) HWY_ATTR { return hn::IfThenElse(hn::Eq(c, hn::Zero(d)), hn::Set(d, 0x80), c); };
    const auto even = [d16](V c) HWY_ATTR { return hn::And(hn::BitCast(d16, c), hn::Set(d16, 0xFF)); };
    const auto odd = [d16](V c) HWY_ATTR { return hn::ShiftRight<8>(hn::BitCast(d16, c)); };
    r = counted(r), g = counted(g), b = counted(b);
    const auto third = hn::Set(d16, kThirdAsHighHalf);
    const auto evens = hn::MulHigh(hn::Add(hn::Add(even(r), even(g)), even(b)), third);
    const auto odds = hn::MulHigh(hn::Add(hn::Add(odd(r), odd(g)), odd(b)), third);
    return hn::BitCast(d, hn::Or(evens, hn::ShiftLeft<8>(odds)));
#endif
}

// --- The flag effects --------------------------------------------------------------------

// The effects that take each byte by itself, in lanes of T: three-byte pixels' bytes as
// they lie, four-byte pixels as words. Each keeps, inverts or clears the bytes that the
// mask of the byte's channel, MaskBits, selects, and clears the others (the colour bytes
// for all but the three of one channel; Inverse keeps a fourth byte).
template <TFlagEffect E>
constexpr int kKeptChannel = E == TFlagEffect::RedOnly ? 0 : E == TFlagEffect::GreenOnly ? 1 : E == TFlagEffect::BlueOnly ? 2 : -1;

template <TFlagEffect E>
constexpr bool kBytewise = E == TFlagEffect::Inverse || E == TFlagEffect::InverseOfBase || E == TFlagEffect::Base || kKeptChannel<E> >= 0;

template <class L>
using TColourLane = std::conditional_t<L::kBytes == 3, std::uint8_t, std::uint32_t>;

// The byte of channel c (red, green, blue) in layout L.
template <class L>
constexpr int ChannelByte(int c) {
    return c == 0 ? L::kRed : c == 1 ? L::kGreen : L::kBlue;
}

// For three-byte pixels, which bytes of a group belong to each channel: row c is 0xFF at
// the group's bytes of channel c, 0 at the others.
constexpr std::size_t kKeptBytesSpan = 3 * HWY_MAX_BYTES;
template <class L>
constexpr auto kKeptBytes = [] {
    std::array<std::array<std::uint8_t, kKeptBytesSpan>, 3> rows{};
    for (int c = 0; c < 3; ++c)
        for (std::size_t at = 0; at < kKeptBytesSpan; ++at) rows[c][at] = int(at % 3) == ChannelByte<L>(c) ? 0xFF : 0;
    return rows;
}();

// The mask of effect E's bytes in the lanes of T from the group's byte at on.
template <class L, TFlagEffect E, class DT>
HWY_INLINE hn::Vec<DT> MaskBits(DT dt, std::size_t at) {
    if constexpr (L::kBytes == 3) {
        if constexpr (kKeptChannel<E> >= 0)
            return hn::LoadU(dt, kKeptBytes<L>[kKeptChannel<E>].data() + at);
        else
            return hn::Set(dt, 0xFF);
    } else if constexpr (kKeptChannel<E> >= 0) {
        return hn::Set(dt, 0xFFu << (8 * ChannelByte<L>(kKeptChannel<E>)));
    } else {
        return hn::Set(dt, 0x00FFFFFFu);
    }
}

// Effect E on a vector's lanes of pixels of the shaded row at s, the unshaded at o.
template <class L, TFlagEffect E>
HWY_INLINE void EffectOnGroup(std::uint8_t* s, const std::uint8_t* o) {
    using enum TFlagEffect;
    const D d;
    const V zero = hn::Zero(d);
    const std::uint8_t* from = TakesBase(E) ? o : s;
    if constexpr (kBytewise<E>) {
        using T = TColourLane<L>;
        const hn::ScalableTag<T> dt;
        const std::size_t bytes = L::kBytes * hn::Lanes(d), step = sizeof(T) * hn::Lanes(dt);
        for (std::size_t at = 0; at < bytes; at += step) {
            const auto v = hn::LoadU(dt, reinterpret_cast<const T*>(from + at));
            const auto mask = MaskBits<L, E>(dt, at);
            const auto out = E == Inverse ? hn::Xor(v, mask) : E == InverseOfBase ? hn::AndNot(v, mask) : hn::And(v, mask);
            hn::StoreU(out, dt, reinterpret_cast<T*>(s + at));
        }
    } else {
        V r, g, b, x;
        LoadChannels<L>(from, r, g, b, x);
        if constexpr (E == GreyOfBase || E == Grey) {
            const V grey = Average(r, g, b);
            StoreChannels<L>(grey, grey, grey, zero, s);
        } else if constexpr (E == GreyOfRed) {
            StoreChannels<L>(r, r, r, zero, s);
        } else if constexpr (E == GreyOfGreen) {
            StoreChannels<L>(g, g, g, zero, s);
        } else {
            static_assert(E == GreyOfBlue);
            StoreChannels<L>(b, b, b, zero, s);
        }
    }
}

// Random colours, which read no pixel. What the hash mixes is stepped along the row by
// addition.
#if HWY_TARGET == HWY_SCALAR
// One pixel at a time, by the plain hash.
template <class L>
void RandomPixels(std::uint8_t* s, int x0, int x1, std::uint64_t seed, int y) {
    std::uint64_t mixed = RandomMixOf(seed, RandomPosition(x0, y));
    for (int x = x0; x < x1; ++x, mixed += kRandomStep) {
        std::uint8_t* p = s + L::kBytes * std::size_t(x);
        SetColor<L>(p, TColor(SplitMix64(mixed) & 0xFFFFFF));
        if constexpr (L::kBytes == 4) p[3] = 0;
    }
}
#else
using D64 = hn::Repartition<std::uint64_t, D>;
using V64 = hn::Vec<D64>;

// z * k in each 64-bit lane, from multiplications of 32-bit halves, which every target
// has (the library multiplies 64-bit lanes on some only): the low halves' whole product
// plus the cross products' low halves shifted up.
HWY_INLINE V64 MulLanes(V64 z, std::uint64_t k) {
    const D64 d64;
    const hn::Repartition<std::uint32_t, D64> d32;
    const V64 low = hn::Set(d64, k & 0xFFFFFFFFu), high = hn::Set(d64, k >> 32);
    const V64 cross = hn::Add(hn::MulEven(hn::BitCast(d32, hn::ShiftRight<32>(z)), hn::BitCast(d32, low)),
                              hn::MulEven(hn::BitCast(d32, z), hn::BitCast(d32, high)));
    return hn::Add(hn::MulEven(hn::BitCast(d32, z), hn::BitCast(d32, low)), hn::ShiftLeft<32>(cross));
}

// SplitMix64's operations on vectors of 64-bit lanes, and its steps built for this
// instruction set.
struct TLaneOps {
    template <int Bits>
    static HWY_INLINE V64 ShiftRight(V64 z) {
        return hn::ShiftRight<Bits>(z);
    }
    static HWY_INLINE V64 Xor(V64 a, V64 b) { return hn::Xor(a, b); }
    static HWY_INLINE V64 Mul(V64 z, std::uint64_t k) { return MulLanes(z, k); }
};

#include "SplitMix64Steps.inc"

// The random colours of a vector's lanes of pixels at p, the first of them mixed from
// mixed, made as colours (bytes R, G, B, 0) two vectors of 64-bit lanes at a time, then
// laid out. steps holds lane i's step from the first lane, i kRandomStep.
template <class L>
HWY_INLINE void RandomGroup(std::uint8_t* p, std::uint64_t mixed, V64 steps) {
    const D d;
    const D64 d64;
    const hn::Repartition<std::uint32_t, D> d32;
    const std::size_t pixels = hn::Lanes(d), half = hn::Lanes(d64);
    HWY_ALIGN std::uint8_t colours[4 * HWY_MAX_BYTES];
    for (std::size_t i = 0; i < pixels; i += 2 * half) {
        V64 low = hn::Add(hn::Set(d64, mixed + i * kRandomStep), steps);
        V64 high = hn::Add(hn::Set(d64, mixed + (i + half) * kRandomStep), steps);
        SplitMix64In<TLaneOps>(low);
        SplitMix64In<TLaneOps>(high);
        const auto words = hn::ConcatEven(d32, hn::BitCast(d32, high), hn::BitCast(d32, low));
        hn::Store(hn::And(words, hn::Set(d32, 0xFFFFFFu)), d32, reinterpret_cast<std::uint32_t*>(colours + 4 * i));
    }
    V r, g, b, x;
    LoadChannels<TColorLayout>(colours, r, g, b, x);
    StoreChannels<L>(r, g, b, hn::Zero(d), p);
}

template <class L>
void RandomPixels(std::uint8_t* s, int x0, int x1, std::uint64_t seed, int y) {
    const std::size_t pixels = hn::Lanes(D()), end = std::size_t(x1);
    std::uint64_t mixed = RandomMixOf(seed, RandomPosition(x0, y));
    const V64 steps = MulLanes(hn::Iota(D64(), 0), kRandomStep);
    std::size_t x = std::size_t(x0);
    for (; x + pixels <= end; x += pixels, mixed += pixels * kRandomStep) RandomGroup<L>(s + L::kBytes * x, mixed, steps);
    if (x < end) {
        rows::TTailCopy last;
        RandomGroup<L>(last.Bytes, mixed, steps);
        std::memcpy(s + L::kBytes * x, last.Bytes, L::kBytes * (end - x));
    }
}
#endif

template <class L, TFlagEffect E>
HWY_INLINE void EffectOnPixels(std::uint8_t* s, const std::uint8_t* o, int x0, int x1, std::uint64_t seed, int y) {
    if constexpr (E == TFlagEffect::Random) {
        RandomPixels<L>(s, x0, x1, seed, y);
    } else if constexpr (E != TFlagEffect::Keep) {
        PixelGroups<L::kBytes, L::kBytes>(
            s, std::size_t(x0), std::size_t(x1),
            [](std::uint8_t* shaded, const std::uint8_t* base) HWY_ATTR { EffectOnGroup<L, E>(shaded, base); }, o);
    }
}

template <class L>
HWY_INLINE void ApplyEffect(TFlagEffect effect, std::uint8_t* s, const std::uint8_t* o, int x0, int x1,
                            std::uint64_t seed, int y) {
    using enum TFlagEffect;
    switch (effect) {
    case Keep: break;
    case GreyOfBase: EffectOnPixels<L, GreyOfBase>(s, o, x0, x1, seed, y); break;
    case RedOnly: EffectOnPixels<L, RedOnly>(s, o, x0, x1, seed, y); break;
    case GreyOfRed: EffectOnPixels<L, GreyOfRed>(s, o, x0, x1, seed, y); break;
    case GreenOnly: EffectOnPixels<L, GreenOnly>(s, o, x0, x1, seed, y); break;
    case GreyOfGreen: EffectOnPixels<L, GreyOfGreen>(s, o, x0, x1, seed, y); break;
    case BlueOnly: EffectOnPixels<L, BlueOnly>(s, o, x0, x1, seed, y); break;
    case GreyOfBlue: EffectOnPixels<L, GreyOfBlue>(s, o, x0, x1, seed, y); break;
    case Random: EffectOnPixels<L, Random>(s, o, x0, x1, seed, y); break;
    case InverseOfBase: EffectOnPixels<L, InverseOfBase>(s, o, x0, x1, seed, y); break;
    case Base: EffectOnPixels<L, Base>(s, o, x0, x1, seed, y); break;
    case Inverse: EffectOnPixels<L, Inverse>(s, o, x0, x1, seed, y); break;
    case Grey: EffectOnPixels<L, Grey>(s, o, x0, x1, seed, y); break;
    }
}

// The effects of the runs from run on, over pixels x0 .. x1 - 1 of a row already shaded.
template <class L>
const TFlagRun* FlagRunsOnShaded(std::uint8_t* s, const std::uint8_t* o, const TFlagRun* run, int x0, int x1,
                                 std::uint64_t seed, int y) {
    for (int x = x0; x < x1;) {
        const int end = std::min(run->End, x1);
        ApplyEffect<L>(run->Effect, s, o, x, end, seed, y);
        if (end == run->End) ++run;
        x = end;
    }
    return run;
}

// --- Rows worked on where they lie ------------------------------------------------------

// The shadow and light steps on pixels x0 .. x1 - 1 of a row in layout L, from src into
// dst; either map may be absent. Both go in one pass where their rows are read alike.
template <class L>
HWY_INLINE void MaskPixels(std::uint8_t* dst, const std::uint8_t* src, const TMaskRow& shadow, const TMaskRow& light,
                           int x0, int x1) {
    constexpr std::size_t N = L::kBytes;
    const std::size_t at = std::size_t(x0) * N, count = std::size_t(x1 - x0) * N;
    if (shadow.Row && light.Row && shadow.SpreadBgr == light.SpreadBgr) {
        if (shadow.SpreadBgr)
            SpreadMaskRun<true, true>(dst, src, shadow.Row, light.Row, x0, x1);
        else
            ShadowLightRun(dst + at, src + at, shadow.Row + at, light.Row + at, count);
        return;
    }
    const std::uint8_t* from = src;
    if (shadow.Row) {
        if (shadow.SpreadBgr)
            SpreadMaskRun<true, false>(dst, from, shadow.Row, nullptr, x0, x1);
        else
            ShadowRun(dst + at, from + at, shadow.Row + at, count);
        from = dst;
    }
    if (light.Row) {
        if (light.SpreadBgr)
            SpreadMaskRun<false, true>(dst, from, nullptr, light.Row, x0, x1);
        else
            LightRun(dst + at, from + at, light.Row + at, count);
    }
    if (!shadow.Row && !light.Row && dst != src) std::memcpy(dst + at, src + at, count);
}

// Rows with flags are worked on in strips of this many pixels, every step on a strip
// before the next strip, so that all the rows read advance together and the strip stays
// in the nearest cache between the steps: a strip's rows of base, maps and target take
// 15 to 17 KiB. The whole strip is shaded at once, also where an effect then takes the
// unshaded pixels or none: one pass over many pixels costs less than one per run.
constexpr int kStripPixels = 1024;

template <class L>
void InPlaceRowOn(std::uint8_t* s, const std::uint8_t* o, int width, const TMaskRow& shadowRow, const TMaskRow& lightRow,
                  const TFlagRun* run, std::uint64_t seed, int y) {
    // Copies the row's stores cannot reach.
    const TMaskRow shadow = shadowRow, light = lightRow;
    // A shadow map whose fourth bytes are 0 leaves 32-bit pixels' fourth bytes 0, and so do
    // such a light map and the flag effects after it.
    const bool fourthBytesClear = shadow.ZeroFourthBytes && (!light.Row || light.ZeroFourthBytes);
    const int strip = run ? kStripPixels : width;
    for (int x0 = 0; x0 < width; x0 += strip) {
        const int x1 = std::min(width, x0 + strip);
        MaskPixels<L>(s, o, shadow, light, x0, x1);
        if (run) run = FlagRunsOnShaded<L>(s, o, run, x0, x1, seed, y);
        if (L::kBytes == 4 && !fourthBytesClear)
            EffectOnPixels<TBgrxLayout, TFlagEffect::Base>(s + 4 * std::size_t(x0), s + 4 * std::size_t(x0), 0, x1 - x0, 0, 0);
    }
}

}  // namespace

// The entry points of each build, chosen between below.

void ShadowBytesOf(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* mask, std::size_t count) {
    ShadowRun(dst, src, mask, count);
}

void LightBytesOf(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* mask, std::size_t count) {
    LightRun(dst, src, mask, count);
}

void NarrowBgrxOf(std::uint8_t* dst, const std::uint8_t* src, int width) {
    PixelGroups<3, 4>(
        dst, 0, std::size_t(width),
        [](std::uint8_t* out, const std::uint8_t* in) HWY_ATTR {
            V r, g, b, x;
            LoadChannels<TBgrxLayout>(in, r, g, b, x);
            StoreChannels<TBgrLayout>(r, g, b, x, out);
        },
        src);
}

const TFlagRun* FlagStepBgrOf(std::uint8_t* s, const std::uint8_t* o, const TFlagRun* run, int x0, int x1,
                              std::uint64_t seed, int y) {
    return FlagRunsOnShaded<TBgrLayout>(s, o, run, x0, x1, seed, y);
}

const TFlagRun* FlagStepBgrxOf(std::uint8_t* s, const std::uint8_t* o, const TFlagRun* run, int x0, int x1,
                               std::uint64_t seed, int y) {
    return FlagRunsOnShaded<TBgrxLayout>(s, o, run, x0, x1, seed, y);
}

const TFlagRun* FlagStepColorsOf(std::uint8_t* s, const std::uint8_t* o, const TFlagRun* run, int x0, int x1,
                                 std::uint64_t seed, int y) {
    return FlagRunsOnShaded<TColorLayout>(s, o, run, x0, x1, seed, y);
}

void InPlaceBgrRowOf(std::uint8_t* s, const std::uint8_t* o, int width, const TMaskRow& shadow, const TMaskRow& light,
                     const TFlagRun* runs, std::uint64_t seed, int y) {
    InPlaceRowOn<TBgrLayout>(s, o, width, shadow, light, runs, seed, y);
}

void InPlaceBgrxRowOf(std::uint8_t* s, const std::uint8_t* o, int width, const TMaskRow& shadow, const TMaskRow& light,
                      const TFlagRun* runs, std::uint64_t seed, int y) {
    InPlaceRowOn<TBgrxLayout>(s, o, width, shadow, light, runs, seed, y);
}

}  // namespace HWY_NAMESPACE
}  // namespace mirvane
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace mirvane {

HWY_EXPORT(ShadowBytesOf);
HWY_EXPORT(LightBytesOf);
HWY_EXPORT(NarrowBgrxOf);
HWY_EXPORT(FlagStepBgrOf);
HWY_EXPORT(InPlaceBgrRowOf);
HWY_EXPORT(InPlaceBgrxRowOf);
HWY_EXPORT(FlagStepBgrxOf);
HWY_EXPORT(FlagStepColorsOf);

void ShadowBytes(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* mask, std::size_t count) {
    HWY_DYNAMIC_DISPATCH(ShadowBytesOf)(dst, src, mask, count);
}

void LightBytes(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* mask, std::size_t count) {
    HWY_DYNAMIC_DISPATCH(LightBytesOf)(dst, src, mask, count);
}

void NarrowBgrx(std::uint8_t* dst, const std::uint8_t* src, int width) {
    HWY_DYNAMIC_DISPATCH(NarrowBgrxOf)(dst, src, width);
}

template <class L>
const TFlagRun* FlagStep(std::uint8_t* s, const std::uint8_t* o, const TFlagRun* run, int x0, int x1, std::uint64_t seed,
                         int y) {
    if constexpr (std::is_same_v<L, TBgrLayout>)
        return HWY_DYNAMIC_DISPATCH(FlagStepBgrOf)(s, o, run, x0, x1, seed, y);
    else if constexpr (std::is_same_v<L, TBgrxLayout>)
        return HWY_DYNAMIC_DISPATCH(FlagStepBgrxOf)(s, o, run, x0, x1, seed, y);
    else
        return HWY_DYNAMIC_DISPATCH(FlagStepColorsOf)(s, o, run, x0, x1, seed, y);
}

template <class L>
void InPlaceRow(std::uint8_t* s, const std::uint8_t* o, int width, const TMaskRow& shadow, const TMaskRow& light,
                const TFlagRun* runs, std::uint64_t seed, int y) {
    if constexpr (std::is_same_v<L, TBgrLayout>)
        HWY_DYNAMIC_DISPATCH(InPlaceBgrRowOf)(s, o, width, shadow, light, runs, seed, y);
    else
        HWY_DYNAMIC_DISPATCH(InPlaceBgrxRowOf)(s, o, width, shadow, light, runs, seed, y);
}

template void InPlaceRow<TBgrLayout>(std::uint8_t*, const std::uint8_t*, int, const TMaskRow&, const TMaskRow&,
                                     const TFlagRun*, std::uint64_t, int);
template void InPlaceRow<TBgrxLayout>(std::uint8_t*, const std::uint8_t*, int, const TMaskRow&, const TMaskRow&,
                                      const TFlagRun*, std::uint64_t, int);

template const TFlagRun* FlagStep<TBgrLayout>(std::uint8_t*, const std::uint8_t*, const TFlagRun*, int, int, std::uint64_t,
                                              int);
template const TFlagRun* FlagStep<TBgrxLayout>(std::uint8_t*, const std::uint8_t*, const TFlagRun*, int, int,
                                               std::uint64_t, int);
template const TFlagRun* FlagStep<TColorLayout>(std::uint8_t*, const std::uint8_t*, const TFlagRun*, int, int,
                                                std::uint64_t, int);

}  // namespace mirvane
#endif
