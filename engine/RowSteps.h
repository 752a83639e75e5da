#pragma once
// The shadow, light and flag steps on rows of pixels, for every layout the row pipeline
// works in. The pipeline builds them for every processor, the 24-bit flag step with
// sixteen-byte vectors; on x86-64 its AVX2 unit (RowStepsAvx2.cpp, built for AVX2)
// builds the 24-bit flag step again with 32-byte vectors, and the shadow and light steps'
// 32-byte loops, which the other builds call where the processor has AVX2 (the 32-bit
// rows' steps with 24-bit maps among them). Apart from the declarations at
// the top, all here is kept to each unit that includes it (an unnamed namespace), so
// that no AVX2 build of it can reach a processor without AVX2.

#include "BinGraph.h"
#include "ComicGraph.h"
#include "FlagRuns.h"
#include "PixelLayout.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace mirvane {

// The rows that a 24-bit row's shaded pixels are made from as the flag step loads them:
// the unshaded row and the shadow and light maps' rows. Each byte of the row is then
// stored once, and pixels whose effect takes no shaded colour are never shaded. A
// missing shadow map is a row of 255s and a missing light map one of 0s.
struct TShadingRows {
    const std::uint8_t* Source;
    const std::uint8_t* Shadow;
    const std::uint8_t* Light;
};

#if defined(__x86_64__)
// From the AVX2 unit, called only where the processor has AVX2.

// The shadow step (Shadow), the light step (Light) or both, from src into dst, 32 bytes
// at a time while 32 are left; returns where the bytes left start.
template <bool Shadow, bool Light>
std::size_t MasksAvx2(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* shadow, const std::uint8_t* light,
                      std::size_t count);

// The flag step on pixels x0 .. x1 - 1 of the 24-bit row s, o the unshaded row, shaded
// from shaded as each effect loads it: the effects of the runs from run on (run holds
// x0); returns the run that holds x1, where the next call goes on.
const TFlagRun* ShadeAndFlagBgrAvx2(std::uint8_t* s, const std::uint8_t* o, const TShadingRows& shaded,
                                    const TFlagRun* run, int x0, int x1, std::uint64_t seed, int y);

// The shadow and light steps (both, or the one asked for) on pixels x0 .. x1 - 1 of a
// 32-bit row of width pixels from src into dst, with 24-bit maps spread to four bytes in
// registers, eight pixels at a time while a map row holds the 32 bytes loaded for them;
// returns where the pixels left start. As with four pixels at a time, the shadow step
// leaves fourth bytes 0 and the light step as they were.
template <bool Shadow, bool Light>
int SpreadMasksAvx2(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* shadow, const std::uint8_t* light,
                    int x0, int x1, int width);

// Whether the processor has the AVX-512 of RandomWordsAvx512, and also the byte
// permutes (VBMI) of RandomBgrVbmi.
extern const bool kHasAvx512;
extern const bool kHasVbmi;

// The random colours of count four-byte pixels from p on, the first of them mixed from
// mixed (RandomMixOf), sixteen at a time, the last stored through a mask. Byte i of the
// 64 of sixteen pixels is byte order[i] of the 64 of their colours (-1: 0).
void RandomWordsAvx512(std::uint8_t* p, std::uint64_t mixed, int count, const std::array<std::int8_t, 64>& order);

// The random colours of count pixels of a 24-bit row from p on, the first of them mixed
// from mixed (RandomMixOf), 64 at a time; the last are stored through a mask.
void RandomBgrVbmi(std::uint8_t* p, std::uint64_t mixed, int count);
#endif

namespace {

#if defined(__x86_64__)
// Sixteen bytes of 255 that the compiler cannot see through. An XOR with what it knows
// to be all ones GCC makes, in the AVX-512 builds, a ternary-logic instruction that also
// reads its target register; in a loop that can tie each pass to the one before (the
// shadow and light steps took three times as long).
[[gnu::always_inline]] inline __m128i OpaqueOnes() {
    __m128i ones = _mm_set1_epi8(-1);
    __asm__("" : "+x"(ones));
    return ones;
}
#endif

using TBytes16 = std::uint8_t __attribute__((vector_size(16)));
using TBytes32 = std::uint8_t __attribute__((vector_size(32)));

// ~v, kept an XOR in every build (see OpaqueOnes).
[[gnu::always_inline]] inline TBytes16 Inverted(TBytes16 v) {
#if defined(__x86_64__)
    return TBytes16(_mm_xor_si128(__m128i(v), OpaqueOnes()));
#else
    return ~v;
#endif
}

// The sixteen shaded bytes from byte at on.
[[gnu::always_inline]] inline TBytes16 LoadShaded(const TShadingRows& rows, std::size_t at) {
    TBytes16 v, shadow, light;
    std::memcpy(&v, rows.Source + at, 16);
    std::memcpy(&shadow, rows.Shadow + at, 16);
    std::memcpy(&light, rows.Light + at, 16);
#if defined(__x86_64__)
    return TBytes16(_mm_adds_epu8(_mm_subs_epu8(__m128i(v), __m128i(Inverted(shadow))), __m128i(light)));
#else
    const TBytes16 inverse = ~shadow;
    v -= v < inverse ? v : inverse;
    const TBytes16 room = ~v;
    return v + (light < room ? light : room);
#endif
}

#if defined(__AVX2__)
// As OpaqueOnes: the AVX2 unit's code may be the only code of a processor with AVX-512.
[[gnu::always_inline]] inline __m256i OpaqueOnes256() {
    __m256i ones = _mm256_set1_epi8(-1);
    __asm__("" : "+x"(ones));
    return ones;
}

[[gnu::always_inline]] inline TBytes32 Inverted(TBytes32 v) {
    return TBytes32(_mm256_xor_si256(__m256i(v), OpaqueOnes256()));
}

// The 32 bytes at src with the shadow and light steps of the bytes at shadow and light.
[[gnu::always_inline]] inline __m256i ShadeAvx2(const std::uint8_t* src, const std::uint8_t* shadow,
                                               const std::uint8_t* light, __m256i ones) {
    const __m256i inverse = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(shadow)), ones);
    const __m256i shaded = _mm256_subs_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)), inverse);
    return _mm256_adds_epu8(shaded, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(light)));
}
#endif

