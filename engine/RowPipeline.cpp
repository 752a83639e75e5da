#include "RowPipeline.h"

#include "BinGraph.h"
#include "ComicGraph.h"
#include "FlagRuns.h"
#include "PixelLayout.h"
#include "RowBands.h"
#include "Workers.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace mirvane {

namespace {

static_assert(std::endian::native == std::endian::little, "colour rows are worked on as bytes R, G, B, 0");

template <class L>
constexpr TPixelFormat kFormatOf = std::is_same_v<L, TBgrLayout> ? TPixelFormat::pf24bit : TPixelFormat::pf32bit;

// A row a thread reads a map into when it is not in the working layout, made on first
// use: most maps are read where they lie.
class TMapBuffer {
public:
    explicit TMapBuffer(int width) : width_(std::size_t(width)) {}
    TColor* Colors() {
        if (colors_.size() != width_) colors_.resize(width_);
        return colors_.data();
    }
    std::uint8_t* Bytes() {
        if (bytes_.size() != 4 * width_) bytes_.resize(4 * width_);
        return bytes_.data();
    }

private:
    std::size_t width_;
    std::vector<TColor> colors_;
    std::vector<std::uint8_t> bytes_;
};

// 24-bit pixels into 32-bit ones and back. Where the processor has byte shuffles
// (SSSE3), four pixels go at a time; the rest byte by byte.
void WidenBgrBytes(std::uint8_t* dst, const std::uint8_t* src, int from, int width) {
    for (int x = from; x < width; ++x) {
        dst[4 * x] = src[3 * x];
        dst[4 * x + 1] = src[3 * x + 1];
        dst[4 * x + 2] = src[3 * x + 2];
        dst[4 * x + 3] = 0;
    }
}

void NarrowBgrxBytes(std::uint8_t* dst, const std::uint8_t* src, int from, int width) {
    for (int x = from; x < width; ++x) {
        dst[3 * x] = src[4 * x];
        dst[3 * x + 1] = src[4 * x + 1];
        dst[3 * x + 2] = src[4 * x + 2];
    }
}

#if defined(__x86_64__)
// Sixteen bytes are loaded from the 24-bit row, so only while they lie inside it.
__attribute__((target("ssse3"))) void WidenBgrShuffled(std::uint8_t* dst, const std::uint8_t* src, int width) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    int x = 0;
    for (; x + 6 <= width; x += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x),
                         _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * x)), spread));
    WidenBgrBytes(dst, src, x, width);
}

// Sixteen bytes are stored for twelve, the last four overwritten by the next pixels, so
// only while they lie inside the row.
__attribute__((target("ssse3"))) void NarrowBgrxShuffled(std::uint8_t* dst, const std::uint8_t* src, int width) {
    const __m128i gather = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int x = 0;
    for (; x + 6 <= width; x += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * x),
                         _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x)), gather));
    NarrowBgrxBytes(dst, src, x, width);
}

const bool kHasShuffles = __builtin_cpu_supports("ssse3");
#endif

// dst holds 4 * width bytes.
void WidenBgr(std::uint8_t* dst, const std::uint8_t* src, int width) {
#if defined(__x86_64__)
    if (kHasShuffles) return WidenBgrShuffled(dst, src, width);
#endif
    WidenBgrBytes(dst, src, 0, width);
}

// dst holds 4 * width bytes.
void NarrowBgrx(std::uint8_t* dst, const std::uint8_t* src, int width) {
#if defined(__x86_64__)
    if (kHasShuffles) return NarrowBgrxShuffled(dst, src, width);
#endif
    NarrowBgrxBytes(dst, src, 0, width);
}

// Row y of a map in layout L: the map's own row when it is already laid out so.
template <class L>
const std::uint8_t* MapRow(const TBitmap& map, int y, TMapBuffer& buffers) {
    if constexpr (kInPlace<L>) {
        if (map.PixelFormat() == kFormatOf<L>) return map.ScanLine(y);
        if (L::kBytes == 4 && map.PixelFormat() == TPixelFormat::pf24bit) {
            WidenBgr(buffers.Bytes(), map.ScanLine(y), map.Width());
            return buffers.Bytes();
        }
        if (L::kBytes == 3 && map.PixelFormat() == TPixelFormat::pf32bit) {
            NarrowBgrx(buffers.Bytes(), map.ScanLine(y), map.Width());
            return buffers.Bytes();
        }
    }
    TColor* colors = buffers.Colors();
    map.ReadRow(y, colors);
    if constexpr (kInPlace<L>) {
        std::uint8_t* p = buffers.Bytes();
        for (int x = 0; x < map.Width(); ++x, p += L::kBytes) SetColor<L>(p, colors[x]);
        return buffers.Bytes();
    } else {
        return reinterpret_cast<const std::uint8_t*>(colors);
    }
}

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

