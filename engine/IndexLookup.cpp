// Built once for each instruction set Highway targets (it includes this file
// again for each).

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "IndexLookup.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "IndexLookup.h"

#include <algorithm>

HWY_BEFORE_NAMESPACE();
namespace mirvane {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<std::int32_t>;
using DIndex = hn::Rebind<std::uint8_t, D>;
using DBytes = hn::ScalableTag<std::uint8_t>;
using VBytes = hn::Vec<DBytes>;

// Answers for a vector of entries from x on, with the bytes' part of their place in
// high: each gathered as four bytes, of which the lowest is kept.
HWY_INLINE void GatherVector(const std::uint8_t* table, const std::uint8_t* entries, std::uint8_t* out, std::size_t x,
                             hn::Vec<D> high) {
    const D d;
    const DIndex d8;
    const auto at = hn::Or(high, hn::PromoteTo(d, hn::LoadU(d8, entries + x)));
    const auto answers = hn::GatherOffset(d, reinterpret_cast<const std::int32_t*>(table), at);
    hn::StoreU(hn::DemoteTo(d8, hn::And(answers, hn::Set(d, 0xFF))), d8, out + x);
}

#if HWY_TARGET != HWY_SCALAR
// The answers to a vector of entries out of the 256 answers of one byte, by byte
// shuffles within blocks of 16, which take under half a gather's time: block k
// of the answers, repeated in every block of a vector, holds those to the entries 16k
// to 16k + 15. Entries less 16k lie from 0 to 15 only in the lanes whose answers block
// k holds; adding 0x70 with saturation sets the top bit in every other lane, and taking
// 0x70 away again by its bits gives those lanes back their place, with the top bit
// kept elsewhere, where the shuffle gives 0. Blocks past the first entryCount answers
// hold only 0s and are left out: a table of 16 entries takes one shuffle.
HWY_INLINE VBytes AnswersOf(const std::uint8_t* answers, std::size_t entryCount, VBytes entries) {
    const DBytes d;
    const VBytes step = hn::Set(d, 16), bias = hn::Set(d, 0x70);
    VBytes found = hn::Zero(d);
    for (std::size_t k = 0; k < (entryCount + 15) / 16; ++k) {
        const VBytes place = hn::Xor(hn::SaturatedAdd(entries, bias), bias);
        found = hn::Or(found, hn::TableLookupBytesOr0(hn::LoadDup128(d, answers + 16 * k), place));
        entries = hn::Sub(entries, step);
    }
    return found;
}
#endif

// Whole vectors of pixels, then the last ones one by one.
void LookUpRowOf(const std::uint8_t* table, [[maybe_unused]] std::size_t entryCount, const std::uint8_t* entries,
                 std::uint8_t byte, std::uint8_t* out, std::size_t count) {
    const std::uint8_t* answers = table + (std::size_t(byte) << 8);
    std::size_t x = 0;
#if HWY_TARGET != HWY_SCALAR
    const DBytes d;
    const std::size_t lanes = hn::Lanes(d);
    for (; x + lanes <= count; x += lanes) hn::StoreU(AnswersOf(answers, entryCount, hn::LoadU(d, entries + x)), d, out + x);
#endif
    for (; x < count; ++x) out[x] = answers[entries[x]];
}

#if HWY_TARGET != HWY_SCALAR
// The answers to a vector of pixels of entries below 16, with their greys in greys and
// in greyBytes: two neighbours' a gathered lane of PairedAnswers' pairs, half a vector
// at a time; a half where some neighbours' greys differ by more than 1 is gathered
// pixel by pixel from table.
HWY_INLINE void GatherPairs(const std::uint8_t* table, const std::uint8_t* pairs, const std::uint8_t* entries, VBytes greys,
                            const std::uint8_t* greyBytes, std::uint8_t* out) {
    const D d;
    const DIndex d8;
    const hn::Repartition<std::uint16_t, DBytes> dTwo;  // a lane of two neighbours
    const hn::Half<decltype(dTwo)> dHalf;
    const hn::Repartition<std::uint8_t, decltype(dHalf)> dHalfBytes;
    const auto twoGreys = hn::BitCast(dTwo, greys), twoEntries = hn::BitCast(dTwo, hn::LoadU(DBytes(), entries));
    const auto firstGrey = hn::And(twoGreys, hn::Set(dTwo, 0xFF));
    const auto step = hn::Sub(hn::Add(hn::ShiftRight<8>(twoGreys), hn::Set(dTwo, 1)), firstGrey);
    const auto place = hn::Or(hn::ShiftLeft<8>(firstGrey), hn::Or(hn::And(twoEntries, hn::Set(dTwo, 0x0F)),
                                                                   hn::And(hn::ShiftRight<4>(twoEntries), hn::Set(dTwo, 0xF0))));
    const std::size_t lanes = hn::Lanes(d);
    for (std::size_t half = 0; half < 2; ++half) {
        const auto halfStep = half ? hn::UpperHalf(dHalf, step) : hn::LowerHalf(dHalf, step);
        const auto halfPlace = half ? hn::UpperHalf(dHalf, place) : hn::LowerHalf(dHalf, place);
        const std::size_t from = 2 * lanes * half;  // the half's first pixel
        if (hn::AllTrue(dHalf, hn::Lt(halfStep, hn::Set(dHalf, 3)))) {
            const auto at = hn::Or(hn::ShiftLeft<16>(hn::PromoteTo(d, halfStep)), hn::PromoteTo(d, halfPlace));
            const auto both = hn::And(hn::GatherOffset(d, reinterpret_cast<const std::int32_t*>(pairs), at), hn::Set(d, 0xFF));
            const auto apart = hn::Or(hn::And(both, hn::Set(d, 0x0F)), hn::ShiftLeft<4>(hn::And(both, hn::Set(d, 0xF0))));
            hn::StoreU(hn::BitCast(dHalfBytes, hn::DemoteTo(dHalf, apart)), dHalfBytes, out + from);
        } else {
            for (std::size_t k = from; k < from + 2 * lanes; k += lanes)
                GatherVector(table, entries, out, k, hn::ShiftLeft<8>(hn::PromoteTo(d, hn::LoadU(d8, greyBytes + k))));
        }
    }
}
#endif

// A vector of bytes' worth of pixels at a time as channel planes, told grey and their
// answers found by one shuffled lookup (or none, for a kept grey) where the whole vector
// has one grey, as in the flat parts of a map, and gathered otherwise, a vector of
// answers or, with pairs, of answer pairs at a time; then the last pixels one by one.
template <std::size_t PixelBytes>
bool LookUpGreys(const std::uint8_t* table, [[maybe_unused]] std::size_t entryCount, [[maybe_unused]] const bool* keeps,
                 [[maybe_unused]] const std::uint8_t* pairs, const std::uint8_t* entries, const std::uint8_t* pixels,
                 std::uint8_t* out, std::size_t count) {
    const DBytes dBytes;
    const DIndex d8;
    const std::size_t lanes = hn::Lanes(D()), byteLanes = hn::Lanes(dBytes);
    HWY_ALIGN std::uint8_t greys[HWY_MAX_BYTES];
    std::size_t x = 0;
    for (; x + byteLanes <= count; x += byteLanes) {
        VBytes first, second, third, fourth;
        if constexpr (PixelBytes == 3)
            hn::LoadInterleaved3(dBytes, pixels + 3 * x, first, second, third);
        else
            hn::LoadInterleaved4(dBytes, pixels + 4 * x, first, second, third, fourth);
        if (!hn::AllTrue(dBytes, hn::And(hn::Eq(first, second), hn::Eq(first, third)))) return false;
#if HWY_TARGET != HWY_SCALAR
        const std::uint8_t grey = hn::GetLane(first);
        if (hn::AllTrue(dBytes, hn::Eq(first, hn::Set(dBytes, grey)))) {
            const VBytes here = hn::LoadU(dBytes, entries + x);
            hn::StoreU(keeps[grey] ? here : AnswersOf(table + (std::size_t(grey) << 8), entryCount, here), dBytes, out + x);
            continue;
        }
#endif
        hn::Store(first, dBytes, greys);
#if HWY_TARGET != HWY_SCALAR
        if (pairs) {
            GatherPairs(table, pairs, entries + x, first, greys, out + x);
            continue;
        }
#endif
        for (std::size_t k = 0; k < byteLanes; k += lanes)
            GatherVector(table, entries, out, x + k, hn::ShiftLeft<8>(hn::PromoteTo(D(), hn::LoadU(d8, greys + k))));
    }
    for (; x < count; ++x) {
        const std::uint8_t* p = pixels + PixelBytes * x;
        if (p[0] != p[1] || p[0] != p[2]) return false;
        out[x] = table[std::size_t(p[0]) << 8 | entries[x]];
    }
    return true;
}

bool LookUpGreyRowOf(const std::uint8_t* table, std::size_t entryCount, const bool* keeps, const std::uint8_t* pairs,
                     const std::uint8_t* entries, const std::uint8_t* pixels, std::size_t pixelBytes, std::uint8_t* out,
                     std::size_t count) {
    return pixelBytes == 3 ? LookUpGreys<3>(table, entryCount, keeps, pairs, entries, pixels, out, count)
                           : LookUpGreys<4>(table, entryCount, keeps, pairs, entries, pixels, out, count);
}

}  // namespace HWY_NAMESPACE
}  // namespace mirvane
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace mirvane {

HWY_EXPORT(LookUpRowOf);
HWY_EXPORT(LookUpGreyRowOf);

void LookUpRow(const std::uint8_t* table, std::size_t entryCount, const std::uint8_t* entries, std::uint8_t byte,
               std::uint8_t* out, std::size_t count) {
    HWY_DYNAMIC_DISPATCH(LookUpRowOf)(table, entryCount, entries, byte, out, count);
}

bool LookUpGreyRow(const std::uint8_t* table, std::size_t entryCount, const bool* keeps, const std::uint8_t* pairs,
                   const std::uint8_t* entries, const std::uint8_t* pixels, std::size_t pixelBytes, std::uint8_t* out,
                   std::size_t count) {
    return HWY_DYNAMIC_DISPATCH(LookUpGreyRowOf)(table, entryCount, keeps, pairs, entries, pixels, pixelBytes, out, count);
}

std::vector<std::uint8_t> PairedAnswers(const std::uint8_t* table) {
    std::vector<std::uint8_t> pairs(kPairedAnswersBytes, 0);
    for (int step = 0; step < 3; ++step)
        for (int grey = 0; grey < 256; ++grey) {
            const int second = grey + step - 1;
            if (second < 0 || second > 255) continue;  // no neighbours have these greys
            for (int high = 0; high < 16; ++high)
                for (int low = 0; low < 16; ++low)
                    pairs[std::size_t(step << 16 | grey << 8 | high << 4 | low)] =
                        std::uint8_t(table[grey << 8 | low] | table[second << 8 | high] << 4);
        }
    return pairs;
}

}  // namespace mirvane
#endif
