#include "RenderSweep.h"

#include "ComicGraph.h"
#include "RenderReference.h"
#include "TestBitmaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>

namespace mirvane::test {

namespace {

constexpr int kRows = 3;

// Every flag code, the colours of the default table that are none, and colours next to
// codes: one bit off, or alike in the top and bottom bits of each channel.
constexpr TColor kFlagColors[] = {clBlack,  clMaroon, clGreen,  clOlive,  clNavy,  clPurple, clTeal,
                                  clGray,   clSilver, clRed,    clLime,   clYellow, clBlue,  clFuchsia,
                                  clAqua,   clWhite,  0x000081, 0xFEFFFF, 0x800001, 0x0000C0, 0xC100C1};

std::vector<int> WidthsOf(TWidths widths) {
    std::vector<int> list;
    const int upTo = widths == TWidths::Every ? 200 : 40;
    for (int w = 1; w <= upTo; ++w) list.push_back(w);
    if (widths == TWidths::Some) list.insert(list.end(), {63, 64, 65, 127, 128, 129});
    // Past a strip of 256 pixels, and rows of thousands.
    list.insert(list.end(), {613, 1001, 4099});
    return list;
}

std::vector<TColor> RandomTable(std::size_t entries, std::mt19937& rng) {
    std::vector<TColor> table(entries);
    for (TColor& c : table) c = rng() & 0xFFFFFF;
    return table;
}

std::size_t TableLimit(TPixelFormat format) { return std::size_t(1) << BitsPerPixel(format); }

// A 32-bit bitmap's unused bytes hold anything: nothing may come of them.
void FillUnusedBytes(TBitmap& bitmap, std::mt19937& rng) {
    if (bitmap.PixelFormat() != TPixelFormat::pf32bit) return;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) bitmap.ScanLine(y)[4 * x + 3] = std::uint8_t(rng());
}

// A bitmap of format with its colour table, if any, for the bitmaps of every width made
// from it: they share its nearest-colour search, whose answers then serve them all.
TBitmap Prototype(TPixelFormat format, std::vector<TColor> table) {
    TBitmap prototype(1, 1, format);
    if (HasColorTable(format) && !table.empty()) prototype.SetColorTable(std::move(table));
    return prototype;
}

TBitmap ShapedLike(const TBitmap& prototype, int width) {
    TBitmap bitmap;
    bitmap.Assign(prototype);
    bitmap.SetSize(width, kRows);
    return bitmap;
}

// Random pixels: random entries of a table, else random colours.
void FillRandomly(TBitmap& bitmap, std::mt19937& rng) {
    std::vector<TColor> colors(std::size_t(bitmap.Width()));
    std::vector<std::uint8_t> indices(colors.size());
    const std::size_t entries = bitmap.ColorTable().size();
    for (int y = 0; y < bitmap.Height(); ++y) {
        if (HasColorTable(bitmap.PixelFormat())) {
            for (std::uint8_t& i : indices) i = std::uint8_t(rng() % entries);
            bitmap.WriteIndexRow(y, indices.data());
        } else {
            for (TColor& c : colors) c = rng() & 0xFFFFFF;
            bitmap.WriteRow(y, colors.data());
        }
    }
}

std::vector<TColor> BaseTable(const TSweepCase& c, std::mt19937& rng) {
    if (!HasColorTable(c.Base)) return {};
    const std::size_t limit = TableLimit(c.Base);
    switch (c.Table) {
    case TTableKind::Default: return {};
    case TTableKind::Random: return RandomTable(1 + rng() % limit, rng);
    case TTableKind::Grey: return GreyColorTable(int(limit));
    case TTableKind::Doubled: {
        std::vector<TColor> table = RandomTable(2 + rng() % (limit - 1), rng);
        table[1] = table[0];
        return table;
    }
    }
    return {};
}

TBitmap ShadingMapPrototype(TPixelFormat format, bool grey, std::mt19937& rng) {
    if (!HasColorTable(format)) return Prototype(format, {});
    return Prototype(format, grey ? GreyColorTable(int(TableLimit(format))) : RandomTable(1 + rng() % TableLimit(format), rng));
}

// A shadow or light map of random colours, or of random greys; without a colour table,
// one pixel of the middle row is then made not quite grey, so that rows of both kinds
// meet.
TBitmap ShadingMap(const TBitmap& prototype, bool grey, int width, std::mt19937& rng) {
    TBitmap map = ShapedLike(prototype, width);
    if (grey && !HasColorTable(map.PixelFormat())) {
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < width; ++x) map.SetPixel(x, y, GreyOf(std::uint8_t(rng())));
        const int x = int(rng() % unsigned(width));
        map.SetPixel(x, 1, map.Pixel(x, 1) ^ 0x000100);
    } else {
        FillRandomly(map, rng);
    }
    FillUnusedBytes(map, rng);
    return map;
}

