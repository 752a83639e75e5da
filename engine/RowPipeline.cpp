#include "RowPipeline.h"

#include "BinGraph.h"
#include "ComicGraph.h"
#include "Workers.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace mirvane {

namespace {

static_assert(std::endian::native == std::endian::little, "colour rows are worked on as bytes R, G, B, 0");

// Where a row's pixels keep their channels: bytes per pixel and the byte of each channel.
template <int N, int R, int G, int B>
struct TLayout {
    static constexpr int kBytes = N;
    static constexpr int kRed = R;
    static constexpr int kGreen = G;
    static constexpr int kBlue = B;
};
using TColorLayout = TLayout<4, 0, 1, 2>;  // TColor values
using TBgrLayout = TLayout<3, 2, 1, 0>;    // 24-bit rows
using TBgrxLayout = TLayout<4, 2, 1, 0>;   // 32-bit rows

// Pixels worked on in their own rows, with no conversion at all.
template <class L>
constexpr bool kInPlace = !std::is_same_v<L, TColorLayout>;

template <class L>
constexpr TPixelFormat kFormatOf = std::is_same_v<L, TBgrLayout> ? TPixelFormat::pf24bit : TPixelFormat::pf32bit;

template <class L>
TColor ColorAt(const std::uint8_t* p) {
    return RGB(p[L::kRed], p[L::kGreen], p[L::kBlue]);
}

template <class L>
void SetColor(std::uint8_t* p, TColor c) {
    p[L::kRed] = RedOf(c);
    p[L::kGreen] = GreenOf(c);
    p[L::kBlue] = BlueOf(c);
}

template <class L>
void SetGrey(std::uint8_t* p, std::uint8_t v) {
    p[L::kRed] = p[L::kGreen] = p[L::kBlue] = v;
}

// Rows a thread reads maps into when they are not in the working layout.
struct TRowBuffers {
    explicit TRowBuffers(int width)
        : Colors(std::size_t(width)), Bytes(std::size_t(width) * 4), Work(std::size_t(width)), Base(std::size_t(width)) {}
    std::vector<TColor> Colors;
    std::vector<std::uint8_t> Bytes;
    std::vector<TColor> Work;  // the colour-form working row and unshaded row
    std::vector<TColor> Base;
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

// Sixteen bytes are stored for twelve, the last four overwritten by the next pixels or
// falling into the buffer's room past the row.
__attribute__((target("ssse3"))) void NarrowBgrxShuffled(std::uint8_t* dst, const std::uint8_t* src, int width) {
    const __m128i gather = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int x = 0;
    for (; x + 4 <= width; x += 4)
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
const std::uint8_t* MapRow(const TBitmap& map, int y, TRowBuffers& buffers) {
    if constexpr (kInPlace<L>) {
        if (map.PixelFormat() == kFormatOf<L>) return map.ScanLine(y);
        if (L::kBytes == 4 && map.PixelFormat() == TPixelFormat::pf24bit) {
            WidenBgr(buffers.Bytes.data(), map.ScanLine(y), map.Width());
            return buffers.Bytes.data();
        }
        if (L::kBytes == 3 && map.PixelFormat() == TPixelFormat::pf32bit) {
            NarrowBgrx(buffers.Bytes.data(), map.ScanLine(y), map.Width());
            return buffers.Bytes.data();
        }
    }
    map.ReadRow(y, buffers.Colors.data());
    if constexpr (kInPlace<L>) {
        std::uint8_t* p = buffers.Bytes.data();
        for (const TColor c : buffers.Colors) {
            SetColor<L>(p, c);
            p += L::kBytes;
        }
        return buffers.Bytes.data();
    } else {
        return reinterpret_cast<const std::uint8_t*>(buffers.Colors.data());
    }
}

// Channel by channel and so byte by byte, in any layout; dst may be src. Whatever this
// makes of unused fourth bytes is cleared at the end of the row. The shadow step is a
// saturating subtraction of the mask's inverse and the light step a saturating addition
// of the mask, which x86-64 does sixteen bytes at a time (SSE2 is always there).
void ShadowBytes(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* mask, std::size_t count) {
    std::size_t i = 0;
#if defined(__x86_64__)
    const __m128i ones = _mm_set1_epi8(-1);
    for (; i + 16 <= count; i += 16) {
        const __m128i inverse = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + i)), ones);
        const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_subs_epu8(value, inverse));
    }
