// What the vector code of rows shares, built into each instruction set's namespace: the
// loop over whole vectors of pixels with the last pixels done on copies of their bytes,
// and the loads and stores of a row's pixels as channel vectors. Included by every file
// of per-target code after <hwy/highway.h>, once for each target, as Highway's own
// -inl.h files are: the guard below flips with HWY_TARGET_TOGGLE.

#if defined(MIRVANE_VECTOR_ROWS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef MIRVANE_VECTOR_ROWS_INL_H_
#undef MIRVANE_VECTOR_ROWS_INL_H_
#else
#define MIRVANE_VECTOR_ROWS_INL_H_
#endif

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

HWY_BEFORE_NAMESPACE();
namespace mirvane {
namespace HWY_NAMESPACE {
namespace rows {

namespace hn = hwy::HWY_NAMESPACE;

// The pixels left after the whole groups, copied out so that a group's loads and stores
// stay inside the rows: a vector's worth of pixels of 4 bytes at most. The bytes after
// them are left unset, as no lane's result depends on another lane's bytes: the steps on
// a single colour, which the colour tables' derived entries take thousands of, stay short.
struct TTailCopy {
    HWY_ALIGN std::uint8_t Bytes[4 * HWY_MAX_BYTES];
};

template <std::size_t OutBytes, std::size_t... InBytes, class Group, class... In, std::size_t... K>
HWY_INLINE void GroupOnCopies(std::uint8_t* out, std::size_t count, const Group& group, std::index_sequence<K...>,
                              const In*... in) {
    constexpr std::size_t kInBytes[] = {InBytes...};
    TTailCopy outCopy, inCopies[sizeof...(In)];
    std::memcpy(outCopy.Bytes, out, OutBytes * count);
    (std::memcpy(inCopies[K].Bytes, in, kInBytes[K] * count), ...);
    group(outCopy.Bytes, inCopies[K].Bytes...);
    std::memcpy(out, outCopy.Bytes, OutBytes * count);
}

// group(o, i...) on count pixels, lanes (a vector's lanes of the group's tag, which its
// loads and stores take) at a time: o the pixels of out, OutBytes bytes each, which group
// may read as well as write; i those of each input, of its InBytes each. out may be an
// input.
template <std::size_t OutBytes, std::size_t... InBytes, class Group, class... In>
HWY_INLINE void OverPixels(std::size_t lanes, std::uint8_t* out, std::size_t count, const Group& group, const In*... in) {
    static_assert(sizeof...(In) > 0 && sizeof...(InBytes) == sizeof...(In));
    static_assert(OutBytes <= 4 && ((InBytes <= 4) && ...), "a vector's worth of pixels fits in a tail copy");
    std::size_t x = 0;
    for (; x + lanes <= count; x += lanes) group(out + OutBytes * x, (in + InBytes * x)...);
    if (x < count)
        GroupOnCopies<OutBytes, InBytes...>(out + OutBytes * x, count - x, group, std::index_sequence_for<In...>(),
                                            (in + InBytes * x)...);
}

// The channels of a vector of pixels in layout L (3 or 4 bytes a pixel, green the second
// byte, red and blue the outer ones), x the fourth bytes (zero for 3-byte pixels).
template <class L, class D>
HWY_INLINE void LoadChannels(D d, const std::uint8_t* p, hn::Vec<D>& r, hn::Vec<D>& g, hn::Vec<D>& b, hn::Vec<D>& x) {
    static_assert(L::kGreen == 1 && L::kRed + L::kBlue == 2, "red and blue are the outer bytes");
    hn::Vec<D> first, second, third;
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

template <class L, class D>
HWY_INLINE void StoreChannels(D d, hn::Vec<D> r, hn::Vec<D> g, hn::Vec<D> b, hn::Vec<D> x, std::uint8_t* p) {
    const hn::Vec<D> first = L::kRed == 0 ? r : b, third = L::kRed == 0 ? b : r;
    if constexpr (L::kBytes == 3)
        hn::StoreInterleaved3(first, g, third, d, p);
    else
        hn::StoreInterleaved4(first, g, third, x, d, p);
}

}  // namespace rows
}  // namespace HWY_NAMESPACE
}  // namespace mirvane
HWY_AFTER_NAMESPACE();

#endif  // MIRVANE_VECTOR_ROWS_INL_H_