// Channel by channel and so byte by byte, in any layout; dst may be src. Whatever this
// makes of unused fourth bytes is cleared at the end of the row. The shadow step is a
// saturating subtraction of the mask's inverse and the light step a saturating addition
// of the mask, which x86-64 does sixteen bytes at a time (SSE2 is always there).
void ShadowBytes(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* mask, std::size_t count) {
    std::size_t i = 0;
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

void LightBytes(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* mask, std::size_t count) {
    std::size_t i = 0;
#if defined(__x86_64__)
    for (; i + 16 <= count; i += 16) {
        const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i add = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_adds_epu8(value, add));
    }
#endif
    for (; i < count; ++i) dst[i] = std::uint8_t(std::min(unsigned(src[i]) + mask[i], 255u));
}

#if defined(__x86_64__)
// Both steps 32 bytes at a time while 32 are left; returns where the bytes left start.
// With a flag map, four rows are read beside the one written, and the wider steps free
// the processor's loads for them.
__attribute__((target("avx2"))) std::size_t ShadowLightAvx2(std::uint8_t* dst, const std::uint8_t* src,
                                                           const std::uint8_t* shadow, const std::uint8_t* light,
                                                           std::size_t count) {
    __m256i ones = _mm256_set1_epi8(-1);
    __asm__("" : "+x"(ones));  // as OpaqueOnes: this may be inlined into the AVX-512 builds
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i inverse = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(shadow + i)), ones);
        const __m256i shaded = _mm256_subs_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)), inverse);
        const __m256i add = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(light + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_adds_epu8(shaded, add));
    }
    return i;
}

const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#endif

// Both steps in one pass: the shadow of src, then the light of that, into dst.
void ShadowLightBytes(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* shadow, const std::uint8_t* light,
                      std::size_t count) {
    std::size_t i = 0;
#if defined(__x86_64__)
    if (kHasAvx2) i = ShadowLightAvx2(dst, src, shadow, light, count);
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

#if defined(__x86_64__)
// The shadow and light steps on a 32-bit row with a 24-bit map, the map's pixels spread
// to four bytes in registers rather than through a row buffer: pixels x .. x + 3, their
// map bytes taken from sixteen loaded from back bytes before them in the map rows, in
// the order given.
template <bool Shadow, bool Light>
[[gnu::always_inline]] inline __attribute__((target("ssse3"))) void MaskFourBgrx(std::uint8_t* dst, const std::uint8_t* src,
                                                                               const std::uint8_t* shadow,
                                                                               const std::uint8_t* light, int x, int back,
                                                                               __m128i order) {
    __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
    if constexpr (Shadow) {
        const __m128i m = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(shadow + 3 * x - back)), order);
        value = _mm_subs_epu8(value, _mm_xor_si128(m, OpaqueOnes()));
    }
    if constexpr (Light) {
        const __m128i m = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(light + 3 * x - back)), order);
        value = _mm_adds_epu8(value, m);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x), value);
}

// Pixels x0 .. x1 - 1 of rows of width pixels, four at a time, with the shadow map, the
// light map or both (the shadow first). Sixteen bytes are loaded from a map row, so only
// where they lie inside it: the last four pixels of a row from four bytes earlier. Returns
// where the pixels left start.
template <bool Shadow, bool Light>
__attribute__((target("ssse3"))) int MaskBgrxByBgrShuffled(std::uint8_t* dst, const std::uint8_t* src,
                                                           const std::uint8_t* shadow, const std::uint8_t* light,
                                                           int x0, int x1, int width) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    int x = x0;
    for (; x + 4 <= x1 && x + 6 <= width; x += 4) MaskFourBgrx<Shadow, Light>(dst, src, shadow, light, x, 0, spread);
    if (x + 4 <= x1 && x >= 2) {
        const __m128i spreadLast = _mm_setr_epi8(4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
        MaskFourBgrx<Shadow, Light>(dst, src, shadow, light, x, 4, spreadLast);
        x += 4;
    }
    return x;
}
#endif

// The shadow and light steps with 24-bit maps (either or both) on pixels x0 .. x1 - 1 of
// a 32-bit row of width pixels; what the shuffles leave, a pixel at a time. The shadow
// step leaves fourth bytes 0, the light step as they were.
template <bool Shadow, bool Light>
void SpreadMasks(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* shadow, const std::uint8_t* light, int x0,
                 int x1, int width) {
    int x = x0;
#if defined(__x86_64__)
    if (kHasShuffles) x = MaskBgrxByBgrShuffled<Shadow, Light>(dst, src, shadow, light, x0, x1, width);
#else
    (void)width;
#endif
    for (; x < x1; ++x) {
        const std::uint8_t* from = src + 4 * x;
        if constexpr (Shadow) {
            ShadowBytes(dst + 4 * x, from, shadow + 3 * x, 3);
            dst[4 * x + 3] = 0;
            from = dst + 4 * x;
        }
        if constexpr (Light) LightBytes(dst + 4 * x, from, light + 3 * x, 3);
    }
}

