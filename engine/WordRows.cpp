/*
 * Renders one row in the order unpack, shadow, light, flags, pack. The pointer from marks the
 * newest colours: the unshaded row o until a step has written the working row s.
 */
#include "WordRows.h"

#include "WordPixels.h"

namespace mirvane {

void WordRowOf(const TRowJob& job, TBitmap& target, int y, TWordRows& rows) {
    const TWordLayout layout = target.PixelFormat() == TPixelFormat::pf15bit ? TWordLayout::k555 : TWordLayout::k565;
    const std::size_t count = std::size_t(target.Width()), bytes = 3 * count;
    std::uint8_t* const s = rows.Work.data();
    std::uint8_t* const o = rows.Base.data();
    UnpackWordRowBgr(job.Source->ScanLine(y), count, layout, o);
    const std::uint8_t* from = o;
    if (job.Shadow) {
        ShadowBytes(s, from, MapRow<TBgrLayout>(*job.Shadow, y, rows.Shadow), bytes);
        from = s;
    }
    if (job.Light) {
        // Freshly unpacked colours already fit the format, so only a row that a step wrote needs
        // storing.
        if (from == s) StoreWordBgr(s, count, layout);  // what the shadow step wrote
        LightBytes(s, from, MapRow<TBgrLayout>(*job.Light, y, rows.Light), bytes);
        from = s;
    }
    // The flag step is given both rows, so s must be filled from o when neither shadow nor light
    // ran.
    if (job.Flags) {
        if (from == s) StoreWordBgr(s, count, layout);
        else std::memcpy(s, o, bytes);
        FlagStep<TBgrLayout>(s, o, rows.Flags.Read(y), 0, target.Width(), job.Seed, job.FirstRow + y);
        from = s;
    }
    PackWordRowBgr(from, count, layout, target.ScanLine(y));  // which keeps each channel's top bits, as a store does
}

}  // namespace mirvane
