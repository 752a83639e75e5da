#include "TableRows.h"

#include "PixelArithmetic.h"

namespace mirvane {

namespace {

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

}  // namespace

TIndexSteps::TIndexSteps(const TRowJob& job, const TBitmap& target)
    : Matcher(target.ColorMatcher()),
      Shadow(job.Shadow ? &DerivedIndicesOf(*Matcher, &ShadedByGrey<ShadowBytes>, 256) : nullptr),
      Light(job.Light ? &DerivedIndicesOf(*Matcher, &ShadedByGrey<LightBytes>, 256) : nullptr),
      Flags(job.Flags ? &DerivedIndicesOf(*Matcher, &FlaggedAs, kFlagEffects) : nullptr) {}

// Row y of a target with a colour table: as indices where it can be, as colours otherwise.
void TableRowOf(const TRowJob& job, TBitmap& target, int y, const TIndexSteps& indexSteps, TTableRows& rows) {
    if (IndexRow(job, indexSteps, target, y, rows.Indices, rows.Shadow, rows.Light, rows.Flags)) return;
    ColorRow(job, target, y, rows.Store, rows.Shadow, rows.Flags, rows.Work, rows.Base);
}

}  // namespace mirvane
