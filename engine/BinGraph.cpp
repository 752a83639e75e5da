#include "BinGraph.h"

#include <algorithm>
#include <vector>

namespace mirvane {

TColor ExtractChannel(TColor Color, TChannelSource Source, TChannelSet Channels) {
    TColorBytes b;
    SplitColor(Color, b);
    std::uint32_t v = 0;
    switch (Source) {
    case csRed: v = b.R; break;
    case csGreen: v = b.G; break;
    case csBlue: v = b.B; break;
    case csAverage: {
        const auto counted = [](std::uint8_t c) { return c == 0 ? 128u : std::uint32_t(c); };
        v = (counted(b.R) + counted(b.G) + counted(b.B)) / 3;
        break;
    }
    case csMaximum: v = std::max({b.R, b.G, b.B}); break;
    case csMinimum: v = std::min({b.R, b.G, b.B}); break;
    default: return 0;
    }
    if (Channels.Empty()) Channels = {chRed, chGreen, chBlue};
    TColor result = 0;
    if (Channels.Contains(chRed)) result |= v;
    if (Channels.Contains(chGreen)) result |= v << 8;
    if (Channels.Contains(chBlue)) result |= v << 16;
    return result;
}

namespace {

// Rows in colour form are worked on as bytes: every channel is independent, and the
// fourth byte of each colour is 0 in both operands and stays 0.
void ShadowRow(std::uint8_t* pixel, const std::uint8_t* mask, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) {
        const std::uint8_t inverse = std::uint8_t(255 - mask[i]);
        pixel[i] = pixel[i] > inverse ? std::uint8_t(pixel[i] - inverse) : 0;
    }
}

void LightRow(std::uint8_t* pixel, const std::uint8_t* mask, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) {
        const unsigned sum = unsigned(pixel[i]) + mask[i];
        pixel[i] = sum > 255 ? 255 : std::uint8_t(sum);
    }
}

}  // namespace

void ApplyMask(TBitmap* Bitmap, const TBitmap* Mask, TMaskMode Mode) {
    if (Bitmap == nullptr) throw EGraphError("Invalid Bitmap-Object!");
    if (Mask == nullptr || Mode == mmNone) return;
    if (Bitmap->Width() != Mask->Width() || Bitmap->Height() != Mask->Height())
        throw EGraphError("Bitmap and Mask must be of the same size!");
    if (Mode != mmShadow && Mode != mmLight) throw Exception("FATAL ERROR! Invalid Mode!");

    const int width = Bitmap->Width();
    std::vector<TColor> pixels(static_cast<std::size_t>(width));
    std::vector<TColor> mask(static_cast<std::size_t>(width));
    const std::size_t bytes = pixels.size() * sizeof(TColor);
    auto* pixelBytes = reinterpret_cast<std::uint8_t*>(pixels.data());
    const auto* maskBytes = reinterpret_cast<const std::uint8_t*>(mask.data());
    for (int y = 0; y < Bitmap->Height(); ++y) {
        Bitmap->ReadRow(y, pixels.data());
        Mask->ReadRow(y, mask.data());
        if (Mode == mmShadow)
            ShadowRow(pixelBytes, maskBytes, bytes);
        else
            LightRow(pixelBytes, maskBytes, bytes);
        Bitmap->WriteRow(y, pixels.data());
    }
}

}  // namespace mirvane
