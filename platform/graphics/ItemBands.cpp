#include "ItemBands.h"

#include "Exception.h"

#include <algorithm>

namespace mirvane {

namespace {

constexpr std::uint64_t Pack(std::uint32_t next, std::uint32_t end) { return std::uint64_t(next) << 32 | end; }
constexpr std::uint32_t NextOf(std::uint64_t left) { return std::uint32_t(left >> 32); }
constexpr std::uint32_t EndOf(std::uint64_t left) { return std::uint32_t(left); }
constexpr std::uint32_t CountOf(std::uint64_t left) { return EndOf(left) > NextOf(left) ? EndOf(left) - NextOf(left) : 0; }

}  // namespace

// Items are only ever handed out by exchanges on one band's word at a time; which
// thread works on which item is all that they decide, and the team's end makes the
// items' results visible, so the exchanges need no ordering of their own.

TItemBands::TItemBands(std::uint64_t count, unsigned bands, std::uint64_t step)
    : count_(std::max(1u, bands)), step_(std::uint32_t(std::clamp<std::uint64_t>(step, 1, kMaxItems))) {
    if (count > kMaxItems) throw Exception("Too many items to share out");
    bands_ = std::make_unique<TBand[]>(count_);
    for (unsigned i = 0; i < count_; ++i)
        bands_[i].Left.store(Pack(std::uint32_t(count * i / count_), std::uint32_t(count * (i + 1) / count_)),
                             std::memory_order_relaxed);
}

bool TItemBands::TakeFront(TBand& band, std::uint64_t& from, std::uint64_t& to) {
    std::uint64_t left = band.Left.load(std::memory_order_relaxed);
    while (CountOf(left) > 0) {
        const std::uint32_t next = NextOf(left), upTo = next + std::min(step_, CountOf(left));
        if (band.Left.compare_exchange_weak(left, Pack(upTo, EndOf(left)), std::memory_order_relaxed)) {
            from = next;
            to = upTo;
            return true;
        }
    }
    return false;
}

bool TItemBands::TakeHalf(unsigned band, std::uint64_t& from, std::uint64_t& to) {
    for (;;) {
        TBand* fullest = nullptr;
        std::uint64_t left = 0;
        for (unsigned i = 0; i < count_; ++i) {
            const std::uint64_t other = bands_[i].Left.load(std::memory_order_relaxed);
            if (CountOf(other) > CountOf(left)) {
                fullest = &bands_[i];
                left = other;
            }
        }
        if (fullest == nullptr) return false;
        // The owner goes on from the top; this thread takes the items below the middle,
        // or the last step of them when too few are left to share.
        const std::uint32_t count = CountOf(left), end = EndOf(left);
        const std::uint32_t start = count / 2 >= step_ ? NextOf(left) + count / 2 : end - std::min(count, step_);
        if (!fullest->Left.compare_exchange_weak(left, Pack(NextOf(left), start), std::memory_order_relaxed)) continue;
        // What it has taken becomes its own band, from whose end others may take in turn.
        const std::uint32_t upTo = start + std::min(end - start, step_);
        bands_[band].Left.store(Pack(upTo, end), std::memory_order_relaxed);
        from = start;
        to = upTo;
        return true;
    }
}

bool TItemBands::Next(unsigned band, std::uint64_t& from, std::uint64_t& to) {
    if (band >= count_) return false;
    return TakeFront(bands_[band], from, to) || TakeHalf(band, from, to);
}

}  // namespace mirvane
