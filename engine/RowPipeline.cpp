#include "RowPipeline.h"

#include "BinGraph.h"
#include "ComicGraph.h"
#include "FlagRuns.h"
#include "PixelLayout.h"
#include "RowBands.h"
#include "RowKernels.h"
#include "Workers.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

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

// Row y of a map in layout L: the map's own row when it is already laid out so.
template <class L>
const std::uint8_t* MapRow(const TBitmap& map, int y, TMapBuffer& buffers) {
    if constexpr (kInPlace<L>) {
        if (map.PixelFormat() == kFormatOf<L>) return map.ScanLine(y);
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

// A thread's runs of the flag map's current row.
class TFlagRow {
public:
    // flags is null where a job has no flag map; no row is read then.
    explicit TFlagRow(const TBitmap* flags)
        : flags_(flags),
          width_(flags ? flags->Width() : 0),
          bytes_(flags ? (std::size_t(width_) * std::size_t(BitsPerPixel(flags->PixelFormat())) + 7) / 8 : 0),
          runs_(std::size_t(width_)),
          buffer_(width_) {}

    // Finds the runs of row y, read where it lies when it is 24- or 32-bit and as colours
    // otherwise; returns the first. Flag maps are painted in areas, so a row is most
    // often the one above it again, whose runs are kept.
    const TFlagRun* Read(int y) {
        const std::uint8_t* row = flags_->ScanLine(y);
        const bool again = y == row_ + 1 && std::memcmp(row, held_, bytes_) == 0;
        row_ = y;
        held_ = row;
        if (again) return runs_.data();
        if (flags_->PixelFormat() == TPixelFormat::pf24bit)
            FindFlagRuns<TBgrLayout>(row, width_, runs_.data());
        else if (flags_->PixelFormat() == TPixelFormat::pf32bit)
            FindFlagRuns<TBgrxLayout>(row, width_, runs_.data());
        else
            FindFlagRuns<TColorLayout>(MapRow<TColorLayout>(*flags_, y, buffer_), width_, runs_.data());
        return runs_.data();
    }

private:
    const TBitmap* flags_;
    int width_;
    std::size_t bytes_;  // of a row's pixels, without the padding
    std::vector<TFlagRun> runs_;
    TMapBuffer buffer_;
    int row_ = -2;  // whose runs are held
    const std::uint8_t* held_ = nullptr;  // where that row lies
};

// Row y of a map as the steps on rows in place read it.
template <class L>
TMaskRow MaskRowFor(const TBitmap& map, int y, TMapBuffer& buffer) {
    if (map.PixelFormat() == kFormatOf<L>) return {map.ScanLine(y), false, false};  // the most common, without a call
    if (L::kBytes == 4 && map.PixelFormat() == TPixelFormat::pf24bit) return {map.ScanLine(y), true, true};
    return {MapRow<L>(map, y, buffer), false, true};
}

// The rows that bands hand worker, of a 24- or 32-bit target, worked on where they lie.
template <class L>
void RunRowsInPlace(const TRowJob& job, TBitmap& target, TRowBands& bands, unsigned worker) {
    const int width = target.Width();
    TMapBuffer shadowRow(width), lightRow(width);
    TFlagRow flagRow(job.Flags);
    for (int y0, y1; bands.Next(worker, y0, y1);) {
        for (int y = y0; y < y1; ++y) {
            std::uint8_t* s = target.ScanLine(y);
            const std::uint8_t* o = job.Source->ScanLine(y);
            const TMaskRow shadow = job.Shadow ? MaskRowFor<L>(*job.Shadow, y, shadowRow) : TMaskRow{};
            const TMaskRow light = job.Light ? MaskRowFor<L>(*job.Light, y, lightRow) : TMaskRow{};
            const TFlagRun* run = job.Flags ? flagRow.Read(y) : nullptr;
            InPlaceRow<L>(s, o, width, shadow, light, run, job.Seed, job.FirstRow + y);
        }
    }
}

// Row y of a target of any other format worked on as colours, stored through store
// between the steps; work and base hold a row's colours, the working and the unshaded.
void ColorRow(const TRowJob& job, TBitmap& target, int y, TRowStore& store, TMapBuffer& buffer, TFlagRow& flagRow,
              std::vector<TColor>& work, std::vector<TColor>& base) {
    const int width = target.Width();
    const std::size_t count = std::size_t(width);
    const std::size_t bytes = count * sizeof(TColor);
    auto* s = reinterpret_cast<std::uint8_t*>(work.data());
    const auto* o = reinterpret_cast<const std::uint8_t*>(base.data());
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
        FlagStep<TColorLayout>(s, o, flagRow.Read(y), 0, width, job.Seed, job.FirstRow + y);
    }
    store.Write(target, y, work.data());
}

// With a colour table every step's colour becomes a table entry, and with a grey map
// pixel the shaded colour depends on nothing but the entry and the grey, as every flag
// effect but the random colour depends on nothing but one entry. So rows whose map rows
// are grey are worked on as table indices, each step looked up in a table of the
// nearest entries that the matcher keeps for all renderings with it: the colours those
// tables are made from, and so the result, are those of the steps on colours.
template <void (*Step)(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, std::size_t)>
TColor ShadedByGrey(TColor entry, std::uint8_t grey) {
    const TColor mask = TColor(grey) * 0x010101u;
    TColor shaded = 0;
    Step(reinterpret_cast<std::uint8_t*>(&shaded), reinterpret_cast<const std::uint8_t*>(&entry),
         reinterpret_cast<const std::uint8_t*>(&mask), 3);
    return shaded;
}

// The effect numbered effect on a pixel whose shaded and unshaded colours are both entry.
TColor FlaggedAs(TColor entry, std::uint8_t effect) {
    TColor s = entry;
    const TFlagRun run{1, TFlagEffect(effect)};
    FlagStep<TColorLayout>(reinterpret_cast<std::uint8_t*>(&s), reinterpret_cast<const std::uint8_t*>(&entry), &run, 0, 1, 0, 0);
    return s;
}

// The effects that take the unshaded pixel rather than the shaded one.
constexpr bool TakesBase(TFlagEffect effect) {
    return effect == TFlagEffect::GreyOfBase || effect == TFlagEffect::InverseOfBase || effect == TFlagEffect::Base;
}

// Row y of a map as pixels of 3 or 4 bytes, B, G, R first, and the bytes from one
// pixel to the next.
struct TMapPixels {
    const std::uint8_t* Pixels = nullptr;
    std::size_t Step = 0;
};

TMapPixels MapPixels(const TBitmap& map, int y, TMapBuffer& buffer) {
    if (map.PixelFormat() == TPixelFormat::pf24bit) return {map.ScanLine(y), 3};
    return {map.PixelFormat() == TPixelFormat::pf32bit ? map.ScanLine(y) : MapRow<TColorLayout>(map, y, buffer), 4};
}

// The tables a job's index rows look up, from the target's matcher.
struct TIndexSteps {
    explicit TIndexSteps(const TRowJob& job, const TBitmap& target)
        : Matcher(target.ColorMatcher()),
          Shadow(job.Shadow ? &Matcher->Derived(&ShadedByGrey<ShadowBytes>, 256) : nullptr),
          Light(job.Light ? &Matcher->Derived(&ShadedByGrey<LightBytes>, 256) : nullptr),
          Flags(job.Flags ? &Matcher->Derived(&FlaggedAs, kFlagEffects) : nullptr) {}
    std::shared_ptr<const TColorMatcher> Matcher;
    const TDerivedIndices* Shadow;
    const TDerivedIndices* Light;
    const TDerivedIndices* Flags;
};

// A thread's rows of indices: the unshaded and the working.
struct TIndexBuffers {
    explicit TIndexBuffers(int width) : Base(std::size_t(width)), Work(std::size_t(width)) {}
    std::vector<std::uint8_t> Base, Work;
};

// Row y of a target with a colour table as indices; false, with nothing written, when a
// map row is not grey. Each map has a buffer of its own, so that both rows stay.
bool IndexRow(const TRowJob& job, const TIndexSteps& steps, TBitmap& target, int y, TIndexBuffers& rows,
              TMapBuffer& shadowBuffer, TMapBuffer& lightBuffer, TFlagRow& flagRow) {
    const std::size_t width = std::size_t(target.Width());
    std::uint8_t* const base = rows.Base.data();
    std::uint8_t* const work = rows.Work.data();
    job.Source->ReadIndexRow(y, base);
    const std::uint8_t* from = base;
    // Shades the row where the map's row is grey; nothing is written to the target yet.
    const auto shade = [width, &from, work](const TDerivedIndices& step, const TMapPixels& map) {
        if (!step.GreyRow(from, map.Pixels, map.Step, work, width)) return false;
        from = work;
        return true;
    };
    if (steps.Shadow && !shade(*steps.Shadow, MapPixels(*job.Shadow, y, shadowBuffer))) return false;
    if (steps.Light && !shade(*steps.Light, MapPixels(*job.Light, y, lightBuffer))) return false;
    if (steps.Flags) {
        const TFlagRun* run = flagRow.Read(y);
        for (std::size_t x = 0; x < width; ++run) {
            const std::size_t end = std::size_t(run->End);
            const auto effect = std::uint8_t(run->Effect);
            if (run->Effect == TFlagEffect::Random) {
                for (; x < end; ++x) work[x] = steps.Matcher->Nearest(RandomColorAt(job.Seed, int(x), job.FirstRow + y));
            } else {
                const std::uint8_t* source = TakesBase(run->Effect) ? base : from;
                steps.Flags->Row(source + x, effect, work + x, end - x);
                x = end;
            }
        }
        from = work;
    }
    target.WriteIndexRow(y, from);
    return true;
}

// The rows that bands hand worker, of a target of any other format: as indices where
// they can be, as colours otherwise.
void RunRowsAsColors(const TRowJob& job, TBitmap& target, TRowBands& bands, unsigned worker, TRowStore store,
                     const TIndexSteps* indexSteps) {
    const int width = target.Width();
    TMapBuffer buffer(width), lightBuffer(width);
    TFlagRow flagRow(job.Flags);
    const std::size_t count = std::size_t(width);
    std::vector<TColor> work(count), base(count);  // the working row and the unshaded row
    std::optional<TIndexBuffers> indexRows;
    if (indexSteps) indexRows.emplace(width);
    for (int y0, y1; bands.Next(worker, y0, y1);) {
        for (int y = y0; y < y1; ++y) {
            if (indexSteps && IndexRow(job, *indexSteps, target, y, *indexRows, buffer, lightBuffer, flagRow)) continue;
            ColorRow(job, target, y, store, buffer, flagRow, work, base);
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
        std::optional<TIndexSteps> indexSteps;
        if (HasColorTable(target.PixelFormat())) indexSteps.emplace(job, target);
        SplitRows(rows, target.Width(), threads, [&](TRowBands& bands, unsigned i) {
            RunRowsAsColors(job, target, bands, i, store, indexSteps ? &*indexSteps : nullptr);
        });
        break;
    }
    }
}

}  // namespace mirvane
