#include "RowPipeline.h"

#include "PixelArithmetic.h"
#include "FlagRuns.h"
#include "Parallel.h"
#include "PixelLayout.h"
#include "RowKernels.h"
#include "WordPixels.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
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
    // often the one above it again, whose runs are kept; the same row again, as when a
    // row of indices falls back to colours, keeps them too.
    const TFlagRun* Read(int y) {
        if (y == row_) return runs_.data();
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

// What a thread keeps between the rows it renders of a 24- or 32-bit target: the map
// rows it reads when they are not in the target's layout, and the flag runs.
struct TInPlaceRows {
    TInPlaceRows(const TRowJob& job, int width) : Shadow(width), Light(width), Flags(job.Flags) {}
    TMapBuffer Shadow, Light;
    TFlagRow Flags;
};

// Row y of a 24- or 32-bit target, worked on where it lies.
template <class L>
void InPlaceRowOf(const TRowJob& job, TBitmap& target, int y, TInPlaceRows& rows) {
    std::uint8_t* s = target.ScanLine(y);
    const std::uint8_t* o = job.Source->ScanLine(y);
    const TMaskRow shadow = job.Shadow ? MaskRowFor<L>(*job.Shadow, y, rows.Shadow) : TMaskRow{};
    const TMaskRow light = job.Light ? MaskRowFor<L>(*job.Light, y, rows.Light) : TMaskRow{};
    const TFlagRun* run = job.Flags ? rows.Flags.Read(y) : nullptr;
    InPlaceRow<L>(s, o, target.Width(), shadow, light, run, job.Seed, job.FirstRow + y);
}

// Row y of a target with a colour table worked on as colours, stored through store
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

// What a thread keeps between the rows it renders of a 15- or 16-bit target: rows of
// 24-bit pixels, the working and the unshaded, the rows of maps that are not 24-bit, and
// the flag runs.
struct TWordRows {
    TWordRows(const TRowJob& job, int width)
        : Work(3 * std::size_t(width)), Base(3 * std::size_t(width)), Shadow(width), Light(width), Flags(job.Flags) {}
    std::vector<std::uint8_t> Work, Base;
    TMapBuffer Shadow, Light;
    TFlagRow Flags;
};

// Row y of a 15- or 16-bit target worked on as 24-bit pixels, so that 24-bit maps, the
// most common, are read where they lie; each step's colours are stored as the target's
// pixels hold them before the next step reads them.
void WordRowOf(const TRowJob& job, TBitmap& target, int y, TWordRows& rows) {
    const TWordLayout layout = target.PixelFormat() == TPixelFormat::pf15bit ? TWordLayout::k555 : TWordLayout::k565;
    const std::size_t count = std::size_t(target.Width()), bytes = 3 * count;
    std::uint8_t* const s = rows.Work.data();
    std::uint8_t* const o = rows.Base.data();
    UnpackWordRowBgr(job.Source->ScanLine(y), count, layout, o);
    const std::uint8_t* from = o;
    if (job.Shadow) {
        ShadowBytes(s, from, MapRow<TBgrLayout>(*job.Shadow, y, rows.Shadow), bytes);
        from = s;
    }
    if (job.Light) {
        if (from == s) StoreWordBgr(s, count, layout);  // what the shadow step wrote
        LightBytes(s, from, MapRow<TBgrLayout>(*job.Light, y, rows.Light), bytes);
        from = s;
    }
    if (job.Flags) {
        if (from == s) StoreWordBgr(s, count, layout);
        else std::memcpy(s, o, bytes);
        FlagStep<TBgrLayout>(s, o, rows.Flags.Read(y), 0, target.Width(), job.Seed, job.FirstRow + y);
        from = s;
    }
    PackWordRowBgr(from, count, layout, target.ScanLine(y));  // which keeps each channel's top bits, as a store does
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

// A thread's rows of indices, the unshaded and the working, and a row of colours for
// the random ones.
struct TIndexBuffers {
    explicit TIndexBuffers(int width) : Base(std::size_t(width)), Work(std::size_t(width)), Random(std::size_t(width)) {}
    std::vector<std::uint8_t> Base, Work;
    std::vector<TColor> Random;
};

// The effects whose pixel does not depend on the shaded one.
constexpr bool IgnoresShade(TFlagEffect effect) { return effect == TFlagEffect::Random || TakesBase(effect); }

// Shades the indices of row y from base into work where the maps' rows are grey, with
// flag runs (null: no flag map) only the runs whose effect reads the shaded pixel; false
// at a pixel of those whose map pixel is not grey. A step after another reads answers,
// which the greys that leave colours as they are keep even where the table has twins.
bool ShadeIndices(const TRowJob& job, const TIndexSteps& steps, int y, const std::uint8_t* base, std::uint8_t* work,
                  std::size_t width, const TFlagRun* run, TMapBuffer& shadowBuffer, TMapBuffer& lightBuffer) {
    const TMapPixels shadow = steps.Shadow ? MapPixels(*job.Shadow, y, shadowBuffer) : TMapPixels{};
    const TMapPixels light = steps.Light ? MapPixels(*job.Light, y, lightBuffer) : TMapPixels{};
    const auto shade = [&](std::size_t x, std::size_t end) {
        const std::uint8_t* from = base + x;
        TEntries kind = TEntries::Any;
        if (steps.Shadow) {
            if (!steps.Shadow->GreyRow(from, shadow.Pixels + shadow.Step * x, shadow.Step, work + x, end - x)) return false;
            from = work + x;
            kind = TEntries::Answers;
        }
        return !steps.Light || steps.Light->GreyRow(from, light.Pixels + light.Step * x, light.Step, work + x, end - x, kind);
    };
    for (std::size_t x = 0; x < width;) {
        std::size_t end = width;
        if (run)
            for (end = x; end < width && !IgnoresShade(run->Effect); ++run) end = std::size_t(run->End);
        if (end > x && !shade(x, end)) return false;
        for (x = end; run && x < width && IgnoresShade(run->Effect); ++run) x = std::size_t(run->End);
    }
    return true;
}

// Row y of a target with a colour table as indices; false when a map row is not grey
// where it is read, with the source's row as it was. Each map has a buffer of its own, so
// that both rows stay. 8-bit rows are read where they lie and, when the target is not
// the source, worked on in the target's row, which a false may leave partly written.
bool IndexRow(const TRowJob& job, const TIndexSteps& steps, TBitmap& target, int y, TIndexBuffers& rows,
              TMapBuffer& shadowBuffer, TMapBuffer& lightBuffer, TFlagRow& flagRow) {
    const std::size_t width = std::size_t(target.Width());
    const bool bytes = target.PixelFormat() == TPixelFormat::pf8bit;
    const bool inTarget = bytes && job.Source != &target;
    const std::uint8_t* const base = bytes ? job.Source->ScanLine(y) : rows.Base.data();
    std::uint8_t* const work = inTarget ? target.ScanLine(y) : rows.Work.data();
    if (!bytes) job.Source->ReadIndexRow(y, rows.Base.data());
    const TFlagRun* const runs = steps.Flags ? flagRow.Read(y) : nullptr;
    const bool shaded = steps.Shadow || steps.Light;
    if (shaded && !ShadeIndices(job, steps, y, base, work, width, runs, shadowBuffer, lightBuffer)) return false;
    const std::uint8_t* from = shaded ? work : base;
    if (runs) {
        const TFlagRun* run = runs;
        for (std::size_t x = 0; x < width; ++run) {
            const std::size_t end = std::size_t(run->End);
            if (run->Effect == TFlagEffect::Random) {
                auto* random = reinterpret_cast<std::uint8_t*>(rows.Random.data());
                FlagStep<TColorLayout>(random, random, run, int(x), int(end), job.Seed, job.FirstRow + y);
                steps.Matcher->NearestRow(rows.Random.data() + x, work + x, end - x);
            } else {
                const bool unshaded = TakesBase(run->Effect) || !shaded;
                steps.Flags->Row((unshaded ? base : work) + x, std::uint8_t(run->Effect), work + x, end - x,
                                 unshaded ? TEntries::Any : TEntries::Answers);
            }
            x = end;
        }
        from = work;
    }
    target.WriteIndexRow(y, from);
    return true;
}

// What a thread keeps between the rows it renders of a target with a colour table: the
// map rows it reads, the flag runs, a row of colours and one of indices, and its own
// copy of the store between the steps.
struct TTableRows {
    TTableRows(const TRowJob& job, int width, const TRowStore& store)
        : Shadow(width), Light(width), Flags(job.Flags), Work(std::size_t(width)), Base(std::size_t(width)), Store(store),
          Indices(width) {}
    TMapBuffer Shadow, Light;
    TFlagRow Flags;
    std::vector<TColor> Work, Base;  // the working row and the unshaded row
    TRowStore Store;
    TIndexBuffers Indices;
};

// Row y of a target with a colour table: as indices where it can be, as colours otherwise.
void TableRowOf(const TRowJob& job, TBitmap& target, int y, const TIndexSteps& indexSteps, TTableRows& rows) {
    if (IndexRow(job, indexSteps, target, y, rows.Indices, rows.Shadow, rows.Light, rows.Flags)) return;
    ColorRow(job, target, y, rows.Store, rows.Shadow, rows.Flags, rows.Work, rows.Base);
}

// Each thread gets rows of at least this many pixels, about what a thread shades in the
// few microseconds a team takes to start and to finish, so small pictures stay on one.
constexpr std::int64_t kPixelsPerThread = std::int64_t(1) << 15;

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
        const TRowStore store(target);  // here, before any thread: it makes the colour matcher
        const TIndexSteps steps(job, target);
        ShareRows(
            rows, width, threads, [&] { return TTableRows(job, width, store); },
            [&](TTableRows& state, int y) { TableRowOf(job, target, y, steps, state); });
        break;
    }
    }
}

}  // namespace mirvane
