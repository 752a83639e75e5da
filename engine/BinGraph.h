#pragma once
// Per-pixel colour arithmetic and the blending of a graymap into a bitmap.

#include "Bitmap.h"
#include "Color.h"
#include "Exception.h"
#include "PixelArithmetic.h"

#include <cstdint>
#include <initializer_list>

namespace mirvane {

#pragma pack(push, 1)
struct TColorBytes {
    std::uint8_t R;
    std::uint8_t G;
    std::uint8_t B;
};
#pragma pack(pop)
static_assert(sizeof(TColorBytes) == 3);

enum TChannelSource : std::uint8_t { csRed, csGreen, csBlue, csAverage, csMaximum, csMinimum };

enum TChannel : std::uint8_t { chRed, chGreen, chBlue };

// A set of target channels in one byte, chRed in bit 0; the empty set means all three.
class TChannelSet {
public:
    constexpr TChannelSet() = default;
    constexpr TChannelSet(std::initializer_list<TChannel> channels) {
        for (TChannel c : channels) bits_ = std::uint8_t(bits_ | (1u << c));
    }
    constexpr bool Contains(TChannel c) const { return (bits_ >> c) & 1; }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr std::uint8_t Bits() const { return bits_; }

private:
    std::uint8_t bits_ = 0;
};

enum TMaskMode : std::uint8_t { mmNone, mmShadow, mmLight };

class EGraphError : public Exception {
public:
    using Exception::Exception;
};

inline void SplitColor(TColor Color, TColorBytes& Bytes) {
    Bytes.R = RedOf(Color);
    Bytes.G = GreenOf(Color);
    Bytes.B = BlueOf(Color);
}

inline TColor JoinColor(TColorBytes Bytes) {
    return (TColor(Bytes.B) << 16) | (TColor(Bytes.G) << 8) | TColor(Bytes.R);
}

// Bits 24-31 pass through unchanged.
inline TColor InvertColor(TColor Color) { return Color ^ 0xFFFFFF; }

// The source value of Color in the chosen channels, 0 in the others. csAverage counts a
// zero byte as 128, so black gives 128. A source past csMinimum yields 0.
TColor ExtractChannel(TColor Color, TChannelSource Source, TChannelSet Channels);

inline bool SameRect(const TRect& A, const TRect& B) {
    return A.Left == B.Left && A.Top == B.Top && A.Right == B.Right && A.Bottom == B.Bottom;
}

// Shades Bitmap in place with Mask, channel by channel with saturation:
// shadow: c = max(0, c + m - 255); light: c = min(255, c + m).
// Every check runs before any pixel changes.
void ApplyMask(TBitmap* Bitmap, const TBitmap* Mask, TMaskMode Mode);

}  // namespace mirvane