#endif
    for (; i < count; ++i) {
        const std::uint8_t inverse = std::uint8_t(255 - mask[i]);
        dst[i] = src[i] > inverse ? std::uint8_t(src[i] - inverse) : 0;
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
    for (; i < count; ++i) {
        const unsigned sum = unsigned(src[i]) + mask[i];
        dst[i] = sum > 255 ? 255 : std::uint8_t(sum);
    }
}

#if defined(__x86_64__)
// The shadow and light steps on a 32-bit row with a 24-bit map, the map's pixels spread
// to four bytes in registers rather than through a row buffer. Sixteen bytes are loaded
// from the map row, so only while they lie inside it; the rest goes through WidenBgr.
template <bool Shadow>
__attribute__((target("ssse3"))) int MaskBgrxByBgrShuffled(std::uint8_t* dst, const std::uint8_t* src,
                                                           const std::uint8_t* mask, int width) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i ones = _mm_set1_epi8(-1);
    int x = 0;
    for (; x + 6 <= width; x += 4) {
        const __m128i m = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + 3 * x)), spread);
        const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
        const __m128i result = Shadow ? _mm_subs_epu8(value, _mm_xor_si128(m, ones)) : _mm_adds_epu8(value, m);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x), result);
    }
    return x;
}
#endif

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

// What the flag step makes of a pixel, one value per flag code.
enum class TFlagEffect : std::uint8_t {
    Keep,
    GreyOfBase,
    RedOnly,
    GreyOfRed,
    GreenOnly,
    GreyOfGreen,
    BlueOnly,
    GreyOfBlue,
    Random,
    InverseOfBase,
    Base,
    Inverse,
    Grey,
};

struct TFlagCode {
    TColor Color;
    TFlagEffect Effect;
};

constexpr TFlagCode kFlagCodes[] = {
    {clBlack, TFlagEffect::GreyOfBase}, {clMaroon, TFlagEffect::RedOnly},      {clRed, TFlagEffect::GreyOfRed},
    {clGreen, TFlagEffect::GreenOnly},  {clLime, TFlagEffect::GreyOfGreen},    {clNavy, TFlagEffect::BlueOnly},
    {clPurple, TFlagEffect::Random},    {clTeal, TFlagEffect::InverseOfBase}, {clBlue, TFlagEffect::GreyOfBlue},
    {clFuchsia, TFlagEffect::Base},     {clAqua, TFlagEffect::Inverse},        {clWhite, TFlagEffect::Grey},
};

// The flag codes' channels are 0x00, 0x80 or 0xFF, told apart by their top and bottom
// bits: six bits that give each code a slot of its own in a table of 64.
constexpr std::uint32_t FlagSlot(TColor f) {
    return ((f >> 7) & 1) | ((f << 1) & 2) | ((f >> 13) & 4) | ((f >> 5) & 8) | ((f >> 19) & 16) | ((f >> 11) & 32);
}

constexpr std::array<TFlagCode, 64> MakeFlagTable() {
    std::array<TFlagCode, 64> table{};
    for (TFlagCode& slot : table) slot = {0xFFFFFFFFu, TFlagEffect::Keep};  // matches no colour
    for (const TFlagCode& code : kFlagCodes) table[FlagSlot(code.Color)] = code;
    return table;
}

constexpr std::array<TFlagCode, 64> kFlagTable = MakeFlagTable();