// A 32-bit row's unused bytes are 0, as pixel writes leave them. Word by word, which
// the compiler vectorises.
void ClearFourthBytes(std::uint8_t* row, int width) {
    for (int x = 0; x < width; ++x) {
        std::uint32_t word;
        std::memcpy(&word, row + 4 * x, 4);
        word &= 0x00FFFFFF;
        std::memcpy(row + 4 * x, &word, 4);
    }
}

// Pixels as words with the channel bytes at layout L's places and the fourth byte
// unused: W is one word, or four of them in a vector.
using TWords = std::uint32_t __attribute__((vector_size(16)));
using TBytes16 = std::uint8_t __attribute__((vector_size(16)));

// ~v, kept an XOR in every build (see OpaqueOnes).
[[gnu::always_inline]] inline TBytes16 Inverted(TBytes16 v) {
#if defined(__x86_64__)
    return TBytes16(_mm_xor_si128(__m128i(v), OpaqueOnes()));
#else
    return ~v;
#endif
}

// Where the flag effects find the shaded pixels: four-byte rows are shaded where they
// lie before the flag step,
struct TShadedRow {
    void Shade(std::uint8_t*, std::size_t, std::size_t) const {}
};

// and three-byte rows as the flag step loads them, from the unshaded row and the maps'
// rows: each byte of the row is then stored once, and pixels whose effect takes no
// shaded colour are never shaded. A missing shadow map is a row of 255s and a missing
// light map one of 0s.
struct TShadingRows {
    const std::uint8_t* Source;
    const std::uint8_t* Shadow;
    const std::uint8_t* Light;

    // The sixteen shaded bytes from byte at on.
    [[gnu::always_inline]] TBytes16 Load(std::size_t at) const {
        TBytes16 v, shadow, light;
        std::memcpy(&v, Source + at, 16);
        std::memcpy(&shadow, Shadow + at, 16);
        std::memcpy(&light, Light + at, 16);
#if defined(__x86_64__)
        return TBytes16(_mm_adds_epu8(_mm_subs_epu8(__m128i(v), __m128i(Inverted(shadow))), __m128i(light)));
#else
        const TBytes16 inverse = ~shadow;
        v -= v < inverse ? v : inverse;
        const TBytes16 room = ~v;
        return v + (light < room ? light : room);
#endif
    }
    // Bytes from .. from + count - 1 of s shaded.
    void Shade(std::uint8_t* s, std::size_t from, std::size_t count) const {
        ShadowLightBytes(s + from, Source + from, Shadow + from, Light + from, count);
    }
};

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

// The byte of the channel whose grey effect E gives, in layout L; -1 for other effects.
template <class L, TFlagEffect E>
constexpr int kGreyChannel = E == TFlagEffect::GreyOfRed     ? L::kRed
                             : E == TFlagEffect::GreyOfGreen ? L::kGreen
                             : E == TFlagEffect::GreyOfBlue  ? L::kBlue
                                                             : -1;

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

// Effect E on pixels x0 .. x1 - 1 of the shaded row s, o the unshaded row, in layout L
// of four-byte pixels: a plain loop over words, which the compiler vectorises at the
// width of each build of the flag steps (eight or sixteen pixels a step with AVX2 or
// AVX-512, random colours included).
template <class L, TFlagEffect E>
[[gnu::always_inline]] inline void EffectOnWordRow(std::uint8_t* s, const std::uint8_t* o, int x0, int x1,
                                                   std::uint64_t seed, int y) {
    for (int x = x0; x < x1; ++x) EffectOnPixel<L, E>(s, o, x, seed, y);
}

// The effects that take each byte by itself: on three-byte pixels these work on the
// bytes as they lie, with no spreading to words.
template <TFlagEffect E>
constexpr bool kBytewise = E == TFlagEffect::RedOnly || E == TFlagEffect::GreenOnly || E == TFlagEffect::BlueOnly ||
                           E == TFlagEffect::Inverse || E == TFlagEffect::InverseOfBase || E == TFlagEffect::Base;

// Vector part (0 to 2) of 48 bytes of three-byte pixels: 0xFF at byte Channel of each
// pixel, 0 elsewhere.
template <int Channel, int Part, std::size_t... I>
constexpr TBytes16 ChannelBytes(std::index_sequence<I...>) {
    return TBytes16{std::uint8_t((16 * Part + int(I)) % 3 == Channel ? 0xFF : 0)...};
}

// A bytewise effect on vector part of 48 bytes of three-byte pixels in layout L.
template <class L, TFlagEffect E>
[[gnu::always_inline]] inline TBytes16 BytewiseEffect(TBytes16 v, TBytes16 base, int part) {
    if constexpr (E == TFlagEffect::Inverse) {
        return Inverted(v);
    } else if constexpr (E == TFlagEffect::InverseOfBase) {
        return Inverted(base);
    } else if constexpr (E == TFlagEffect::Base) {
        return base;
    } else {
        constexpr int kKept = E == TFlagEffect::RedOnly ? L::kRed : E == TFlagEffect::GreenOnly ? L::kGreen : L::kBlue;
        constexpr auto kIndices = std::make_index_sequence<16>();
        constexpr TBytes16 kKeep[3] = {ChannelBytes<kKept, 0>(kIndices), ChannelBytes<kKept, 1>(kIndices),
                                       ChannelBytes<kKept, 2>(kIndices)};
        return v & kKeep[part];
    }
}