#if defined(__x86_64__)
const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#endif

#if defined(__AVX2__)
// As MasksAvx2, in the unit built for AVX2.
template <bool Shadow, bool Light>
inline std::size_t MasksBy32(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* shadow,
                             const std::uint8_t* light, std::size_t count) {
    const __m256i ones = OpaqueOnes256();
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const auto load = [i](const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)); };
        __m256i value = load(src);
        if constexpr (Shadow) value = _mm256_subs_epu8(value, _mm256_xor_si256(load(shadow), ones));
        if constexpr (Light) value = _mm256_adds_epu8(value, load(light));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), value);
    }
    return i;
}
#endif

// The bytes from which the sixteen-byte loops below go on: what the 32-byte steps leave,
// where the processor has AVX2 and there are enough bytes for one.
template <bool Shadow, bool Light>
[[gnu::always_inline]] inline std::size_t WideMasks(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* shadow,
                                                    const std::uint8_t* light, std::size_t count) {
#if defined(__AVX2__)
    return MasksBy32<Shadow, Light>(dst, src, shadow, light, count);
#elif defined(__x86_64__)
    return kHasAvx2 && count >= 32 ? MasksAvx2<Shadow, Light>(dst, src, shadow, light, count) : 0;
#else
    (void)dst, (void)src, (void)shadow, (void)light, (void)count;
    return 0;
#endif
}

// Channel by channel and so byte by byte, in any layout; dst may be src. Whatever this
// makes of unused fourth bytes is cleared at the end of the row. The shadow step is a
// saturating subtraction of the mask's inverse and the light step a saturating addition
// of the mask, which x86-64 does sixteen bytes at a time (SSE2 is always there), and 32
// with AVX2, whose wider steps free the processor's loads for the other rows read.
inline void ShadowBytes(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* mask, std::size_t count) {
    std::size_t i = WideMasks<true, false>(dst, src, mask, nullptr, count);
#if defined(__x86_64__)
    const __m128i ones = OpaqueOnes();
    for (; i + 16 <= count; i += 16) {
        const __m128i inverse = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + i)), ones);
        const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_subs_epu8(value, inverse));
    }
#endif
    // Without branches, which random pixels would mispredict.
    for (; i < count; ++i) {
        const std::uint8_t inverse = std::uint8_t(255 - mask[i]);
        dst[i] = std::uint8_t(src[i] - std::min(src[i], inverse));
    }
}

inline void LightBytes(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* mask, std::size_t count) {
    std::size_t i = WideMasks<false, true>(dst, src, nullptr, mask, count);
#if defined(__x86_64__)
    for (; i + 16 <= count; i += 16) {
        const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i add = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_adds_epu8(value, add));
    }
#endif
    for (; i < count; ++i) dst[i] = std::uint8_t(std::min(unsigned(src[i]) + mask[i], 255u));
}

// Both steps in one pass: the shadow of src, then the light of that, into dst.
inline void ShadowLightBytes(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* shadow,
                             const std::uint8_t* light, std::size_t count) {
    std::size_t i = WideMasks<true, true>(dst, src, shadow, light, count);
#if defined(__x86_64__)
    const __m128i ones = OpaqueOnes();
    for (; i + 16 <= count; i += 16) {
        const __m128i inverse = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(shadow + i)), ones);
        const __m128i shaded = _mm_subs_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), inverse);
        const __m128i add = _mm_loadu_si128(reinterpret_cast<const __m128i*>(light + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_adds_epu8(shaded, add));
    }
#endif
    ShadowBytes(dst + i, src + i, shadow + i, count - i);
    LightBytes(dst + i, dst + i, light + i, count - i);
}

// The byte of the channel whose grey effect E gives, in layout L; -1 for other effects.
template <class L, TFlagEffect E>
constexpr int kGreyChannel = E == TFlagEffect::GreyOfRed     ? L::kRed
                             : E == TFlagEffect::GreyOfGreen ? L::kGreen
                             : E == TFlagEffect::GreyOfBlue  ? L::kBlue
                                                             : -1;

// The effects that take each byte by itself: on three-byte pixels these work on the
// bytes as they lie, with no spreading to words.
template <TFlagEffect E>
constexpr bool kBytewise = E == TFlagEffect::RedOnly || E == TFlagEffect::GreenOnly || E == TFlagEffect::BlueOnly ||
                           E == TFlagEffect::Inverse || E == TFlagEffect::InverseOfBase || E == TFlagEffect::Base;

