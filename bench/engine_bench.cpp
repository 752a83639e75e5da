// The renderer per pixel format and map set, beside a memcpy of the base's bytes timed
// in turn with it: x_memcpy is how many memcpys one rendering takes. Then the
// photograph-like picture with colour tables and at 15 and 16 bits, beside the same
// picture at 24 bits: x_24bit is how many 24-bit renderings one takes. With
// MIRVANE_BENCH_PICTURES naming a folder, also its base-im*.bmp (the picture reduced by
// ImageMagick's quantiser, as scripts/bench makes them) with the drawn maps, the same way.

#include "BenchPictures.h"
#include "BenchSupport.h"
#include "BmpCodec.h"
#include "ComicGraph.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <random>

namespace {

using namespace mirvane;
using bench::kFormats;

enum Maps { kMemcpy, kShadow, kShadowLight, kAll };

TBitmap Random(int size, TPixelFormat format, std::uint32_t seed, bool grey) {
    std::mt19937 rng(seed);
    TBitmap bitmap(size, size, format);
    std::vector<TColor> row(static_cast<std::size_t>(size));
    for (int y = 0; y < size; ++y) {
        for (TColor& c : row) {
            const TColor v = rng();
            c = grey ? RGB(std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)) : v & 0xFFFFFF;
        }
        bitmap.WriteRow(y, row.data());
    }
    return bitmap;
}

TBitmap FlagTiles(int size) {
    static const TColor kCodes[16] = {clBlack, clMaroon, clGreen, clOlive, clNavy,   clPurple, clTeal, clGray,
                                      clSilver, clRed,   clLime,  clYellow, clBlue, clFuchsia, clAqua, clWhite};
    TBitmap bitmap(size, size, TPixelFormat::pf24bit);
    std::vector<TColor> row(static_cast<std::size_t>(size));
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) row[std::size_t(x)] = kCodes[((x / 64) + (y / 64) * 3) % 16];
        bitmap.WriteRow(y, row.data());
    }
    return bitmap;
}

struct Inputs {
    TBitmap base, shadow, light, flags;
};

// Inputs are made once per size and format, before any timed loop.
const Inputs& InputsFor(int size, TPixelFormat format) {
    static std::map<std::pair<int, TPixelFormat>, std::unique_ptr<Inputs>> cache;
    auto& slot = cache[{size, format}];
    if (!slot)
        slot = std::make_unique<Inputs>(Inputs{Random(size, format, 1, false), Random(size, TPixelFormat::pf24bit, 2, true),
                                               Random(size, TPixelFormat::pf24bit, 3, true), FlagTiles(size)});
    return *slot;
}

// The floor: the base's bytes copied once into memory already in use.
struct Copy {
    explicit Copy(const TBitmap& base) : source(base.Bits()), target(source.size(), 1) {}
    void operator()() {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
    }
    std::span<const std::uint8_t> source;
    std::vector<std::uint8_t> target;
};

// One rendering of base with the shadow map and, as maps asks, the light and flag maps.
void RenderOnce(const TBitmap& base, int maps, const TBitmap& shadow, const TBitmap& light, const TBitmap& flags) {
    TComicImage renderer(&base);
    renderer.ShadowMap = &shadow;
    if (maps >= kShadowLight) renderer.LightMap = &light;
    if (maps >= kAll) renderer.FlagMap = &flags;
    renderer.SetSeed(1);
    TRenderResult result = renderer.Render();
    benchmark::DoNotOptimize(result.Bitmap().Bits().data());
}

std::string MapsLabel(int maps) { return maps == kShadow ? ", shadow" : maps == kShadowLight ? ", shadow+light" : ", all maps"; }

void BM_Render(benchmark::State& state, int size) {
    const TPixelFormat format = kFormats[state.range(0)];
    const int maps = int(state.range(1));
    const Inputs& in = InputsFor(size, format);
    Copy copy(in.base);
    if (maps == kMemcpy) {
        for (auto _ : state) copy();
        state.counters["x_memcpy"] = 1;  // so that every run has the column
        state.SetLabel(bench::FormatLabel(format) + ", memcpy");
    } else {
        bench::TimeBeside(state, "x_memcpy", [&] { RenderOnce(in.base, maps, in.shadow, in.light, in.flags); }, copy);
        state.SetLabel(bench::FormatLabel(format) + MapsLabel(maps));
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(size) * size);
}

void Args(benchmark::internal::Benchmark* b) {
    for (int f = 0; f < bench::kFormatCount; ++f)
        for (int m = kMemcpy; m <= kAll; ++m) b->Args({f, m});
}

// The drawn base with a colour table or at 15 or 16 bits, its pixels at 24 bits, and the
// drawn maps.
struct Drawn {
    TBitmap base, base24, shadow, light, flags;
};

