#pragma once
// Whole rows of colours stored as pixel writes into bitmaps of one pixel format and
// colour table would store them, for the steps of a rendering that read each other's
// colours as the target holds them.

#include "Bitmap.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace mirvane {

// It keeps a nearest-colour cache, so it belongs to one thread; each copy has its own
// (made on the copy's first lookup) and may go to another thread.
class TRowStore {
public:
    // For bitmaps like this one.
    explicit TRowStore(const TBitmap& like);

    // Each colour becomes the colour that a write of it stores: what a read then gives.
    void Store(TColor* colors, std::size_t count);
    // Row y of bitmap, which has the format and table given at construction, from
    // Width() colours, as WriteRow writes them.
    void Write(TBitmap& bitmap, int y, const TColor* colors);

private:
    TNearestCache& Cache();

    TPixelFormat format_;
    std::shared_ptr<const TColorMatcher> matcher_;  // indexed formats only
    // Made on first use: most rows of a colour-table target with grey maps never ask,
    // and the renderer makes a store for every band of rows.
    std::optional<TNearestCache> cache_;
    std::vector<std::uint8_t> indices_;  // a row's, between lookup and packing
};

}  // namespace mirvane