// The first of the one or two vectors of 48 bytes of three-byte pixels that hold byte C
// of the pixels that fall into part P (0 to 2).
template <int C, int P>
constexpr int kFirstSource = (3 * (16 * P / 3) + C) / 16;

// Part P of 48 bytes of three-byte pixels with byte C of each pixel copied into all
// three: one shuffle of the vectors that hold those bytes.
template <int C, int P, std::size_t... J>
[[gnu::always_inline]] inline TBytes16 ChannelAsGreyBytes(const TBytes16 (&v)[3], std::index_sequence<J...>) {
    constexpr int kLow = kFirstSource<C, P>, kHigh = kLow < 2 ? kLow + 1 : 2;
    static_assert(3 * ((16 * P + 15) / 3) + C - 16 * kLow < 32, "the bytes lie in two vectors");
    return __builtin_shufflevector(v[kLow], v[kHigh], (3 * ((16 * P + int(J)) / 3) + C - 16 * kLow)...);
}

// Effect E on three-byte pixels of the shaded row s from x on, o the unshaded row,
// sixteen at a time while sixteen are left before x1; each returns where the pixels left
// start. Each vector loaded and stored on its own: copies of all 48 bytes at once go
// through the stack in pieces of other sizes, which stalls the loads after them.

// Effects that take each byte alone, on the bytes as they lie.
template <class L, TFlagEffect E>
[[gnu::always_inline]] inline int BytewiseOnBgr(std::uint8_t* s, const std::uint8_t* o, const TShadingRows& shaded, int x,
                                                int x1) {
    for (; x + 16 <= x1; x += 16)
        for (int i = 0; i < 3; ++i) {
            TBytes16 v = shaded.Load(3 * std::size_t(x) + 16 * i), base;
            std::memcpy(&base, o + 3 * std::size_t(x) + 16 * i, 16);
            v = BytewiseEffect<L, E>(v, base, i);
            std::memcpy(s + 3 * std::size_t(x) + 16 * i, &v, 16);
        }
    return x;
}

// The greys of one channel, by byte shuffles.
template <int C>
[[gnu::always_inline]] inline int ChannelGreyOnBgr(std::uint8_t* s, const TShadingRows& shaded, int x, int x1) {
    constexpr auto kIndices = std::make_index_sequence<16>();
    for (; x + 16 <= x1; x += 16) {
        std::uint8_t* p = s + 3 * std::size_t(x);
        TBytes16 v[3];
        for (int i = 0; i < 3; ++i) v[i] = shaded.Load(3 * std::size_t(x) + 16 * i);
        const TBytes16 out[3] = {ChannelAsGreyBytes<C, 0>(v, kIndices), ChannelAsGreyBytes<C, 1>(v, kIndices),
                                 ChannelAsGreyBytes<C, 2>(v, kIndices)};
        for (int i = 0; i < 3; ++i) std::memcpy(p + 16 * i, &out[i], 16);
    }
    return x;
}

#if defined(__x86_64__)
// The averages of three channels (Grey of the shaded pixel, GreyOfBase of the unshaded
// one), as AverageOf takes them: zero channels counted as 128, the three summed in 16
// bits, eight pixels to a vector, and divided by 3 as a multiplication's high half.

// The channel sums of eight pixels of 48 bytes of three-byte pixels, one per 16-bit lane:
// bytes 0 and 1 of each pixel gathered as a pair, byte 2 alone. Offset 0 takes pixels
// 0-7 from vectors 0 and 1, offset 8 pixels 8-15 from vectors 1 and 2.
template <int Offset, std::size_t... J>
[[gnu::always_inline]] inline __m128i ChannelSums(TBytes16 low, TBytes16 high, std::index_sequence<J...>) {
    const TBytes16 pairs = __builtin_shufflevector(low, high, (3 * (int(J) / 2) + int(J) % 2 + Offset)...);
    const TBytes16 thirds = __builtin_shufflevector(low, high, (3 * (int(J) / 2) + 2 + Offset)...);
    const __m128i lowBytes = _mm_set1_epi16(0xFF);
    const __m128i p = __m128i(pairs), t = __m128i(thirds);
    return _mm_add_epi16(_mm_add_epi16(_mm_and_si128(p, lowBytes), _mm_srli_epi16(p, 8)), _mm_and_si128(t, lowBytes));
}

// Byte J of part P of 48 bytes of three-byte pixels: the grey of pixel (16P + J) / 3.
template <int P, std::size_t... J>
[[gnu::always_inline]] inline TBytes16 GreyBytes(TBytes16 greys, std::index_sequence<J...>) {
    return __builtin_shufflevector(greys, greys, ((16 * P + int(J)) / 3)...);
}