// Three-byte pixels are worked on in groups of three vectors V, as many pixels as V has
// bytes, vector i holding the group's bytes from sizeof(V) * i on as they lie (part i).
// Effects that shuffle bytes between pixels take 32-byte groups in halves instead: two
// groups of sixteen pixels side by side, vector i holding part i of the first in its low
// half and part i of the second in its high half. Each half is then worked on as a
// sixteen-byte vector, by the shuffles that AVX2 does within halves, while the loads and
// stores go 32 bytes at a time.
template <class V>
constexpr int kGroupPixels = int(sizeof(V));

// Where byte j of a shuffle's result is taken from, when byte j % 16 of a sixteen-byte
// result is byte from (0 to 31) of the two sources side by side: the same half of them.
template <class V>
constexpr int InHalf(int j, int from) {
    const int half = j / 16 * 16;
    return from < 16 ? half + from : int(sizeof(V)) + half + from - 16;
}

// 96 bytes as loaded (0-31, 32-63, 64-95) into a group's halves, and back.
template <std::size_t... I>
[[gnu::always_inline]] inline void ToHalves(TBytes32 (&v)[3], std::index_sequence<I...>) {
    const TBytes32 a = v[0], b = v[1], c = v[2];
    v[0] = __builtin_shufflevector(a, b, (int(I) < 16 ? int(I) : int(I) + 32)...);  // 0-15, 48-63
    v[1] = __builtin_shufflevector(a, c, (int(I) + 16)...);                          // 16-31, 64-79
    v[2] = __builtin_shufflevector(b, c, (int(I) < 16 ? int(I) : int(I) + 32)...);  // 32-47, 80-95
}

template <std::size_t... I>
[[gnu::always_inline]] inline void FromHalves(TBytes32 (&v)[3], std::index_sequence<I...>) {
    const TBytes32 p0 = v[0], p1 = v[1], p2 = v[2];
    v[0] = __builtin_shufflevector(p0, p1, (int(I) < 16 ? int(I) : int(I) + 16)...);
    v[1] = __builtin_shufflevector(p2, p0, (int(I) < 16 ? int(I) : int(I) + 32)...);
    v[2] = __builtin_shufflevector(p1, p2, (int(I) < 16 ? int(I) + 16 : int(I) + 32)...);
}

// Each vector loaded and stored on its own, in registers: copies of a whole group at
// once, or loops of copies, go through the stack in pieces of other sizes, which stalls
// the loads after them.
template <class V>
[[gnu::always_inline]] inline V LoadVector(const std::uint8_t* p) {
    V v;
    std::memcpy(&v, p, sizeof(V));
    return v;
}

template <class V>
[[gnu::always_inline]] inline void StoreVector(std::uint8_t* p, V v) {
    std::memcpy(p, &v, sizeof(V));
}

// Groups in halves (InHalves) or as they lie.
template <bool InHalves, class V>
[[gnu::always_inline]] inline void LoadGroup(const std::uint8_t* p, V (&v)[3]) {
    v[0] = LoadVector<V>(p);
    v[1] = LoadVector<V>(p + sizeof(V));
    v[2] = LoadVector<V>(p + 2 * sizeof(V));
    if constexpr (InHalves && sizeof(V) == 32) ToHalves(v, std::make_index_sequence<32>());
}

template <bool InHalves, class V>
[[gnu::always_inline]] inline void StoreGroup(std::uint8_t* p, V (&v)[3]) {
    if constexpr (InHalves && sizeof(V) == 32) FromHalves(v, std::make_index_sequence<32>());
    StoreVector(p, v[0]);
    StoreVector(p + sizeof(V), v[1]);
    StoreVector(p + 2 * sizeof(V), v[2]);
}

// The shaded pixels of the group from byte at on (sixteen-byte groups have no halves).
template <bool InHalves>
[[gnu::always_inline]] inline void LoadShadedGroup(const TShadingRows& rows, std::size_t at, TBytes16 (&v)[3]) {
    v[0] = LoadShaded(rows, at);
    v[1] = LoadShaded(rows, at + 16);
    v[2] = LoadShaded(rows, at + 32);
}

#if defined(__AVX2__)
template <bool InHalves>
[[gnu::always_inline]] inline void LoadShadedGroup(const TShadingRows& rows, std::size_t at, TBytes32 (&v)[3]) {
    const __m256i ones = OpaqueOnes256();
    const auto shade = [&](std::size_t from) {
        return TBytes32(ShadeAvx2(rows.Source + from, rows.Shadow + from, rows.Light + from, ones));
    };
    v[0] = shade(at);
    v[1] = shade(at + 32);
    v[2] = shade(at + 64);
    if constexpr (InHalves) ToHalves(v, std::make_index_sequence<32>());
}
#endif

// Part Part of a group as it lies: 0xFF at byte Channel of each pixel, 0 elsewhere.
template <class V, int Channel, int Part, std::size_t... I>
constexpr V ChannelBytes(std::index_sequence<I...>) {
    return V{std::uint8_t((int(sizeof(V)) * Part + int(I)) % 3 == Channel ? 0xFF : 0)...};
}

