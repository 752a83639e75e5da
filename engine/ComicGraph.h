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
// Inline, since the renderer asks it for every pixel of a random-colour flag, in loops
// the compiler vectorises.

// SplitMix64's steps on z in place, through Ops' shifts, XORs and multiplications by a
// constant: z is a 64-bit word, with the plain operators, or a vector of them, with the
// row kernels' vector operations. Taken by reference because vectors are passed by
// value differently by different instruction sets.
struct TWordOps {
    template <int Bits>
    static constexpr std::uint64_t ShiftRight(std::uint64_t z) {
        return z >> Bits;
    }
    static constexpr std::uint64_t Xor(std::uint64_t a, std::uint64_t b) { return a ^ b; }
    static constexpr std::uint64_t Mul(std::uint64_t z, std::uint64_t k) { return z * k; }
};

#include "SplitMix64Steps.inc"

inline std::uint64_t SplitMix64(std::uint64_t z) {
    SplitMix64In(z);
    return z;
}

// The position of pixel (x, y): (y << 32) | x.
inline std::uint64_t RandomPosition(int x, int y) { return (std::uint64_t(std::uint32_t(y)) << 32) | std::uint32_t(x); }

// What SplitMix64 mixes for the pixel at position; it grows by kRandomStep from one
// position to the next.
constexpr std::uint64_t kRandomStep = 0x9E3779B97F4A7C15ull;
inline std::uint64_t RandomMixOf(std::uint64_t seed, std::uint64_t position) { return seed + kRandomStep * (position + 1); }

// The bits of the pixel at position, of which a colour takes the low 24.
inline std::uint64_t RandomBitsAt(std::uint64_t seed, std::uint64_t position) {
    return SplitMix64(RandomMixOf(seed, position));
}

inline TColor RandomColorAt(std::uint64_t seed, int x, int y) {
    return TColor(RandomBitsAt(seed, RandomPosition(x, y)) & 0xFFFFFF);
}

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
    void ClearSeed() { seed_.reset(); }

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
