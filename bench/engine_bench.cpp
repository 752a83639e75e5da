// The renderer per pixel format and map set, beside a memcpy of the same bytes.

#include "ComicGraph.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <tuple>

namespace {

using namespace mirvane;

constexpr TPixelFormat kFormats[] = {TPixelFormat::pf1bit,  TPixelFormat::pf4bit,  TPixelFormat::pf8bit,
                                     TPixelFormat::pf15bit, TPixelFormat::pf16bit, TPixelFormat::pf24bit,
                                     TPixelFormat::pf32bit};

enum Maps { kShadow = 1, kShadowLight = 2, kAll = 3 };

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

void BM_Render(benchmark::State& state, int size) {
    const TPixelFormat format = kFormats[state.range(0)];
    const int maps = int(state.range(1));
    const Inputs& in = InputsFor(size, format);
    for (auto _ : state) {
        TComicImage renderer(&in.base);
        renderer.ShadowMap = &in.shadow;
        if (maps >= kShadowLight) renderer.LightMap = &in.light;
        if (maps >= kAll) renderer.FlagMap = &in.flags;
        renderer.SetSeed(1);
        TRenderResult result = renderer.Render();
        benchmark::DoNotOptimize(result.Bitmap().Bits().data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(size) * size);
    state.SetLabel(std::to_string(BitsPerPixel(format)) + (format == TPixelFormat::pf15bit ? "(555)" : "") +
                   " bit, " + (maps == kShadow ? "shadow" : maps == kShadowLight ? "shadow+light" : "all maps"));
}

// The floor: copying the base's bytes once.
void BM_Memcpy(benchmark::State& state, int size) {
    const TPixelFormat format = kFormats[state.range(0)];
    const TBitmap& base = InputsFor(size, format).base;
    std::vector<std::uint8_t> target(base.Bits().size());
    for (auto _ : state) {
        std::memcpy(target.data(), base.Bits().data(), target.size());
        benchmark::DoNotOptimize(target.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(size) * size);
    state.SetLabel(std::to_string(BitsPerPixel(format)) + " bit memcpy");
}

void Args(benchmark::internal::Benchmark* b) {
    for (int f = 0; f < 7; ++f)
        for (int m = kShadow; m <= kAll; ++m) b->Args({f, m});
}

void FormatArgs(benchmark::internal::Benchmark* b) {
    for (int f = 0; f < 7; ++f) b->Args({f});
}

BENCHMARK_CAPTURE(BM_Render, 512, 512)->Apply(Args)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Memcpy, 512, 512)->Apply(FormatArgs)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Render, 4096, 4096)->Apply(Args)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Memcpy, 4096, 4096)->Apply(FormatArgs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