// sum * kThirdAsHighHalf >> 16 is sum / 3 for every sum of three channels.
constexpr std::uint16_t kThirdAsHighHalf = 0x5556;

constexpr bool ThirdAsHighHalf() {
    for (std::uint32_t sum = 0; sum <= 3 * 255; ++sum)
        if ((sum * kThirdAsHighHalf) >> 16 != sum / 3) return false;
    return true;
}
static_assert(ThirdAsHighHalf(), "the averages' division by 3 must be exact");

// Sixteen pixels at a time while sixteen are left before x1; returns where the pixels
// left start.
template <bool OfBase>
[[gnu::always_inline]] inline int AverageGreyOnBgr(std::uint8_t* s, const std::uint8_t* o, const TShadingRows& shaded,
                                                   int x, int x1) {
    constexpr auto kIndices = std::make_index_sequence<16>();
    const __m128i third = _mm_set1_epi16(kThirdAsHighHalf);
    for (; x + 16 <= x1; x += 16) {
        TBytes16 c[3];
        for (int i = 0; i < 3; ++i) {
            const std::size_t at = 3 * std::size_t(x) + 16 * i;
            if constexpr (OfBase)
                std::memcpy(&c[i], o + at, 16);
            else
                c[i] = shaded.Load(at);
            c[i] |= TBytes16(c[i] == 0) & 0x80;
        }
        const __m128i low = _mm_mulhi_epu16(ChannelSums<0>(c[0], c[1], kIndices), third);
        const __m128i high = _mm_mulhi_epu16(ChannelSums<8>(c[1], c[2], kIndices), third);
        const TBytes16 greys = TBytes16(_mm_packus_epi16(low, high));
        const TBytes16 out[3] = {GreyBytes<0>(greys, kIndices), GreyBytes<1>(greys, kIndices), GreyBytes<2>(greys, kIndices)};
        for (int i = 0; i < 3; ++i) std::memcpy(s + 3 * std::size_t(x) + 16 * i, &out[i], 16);
    }
    return x;
}

#endif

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
            shadedBytes[i] = shaded.Load(3 * std::size_t(x) + 16 * i);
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

// Random colours, which read no pixel: a plain loop, which the compiler vectorises;
// all of pixels x .. x1 - 1.
template <class L>
[[gnu::always_inline]] inline int RandomOnBgr(std::uint8_t* s, int x, int x1, std::uint64_t seed, int y) {
    std::uint8_t* p = s + 3 * std::size_t(x);
    // RandomBitsAt along the row, what it mixes stepped by addition: the compiler cannot
    // see through the position's two halves that it grows by one step a pixel.
    std::uint64_t mixed = RandomMixOf(seed, RandomPosition(x, y));
    for (int i = 0; i < x1 - x; ++i, mixed += kRandomStep) {
        const std::uint32_t word = WordOf<L>(std::uint32_t(SplitMix64(mixed)) & 0xFFFFFFu);
        p[3 * i] = std::uint8_t(word);
        p[3 * i + 1] = std::uint8_t(word >> 8);
        p[3 * i + 2] = std::uint8_t(word >> 16);
    }
    return x1;
}

// Effect E on pixels x0 .. x1 - 1 of row s, o the unshaded row, in layout L of
// three-byte pixels, the shaded pixels taken from shaded; what the vectors leave, shaded
// where they lie and then a pixel at a time.
template <class L, TFlagEffect E>
[[gnu::always_inline]] inline void EffectOnBgrRow(std::uint8_t* s, const std::uint8_t* o, const TShadingRows& shaded,
                                                  int x0, int x1, std::uint64_t seed, int y) {
    int x = x0;
    if constexpr (E == TFlagEffect::Random)
        x = RandomOnBgr<L>(s, x0, x1, seed, y);
    else if constexpr (kGreyChannel<L, E> >= 0)
        x = ChannelGreyOnBgr<kGreyChannel<L, E>>(s, shaded, x0, x1);
    else if constexpr (kBytewise<E>)
        x = BytewiseOnBgr<L, E>(s, o, shaded, x0, x1);
#if defined(__x86_64__)
    else if constexpr (E == TFlagEffect::Grey || E == TFlagEffect::GreyOfBase)
        x = AverageGreyOnBgr<E == TFlagEffect::GreyOfBase>(s, o, shaded, x0, x1);
#endif
    else
        x = WordsOnBgr<L, E>(s, o, shaded, x0, x1);
    if (x == x1) return;
    shaded.Shade(s, 3 * std::size_t(x), 3 * std::size_t(x1 - x));
    for (; x < x1; ++x) EffectOnPixel<L, E>(s, o, x, seed, y);
}