// A bytewise effect on part part of a group as it lies, in layout L: v is the
// unshaded pixels for the effects of the base, the shaded ones for the others.
template <class L, TFlagEffect E, class V>
[[gnu::always_inline]] inline V BytewiseEffect(V v, int part) {
    if constexpr (E == TFlagEffect::Inverse || E == TFlagEffect::InverseOfBase) {
        return Inverted(v);
    } else if constexpr (E == TFlagEffect::Base) {
        return v;
    } else {
        constexpr int kKept = E == TFlagEffect::RedOnly ? L::kRed : E == TFlagEffect::GreenOnly ? L::kGreen : L::kBlue;
        constexpr auto kIndices = std::make_index_sequence<sizeof(V)>();
        constexpr V kKeep[3] = {ChannelBytes<V, kKept, 0>(kIndices), ChannelBytes<V, kKept, 1>(kIndices),
                                ChannelBytes<V, kKept, 2>(kIndices)};
        return v & kKeep[part];
    }
}

// The first of the one or two parts of a group that hold byte C of the pixels that fall
// into part P (0 to 2).
template <int C, int P>
constexpr int kFirstSource = (3 * (16 * P / 3) + C) / 16;

// Part P of a group with byte C of each pixel copied into all three: one shuffle of the
// parts that hold those bytes.
template <int C, int P, class V, std::size_t... J>
[[gnu::always_inline]] inline V ChannelAsGreyBytes(const V (&v)[3], std::index_sequence<J...>) {
    constexpr int kLow = kFirstSource<C, P>, kHigh = kLow < 2 ? kLow + 1 : 2;
    static_assert(3 * ((16 * P + 15) / 3) + C - 16 * kLow < 32, "the bytes lie in two parts");
    return __builtin_shufflevector(v[kLow], v[kHigh],
                                   InHalf<V>(int(J), 3 * ((16 * P + int(J) % 16) / 3) + C - 16 * kLow)...);
}

// Effect E on three-byte pixels of the shaded row s from x on, o the unshaded row, a
// group at a time while a whole group is left before x1; each returns where the pixels
// left start.

// Effects that take each byte alone, on the bytes as they lie.
template <class L, TFlagEffect E, class V>
[[gnu::always_inline]] inline int BytewiseOnBgr(std::uint8_t* s, const std::uint8_t* o, const TShadingRows& shaded, int x,
                                                int x1) {
    for (; x + kGroupPixels<V> <= x1; x += kGroupPixels<V>) {
        const std::size_t at = 3 * std::size_t(x);
        V v[3];
        if constexpr (E == TFlagEffect::InverseOfBase || E == TFlagEffect::Base)
            LoadGroup<false>(o + at, v);
        else
            LoadShadedGroup<false>(shaded, at, v);
        for (int i = 0; i < 3; ++i) v[i] = BytewiseEffect<L, E>(v[i], i);
        StoreGroup<false>(s + at, v);
    }
    return x;
}

// The greys of one channel, by byte shuffles.
template <int C, class V>
[[gnu::always_inline]] inline int ChannelGreyOnBgr(std::uint8_t* s, const TShadingRows& shaded, int x, int x1) {
    constexpr auto kIndices = std::make_index_sequence<sizeof(V)>();
    for (; x + kGroupPixels<V> <= x1; x += kGroupPixels<V>) {
        V v[3];
        LoadShadedGroup<true>(shaded, 3 * std::size_t(x), v);
        V out[3] = {ChannelAsGreyBytes<C, 0>(v, kIndices), ChannelAsGreyBytes<C, 1>(v, kIndices),
                    ChannelAsGreyBytes<C, 2>(v, kIndices)};
        StoreGroup<true>(s + 3 * std::size_t(x), out);
    }
    return x;
}

#if defined(__x86_64__)
// The averages of three channels (Grey of the shaded pixel, GreyOfBase of the unshaded
// one), as AverageOf takes them: zero channels counted as 128, the three summed in 16
// bits, eight pixels to each half of a vector, and divided by 3 as a multiplication's
// high half.

using TSums8 = std::uint16_t __attribute__((vector_size(16)));
using TSums16 = std::uint16_t __attribute__((vector_size(32)));
template <class V>
using TSumsOf = std::conditional_t<sizeof(V) == 16, TSums8, TSums16>;

// The channel sums of eight pixels of each half of a group, one per 16-bit lane: bytes 0
// and 1 of each pixel gathered as a pair, byte 2 alone. Offset 0 takes pixels 0-7 from
// parts 0 and 1, offset 8 pixels 8-15 from parts 1 and 2.
template <int Offset, class V, std::size_t... J>
[[gnu::always_inline]] inline TSumsOf<V> ChannelSums(V low, V high, std::index_sequence<J...>) {
    using W = TSumsOf<V>;
    const W pairs = W(__builtin_shufflevector(low, high, InHalf<V>(int(J), 3 * (int(J) % 16 / 2) + int(J) % 2 + Offset)...));
    const W thirds = W(__builtin_shufflevector(low, high, InHalf<V>(int(J), 3 * (int(J) % 16 / 2) + 2 + Offset)...));
    return (pairs & 0xFF) + (pairs >> 8) + (thirds & 0xFF);
}

