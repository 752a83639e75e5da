#include "ComicGraph.h"

#include <chrono>
#include <vector>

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

// The new pixel for flag code f, from the shaded pixel s and the unshaded base pixel o.
TColor FlagEffect(TColor f, TColor s, TColor o, std::uint64_t seed, int x, int y) {
    switch (f) {
    case clBlack: return ExtractChannel(o, csAverage, {});
    case clMaroon: return ExtractChannel(s, csRed, {chRed});
    case clRed: return ExtractChannel(s, csRed, {});
    case clGreen: return ExtractChannel(s, csGreen, {chGreen});
    case clLime: return ExtractChannel(s, csGreen, {});
    case clNavy: return ExtractChannel(s, csBlue, {chBlue});
    case clPurple: return RandomColorAt(seed, x, y);
    case clTeal: return InvertColor(o);
    case clBlue: return ExtractChannel(s, csBlue, {});
    case clFuchsia: return o;
    case clAqua: return InvertColor(s);
    case clWhite: return ExtractChannel(s, csAverage, {});
    default: return s;
    }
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

    auto copy = std::make_unique<TBitmap>();
    copy->Assign(base);
    if (ShadowMap != nullptr) ApplyMask(copy.get(), ShadowMap, mmShadow);
    if (LightMap != nullptr) ApplyMask(copy.get(), LightMap, mmLight);
    if (FlagMap == nullptr) return TRenderResult::Owned(std::move(copy));

    const TRect clip = base.Canvas().ClipRect();
    const int width = clip.Right - clip.Left;
    const int height = clip.Bottom - clip.Top;
    const std::size_t rowLength = std::size_t(width);
    std::vector<TColor> flags(rowLength), shaded(rowLength), original(rowLength);
    for (int y = 0; y < height; ++y) {
        FlagMap->ReadRow(y, flags.data());
        copy->ReadRow(y, shaded.data());
        base.ReadRow(y, original.data());
        for (int x = 0; x < width; ++x) shaded[x] = FlagEffect(flags[x], shaded[x], original[x], seed, x, y);
        copy->WriteRow(y, shaded.data());
    }
    return TRenderResult::Owned(std::move(copy));
}

}  // namespace mirvane