template <class L, TFlagEffect E, class Shaded>
[[gnu::always_inline]] inline void EffectOnRow(std::uint8_t* s, const std::uint8_t* o, const Shaded& shaded, int x0,
                                               int x1, std::uint64_t seed, int y) {
    static_assert(std::is_same_v<Shaded, std::conditional_t<L::kBytes == 4, TShadedRow, TShadingRows>>);
    if constexpr (L::kBytes == 4)
        EffectOnWordRow<L, E>(s, o, x0, x1, seed, y);
    else
        EffectOnBgrRow<L, E>(s, o, shaded, x0, x1, seed, y);
}

// The effect on pixels x0 .. x1 - 1 of row s, with o the unshaded row and the shaded
// pixels taken from shaded.
template <class L, class Shaded>
[[gnu::always_inline]] inline void ApplyEffect(TFlagEffect effect, std::uint8_t* s, const std::uint8_t* o,
                                               const Shaded& shaded, int x0, int x1, std::uint64_t seed, int y) {
    using enum TFlagEffect;
    switch (effect) {
    case Keep: shaded.Shade(s, L::kBytes * std::size_t(x0), L::kBytes * std::size_t(x1 - x0)); break;
    case GreyOfBase: EffectOnRow<L, GreyOfBase>(s, o, shaded, x0, x1, seed, y); break;
    case RedOnly: EffectOnRow<L, RedOnly>(s, o, shaded, x0, x1, seed, y); break;
    case GreyOfRed: EffectOnRow<L, GreyOfRed>(s, o, shaded, x0, x1, seed, y); break;
    case GreenOnly: EffectOnRow<L, GreenOnly>(s, o, shaded, x0, x1, seed, y); break;
    case GreyOfGreen: EffectOnRow<L, GreyOfGreen>(s, o, shaded, x0, x1, seed, y); break;
    case BlueOnly: EffectOnRow<L, BlueOnly>(s, o, shaded, x0, x1, seed, y); break;
    case GreyOfBlue: EffectOnRow<L, GreyOfBlue>(s, o, shaded, x0, x1, seed, y); break;
    case Random: EffectOnRow<L, Random>(s, o, shaded, x0, x1, seed, y); break;
    case InverseOfBase: EffectOnRow<L, InverseOfBase>(s, o, shaded, x0, x1, seed, y); break;
    case Base: EffectOnRow<L, Base>(s, o, shaded, x0, x1, seed, y); break;
    case Inverse: EffectOnRow<L, Inverse>(s, o, shaded, x0, x1, seed, y); break;
    case Grey: EffectOnRow<L, Grey>(s, o, shaded, x0, x1, seed, y); break;
    }
}

// The effects of the runs from run on, over pixels x0 .. x1 - 1 (run holds x0); returns
// the run that holds x1, where the next call goes on.
template <class L, class Shaded>
[[gnu::always_inline]] inline const TFlagRun* FlagRuns(std::uint8_t* s, const std::uint8_t* o, const Shaded& shaded,
                                                       const TFlagRun* run, int x0, int x1, std::uint64_t seed, int y) {
    for (int x = x0; x < x1;) {
        const int end = std::min(run->End, x1);
        ApplyEffect<L>(run->Effect, s, o, shaded, x, end, seed, y);
        if (end == run->End) ++run;
        x = end;
    }
    return run;
}

// The flag step for each layout, built also for AVX2 and AVX-512 for the effects' loops
// (AVX-512 multiplies 64-bit lanes, which the random colours need).
#define MIRVANE_FLAG_STEP(name, L, Shaded)                                                                          \
    __attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) const TFlagRun* name(                      \
        std::uint8_t* s, const std::uint8_t* o, const Shaded& shaded, const TFlagRun* run, int x0, int x1,         \
        std::uint64_t seed, int y) {                                                                                \
        return FlagRuns<L>(s, o, shaded, run, x0, x1, seed, y);                                                     \
    }
MIRVANE_FLAG_STEP(ShadeAndFlagBgr, TBgrLayout, TShadingRows)
MIRVANE_FLAG_STEP(FlagsBgrx, TBgrxLayout, TShadedRow)
MIRVANE_FLAG_STEP(FlagsColors, TColorLayout, TShadedRow)
#undef MIRVANE_FLAG_STEP

// The flag step of layout L, of four-byte pixels, on rows already shaded.
template <class L>
const TFlagRun* FlagStep(std::uint8_t* s, const std::uint8_t* o, const TFlagRun* run, int x0, int x1, std::uint64_t seed,
                         int y) {
    if constexpr (std::is_same_v<L, TBgrxLayout>)
        return FlagsBgrx(s, o, TShadedRow{}, run, x0, x1, seed, y);
    else
        return FlagsColors(s, o, TShadedRow{}, run, x0, x1, seed, y);
}

// A thread's runs of the flag map's current row.
class TFlagRow {
public:
    explicit TFlagRow(int width) : runs_(std::size_t(width)), buffer_(width) {}