// Byte J of part P of a group: the grey of pixel (16P + J % 16) / 3 of its half.
template <int P, class V, std::size_t... J>
[[gnu::always_inline]] inline V GreyBytes(V greys, std::index_sequence<J...>) {
    return __builtin_shufflevector(greys, greys, InHalf<V>(int(J), (16 * P + int(J) % 16) / 3)...);
}

// sum * kThirdAsHighHalf >> 16 is sum / 3 for every sum of three channels.
constexpr std::uint16_t kThirdAsHighHalf = 0x5556;

constexpr bool ThirdAsHighHalf() {
    for (std::uint32_t sum = 0; sum <= 3 * 255; ++sum)
        if ((sum * kThirdAsHighHalf) >> 16 != sum / 3) return false;
    return true;
}
static_assert(ThirdAsHighHalf(), "the averages' division by 3 must be exact");

// The thirds of the sums of pixels 0-7 and 8-15 of each half, as the greys of pixels
// 0-15 of each half.
[[gnu::always_inline]] inline TBytes16 GreysOf(TSums8 low, TSums8 high) {
    const __m128i third = _mm_set1_epi16(short(kThirdAsHighHalf));
    return TBytes16(_mm_packus_epi16(_mm_mulhi_epu16(__m128i(low), third), _mm_mulhi_epu16(__m128i(high), third)));
}

#if defined(__AVX2__)
[[gnu::always_inline]] inline TBytes32 GreysOf(TSums16 low, TSums16 high) {
    const __m256i third = _mm256_set1_epi16(short(kThirdAsHighHalf));
    return TBytes32(
        _mm256_packus_epi16(_mm256_mulhi_epu16(__m256i(low), third), _mm256_mulhi_epu16(__m256i(high), third)));
}
#endif

template <bool OfBase, class V>
[[gnu::always_inline]] inline int AverageGreyOnBgr(std::uint8_t* s, const std::uint8_t* o, const TShadingRows& shaded,
                                                   int x, int x1) {
    constexpr auto kIndices = std::make_index_sequence<sizeof(V)>();
    for (; x + kGroupPixels<V> <= x1; x += kGroupPixels<V>) {
        const std::size_t at = 3 * std::size_t(x);
        V c[3];
        if constexpr (OfBase)
            LoadGroup<true>(o + at, c);
        else
            LoadShadedGroup<true>(shaded, at, c);
        for (int i = 0; i < 3; ++i) c[i] |= V(c[i] == 0) & 0x80;
        const V greys = GreysOf(ChannelSums<0>(c[0], c[1], kIndices), ChannelSums<8>(c[1], c[2], kIndices));
        V out[3] = {GreyBytes<0>(greys, kIndices), GreyBytes<1>(greys, kIndices), GreyBytes<2>(greys, kIndices)};
        StoreGroup<true>(s + at, out);
    }
    return x;
}
#endif

// Whether EffectOnGroups does effect E in layout L: every effect but Keep and Random,
// the averages only where x86-64's byte shuffles are.
template <class L, TFlagEffect E>
constexpr bool kGrouped = kGreyChannel<L, E> >= 0 || kBytewise<E>
#if defined(__x86_64__)
                          || E == TFlagEffect::Grey || E == TFlagEffect::GreyOfBase
#endif
    ;

// Effect E on the pixels of the shaded row s from x on, o the unshaded row, in layout L
// of three-byte pixels, a group of vectors V at a time while a whole group is left
// before x1; returns where the pixels left start.
template <class L, TFlagEffect E, class V>
[[gnu::always_inline]] inline int EffectOnGroups(std::uint8_t* s, const std::uint8_t* o, const TShadingRows& rows, int x,
                                                 int x1) {
    static_assert(kGrouped<L, E>);
    // A copy the row's stores cannot reach, which spares reading the pointers again
    // after each store.
    const TShadingRows shaded = rows;
    if constexpr (kGreyChannel<L, E> >= 0)
        return ChannelGreyOnBgr<kGreyChannel<L, E>, V>(s, shaded, x, x1);
    else if constexpr (kBytewise<E>)
        return BytewiseOnBgr<L, E, V>(s, o, shaded, x, x1);
#if defined(__x86_64__)
    else
        return AverageGreyOnBgr<E == TFlagEffect::GreyOfBase, V>(s, o, shaded, x, x1);
#endif
}

// Pixels as words with the channel bytes at layout L's places and the fourth byte
// unused: W is one word, or four of them in a vector.
using TWords = std::uint32_t __attribute__((vector_size(16)));

// Where the flag effects find the shaded pixels: four-byte rows are shaded where they
// lie before the flag step, and three-byte rows as the flag step loads them, from the
// rows of TShadingRows.
struct TShadedRow {};

// Bytes from .. from + count - 1 of s shaded, as the flag step leaves them.
inline void Shade(const TShadedRow&, std::uint8_t*, std::size_t, std::size_t) {}

inline void Shade(const TShadingRows& rows, std::uint8_t* s, std::size_t from, std::size_t count) {
    ShadowLightBytes(s + from, rows.Source + from, rows.Shadow + from, rows.Light + from, count);
}

