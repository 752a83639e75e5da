// The row steps for processors with AVX2: the 24-bit rows' flag step and shadow and
// light steps and 32-bit rows' steps with 24-bit maps, with 32-byte vectors, and random
// colours with AVX-512 where it is there.
// This unit is built for AVX2 (its AVX-512 functions say so each), and the row pipeline
// calls it only where the processor has what each function takes.

#include "RowSteps.h"

#include <algorithm>
#include <array>

#if defined(__x86_64__)

#if !defined(__AVX2__)
#error "RowStepsAvx2.cpp is to be built for AVX2"
#endif

namespace mirvane {

template <bool Shadow, bool Light>
std::size_t MasksAvx2(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* shadow, const std::uint8_t* light,
                      std::size_t count) {
    return MasksBy32<Shadow, Light>(dst, src, shadow, light, count);
}

template std::size_t MasksAvx2<true, true>(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                                           std::size_t);
template std::size_t MasksAvx2<true, false>(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                                            std::size_t);
template std::size_t MasksAvx2<false, true>(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                                            std::size_t);

template <bool Shadow, bool Light>
int SpreadMasksAvx2(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* shadow, const std::uint8_t* light,
                    int x0, int x1, int width) {
    // Of the 32 map bytes loaded at pixel x, bytes 12 to 27 (pixels x + 4 to x + 7) go to
    // the upper half, which the in-half byte shuffle then spreads as it does the lower.
    const __m256i halves = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                            0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i ones = OpaqueOnes256();
    const auto spreadAt = [&](const std::uint8_t* map, int x) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(map + 3 * std::size_t(x)));
        return _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(bytes, halves), spread);
    };
    int x = x0;
    for (; x + 8 <= x1 && 3 * x + 32 <= 3 * width; x += 8) {
        __m256i value = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * std::size_t(x)));
        if constexpr (Shadow) value = _mm256_subs_epu8(value, _mm256_xor_si256(spreadAt(shadow, x), ones));
        if constexpr (Light) value = _mm256_adds_epu8(value, spreadAt(light, x));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * std::size_t(x)), value);
    }
    return x;
}

template int SpreadMasksAvx2<true, true>(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, const std::uint8_t*, int,
                                         int, int);
template int SpreadMasksAvx2<true, false>(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                                          int, int, int);
template int SpreadMasksAvx2<false, true>(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                                          int, int, int);

// Built also for AVX-512, which multiplies 64-bit lanes, as the random colours' loop
// needs where the processor lacks VBMI for RandomBgrVbmi. Not by clang 14: for a function
// declared before without the attribute it builds the first clone alone, under the plain
// name and with no resolver, so that every processor ran AVX-512 code; there this stays
// the unit's AVX2 build.
#if defined(__clang__)
#define MIRVANE_AVX512_CLONE
#else
#define MIRVANE_AVX512_CLONE __attribute__((target_clones("arch=x86-64-v4", "default")))
#endif
MIRVANE_AVX512_CLONE const TFlagRun* ShadeAndFlagBgrAvx2(
    std::uint8_t* s, const std::uint8_t* o, const TShadingRows& shaded, const TFlagRun* run, int x0, int x1,
    std::uint64_t seed, int y) {
    return FlagRuns<TBgrLayout, TBytes32>(s, o, shaded, run, x0, x1, seed, y);
}
#undef MIRVANE_AVX512_CLONE

extern const bool kHasAvx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                               __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
extern const bool kHasVbmi = kHasAvx512 && __builtin_cpu_supports("avx512vbmi");

namespace {

// Byte b of vector q of three that a 24-bit row's 64 pixels fill: byte 2 - c, as the
// row holds B, G, R, of the colour of pixel j, where c = (64q + b) % 3 and j = (64q + b)
// / 3. Pixel j's colour is word j % 16 of colour vector j / 16, which is vector q or
// q + 1, the permute's first or second source (from byte 64 on).
constexpr std::array<std::uint8_t, 64> BgrBytesOf(int q) {
    std::array<std::uint8_t, 64> indices{};
    for (int b = 0; b < 64; ++b) {
        const int at = 64 * q + b, j = at / 3, c = at % 3;
        indices[std::size_t(b)] = std::uint8_t(64 * (j / 16 - q) + 4 * (j % 16) + 2 - c);
    }
    return indices;
}

constexpr std::array<std::uint8_t, 64> kBgrBytes[3] = {BgrBytesOf(0), BgrBytesOf(1), BgrBytesOf(2)};

using TMixes = std::uint64_t __attribute__((vector_size(64)));

constexpr TMixes kLanes = {0, kRandomStep, 2 * kRandomStep, 3 * kRandomStep,
                           4 * kRandomStep, 5 * kRandomStep, 6 * kRandomStep, 7 * kRandomStep};

// The low 32 random bits of each of sixteen pixels, the first mixed from next, as sixteen
// words; next moves on by sixteen pixels.
[[gnu::always_inline]] inline __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl"))) __m512i RandomWords(
    TMixes& next) {
    __m512i bits[2];
    for (int k = 0; k < 2; ++k, next += 8 * kRandomStep) {
        TMixes z = next;
        SplitMix64In(z);
        bits[k] = __m512i(z);
    }
    const __m512i lowWords = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    return _mm512_permutex2var_epi32(bits[0], lowWords, bits[1]);
}

}  // namespace

__attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi"))) void RandomBgrVbmi(std::uint8_t* p,
                                                                                          std::uint64_t mixed,
                                                                                          int count) {
    __m512i toBgr[3];
    for (int q = 0; q < 3; ++q) toBgr[q] = _mm512_loadu_si512(kBgrBytes[q].data());
    TMixes next = mixed + kLanes;
    for (int done = 0; done < count; done += 64, p += 192) {
        __m512i colours[4];
        for (int k = 0; k < 4; ++k) colours[k] = RandomWords(next);
        const int bytes = 3 * std::min(count - done, 64);
        for (int q = 0; q < 3; ++q) {
            const __m512i out = _mm512_permutex2var_epi8(colours[q], toBgr[q], colours[q + 1]);
            const int left = bytes - 64 * q;
            if (left >= 64)
                _mm512_storeu_si512(p + 64 * q, out);
            else if (left > 0)
                _mm512_mask_storeu_epi8(p + 64 * q, (std::uint64_t(1) << left) - 1, out);
        }
    }
}

__attribute__((target("avx512f,avx512bw,avx512dq,avx512vl"))) void RandomWordsAvx512(
    std::uint8_t* p, std::uint64_t mixed, int count, const std::array<std::int8_t, 64>& order) {
    const __m512i toLayout = _mm512_loadu_si512(order.data());
    TMixes next = mixed + kLanes;
    for (int done = 0; done < count; done += 16, p += 64) {
        const __m512i words = _mm512_shuffle_epi8(RandomWords(next), toLayout);
        const int left = count - done;
        if (left >= 16)
            _mm512_storeu_si512(p, words);
        else
            _mm512_mask_storeu_epi32(p, __mmask16((1u << left) - 1), words);
    }
}

}  // namespace mirvane

#endif