constexpr int kPaletteCount = int(std::size(bench::kPalettes));
constexpr int kDrawnKinds = kPaletteCount + 2;  // the palettes, then 15 and 16 bits

const Drawn& DrawnFor(int size, int kind) {
    static std::map<std::pair<int, int>, std::unique_ptr<Drawn>> cache;
    auto& slot = cache[{size, kind}];
    if (!slot) {
        TBitmap base = kind < kPaletteCount ? bench::PaletteBase(bench::kPalettes[kind], size)
                                            : bench::Draw(size, kind == kPaletteCount ? TPixelFormat::pf15bit : TPixelFormat::pf16bit,
                                                          bench::BasePixel);
        TBitmap base24;
        base24.Assign(base);
        base24.SetPixelFormat(TPixelFormat::pf24bit);
        slot = std::make_unique<Drawn>(Drawn{std::move(base), std::move(base24),
                                             bench::Draw(size, TPixelFormat::pf24bit, bench::ShadowPixel),
                                             bench::Draw(size, TPixelFormat::pf24bit, bench::LightPixel),
                                             bench::Draw(size, TPixelFormat::pf24bit, bench::FlagPixel)});
    }
    return *slot;
}

std::string DrawnLabel(int kind) {
    if (kind < kPaletteCount) return bench::PaletteName(bench::kPalettes[kind]) + " table";
    return kind == kPaletteCount ? "15 bit" : "16 bit";
}

void BM_Drawn(benchmark::State& state, int size) {
    const int kind = int(state.range(0));
    const int maps = int(state.range(1));
    const Drawn& in = DrawnFor(size, kind);
    const auto renderOf = [&](const TBitmap& base) {
        return [&] { RenderOnce(base, maps, in.shadow, in.light, in.flags); };
    };
    bench::TimeBeside(state, "x_24bit", renderOf(in.base), renderOf(in.base24));
    state.SetLabel(DrawnLabel(kind) + MapsLabel(maps));
    state.SetItemsProcessed(state.iterations() * std::int64_t(size) * size);
}

void DrawnArgs(benchmark::internal::Benchmark* b) {
    for (int kind = 0; kind < kDrawnKinds; ++kind)
        for (int m = kShadow; m <= kAll; ++m) b->Args({kind, m});
}

// A base read from a file, beside its pixels at 24 bits, with the drawn maps of its size.
struct Quantised {
    TBitmap base, base24;
    const Drawn* maps;
};

void BM_Quantised(benchmark::State& state, const Quantised* in) {
    const int maps = int(state.range(0));
    const Drawn& drawn = *in->maps;
    const auto renderOf = [&](const TBitmap& base) {
        return [&] { RenderOnce(base, maps, drawn.shadow, drawn.light, drawn.flags); };
    };
    bench::TimeBeside(state, "x_24bit", renderOf(in->base), renderOf(in->base24));
    state.SetLabel(bench::FormatLabel(in->base.PixelFormat()) + MapsLabel(maps));
    state.SetItemsProcessed(state.iterations() * std::int64_t(in->base.Width()) * in->base.Height());
}

// BM_Quantised/NAME for each square base-NAME.bmp whose NAME starts with im in folder.
void RegisterQuantised(const std::filesystem::path& folder) {
    static std::vector<std::unique_ptr<Quantised>> held;
    std::vector<std::filesystem::path> files;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        const std::string name = item.path().filename().string();
        if (name.starts_with("base-im") && item.path().extension() == ".bmp") files.push_back(item.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        auto in = std::make_unique<Quantised>();
        in->base = ReadBmpFile(file.string());
        if (in->base.Width() != in->base.Height() || in->base.Empty()) {
            std::cerr << "engine_bench: " << file.string() << " is not square; left out\n";
            continue;
        }
        in->base24.Assign(in->base);
        in->base24.SetPixelFormat(TPixelFormat::pf24bit);
        in->maps = &DrawnFor(in->base.Width(), kPaletteCount);  // only its maps are used
        const std::string name = "BM_Quantised/" + file.stem().string().substr(std::string("base-").size());
        benchmark::RegisterBenchmark(name.c_str(), BM_Quantised, in.get())
            ->DenseRange(kShadow, kAll)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        held.push_back(std::move(in));
    }
}

BENCHMARK_CAPTURE(BM_Render, 512, 512)->Apply(Args)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Render, 4096, 4096)->Apply(Args)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Drawn, 512, 512)->Apply(DrawnArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Drawn, 4096, 4096)->Apply(DrawnArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (const char* folder = std::getenv("MIRVANE_BENCH_PICTURES")) {
        try {
            RegisterQuantised(folder);
        } catch (const std::exception& e) {
            std::cerr << "engine_bench: cannot read the pictures in " << folder << ": " << e.what() << "\n";
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
