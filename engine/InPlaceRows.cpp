#include "InPlaceRows.h"

namespace mirvane {

namespace {

// Row y of a map as the steps on rows in place read it.
template <class L>
TMaskRow MaskRowFor(const TBitmap& map, int y, TMapBuffer& buffer) {
    if (map.PixelFormat() == kFormatOf<L>) return {map.ScanLine(y), false, false};  // the most common, without a call
    if (L::kBytes == 4 && map.PixelFormat() == TPixelFormat::pf24bit) return {map.ScanLine(y), true, true};
    return {MapRow<L>(map, y, buffer), false, true};
}

}  // namespace

template <class L>
void InPlaceRowOf(const TRowJob& job, TBitmap& target, int y, TInPlaceRows& rows) {
    std::uint8_t* s = target.ScanLine(y);
    const std::uint8_t* o = job.Source->ScanLine(y);
    const TMaskRow shadow = job.Shadow ? MaskRowFor<L>(*job.Shadow, y, rows.Shadow) : TMaskRow{};
    const TMaskRow light = job.Light ? MaskRowFor<L>(*job.Light, y, rows.Light) : TMaskRow{};
    const TFlagRun* run = job.Flags ? rows.Flags.Read(y) : nullptr;
    InPlaceRow<L>(s, o, target.Width(), shadow, light, run, job.Seed, job.FirstRow + y);
}

template void InPlaceRowOf<TBgrLayout>(const TRowJob&, TBitmap&, int, TInPlaceRows&);
template void InPlaceRowOf<TBgrxLayout>(const TRowJob&, TBitmap&, int, TInPlaceRows&);

}  // namespace mirvane