// Every byte of 0 made 128 (0x80), the others left: a byte's top bit is set by adding
// 0x7F to its low bits exactly when they or the top bit are not all 0, and no carry
// leaves the byte, so this works on a word or on each word of a vector alike.
template <class W>
constexpr W ZeroBytesAs128(W v) {
    return v | (~(((v & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | v) & 0x80808080u);
}

// AverageOf's division by 3, as a multiplication that vectorises: exact for every sum
// of three channels.
template <class W>
constexpr W ThirdOf(W sum) {
    return (sum * 0xAAABu) >> 17;
}

constexpr bool AverageAsAverageOf() {
    for (std::uint32_t sum = 0; sum <= 3 * 255; ++sum)
        if (ThirdOf(sum) != sum / 3) return false;
    for (std::uint32_t c = 0; c <= 255; ++c) {
        const std::uint32_t counted = ZeroBytesAs128(c | 0xFF000000u);  // c, 0, 0 and 255
        if (ThirdOf((counted & 0xFF) + ((counted >> 8) & 0xFF) + ((counted >> 16) & 0xFF)) != AverageOf(std::uint8_t(c), 0, 0) ||
            (counted >> 24) != 255)
            return false;
    }
    return true;
}
static_assert(AverageAsAverageOf(), "the effects' average must be AverageOf's");

// What effect E makes of pixel w, with base the unshaded pixel. Random is not one of
// them: it depends on the position alone. None takes the unshaded pixel's fourth byte,
// so a fourth byte of w that is 0 stays 0.
template <class L, TFlagEffect E, class W>
[[gnu::always_inline]] inline W EffectOnWords(W w, W base) {
    constexpr int R = 8 * L::kRed, G = 8 * L::kGreen, B = 8 * L::kBlue;
    constexpr std::uint32_t kGrey = 0x010101, kColour = 0xFFFFFF;
    const auto channel = [](W v, int shift) { return (v >> shift) & 0xFF; };
    const auto average = [&](W v) {
        const W counted = ZeroBytesAs128(v);
        return ThirdOf(channel(counted, R) + channel(counted, G) + channel(counted, B));
    };
    if constexpr (E == TFlagEffect::GreyOfBase) return average(base) * kGrey;
    if constexpr (E == TFlagEffect::RedOnly) return w & (0xFFu << R);
    if constexpr (E == TFlagEffect::GreyOfRed) return channel(w, R) * kGrey;
    if constexpr (E == TFlagEffect::GreenOnly) return w & (0xFFu << G);
    if constexpr (E == TFlagEffect::GreyOfGreen) return channel(w, G) * kGrey;
    if constexpr (E == TFlagEffect::BlueOnly) return w & (0xFFu << B);
    if constexpr (E == TFlagEffect::GreyOfBlue) return channel(w, B) * kGrey;
    if constexpr (E == TFlagEffect::InverseOfBase) return ~base & kColour;
    if constexpr (E == TFlagEffect::Base) return base & kColour;
    if constexpr (E == TFlagEffect::Inverse) return w ^ kColour;
    if constexpr (E == TFlagEffect::Grey) return average(w) * kGrey;
}

// A colour as a word in layout L.
template <class L, class W>
[[gnu::always_inline]] inline W WordOf(W colour) {
    return ((colour & 0xFF) << 8 * L::kRed) | (((colour >> 8) & 0xFF) << 8 * L::kGreen) |
           (((colour >> 16) & 0xFF) << 8 * L::kBlue);
}

// The random colour, as a word in layout L, of the pixel whose hash mixes mixed
// (RandomMixOf): for the loops that step what is mixed along a row.
template <class L>
[[gnu::always_inline]] inline std::uint32_t RandomWordOf(std::uint64_t mixed) {
    return WordOf<L>(std::uint32_t(SplitMix64(mixed)) & 0xFFFFFFu);
}

template <class L>
std::uint32_t RandomWordAt(std::uint64_t seed, int x, int y) {
    return WordOf<L>(std::uint32_t(RandomColorAt(seed, x, y)));
}

// Effect E on the pixel w at (x, y), with base the unshaded pixel.
template <class L, TFlagEffect E>
[[gnu::always_inline]] inline std::uint32_t EffectAt(std::uint32_t w, std::uint32_t base, std::uint64_t seed, int x, int y) {
    if constexpr (E != TFlagEffect::Random)
        return EffectOnWords<L, E>(w, base);
    else
        return RandomWordAt<L>(seed, x, y);
}

// Effect E on pixel x of the shaded row s, o the unshaded row, in layout L.
template <class L, TFlagEffect E>
[[gnu::always_inline]] inline void EffectOnPixel(std::uint8_t* s, const std::uint8_t* o, int x, std::uint64_t seed, int y) {
    // Three bytes are put together and taken apart in registers: copied into a word in
    // memory they stall the word's load.
    constexpr std::size_t N = L::kBytes;
    const auto load = [](const std::uint8_t* p) {
        std::uint32_t w;
        if constexpr (N == 4)
            std::memcpy(&w, p, 4);
        else
            w = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
        return w;
    };
    std::uint8_t* p = s + N * std::size_t(x);
    const std::uint32_t w = EffectAt<L, E>(load(p), load(o + N * std::size_t(x)), seed, x, y);
    if constexpr (N == 4) {
        std::memcpy(p, &w, 4);
    } else {
        p[0] = std::uint8_t(w);
        p[1] = std::uint8_t(w >> 8);
        p[2] = std::uint8_t(w >> 16);
    }
}

#if defined(__x86_64__)
// Where the bytes of sixteen four-byte pixels in layout L are in the sixteen words of
// their colours (RGB); -1 for the fourth bytes, which are 0.
template <class L>
constexpr std::array<std::int8_t, 64> ColourBytesOf() {
    std::array<std::int8_t, 64> order{};
    for (int i = 0; i < 64; ++i) {
        const int b = i % 4;
        order[std::size_t(i)] = b == L::kRed ? std::int8_t(i - b) : b == L::kGreen ? std::int8_t(i - b + 1)
                                : b == L::kBlue ? std::int8_t(i - b + 2) : std::int8_t(-1);
    }
    return order;
}

template <class L>
constexpr std::array<std::int8_t, 64> kColourBytes = ColourBytesOf<L>();
#endif

// Effect E on pixels x0 .. x1 - 1 of the shaded row s, o the unshaded row, in layout L
// of four-byte pixels: a plain loop over words, which the compiler vectorises at the
// width of each build of the flag steps (eight or sixteen pixels a step with AVX2 or
// AVX-512); random colours by RandomWordsAvx512 where the processor has AVX-512.
template <class L, TFlagEffect E>
[[gnu::always_inline]] inline void EffectOnWordRow(std::uint8_t* s, const std::uint8_t* o, int x0, int x1,
                                                   std::uint64_t seed, int y) {
    if constexpr (E == TFlagEffect::Random) {
        // RandomBitsAt along the row with what it mixes stepped by addition, as for
        // three-byte pixels: a multiplication less for each pixel.
        std::uint64_t mixed = RandomMixOf(seed, RandomPosition(x0, y));
#if defined(__x86_64__)
        if (kHasAvx512) {
            RandomWordsAvx512(s + 4 * std::size_t(x0), mixed, x1 - x0, kColourBytes<L>);
            return;
        }
#endif
        for (int x = x0; x < x1; ++x, mixed += kRandomStep) {
            const std::uint32_t word = RandomWordOf<L>(mixed);
            std::memcpy(s + 4 * std::size_t(x), &word, 4);
        }
    } else {
        for (int x = x0; x < x1; ++x) EffectOnPixel<L, E>(s, o, x, seed, y);
    }
}

// The averages on other processors: spread to four vectors of words (fourth bytes left
// as they come) and gathered back, so every byte is loaded and stored once.
template <class L, TFlagEffect E>
[[gnu::always_inline]] inline int WordsOnBgr(std::uint8_t* s, const std::uint8_t* o, const TShadingRows& shaded, int x,
                                             int x1) {
    const auto spread = [](const TBytes16 (&v)[3], TWords (&words)[4]) {
        words[0] = TWords(__builtin_shufflevector(v[0], v[0], 0, 1, 2, 0, 3, 4, 5, 0, 6, 7, 8, 0, 9, 10, 11, 0));
        words[1] = TWords(__builtin_shufflevector(v[0], v[1], 12, 13, 14, 0, 15, 16, 17, 0, 18, 19, 20, 0, 21, 22, 23, 0));
        words[2] = TWords(__builtin_shufflevector(v[1], v[2], 8, 9, 10, 0, 11, 12, 13, 0, 14, 15, 16, 0, 17, 18, 19, 0));
        words[3] = TWords(__builtin_shufflevector(v[2], v[2], 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0, 13, 14, 15, 0));
    };
    for (; x + 16 <= x1; x += 16) {
        TBytes16 shadedBytes[3], baseBytes[3];
        for (int i = 0; i < 3; ++i) {
            shadedBytes[i] = LoadShaded(shaded, 3 * std::size_t(x) + 16 * i);
            std::memcpy(&baseBytes[i], o + 3 * std::size_t(x) + 16 * i, 16);
        }
        TWords w[4], base[4];
        spread(shadedBytes, w);
        spread(baseBytes, base);
        for (int i = 0; i < 4; ++i) w[i] = EffectOnWords<L, E>(w[i], base[i]);
        const TBytes16 b[4] = {TBytes16(w[0]), TBytes16(w[1]), TBytes16(w[2]), TBytes16(w[3])};
        const TBytes16 out[3] = {
            __builtin_shufflevector(b[0], b[1], 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20),
            __builtin_shufflevector(b[1], b[2], 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25),
            __builtin_shufflevector(b[2], b[3], 10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25, 26, 28, 29, 30)};
        for (int i = 0; i < 3; ++i) std::memcpy(s + 3 * std::size_t(x) + 16 * i, &out[i], 16);
    }
    return x;
}

// Random colours, which read no pixel: by RandomBgrVbmi where the AVX2 unit's build
// runs on a processor with VBMI, elsewhere a plain loop, which the compiler vectorises;
// all of pixels x .. x1 - 1.
template <class L>
[[gnu::always_inline]] inline int RandomOnBgr(std::uint8_t* s, int x, int x1, std::uint64_t seed, int y) {
    std::uint8_t* p = s + 3 * std::size_t(x);
    // RandomBitsAt along the row, what it mixes stepped by addition: the compiler cannot
    // see through the position's two halves that it grows by one step a pixel.
    std::uint64_t mixed = RandomMixOf(seed, RandomPosition(x, y));
#if defined(__AVX2__)
    static_assert(std::is_same_v<L, TBgrLayout>);
    if (kHasVbmi) {
        RandomBgrVbmi(p, mixed, x1 - x);
        return x1;
    }
#endif
    for (int i = 0; i < x1 - x; ++i, mixed += kRandomStep) {
        const std::uint32_t word = RandomWordOf<L>(mixed);
        p[3 * i] = std::uint8_t(word);
        p[3 * i + 1] = std::uint8_t(word >> 8);
        p[3 * i + 2] = std::uint8_t(word >> 16);
    }
    return x1;
}

// Effect E on pixels x0 .. x1 - 1 of row s, o the unshaded row, in layout L of
// three-byte pixels, the shaded pixels taken from shaded, in groups of vectors of up to
// V's width; what the groups leave, shaded where it lies and then a pixel at a time.
template <class L, TFlagEffect E, class V>
[[gnu::always_inline]] inline void EffectOnBgrRow(std::uint8_t* s, const std::uint8_t* o, const TShadingRows& shaded,
                                                  int x0, int x1, std::uint64_t seed, int y) {
    int x = x0;
    if constexpr (E == TFlagEffect::Random) {
        x = RandomOnBgr<L>(s, x0, x1, seed, y);
    } else if constexpr (kGrouped<L, E>) {
        if constexpr (sizeof(V) > 16) x = EffectOnGroups<L, E, V>(s, o, shaded, x, x1);
        x = EffectOnGroups<L, E, TBytes16>(s, o, shaded, x, x1);
    } else {
        x = WordsOnBgr<L, E>(s, o, shaded, x0, x1);
    }
    if (x == x1) return;
    Shade(shaded, s, 3 * std::size_t(x), 3 * std::size_t(x1 - x));
    for (; x < x1; ++x) EffectOnPixel<L, E>(s, o, x, seed, y);
}

template <class L, TFlagEffect E, class V, class Shaded>
[[gnu::always_inline]] inline void EffectOnRow(std::uint8_t* s, const std::uint8_t* o, const Shaded& shaded, int x0,
                                               int x1, std::uint64_t seed, int y) {
    static_assert(std::is_same_v<Shaded, std::conditional_t<L::kBytes == 4, TShadedRow, TShadingRows>>);
    if constexpr (L::kBytes == 4)
        EffectOnWordRow<L, E>(s, o, x0, x1, seed, y);
    else
        EffectOnBgrRow<L, E, V>(s, o, shaded, x0, x1, seed, y);
}

// The effect on pixels x0 .. x1 - 1 of row s, with o the unshaded row and the shaded
// pixels taken from shaded; V is the widest vector of three-byte pixels' groups.
template <class L, class V, class Shaded>
[[gnu::always_inline]] inline void ApplyEffect(TFlagEffect effect, std::uint8_t* s, const std::uint8_t* o,
                                               const Shaded& shaded, int x0, int x1, std::uint64_t seed, int y) {
    using enum TFlagEffect;
    switch (effect) {
    case Keep: Shade(shaded, s, L::kBytes * std::size_t(x0), L::kBytes * std::size_t(x1 - x0)); break;
    case GreyOfBase: EffectOnRow<L, GreyOfBase, V>(s, o, shaded, x0, x1, seed, y); break;
    case RedOnly: EffectOnRow<L, RedOnly, V>(s, o, shaded, x0, x1, seed, y); break;
    case GreyOfRed: EffectOnRow<L, GreyOfRed, V>(s, o, shaded, x0, x1, seed, y); break;
    case GreenOnly: EffectOnRow<L, GreenOnly, V>(s, o, shaded, x0, x1, seed, y); break;
    case GreyOfGreen: EffectOnRow<L, GreyOfGreen, V>(s, o, shaded, x0, x1, seed, y); break;
    case BlueOnly: EffectOnRow<L, BlueOnly, V>(s, o, shaded, x0, x1, seed, y); break;
    case GreyOfBlue: EffectOnRow<L, GreyOfBlue, V>(s, o, shaded, x0, x1, seed, y); break;
    case Random: EffectOnRow<L, Random, V>(s, o, shaded, x0, x1, seed, y); break;
    case InverseOfBase: EffectOnRow<L, InverseOfBase, V>(s, o, shaded, x0, x1, seed, y); break;
    case Base: EffectOnRow<L, Base, V>(s, o, shaded, x0, x1, seed, y); break;
    case Inverse: EffectOnRow<L, Inverse, V>(s, o, shaded, x0, x1, seed, y); break;
    case Grey: EffectOnRow<L, Grey, V>(s, o, shaded, x0, x1, seed, y); break;
    }
}

// The effects of the runs from run on, over pixels x0 .. x1 - 1 (run holds x0); returns
// the run that holds x1, where the next call goes on.
template <class L, class V, class Shaded>
[[gnu::always_inline]] inline const TFlagRun* FlagRuns(std::uint8_t* s, const std::uint8_t* o, const Shaded& shaded,
                                                       const TFlagRun* run, int x0, int x1, std::uint64_t seed, int y) {
    for (int x = x0; x < x1;) {
        const int end = std::min(run->End, x1);
        ApplyEffect<L, V>(run->Effect, s, o, shaded, x, end, seed, y);
        if (end == run->End) ++run;
        x = end;
    }
    return run;
}

}  // namespace

}  // namespace mirvane
