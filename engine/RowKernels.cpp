// The row steps in vector operations, built once for each instruction set the vector
// library targets (it includes this file again for each) and chosen at run time.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "RowKernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "BinGraph.h"
#include "ComicGraph.h"
#include "PixelLayout.h"
#include "RowKernels.h"

#include <algorithm>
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

// The pixels left after the whole groups, copied out so that a group's loads and stores
// stay inside the rows: a group's worth of bytes per row at most, the rest zero.
template <std::size_t Bytes>
struct TTailCopy {
    HWY_ALIGN std::uint8_t Bytes_[Bytes * HWY_MAX_BYTES] = {};
};

template <std::size_t DstBytes, std::size_t SrcBytes, class Group, class... Src, std::size_t... K>
HWY_INLINE void GroupOnCopies(std::uint8_t* dst, std::size_t count, const Group& group, std::index_sequence<K...>,
                              const Src*... src) {
    TTailCopy<DstBytes> dstCopy;
    TTailCopy<SrcBytes> srcCopies[sizeof...(Src)];
    std::memcpy(dstCopy.Bytes_, dst, DstBytes * count);
    (std::memcpy(srcCopies[K].Bytes_, src, SrcBytes * count), ...);
    group(dstCopy.Bytes_, srcCopies[K].Bytes_...);
    std::memcpy(dst, dstCopy.Bytes_, DstBytes * count);
}

// group(d, s...) on pixels x0 .. x1 - 1 a vector's lanes at a time: d the pixels of dst,
// DstBytes bytes each, read and written; s those of each source, SrcBytes bytes each.
template <std::size_t DstBytes, std::size_t SrcBytes, class Group, class... Src>
HWY_INLINE void PixelGroups(std::uint8_t* dst, std::size_t x0, std::size_t x1, const Group& group, const Src*... src) {
    static_assert(sizeof...(Src) > 0 && DstBytes <= 4 && SrcBytes <= 4);
    const std::size_t lanes = hn::Lanes(D());
    std::size_t x = x0;
    for (; x + lanes <= x1; x += lanes) group(dst + DstBytes * x, (src + SrcBytes * x)...);
    if (x < x1)
        GroupOnCopies<DstBytes, SrcBytes>(dst + DstBytes * x, x1 - x, group, std::index_sequence_for<Src...>(),
                                          (src + SrcBytes * x)...);
}

// dst[i] = step(src[i], mask[i]...) on count bytes; dst may be src.
template <class Step, class... Masks>
HWY_INLINE void MapBytes(std::uint8_t* dst, const std::uint8_t* src, std::size_t count, const Step& step,
                         const Masks*... masks) {
    const D d;
    PixelGroups<1, 1>(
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

// --- Pixels as channel planes ------------------------------------------------------------

// The channels of a vector's lanes of pixels in layout L, and back; the fourth bytes of
// four-byte layouts in x (0 for three-byte ones, and not stored).
template <class L>
HWY_INLINE void LoadChannels(const std::uint8_t* p, V& r, V& g, V& b, V& x) {
    static_assert(L::kGreen == 1 && L::kRed + L::kBlue == 2, "red and blue are the outer bytes");
    const D d;
    V first, second, third;
    if constexpr (L::kBytes == 3) {
        hn::LoadInterleaved3(d, p, first, second, third);
        x = hn::Zero(d);
    } else {
        hn::LoadInterleaved4(d, p, first, second, third, x);
    }
    g = second;
    r = L::kRed == 0 ? first : third;
    b = L::kRed == 0 ? third : first;
}

template <class L>
HWY_INLINE void StoreChannels(V r, V g, V b, V x, std::uint8_t* p) {
    const D d;
    const V first = L::kRed == 0 ? r : b, third = L::kRed == 0 ? b : r;
    if constexpr (L::kBytes == 3)
        hn::StoreInterleaved3(first, g, third, d, p);
    else
        hn::StoreInterleaved4(first, g, third, x, d, p);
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

// The effects that take the unshaded pixel rather than the shaded one.
constexpr bool TakesBase(TFlagEffect effect) {
    return effect == TFlagEffect::GreyOfBase || effect == TFlagEffect::InverseOfBase || effect == TFlagEffect::Base;
}

// The effects that take each pixel's colour bytes together, in lanes of T: three-byte
// pixels' bytes as they lie, four-byte pixels as words, whose fourth byte Inverse keeps
// and the others make 0.
template <TFlagEffect E>
constexpr bool kBytewise = E == TFlagEffect::Inverse || E == TFlagEffect::InverseOfBase || E == TFlagEffect::Base;

template <class L>
using TColourLane = std::conditional_t<L::kBytes == 3, std::uint8_t, std::uint32_t>;

template <class L>
constexpr TColourLane<L> kColourBits = L::kBytes == 3 ? 0xFF : 0x00FFFFFF;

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
        const auto colour = hn::Set(dt, kColourBits<L>);
        const std::size_t bytes = L::kBytes * hn::Lanes(d), step = sizeof(T) * hn::Lanes(dt);
        for (std::size_t at = 0; at < bytes; at += step) {
            const auto v = hn::LoadU(dt, reinterpret_cast<const T*>(from + at));
            const auto out = E == Inverse ? hn::Xor(v, colour) : E == Base ? hn::And(v, colour) : hn::AndNot(v, colour);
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
        } else if constexpr (E == GreyOfBlue) {
            StoreChannels<L>(b, b, b, zero, s);
        } else if constexpr (E == RedOnly) {
            StoreChannels<L>(r, zero, zero, zero, s);
        } else if constexpr (E == GreenOnly) {
            StoreChannels<L>(zero, g, zero, zero, s);
        } else {
            static_assert(E == BlueOnly);
            StoreChannels<L>(zero, zero, b, zero, s);
        }
    }
}

// Random colours, which read no pixel, one pixel at a time: the vector library has no
// multiplication of 64-bit lanes (operator* for uint64_t) on x86, which the hash takes.
// What the hash mixes is stepped along the row by addition.
template <class L>
void RandomPixels(std::uint8_t* s, int x0, int x1, std::uint64_t seed, int y) {
    std::uint64_t mixed = RandomMixOf(seed, RandomPosition(x0, y));
    for (int x = x0; x < x1; ++x, mixed += kRandomStep) {
        std::uint8_t* p = s + L::kBytes * std::size_t(x);
        SetColor<L>(p, TColor(SplitMix64(mixed) & 0xFFFFFF));
        if constexpr (L::kBytes == 4) p[3] = 0;
    }
}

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

template <class L>
const TFlagRun* FlagRunsOn(std::uint8_t* s, const std::uint8_t* o, const TFlagRun* run, int x0, int x1,
                           std::uint64_t seed, int y) {
    for (int x = x0; x < x1;) {
        const int end = std::min(run->End, x1);
        ApplyEffect<L>(run->Effect, s, o, x, end, seed, y);
        if (end == run->End) ++run;
        x = end;
    }
    return run;
}

}  // namespace

