/*
 * Reduces a colour to one channel value, and shades a bitmap in place with a graymap. The shading
 * itself is left to the row pipeline, given a job with a single map.
 */
#include "BinGraph.h"

#include "RowPipeline.h"

#include <algorithm>

namespace mirvane {

TColor ExtractChannel(TColor Color, TChannelSource Source, TChannelSet Channels) {
    TColorBytes b;
    SplitColor(Color, b);
    std::uint32_t v = 0;
    switch (Source) {
    case csRed: v = b.R; break;
    case csGreen: v = b.G; break;
    case csBlue: v = b.B; break;
    case csAverage: v = AverageOf(b.R, b.G, b.B); break;
    case csMaximum: v = std::max({b.R, b.G, b.B}); break;
    case csMinimum: v = std::min({b.R, b.G, b.B}); break;
    default: return 0;
    }
    if (Channels.Empty()) Channels = {chRed, chGreen, chBlue};
    TColor result = 0;
    if (Channels.Contains(chRed)) result |= v;
    // v fits in one byte, so the channels cannot overlap: v = 200 in all three gives 0xC8C8C8.
    if (Channels.Contains(chGreen)) result |= v << 8;
    if (Channels.Contains(chBlue)) result |= v << 16;
    return result;
}

void ApplyMask(TBitmap* Bitmap, const TBitmap* Mask, TMaskMode Mode) {
    if (Bitmap == nullptr) throw EGraphError("Invalid Bitmap-Object!");
    // Nothing to apply, so the sizes are not compared; a null bitmap has thrown already.
    if (Mask == nullptr || Mode == mmNone) return;
    if (Bitmap->Width() != Mask->Width() || Bitmap->Height() != Mask->Height())
        throw EGraphError("Bitmap and Mask must be of the same size!");
    if (Mode != mmShadow && Mode != mmLight) throw Exception("FATAL ERROR! Invalid Mode!");

    TRowJob job;
    job.Source = Bitmap;
    (Mode == mmShadow ? job.Shadow : job.Light) = Mask;
    RunRows(job, *Bitmap, Bitmap->Height());
}

}  // namespace mirvane
