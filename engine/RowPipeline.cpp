#include "RowPipeline.h"

#include "InPlaceRows.h"
#include "Parallel.h"
#include "TableRows.h"
#include "WordRows.h"

#include <algorithm>
#include <bit>

namespace mirvane {

namespace {

static_assert(std::endian::native == std::endian::little, "colour rows are worked on as bytes R, G, B, 0");

// Each thread gets rows of at least this many pixels. Fewer would pay in a process that
// renders again and again with its team awake, but a program that renders once starts
// the team for it, and its threads' spinning waits then cost more than they save: 4
// threads for 512 x 512 are as fast as 1 there, 8 were 1.3 times slower.
constexpr std::int64_t kPixelsPerThread = std::int64_t(1) << 16;

unsigned ThreadsFor(const TBitmap& target, int rows, TRowThreads spread) {
    if (spread == TRowThreads::Caller) return 1;
    const std::int64_t pixels = std::int64_t(target.Width()) * rows;
    const unsigned cores = RenderingThreads();
    const std::int64_t byWork = std::max<std::int64_t>(1, pixels / kPixelsPerThread);
    return unsigned(std::min<std::int64_t>({std::int64_t(cores), byWork, std::int64_t(std::max(1, rows))}));
}

// The shortest run of rows a thread takes: about this many pixels.
constexpr int kPixelsPerStep = 4096;

// Runs row(state, y) for every row y of a target width pixels wide on threads threads,
// each with the state make() returns.
template <class Make, class Row>
void ShareRows(int rows, int width, unsigned threads, const Make& make, const Row& row) {
    const auto step = std::size_t(std::max(1, kPixelsPerStep / std::max(1, width)));
    ShareOut(std::size_t(std::max(0, rows)), step, threads, [&](unsigned) { return make(); },
             [&](auto& state, std::size_t y) { row(state, int(y)); });
}

}  // namespace

void RunRows(const TRowJob& job, TBitmap& target, int rows, TRowThreads spread) {
    const unsigned threads = ThreadsFor(target, rows, spread);
    const int width = target.Width();
    const auto inPlaceRows = [&] { return TInPlaceRows(job, width); };
    switch (target.PixelFormat()) {
    case TPixelFormat::pf24bit:
        ShareRows(rows, width, threads, inPlaceRows,
                  [&](TInPlaceRows& state, int y) { InPlaceRowOf<TBgrLayout>(job, target, y, state); });
        break;
    case TPixelFormat::pf32bit:
        ShareRows(rows, width, threads, inPlaceRows,
                  [&](TInPlaceRows& state, int y) { InPlaceRowOf<TBgrxLayout>(job, target, y, state); });
        break;
    case TPixelFormat::pf15bit:
    case TPixelFormat::pf16bit:
        ShareRows(rows, width, threads, [&] { return TWordRows(job, width); },
                  [&](TWordRows& state, int y) { WordRowOf(job, target, y, state); });
        break;
    case TPixelFormat::pf1bit:
    case TPixelFormat::pf4bit:
    case TPixelFormat::pf8bit: {
        const TRowStore store(target);
        const TIndexSteps steps(job, target);
        ShareRows(
            rows, width, threads, [&] { return TTableRows(job, width, store); },
            [&](TTableRows& state, int y) { TableRowOf(job, target, y, steps, state); });
        break;
    }
    }
}

}  // namespace mirvane