constexpr bool FlagTableHoldsEveryCode() {
    for (const TFlagCode& code : kFlagCodes)
        if (kFlagTable[FlagSlot(code.Color)].Color != code.Color) return false;
    return true;
}
static_assert(FlagTableHoldsEveryCode(), "two flag codes share a slot");

TFlagEffect EffectOf(TColor f) {
    const TFlagCode& slot = kFlagTable[FlagSlot(f)];
    return slot.Color == f ? slot.Effect : TFlagEffect::Keep;
}

template <class L>
std::uint8_t AverageAt(const std::uint8_t* p) {
    return AverageOf(p[L::kRed], p[L::kGreen], p[L::kBlue]);
}

// The effects on four-byte pixels, a pixel a word: loops of plain word arithmetic the
// compiler vectorises. Whatever they make of unused fourth bytes is cleared later.
template <class L>
[[gnu::always_inline]] inline void ApplyEffectWords(TFlagEffect effect, std::uint8_t* s, const std::uint8_t* o, int x0,
                                                    int x1, std::uint64_t seed, int y) {
    constexpr int R = 8 * L::kRed, G = 8 * L::kGreen, B = 8 * L::kBlue;
    constexpr std::uint32_t kGrey = 0x010101, kColour = 0xFFFFFF;
    const auto channel = [](std::uint32_t w, int shift) { return (w >> shift) & 0xFF; };
    const auto average = [&](std::uint32_t w) {
        return AverageOf(std::uint8_t(channel(w, R)), std::uint8_t(channel(w, G)), std::uint8_t(channel(w, B)));
    };
    const auto each = [&](auto&& word) {
        for (int x = x0; x < x1; ++x) {
            std::uint32_t w, base;
            std::memcpy(&w, s + 4 * std::size_t(x), 4);
            std::memcpy(&base, o + 4 * std::size_t(x), 4);
            w = word(w, base, x);
            std::memcpy(s + 4 * std::size_t(x), &w, 4);
        }
    };
    switch (effect) {
    case TFlagEffect::Keep: break;
    case TFlagEffect::GreyOfBase: each([&](std::uint32_t, std::uint32_t b, int) { return kGrey * average(b); }); break;
    case TFlagEffect::RedOnly: each([](std::uint32_t w, std::uint32_t, int) { return w & (0xFFu << R); }); break;
    case TFlagEffect::GreyOfRed: each([&](std::uint32_t w, std::uint32_t, int) { return kGrey * channel(w, R); }); break;
    case TFlagEffect::GreenOnly: each([](std::uint32_t w, std::uint32_t, int) { return w & (0xFFu << G); }); break;
    case TFlagEffect::GreyOfGreen: each([&](std::uint32_t w, std::uint32_t, int) { return kGrey * channel(w, G); }); break;
    case TFlagEffect::BlueOnly: each([](std::uint32_t w, std::uint32_t, int) { return w & (0xFFu << B); }); break;
    case TFlagEffect::GreyOfBlue: each([&](std::uint32_t w, std::uint32_t, int) { return kGrey * channel(w, B); }); break;
    case TFlagEffect::Random:
        each([&](std::uint32_t, std::uint32_t, int x) {
            const TColor c = RandomColorAt(seed, x, y);
            return (std::uint32_t(RedOf(c)) << R) | (std::uint32_t(GreenOf(c)) << G) | (std::uint32_t(BlueOf(c)) << B);
        });
        break;
    case TFlagEffect::InverseOfBase: each([](std::uint32_t, std::uint32_t b, int) { return b ^ kColour; }); break;
    case TFlagEffect::Base: each([](std::uint32_t, std::uint32_t b, int) { return b; }); break;
    case TFlagEffect::Inverse: each([](std::uint32_t w, std::uint32_t, int) { return w ^ kColour; }); break;
    case TFlagEffect::Grey: each([&](std::uint32_t w, std::uint32_t, int) { return kGrey * average(w); }); break;
    }
}

