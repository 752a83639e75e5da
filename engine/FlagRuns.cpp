#include "FlagRuns.h"

#include "PixelLayout.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace mirvane {

namespace {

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

// Where a run ends: the first byte from i on, before end, where row f differs from
// itself one pixel of N bytes earlier; end if there is none. A run may so end early, at
// a differing unused fourth byte; the runs of one effect are joined after.

// Sixteen bytes at a time, passing over 64 at once, where x86-64's SSE2 is; eight at a
// time elsewhere; then byte by byte.
template <int N>
[[gnu::always_inline]] inline std::size_t FirstChange(const std::uint8_t* f, std::size_t i, std::size_t end) {
#if defined(__x86_64__)
    const auto same = [&](std::size_t at) {
        return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(f + at)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + at - N)));
    };
    for (; i + 64 <= end; i += 64) {
        const __m128i all = _mm_and_si128(_mm_and_si128(same(i), same(i + 16)), _mm_and_si128(same(i + 32), same(i + 48)));
        if (_mm_movemask_epi8(all) != 0xFFFF) break;
    }
    for (; i + 16 <= end; i += 16) {
        const unsigned differs = unsigned(_mm_movemask_epi8(same(i))) ^ 0xFFFFu;
        if (differs != 0) return i + std::size_t(std::countr_zero(differs));
    }
#endif
    for (; i + 8 <= end; i += 8) {
        std::uint64_t here, before;
        std::memcpy(&here, f + i, 8);
        std::memcpy(&before, f + i - N, 8);
        if (here != before) return i + std::size_t(std::countr_zero(here ^ before) / 8);
    }
    while (i < end && f[i] == f[i - N]) ++i;
    return i;
}

// The runs of a row, each run's end found by Search::FirstChange.
template <class L, class Search>
[[gnu::always_inline]] inline int RunsOfRow(const std::uint8_t* row, int width, TFlagRun* runs) {
    constexpr std::size_t N = L::kBytes;
    const std::size_t end = std::size_t(width) * N;
    int count = 0;
    for (int x = 0; x < width;) {
        const int next = int(Search::template FirstChange<N>(row, std::size_t(x + 1) * N, end) / N);
        const TFlagEffect effect = EffectOf(ColorAt<L>(row + std::size_t(x) * N));
        if (count > 0 && runs[count - 1].Effect == effect)
            runs[count - 1].End = next;
        else
            runs[count++] = {next, effect};
        x = next;
    }
    return count;
}

struct TPlainSearch {
    template <int N>
    static std::size_t FirstChange(const std::uint8_t* f, std::size_t i, std::size_t end) {
        return mirvane::FirstChange<N>(f, i, end);
    }
};

template <class L>
int RunsPlain(const std::uint8_t* row, int width, TFlagRun* runs) {
    return RunsOfRow<L, TPlainSearch>(row, width, runs);
}

#if defined(__x86_64__)
// 32 bytes at a time, then as above.
struct TAvx2Search {
    template <int N>
    __attribute__((target("avx2"))) static std::size_t FirstChange(const std::uint8_t* f, std::size_t i,
                                                                   std::size_t end) {
        for (; i + 32 <= end; i += 32) {
            const __m256i same = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(f + i)),
                                                   _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f + i - N)));
            const unsigned differs = ~unsigned(_mm256_movemask_epi8(same));
            if (differs != 0) return i + std::size_t(std::countr_zero(differs));
        }
        return mirvane::FirstChange<N>(f, i, end);
    }
};

template <class L>
__attribute__((target("avx2"))) int RunsAvx2(const std::uint8_t* row, int width, TFlagRun* runs) {
    return RunsOfRow<L, TAvx2Search>(row, width, runs);
}

// 64 bytes at a time, the last ones through masked loads, which touch no byte past end.
struct TAvx512Search {
    template <int N>
    __attribute__((target("avx512bw"))) static std::size_t FirstChange(const std::uint8_t* f, std::size_t i,
                                                                       std::size_t end) {
        for (; i + 64 <= end; i += 64) {
            const std::uint64_t differs = _mm512_cmpneq_epi8_mask(_mm512_loadu_si512(f + i), _mm512_loadu_si512(f + i - N));
            if (differs != 0) return i + std::size_t(std::countr_zero(differs));
        }
        if (i < end) {
            const __mmask64 live = (std::uint64_t(1) << (end - i)) - 1;
            const std::uint64_t differs =
                _mm512_mask_cmpneq_epi8_mask(live, _mm512_maskz_loadu_epi8(live, f + i), _mm512_maskz_loadu_epi8(live, f + i - N));
            if (differs != 0) return i + std::size_t(std::countr_zero(differs));
        }
        return end;
    }
};

template <class L>
__attribute__((target("avx512bw"))) int RunsAvx512(const std::uint8_t* row, int width, TFlagRun* runs) {
    return RunsOfRow<L, TAvx512Search>(row, width, runs);
}
#endif

using TRunFinder = int (*)(const std::uint8_t*, int, TFlagRun*);

// The widest search this processor has.
template <class L>
TRunFinder ChooseRunFinder() {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx512bw")) return RunsAvx512<L>;
    if (__builtin_cpu_supports("avx2")) return RunsAvx2<L>;
#endif
    return RunsPlain<L>;
}

}  // namespace

template <class L>
int FindFlagRuns(const std::uint8_t* row, int width, TFlagRun* runs) {
    static const TRunFinder finder = ChooseRunFinder<L>();
    return finder(row, width, runs);
}

template int FindFlagRuns<TBgrLayout>(const std::uint8_t*, int, TFlagRun*);
template int FindFlagRuns<TBgrxLayout>(const std::uint8_t*, int, TFlagRun*);
template int FindFlagRuns<TColorLayout>(const std::uint8_t*, int, TFlagRun*);

}  // namespace mirvane
