#include "ComicGraph.h"

#include "RowPipeline.h"

#include <chrono>
#include <cstring>

namespace mirvane {

namespace {

std::uint64_t SeedFromClock() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return SplitMix64(std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
}

void CheckSize(const std::optional<TRect>& map, const TRect& base, const char* message) {
    if (map && !SameRect(*map, base)) throw ERenderError(message);
}

}  // namespace

std::uint64_t TComicImage::DrawSeed() const { return seed_ ? *seed_ : SeedFromClock(); }

void TComicImage::CheckSizes(const TRect& base, const std::optional<TRect>& shadow, const std::optional<TRect>& light,
                             const std::optional<TRect>& flags) {
    CheckSize(shadow, base, "Shadow Map is not of the same size as the Base Image!");
    CheckSize(light, base, "Light Map is not of the same size as the Base Image!");
    CheckSize(flags, base, "Flag Map is not of the same size as the Base Image!");
}

void TComicImage::CheckMapSizes() const {
    const auto rect = [](const TBitmap* map) { return map ? std::optional(map->Canvas().ClipRect()) : std::nullopt; };
    CheckSizes(BaseImage->Canvas().ClipRect(), rect(ShadowMap), rect(LightMap), rect(FlagMap));
}

TRenderResult TComicImage::Render() {
    const std::uint64_t seed = DrawSeed();
    if (BaseImage == nullptr) throw ERenderError("Invalid Base Image!");
    if (ShadowMap == nullptr && LightMap == nullptr && FlagMap == nullptr) return TRenderResult::Borrowed(*BaseImage);

    const TBitmap& base = *BaseImage;
    CheckMapSizes();

    // The copy shares the base's colour matcher, made at its first use, so that the next
    // rendering of the same base has the tables of shaded entries it keeps too.
    // The working bitmap is not even cleared, let alone a copy of the base: every one of
    // its pixels is written from the base and the maps.
    auto copy = std::make_unique<TBitmap>(base.UnsetCopy());
    RunRows(JobFor(seed, 0), *copy, copy->Height());
    return TRenderResult::Owned(std::move(copy));
}

void TComicImage::RenderBand(int firstRow, int rows, std::uint64_t seed, TBitmap& target) const {
    if (BaseImage == nullptr) throw ERenderError("Invalid Base Image!");
    const TBitmap& base = *BaseImage;
    CheckMapSizes();
    if (!SameRect(target.Canvas().ClipRect(), base.Canvas().ClipRect()) || target.PixelFormat() != base.PixelFormat() ||
        target.ColorTable() != base.ColorTable() || rows < 0 || rows > base.Height() || firstRow < 0)
        throw ERenderError("The band does not fit the Base Image");
    if (ShadowMap == nullptr && LightMap == nullptr && FlagMap == nullptr) {
        for (int y = 0; y < rows; ++y) std::memcpy(target.ScanLine(y), base.ScanLine(y), base.Stride());
        return;
    }
    RunRows(JobFor(seed, firstRow), target, rows, TRowThreads::Caller);
}

TRowJob TComicImage::JobFor(std::uint64_t seed, int firstRow) const {
    TRowJob job;
    job.Source = BaseImage;
    job.Shadow = ShadowMap;
    job.Light = LightMap;
    job.Flags = FlagMap;
    job.Seed = seed;
    job.FirstRow = firstRow;
    return job;
}

}  // namespace mirvane
