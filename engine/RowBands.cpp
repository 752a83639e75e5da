#include "RowBands.h"

#include <algorithm>

namespace mirvane {

namespace {

constexpr std::uint64_t Pack(std::uint32_t next, std::uint32_t end) { return std::uint64_t(next) << 32 | end; }
constexpr std::uint32_t NextOf(std::uint64_t left) { return std::uint32_t(left >> 32); }
constexpr std::uint32_t EndOf(std::uint64_t left) { return std::uint32_t(left); }
constexpr std::uint32_t CountOf(std::uint64_t left) { return EndOf(left) > NextOf(left) ? EndOf(left) - NextOf(left) : 0; }

}  // namespace

// Rows are only ever handed out by exchanges on one band's word at a time; which
// thread writes which row is all that they decide, and the threads' end (in
// RunOnThreads) makes the rows visible, so the exchanges need no ordering of their own.

TRowBands::TRowBands(int rows, unsigned workers, int step)
    : bands_(std::make_unique<TBand[]>(std::max(1u, workers))),
      count_(std::max(1u, workers)),
      step_(std::uint32_t(std::max(1, step))) {
    const std::int64_t height = std::max(0, rows);
    for (unsigned i = 0; i < count_; ++i)
        bands_[i].Left.store(Pack(std::uint32_t(height * i / count_), std::uint32_t(height * (i + 1) / count_)),
                             std::memory_order_relaxed);
}

bool TRowBands::TakeFront(TBand& band, int& y0, int& y1) {
    std::uint64_t left = band.Left.load(std::memory_order_relaxed);
    while (CountOf(left) > 0) {
        const std::uint32_t next = NextOf(left), upTo = next + std::min(step_, CountOf(left));
        if (band.Left.compare_exchange_weak(left, Pack(upTo, EndOf(left)), std::memory_order_relaxed)) {
            y0 = int(next);
            y1 = int(upTo);
            return true;
        }
    }
    return false;
}

bool TRowBands::TakeHalf(unsigned worker, int& y0, int& y1) {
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
        // The owner goes on from the top; this worker takes the rows below the middle, or
        // the last step of them when too few are left to share.
        const std::uint32_t count = CountOf(left), end = EndOf(left);
        const std::uint32_t from = count >= 2 * step_ ? NextOf(left) + count / 2 : end - std::min(count, step_);
        if (!fullest->Left.compare_exchange_weak(left, Pack(NextOf(left), from), std::memory_order_relaxed)) continue;
        // What it has taken becomes its own band, from whose end others may take in turn.
        const std::uint32_t upTo = std::min(end, from + step_);
        bands_[worker].Left.store(Pack(upTo, end), std::memory_order_relaxed);
        y0 = int(from);
        y1 = int(upTo);
        return true;
    }
}

bool TRowBands::Next(unsigned worker, int& y0, int& y1) {
    if (worker >= count_) return false;
    return TakeFront(bands_[worker], y0, y1) || TakeHalf(worker, y0, y1);
}

}  // namespace mirvane