    // Finds the runs of row y, read where it lies when it is 24- or 32-bit and as colours
    // otherwise; returns the first. Flag maps are painted in areas, so a row is most
    // often the one above it again, whose runs are kept.
    const TFlagRun* Read(const TBitmap& flags, int y) {
        const int width = flags.Width();
        const std::size_t bytes = (std::size_t(width) * std::size_t(BitsPerPixel(flags.PixelFormat())) + 7) / 8;
        const bool again = y == row_ + 1 && std::memcmp(flags.ScanLine(y), flags.ScanLine(row_), bytes) == 0;
        row_ = y;
        if (again) return runs_.data();
        if (flags.PixelFormat() == TPixelFormat::pf24bit)
            FindFlagRuns<TBgrLayout>(flags.ScanLine(y), width, runs_.data());
        else if (flags.PixelFormat() == TPixelFormat::pf32bit)
            FindFlagRuns<TBgrxLayout>(flags.ScanLine(y), width, runs_.data());
        else
            FindFlagRuns<TColorLayout>(MapRow<TColorLayout>(flags, y, buffer_), width, runs_.data());
        return runs_.data();
    }

private:
    std::vector<TFlagRun> runs_;
    TMapBuffer buffer_;
    int row_ = -2;  // whose runs are held
};

// A shadow or light map's row as the steps read it: in the target's layout, or 24-bit
// pixels spread onto a 32-bit target in registers.
struct TMaskRow {
    const std::uint8_t* Row = nullptr;
    bool SpreadBgr = false;
};

template <class L>
TMaskRow MaskRowFor(const TBitmap& map, int y, TMapBuffer& buffer) {
#if defined(__x86_64__)
    if (L::kBytes == 4 && map.PixelFormat() == TPixelFormat::pf24bit && kHasShuffles) return {map.ScanLine(y), true};
#endif
    return {MapRow<L>(map, y, buffer), false};
}

// The shadow and light steps on pixels x0 .. x1 - 1 of a row of width pixels in layout
// L, from src into dst; either map may be absent. Both go in one pass where their rows
// are read alike.
template <class L>
void MaskPixels(std::uint8_t* dst, const std::uint8_t* src, TMaskRow shadow, TMaskRow light, int x0, int x1, int width) {
    constexpr int N = L::kBytes;
    const std::size_t at = std::size_t(x0) * N, count = std::size_t(x1 - x0) * N;
    if (shadow.Row && light.Row && shadow.SpreadBgr == light.SpreadBgr) {
        if (shadow.SpreadBgr)
            SpreadMasks<true, true>(dst, src, shadow.Row, light.Row, x0, x1, width);
        else
            ShadowLightBytes(dst + at, src + at, shadow.Row + at, light.Row + at, count);
        return;
    }
    const std::uint8_t* from = src;
    if (shadow.Row) {
        if (shadow.SpreadBgr)
            SpreadMasks<true, false>(dst, from, shadow.Row, nullptr, x0, x1, width);
        else
            ShadowBytes(dst + at, from + at, shadow.Row + at, count);
        from = dst;
    }
    if (light.Row) {
        if (light.SpreadBgr)
            SpreadMasks<false, true>(dst, from, nullptr, light.Row, x0, x1, width);
        else
            LightBytes(dst + at, from + at, light.Row + at, count);
    }
}

// Rows are worked on in strips of this many pixels, every step on a strip before the
// next strip, so that all the rows read advance together and the strip stays in the
// nearest cache between the steps.
constexpr int kStripPixels = 256;

// The rows that bands hand worker, of a 24- or 32-bit target, worked on where they lie.
template <class L>
void RunRowsInPlace(const TRowJob& job, TBitmap& target, TRowBands& bands, unsigned worker) {
    constexpr int N = L::kBytes;
    const int width = target.Width();
    TMapBuffer shadowRow(width), lightRow(width);
    TFlagRow flagRow(width);
    // Three-byte rows with flags are shaded as the flag step loads them, in one pass.
    std::vector<std::uint8_t> noShadow, noLight;
    if (N == 3 && job.Flags && !job.Shadow) noShadow.assign(3 * std::size_t(width), 0xFF);
    if (N == 3 && job.Flags && !job.Light) noLight.assign(3 * std::size_t(width), 0);
    for (int y0, y1; bands.Next(worker, y0, y1);) {
        for (int y = y0; y < y1; ++y) {
            std::uint8_t* s = target.ScanLine(y);
            const std::uint8_t* o = job.Source->ScanLine(y);
            const TMaskRow shadow = job.Shadow ? MaskRowFor<L>(*job.Shadow, y, shadowRow) : TMaskRow{};
            const TMaskRow light = job.Light ? MaskRowFor<L>(*job.Light, y, lightRow) : TMaskRow{};
            const TFlagRun* run = job.Flags ? flagRow.Read(*job.Flags, y) : nullptr;
            // A shadow map spread from 24 bits leaves 32-bit pixels' fourth bytes 0, and so do
            // a spread light map and the flag effects after it.
            const bool fourthBytesClear = shadow.SpreadBgr && (!light.Row || light.SpreadBgr);
            if constexpr (N == 3) {
                if (run) {
                    const TShadingRows shading{o, shadow.Row ? shadow.Row : noShadow.data(),
                                               light.Row ? light.Row : noLight.data()};
                    for (int x0 = 0; x0 < width; x0 += kStripPixels)
                        run = ShadeAndFlagBgr(s, o, shading, run, x0, std::min(width, x0 + kStripPixels), job.Seed,
                                              job.FirstRow + y);
                    continue;
                }
            }
            for (int x0 = 0; x0 < width; x0 += kStripPixels) {
                const int x1 = std::min(width, x0 + kStripPixels);
                if (shadow.Row || light.Row)
                    MaskPixels<L>(s, o, shadow, light, x0, x1, width);
                else if (s != o)
                    std::memcpy(s + std::size_t(x0) * N, o + std::size_t(x0) * N, std::size_t(x1 - x0) * N);
                if constexpr (N == 4) {
                    if (run) run = FlagStep<L>(s, o, run, x0, x1, job.Seed, job.FirstRow + y);
                }
                if (N == 4 && !fourthBytesClear) ClearFourthBytes(s + 4 * std::size_t(x0), x1 - x0);
            }
        }
    }
}