// The effect on pixels x0 .. x1 - 1 of the shaded row s, with o the unshaded row, byte
// by byte (three-byte pixels).
template <class L>
[[gnu::always_inline]] inline void ApplyEffect(TFlagEffect effect, std::uint8_t* s, const std::uint8_t* o, int x0, int x1, std::uint64_t seed, int y) {
    constexpr int N = L::kBytes, R = L::kRed, G = L::kGreen, B = L::kBlue;
    std::uint8_t* p = s + std::size_t(x0) * N;
    const std::uint8_t* q = o + std::size_t(x0) * N;
    switch (effect) {
    case TFlagEffect::Keep: break;
    case TFlagEffect::GreyOfBase:
        for (int x = x0; x < x1; ++x, p += N, q += N) SetGrey<L>(p, AverageAt<L>(q));
        break;
    case TFlagEffect::RedOnly:
        for (int x = x0; x < x1; ++x, p += N) p[G] = p[B] = 0;
        break;
    case TFlagEffect::GreyOfRed:
        for (int x = x0; x < x1; ++x, p += N) p[G] = p[B] = p[R];
        break;
    case TFlagEffect::GreenOnly:
        for (int x = x0; x < x1; ++x, p += N) p[R] = p[B] = 0;
        break;
    case TFlagEffect::GreyOfGreen:
        for (int x = x0; x < x1; ++x, p += N) p[R] = p[B] = p[G];
        break;
    case TFlagEffect::BlueOnly:
        for (int x = x0; x < x1; ++x, p += N) p[R] = p[G] = 0;
        break;
    case TFlagEffect::GreyOfBlue:
        for (int x = x0; x < x1; ++x, p += N) p[R] = p[G] = p[B];
        break;
    case TFlagEffect::Random:
        for (int x = x0; x < x1; ++x, p += N) SetColor<L>(p, RandomColorAt(seed, x, y));
        break;
    case TFlagEffect::InverseOfBase:
        for (int x = x0; x < x1; ++x, p += N, q += N) SetColor<L>(p, InvertColor(ColorAt<L>(q)));
        break;
    case TFlagEffect::Base:
        for (int x = x0; x < x1; ++x, p += N, q += N) SetColor<L>(p, ColorAt<L>(q));
        break;
    case TFlagEffect::Inverse:
        for (int x = x0; x < x1; ++x, p += N) SetColor<L>(p, InvertColor(ColorAt<L>(p)));
        break;
    case TFlagEffect::Grey:
        for (int x = x0; x < x1; ++x, p += N) SetGrey<L>(p, AverageAt<L>(p));
        break;
    }
}

// The end of the run of equal pixels that starts at x: the first byte where the row
// differs from itself one pixel earlier, found sixteen or eight bytes at a time. A run may end
// early (at a differing unused fourth byte), which never changes a result.
template <int N>
int RunEnd(const std::uint8_t* f, int x, int width) {
    const std::size_t end = std::size_t(width) * N;
    std::size_t i = std::size_t(x + 1) * N;
#if defined(__x86_64__)
    for (; i + 16 <= end; i += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + i));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + i - N));
        const unsigned differs = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(here, before))) ^ 0xFFFFu;
        if (differs != 0) return int((i + std::size_t(std::countr_zero(differs))) / N);
    }
#endif
    for (; i + 8 <= end; i += 8) {
        std::uint64_t here, before;
        std::memcpy(&here, f + i, 8);
        std::memcpy(&before, f + i - N, 8);
        if (here != before) return int((i + std::size_t(std::countr_zero(here ^ before) / 8)) / N);
    }
    while (i < end && f[i] == f[i - N]) ++i;
    return int(i / N);
}