TColor AnyFlagColor(std::mt19937& rng) { return kFlagColors[rng() % std::size(kFlagColors)]; }

// Row 0 in runs from one pixel to thousands, row 1 the same again or but for one
// pixel, row 2 a colour a pixel. A 1-bit map gets a table of two flag colours; the
// default tables of 4 and 8 bits hold every code.
TBitmap FlagMapPrototype(TPixelFormat format, std::mt19937& rng) {
    if (format != TPixelFormat::pf1bit) return Prototype(format, {});
    const TColor first = AnyFlagColor(rng);
    return Prototype(format, {first, AnyFlagColor(rng)});
}

TBitmap FlagMap(const TBitmap& prototype, int width, std::mt19937& rng) {
    TBitmap map = ShapedLike(prototype, width);
    constexpr int kLongestRun[] = {1, 8, 64, 300, 5000};
    std::vector<TColor> row(std::size_t(width), clBlack);
    for (int x = 0; x < width;) {
        const int run = 1 + int(rng() % unsigned(kLongestRun[rng() % std::size(kLongestRun)]));
        const TColor color = AnyFlagColor(rng);
        for (const int end = std::min(width, x + run); x < end; ++x) row[std::size_t(x)] = color;
    }
    map.WriteRow(0, row.data());
    if (rng() % 2 == 0) {
        const std::size_t spots[] = {0, std::size_t(width - 1), rng() % std::size_t(width)};
        row[spots[rng() % 3]] = AnyFlagColor(rng);
    }
    map.WriteRow(1, row.data());
    for (TColor& c : row) c = AnyFlagColor(rng);
    map.WriteRow(2, row.data());
    FillUnusedBytes(map, rng);
    return map;
}

// Bit 0 the shadow map, bit 1 the light map, bit 2 the flag map.
constexpr unsigned kShadowBit = 1, kLightBit = 2, kFlagBit = 4;

std::string MapSetName(unsigned set) {
    if (set == 0) return "no maps";
    std::string name;
    for (const auto& [bit, word] : {std::pair{kShadowBit, "shadow"}, std::pair{kLightBit, "light"}, std::pair{kFlagBit, "flags"}})
        if (set & bit) name += name.empty() ? word : std::string(", ") + word;
    return name;
}

// Where RenderBand's rows differ from the reference's: it renders all rows but the
// last into a target whose pixel bytes held others (its padding zero, as in every
// bitmap), and the last row must keep what it held, so that a row's stores past its end
// show even where a row has no padding.
std::string BandDifference(const TComicImage& renderer, const TBitmap& expected, std::uint64_t seed, std::mt19937& rng) {
    TBitmap target = expected.BlankCopy();
    const std::size_t used = (std::size_t(target.Width()) * std::size_t(BitsPerPixel(target.PixelFormat())) + 7) / 8;
    for (int y = 0; y < kRows; ++y)
        for (std::size_t i = 0; i < used; i += 4) {
            const std::uint32_t bytes = rng();
            std::memcpy(target.ScanLine(y) + i, &bytes, std::min<std::size_t>(4, used - i));
        }
    TBitmap band;
    band.Assign(target);
    for (int y = 0; y < kRows - 1; ++y) std::memcpy(band.ScanLine(y), expected.ScanLine(y), expected.Stride());
    renderer.RenderBand(0, kRows - 1, seed, target);
    return FirstDifference(band, target);
}

// Past this many failures a case stops: a wrong kernel fails at most widths, and the
// first few tell where.
constexpr int kFailuresShown = 8;

}  // namespace

