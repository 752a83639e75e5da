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
    // The new bitmap, now the caller's; null when the result is the borrowed base.
    std::unique_ptr<TBitmap> TakeNew() {
        if (owned_) view_ = nullptr;
        return std::move(owned_);
    }

private:
    TRenderResult(const TBitmap* view, std::unique_ptr<TBitmap> owned) : view_(view), owned_(std::move(owned)) {}

    const TBitmap* view_;
    std::unique_ptr<TBitmap> owned_;
};

// The colour a random-colour flag gives the pixel (x, y): uniform over 0 .. 0xFFFFFF and
// a function of the seed and the position only, so the order of visiting pixels never
// changes which pixel gets which colour.
TColor RandomColorAt(std::uint64_t seed, int x, int y);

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
    void ClearSeed() { seed_.reset(); }

    TRenderResult Render();

private:
    std::optional<std::uint64_t> seed_;
};

}  // namespace mirvane