// Flag maps are painted in areas, so the row is taken in runs of one flag colour: the
// code is looked up once per run and each run is one plain loop. The flags f are in
// layout F, the shaded row s and the unshaded row o in layout L.
template <class L, class F>
[[gnu::always_inline]] inline void FlagRow(std::uint8_t* s, const std::uint8_t* o, const std::uint8_t* f, int width,
                                            std::uint64_t seed, int y) {
    for (int x = 0; x < width;) {
        const int end = RunEnd<F::kBytes>(f, x, width);
        const TFlagEffect effect = EffectOf(ColorAt<F>(f + std::size_t(x) * F::kBytes));
        if constexpr (L::kBytes == 4)
            ApplyEffectWords<L>(effect, s, o, x, end, seed, y);
        else
            ApplyEffect<L>(effect, s, o, x, end, seed, y);
        x = end;
    }
}

// The flag step for each pair of layouts, built also for AVX2 for the effects' loops.
#define MIRVANE_FLAG_STEP(name, L, F)                                                                            \
    __attribute__((target_clones("avx2", "default"))) void name(std::uint8_t* s, const std::uint8_t* o,         \
                                                               const std::uint8_t* f, int width,                \
                                                               std::uint64_t seed, int y) {                     \
        FlagRow<L, F>(s, o, f, width, seed, y);                                                                  \
    }
MIRVANE_FLAG_STEP(FlagsBgr, TBgrLayout, TBgrLayout)
MIRVANE_FLAG_STEP(FlagsBgrByBgrx, TBgrLayout, TBgrxLayout)
MIRVANE_FLAG_STEP(FlagsBgrx, TBgrxLayout, TBgrxLayout)
MIRVANE_FLAG_STEP(FlagsBgrxByBgr, TBgrxLayout, TBgrLayout)
MIRVANE_FLAG_STEP(FlagsColors, TColorLayout, TColorLayout)
#undef MIRVANE_FLAG_STEP

// The flag step on row y of a target in layout L. 24- and 32-bit flag maps are read in
// their own rows; others are first turned into L.
template <class L>
void ApplyFlags(std::uint8_t* s, const std::uint8_t* o, const TBitmap& flags, int y, TRowBuffers& buffers,
                std::uint64_t seed, int pictureRow) {
    const int width = flags.Width();
    if constexpr (kInPlace<L>) {
        const bool bgr = flags.PixelFormat() == TPixelFormat::pf24bit;
        if (bgr || flags.PixelFormat() == TPixelFormat::pf32bit) {
            const std::uint8_t* f = flags.ScanLine(y);
            if constexpr (std::is_same_v<L, TBgrLayout>)
                return bgr ? FlagsBgr(s, o, f, width, seed, pictureRow) : FlagsBgrByBgrx(s, o, f, width, seed, pictureRow);
            else
                return bgr ? FlagsBgrxByBgr(s, o, f, width, seed, pictureRow) : FlagsBgrx(s, o, f, width, seed, pictureRow);
        }
    }
    const std::uint8_t* f = MapRow<L>(flags, y, buffers);
    if constexpr (std::is_same_v<L, TBgrLayout>)
        FlagsBgr(s, o, f, width, seed, pictureRow);
    else if constexpr (std::is_same_v<L, TBgrxLayout>)
        FlagsBgrx(s, o, f, width, seed, pictureRow);
    else
        FlagsColors(s, o, f, width, seed, pictureRow);
}

// The shadow (Shadow) or light step on row y of a target in layout L, from src into dst.
template <class L, bool Shadow>
void MaskRow(std::uint8_t* dst, const std::uint8_t* src, const TBitmap& map, int y, TRowBuffers& buffers) {
    const auto step = Shadow ? ShadowBytes : LightBytes;
    const int width = map.Width();
#if defined(__x86_64__)
    if (L::kBytes == 4 && map.PixelFormat() == TPixelFormat::pf24bit && kHasShuffles) {
        const std::uint8_t* mask = map.ScanLine(y);
        // The last few pixels a pixel at a time; their fourth bytes are cleared later.
        for (int x = MaskBgrxByBgrShuffled<Shadow>(dst, src, mask, width); x < width; ++x)
            step(dst + 4 * x, src + 4 * x, mask + 3 * x, 3);
        return;
    }
#endif
    step(dst, src, MapRow<L>(map, y, buffers), std::size_t(width) * L::kBytes);
}

