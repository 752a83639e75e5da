#pragma once
// The comic renderer: shades a copy of a base bitmap with a shadow and a light graymap,
// then applies the effect that the flag map's colour picks at each pixel.

#include "BinGraph.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace mirvane {

class ERenderError : public Exception {
public:
    using Exception::Exception;
};

// What Render hands back: either the borrowed base itself (no map was set) or a new
// bitmap that belongs to the caller. The caller can always tell which.
class TRenderResult {
public:
    static TRenderResult Borrowed(const TBitmap& base) { return TRenderResult(&base, nullptr); }
    static TRenderResult Owned(std::unique_ptr<TBitmap> bitmap) {
        const TBitmap* view = bitmap.get();
        return TRenderResult(view, std::move(bitmap));
    }

    const TBitmap& Bitmap() const { return *view_; }
    bool IsNew() const { return owned_ != nullptr; }

private:
    TRenderResult(const TBitmap* view, std::unique_ptr<TBitmap> owned) : view_(view), owned_(std::move(owned)) {}

    const TBitmap* view_;
    std::unique_ptr<TBitmap> owned_;
};

struct TRowJob;

class TComicImage {
public:
    // Borrows base; an absent base is reported by Render.
    explicit TComicImage(const TBitmap* Base) : BaseImage(Base) {}

    // All four are borrowed: the caller keeps them alive while Render runs.
    const TBitmap* BaseImage;
    const TBitmap* ShadowMap = nullptr;
    const TBitmap* LightMap = nullptr;
    const TBitmap* FlagMap = nullptr;

    // A fixed seed makes the random colours reproducible; without one every Render
    // reseeds from the clock.
    void SetSeed(std::uint64_t seed) { seed_ = seed; }

    TRenderResult Render();

    // For a picture rendered a band of rows at a time, straight from file to file. The
    // seed Render would use: the fixed one, or a fresh one from the clock.
    std::uint64_t DrawSeed() const;
    // Render's checks on whole pictures of these sizes: a base and the maps that are set
    // (each empty when not set), without their pixels. Throws ERenderError as Render does.
    static void CheckSizes(const TRect& base, const std::optional<TRect>& shadow, const std::optional<TRect>& light,
                           const std::optional<TRect>& flags);
    // The four bitmaps hold rows firstRow .. firstRow + rows - 1 of the picture (in
    // their first rows, all of one size); the first rows of target, a blank copy of the
    // base, get what Render gives for them when called with seed. With no map set, the
    // base's rows are copied as they are. Runs on the calling thread only, so that
    // bands can be rendered on several threads at once.
    void RenderBand(int firstRow, int rows, std::uint64_t seed, TBitmap& target) const;

private:
    void CheckMapSizes() const;
    TRowJob JobFor(std::uint64_t seed, int firstRow) const;

    std::optional<std::uint64_t> seed_;
};

}  // namespace mirvane