std::vector<TSweepCase> SweepCases() {
    using enum TPixelFormat;
    std::vector<TSweepCase> cases;
    // The rows worked on where they lie: maps read as they lie, spread or narrowed from
    // the other, and converted from colours.
    for (const TPixelFormat base : {pf24bit, pf32bit}) {
        const TPixelFormat other = base == pf24bit ? pf32bit : pf24bit;
        const TPixelFormat plans[][3] = {{base, base, base},    {other, other, other}, {other, base, pf4bit},
                                         {base, other, other},  {pf8bit, pf16bit, pf8bit}, {pf15bit, pf1bit, pf15bit}};
        for (const auto& plan : plans)
            cases.push_back({base, TTableKind::Default, plan[0], plan[1], plan[2], false, TWidths::Every});
    }
    // Colour tables: colour maps go by colours, grey ones by table entries.
    for (const TPixelFormat base : {pf1bit, pf4bit, pf8bit})
        for (const TTableKind table : {TTableKind::Default, TTableKind::Random, TTableKind::Grey, TTableKind::Doubled}) {
            cases.push_back({base, table, pf24bit, pf32bit, pf24bit, false, TWidths::Some});
            cases.push_back({base, table, pf24bit, pf32bit, pf4bit, true, TWidths::Some});
            if (table == TTableKind::Grey) cases.push_back({base, table, pf8bit, pf15bit, pf32bit, true, TWidths::Some});
        }
    for (const TPixelFormat base : {pf15bit, pf16bit}) {
        const TPixelFormat other = base == pf15bit ? pf16bit : pf15bit;
        cases.push_back({base, TTableKind::Default, pf24bit, pf32bit, pf24bit, false, TWidths::Some});
        cases.push_back({base, TTableKind::Default, base, base, pf4bit, false, TWidths::Some});
        cases.push_back({base, TTableKind::Default, other, pf8bit, pf32bit, false, TWidths::Some});
    }
    return cases;
}

std::string SweepCaseName(const TSweepCase& c) {
    static const char* const kTableNames[] = {"", "RandomTable", "GreyTable", "DoubledTable"};
    std::string name = FormatName(c.Base);
    if (HasColorTable(c.Base)) name += kTableNames[int(c.Table)];
    name += std::string("_Maps") + FormatName(c.Shadow) + "_" + FormatName(c.Light) + "_" + FormatName(c.Flags);
    if (c.GreyMaps) name += "_Grey";
    return name;
}

void PrintTo(const TSweepCase& c, std::ostream* out) { *out << SweepCaseName(c); }

void ExpectSweepMatchesReference(const TSweepCase& c) {
    std::mt19937 rng(std::uint32_t(c.Base) * 31u + std::uint32_t(c.Shadow) * 7u + std::uint32_t(c.Light) * 3u +
                     std::uint32_t(c.Flags) + (c.GreyMaps ? 1000u : 0u) + 10000u * std::uint32_t(c.Table));
    const TBitmap basePrototype = Prototype(c.Base, BaseTable(c, rng));
    const TBitmap shadowPrototype = ShadingMapPrototype(c.Shadow, c.GreyMaps, rng);
    const TBitmap lightPrototype = ShadingMapPrototype(c.Light, c.GreyMaps, rng);
    const TBitmap flagPrototype = FlagMapPrototype(c.Flags, rng);
    int failures = 0;
    for (const int width : WidthsOf(c.Widths)) {
        TBitmap base = ShapedLike(basePrototype, width);
        FillRandomly(base, rng);
        FillUnusedBytes(base, rng);
        const TBitmap shadow = ShadingMap(shadowPrototype, c.GreyMaps, width, rng);
        const TBitmap light = ShadingMap(lightPrototype, c.GreyMaps, width, rng);
        const TBitmap flags = FlagMap(flagPrototype, width, rng);
        const std::uint64_t seedHigh = rng();
        const std::uint64_t seed = seedHigh << 32 | rng();
        for (unsigned set = 0; set < 8; ++set) {
            const TReferenceMaps maps{set & kShadowBit ? &shadow : nullptr, set & kLightBit ? &light : nullptr,
                                      set & kFlagBit ? &flags : nullptr};
            const TBitmap expected = ReferenceRender(base, maps, seed);
            TComicImage renderer(&base);
            renderer.ShadowMap = maps.Shadow;
            renderer.LightMap = maps.Light;
            renderer.FlagMap = maps.Flags;
            renderer.SetSeed(seed);
            const std::string rendered = FirstDifference(expected, renderer.Render().Bitmap());
            const std::string banded = BandDifference(renderer, expected, seed, rng);
            for (const auto& [how, difference] : {std::pair{"Render", &rendered}, std::pair{"RenderBand", &banded}}) {
                if (difference->empty()) continue;
                ADD_FAILURE() << SweepCaseName(c) << ", " << width << " pixels wide, " << MapSetName(set) << ", by " << how
                              << ": " << *difference;
                if (++failures == kFailuresShown) {
                    ADD_FAILURE() << SweepCaseName(c) << ": stopped after " << kFailuresShown << " failures";
                    return;
                }
            }
        }
    }
}

}  // namespace mirvane::test