// Rows y0 .. y1 - 1 of a 24- or 32-bit target, worked on where they lie.
template <class L>
void RunRowsInPlace(const TRowJob& job, TBitmap& target, int y0, int y1) {
    const int width = target.Width();
    const std::size_t bytes = std::size_t(width) * L::kBytes;
    TRowBuffers buffers(width);
    for (int y = y0; y < y1; ++y) {
        std::uint8_t* s = target.ScanLine(y);
        const std::uint8_t* o = job.Source->ScanLine(y);
        const std::uint8_t* from = o;
        if (job.Shadow) {
            MaskRow<L, true>(s, from, *job.Shadow, y, buffers);
            from = s;
        }
        if (job.Light) {
            MaskRow<L, false>(s, from, *job.Light, y, buffers);
            from = s;
        }
        if (from != s) std::memcpy(s, from, bytes);
        if (job.Flags) ApplyFlags<L>(s, o, *job.Flags, y, buffers, job.Seed, job.FirstRow + y);
        if constexpr (L::kBytes == 4) ClearFourthBytes(s, width);
    }
}

// Rows y0 .. y1 - 1 of a target of any other format, worked on as colours and stored
// through store between the steps.
void RunRowsAsColors(const TRowJob& job, TBitmap& target, int y0, int y1, TRowStore store) {
    const int width = target.Width();
    const std::size_t count = std::size_t(width);
    const std::size_t bytes = count * sizeof(TColor);
    TRowBuffers buffers(width);
    auto* s = reinterpret_cast<std::uint8_t*>(buffers.Work.data());
    const auto* o = reinterpret_cast<const std::uint8_t*>(buffers.Base.data());
    for (int y = y0; y < y1; ++y) {
        job.Source->ReadRow(y, buffers.Base.data());
        const std::uint8_t* from = o;
        if (job.Shadow) {
            ShadowBytes(s, from, MapRow<TColorLayout>(*job.Shadow, y, buffers), bytes);
            from = s;
        }
        if (job.Light) {
            if (from == s) store.Store(buffers.Work.data(), count);  // what the shadow step wrote
            LightBytes(s, from, MapRow<TColorLayout>(*job.Light, y, buffers), bytes);
            from = s;
        }
        if (from != s) std::memcpy(s, from, bytes);
        if (job.Flags) {
            if (job.Shadow || job.Light) store.Store(buffers.Work.data(), count);
            ApplyFlags<TColorLayout>(s, o, *job.Flags, y, buffers, job.Seed, job.FirstRow + y);
        }
        store.Write(target, y, buffers.Work.data());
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

// Runs rows(y0, y1) over bands of rows, one band per thread.
template <class Rows>
void SplitRows(int height, unsigned threads, const Rows& rows) {
    RunOnThreads(threads, [&](unsigned i) {
        rows(int(std::int64_t(height) * i / threads), int(std::int64_t(height) * (i + 1) / threads));
    });
}

}  // namespace

void RunRows(const TRowJob& job, TBitmap& target, int rows, TRowThreads spread) {
    const unsigned threads = ThreadsFor(target, rows, spread);
    switch (target.PixelFormat()) {
    case TPixelFormat::pf24bit:
        SplitRows(rows, threads, [&](int y0, int y1) { RunRowsInPlace<TBgrLayout>(job, target, y0, y1); });
        break;
    case TPixelFormat::pf32bit:
        SplitRows(rows, threads, [&](int y0, int y1) { RunRowsInPlace<TBgrxLayout>(job, target, y0, y1); });
        break;
    default: {
        const TRowStore store(target);  // here, before any thread: it makes the colour matcher
        SplitRows(rows, threads, [&](int y0, int y1) { RunRowsAsColors(job, target, y0, y1, store); });
        break;
    }
    }
}

}  // namespace mirvane