// The rows that bands hand worker, of a target of any other format, worked on as
// colours and stored through store between the steps.
void RunRowsAsColors(const TRowJob& job, TBitmap& target, TRowBands& bands, unsigned worker, TRowStore store) {
    const int width = target.Width();
    const std::size_t count = std::size_t(width);
    const std::size_t bytes = count * sizeof(TColor);
    TMapBuffer buffer(width);
    TFlagRow flagRow(width);
    std::vector<TColor> work(count), base(count);  // the working row and the unshaded row
    auto* s = reinterpret_cast<std::uint8_t*>(work.data());
    const auto* o = reinterpret_cast<const std::uint8_t*>(base.data());
    for (int y0, y1; bands.Next(worker, y0, y1);) {
        for (int y = y0; y < y1; ++y) {
            job.Source->ReadRow(y, base.data());
            const std::uint8_t* from = o;
            if (job.Shadow) {
                ShadowBytes(s, from, MapRow<TColorLayout>(*job.Shadow, y, buffer), bytes);
                from = s;
            }
            if (job.Light) {
                if (from == s) store.Store(work.data(), count);  // what the shadow step wrote
                LightBytes(s, from, MapRow<TColorLayout>(*job.Light, y, buffer), bytes);
                from = s;
            }
            if (from != s) std::memcpy(s, from, bytes);
            if (job.Flags) {
                if (job.Shadow || job.Light) store.Store(work.data(), count);
                FlagStep<TColorLayout>(s, o, flagRow.Read(*job.Flags, y), 0, width, job.Seed, job.FirstRow + y);
            }
            store.Write(target, y, work.data());
        }
    }
}

// Each thread gets rows of at least this many pixels, so small pictures stay on one.
constexpr std::int64_t kPixelsPerThread = std::int64_t(1) << 17;
constexpr unsigned kMaxThreads = 8;

unsigned ThreadsFor(const TBitmap& target, int rows, TRowThreads spread) {
    if (spread == TRowThreads::Caller) return 1;
    const std::int64_t pixels = std::int64_t(target.Width()) * rows;
    const unsigned cores = CoresUpTo(kMaxThreads);
    const std::int64_t byWork = std::max<std::int64_t>(1, pixels / kPixelsPerThread);
    return unsigned(std::min<std::int64_t>({std::int64_t(cores), byWork, std::int64_t(std::max(1, rows))}));
}

// A thread takes rows of about this many pixels at a time from its band.
constexpr int kPixelsPerStep = 4096;

// Runs rows(bands, i) on threads, one worker number i each, with the bands of rows they
// take their rows from.
template <class Rows>
void SplitRows(int height, int width, unsigned threads, const Rows& rows) {
    TRowBands bands(height, threads, std::max(1, kPixelsPerStep / std::max(1, width)));
    RunOnThreads(threads, [&](unsigned i) { rows(bands, i); });
}

}  // namespace

void RunRows(const TRowJob& job, TBitmap& target, int rows, TRowThreads spread) {
    const unsigned threads = ThreadsFor(target, rows, spread);
    switch (target.PixelFormat()) {
    case TPixelFormat::pf24bit:
        SplitRows(rows, target.Width(), threads,
                  [&](TRowBands& bands, unsigned i) { RunRowsInPlace<TBgrLayout>(job, target, bands, i); });
        break;
    case TPixelFormat::pf32bit:
        SplitRows(rows, target.Width(), threads,
                  [&](TRowBands& bands, unsigned i) { RunRowsInPlace<TBgrxLayout>(job, target, bands, i); });
        break;
    default: {
        const TRowStore store(target);  // here, before any thread: it makes the colour matcher
        SplitRows(rows, target.Width(), threads,
                  [&](TRowBands& bands, unsigned i) { RunRowsAsColors(job, target, bands, i, store); });
        break;
    }
    }
}

}  // namespace mirvane
