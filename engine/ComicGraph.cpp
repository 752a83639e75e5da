#include "ComicGraph.h"

#include "RowPipeline.h"

#include <chrono>

namespace mirvane {

namespace {

std::uint64_t SplitMix64(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::uint64_t SeedFromClock() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return SplitMix64(std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
}

void CheckSize(const TBitmap* map, const TBitmap& base, const char* message) {
    if (map != nullptr && !SameRect(map->Canvas().ClipRect(), base.Canvas().ClipRect()))
        throw ERenderError(message);
}

}  // namespace

TColor RandomColorAt(std::uint64_t seed, int x, int y) {
    const std::uint64_t position = (std::uint64_t(std::uint32_t(y)) << 32) | std::uint32_t(x);
    return TColor(SplitMix64(seed + 0x9E3779B97F4A7C15ull * (position + 1)) & 0xFFFFFF);
}

TRenderResult TComicImage::Render() {
    const std::uint64_t seed = seed_ ? *seed_ : SeedFromClock();
    if (BaseImage == nullptr) throw ERenderError("Invalid Base Image!");
    if (ShadowMap == nullptr && LightMap == nullptr && FlagMap == nullptr) return TRenderResult::Borrowed(*BaseImage);

    const TBitmap& base = *BaseImage;
    CheckSize(ShadowMap, base, "Shadow Map is not of the same size as the Base Image!");
    CheckSize(LightMap, base, "Light Map is not of the same size as the Base Image!");
    CheckSize(FlagMap, base, "Flag Map is not of the same size as the Base Image!");

    // The working bitmap starts blank rather than as a copy of the base: every one of
    // its pixels is written from the base and the maps.
    auto copy = std::make_unique<TBitmap>(base.BlankCopy());
    TRowJob job;
    job.Source = &base;
    job.Shadow = ShadowMap;
    job.Light = LightMap;
    job.Flags = FlagMap;
    job.Seed = seed;
    RunRows(job, *copy);
    return TRenderResult::Owned(std::move(copy));
}

}  // namespace mirvane