// The entry points of each build, chosen between below.

void ShadowBytesOf(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* mask, std::size_t count) {
    ShadowRun(dst, src, mask, count);
}

void LightBytesOf(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* mask, std::size_t count) {
    LightRun(dst, src, mask, count);
}

void ShadowLightBytesOf(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* shadow, const std::uint8_t* light,
                        std::size_t count) {
    ShadowLightRun(dst, src, shadow, light, count);
}

void WidenBgrOf(std::uint8_t* dst, const std::uint8_t* src, int width) {
    PixelGroups<4, 3>(
        dst, 0, std::size_t(width),
        [](std::uint8_t* out, const std::uint8_t* in) HWY_ATTR {
            const D d;
            V r, g, b, x;
            LoadChannels<TBgrLayout>(in, r, g, b, x);
            StoreChannels<TBgrxLayout>(r, g, b, hn::Zero(d), out);
        },
        src);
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

// The Base effect of a row on itself.
void ClearFourthBytesOf(std::uint8_t* row, int width) {
    EffectOnPixels<TBgrxLayout, TFlagEffect::Base>(row, row, 0, width, 0, 0);
}

const TFlagRun* FlagStepBgrOf(std::uint8_t* s, const std::uint8_t* o, const TFlagRun* run, int x0, int x1,
                              std::uint64_t seed, int y) {
    return FlagRunsOn<TBgrLayout>(s, o, run, x0, x1, seed, y);
}

const TFlagRun* FlagStepBgrxOf(std::uint8_t* s, const std::uint8_t* o, const TFlagRun* run, int x0, int x1,
                               std::uint64_t seed, int y) {
    return FlagRunsOn<TBgrxLayout>(s, o, run, x0, x1, seed, y);
}

const TFlagRun* FlagStepColorsOf(std::uint8_t* s, const std::uint8_t* o, const TFlagRun* run, int x0, int x1,
                                 std::uint64_t seed, int y) {
    return FlagRunsOn<TColorLayout>(s, o, run, x0, x1, seed, y);
}

}  // namespace HWY_NAMESPACE
}  // namespace mirvane
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace mirvane {

HWY_EXPORT(ShadowBytesOf);
HWY_EXPORT(LightBytesOf);
HWY_EXPORT(ShadowLightBytesOf);
HWY_EXPORT(WidenBgrOf);
HWY_EXPORT(NarrowBgrxOf);
HWY_EXPORT(ClearFourthBytesOf);
HWY_EXPORT(FlagStepBgrOf);
HWY_EXPORT(FlagStepBgrxOf);
HWY_EXPORT(FlagStepColorsOf);

void ShadowBytes(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* mask, std::size_t count) {
    HWY_DYNAMIC_DISPATCH(ShadowBytesOf)(dst, src, mask, count);
}

void LightBytes(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* mask, std::size_t count) {
    HWY_DYNAMIC_DISPATCH(LightBytesOf)(dst, src, mask, count);
}

void ShadowLightBytes(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* shadow, const std::uint8_t* light,
                      std::size_t count) {
    HWY_DYNAMIC_DISPATCH(ShadowLightBytesOf)(dst, src, shadow, light, count);
}

void WidenBgr(std::uint8_t* dst, const std::uint8_t* src, int width) { HWY_DYNAMIC_DISPATCH(WidenBgrOf)(dst, src, width); }

void NarrowBgrx(std::uint8_t* dst, const std::uint8_t* src, int width) {
    HWY_DYNAMIC_DISPATCH(NarrowBgrxOf)(dst, src, width);
}

void ClearFourthBytes(std::uint8_t* row, int width) { HWY_DYNAMIC_DISPATCH(ClearFourthBytesOf)(row, width); }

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

template const TFlagRun* FlagStep<TBgrLayout>(std::uint8_t*, const std::uint8_t*, const TFlagRun*, int, int, std::uint64_t,
                                              int);
template const TFlagRun* FlagStep<TBgrxLayout>(std::uint8_t*, const std::uint8_t*, const TFlagRun*, int, int,
                                               std::uint64_t, int);
template const TFlagRun* FlagStep<TColorLayout>(std::uint8_t*, const std::uint8_t*, const TFlagRun*, int, int,
                                                std::uint64_t, int);

}  // namespace mirvane
#endif
