/*
 * Rounds rows of colours to what a bitmap's pixel format can hold, and writes rows into bitmaps of
 * that format. The constructor sets matcher_ for formats with a colour table alone, and Write
 * takes its path by it. Rounding and writing then share one nearest-colour cache, which the first
 * lookup makes.
 */
#include "RowStore.h"

#include "WordPixels.h"

namespace mirvane {

TRowStore::TRowStore(const TBitmap& like) : format_(like.PixelFormat()) {
    if (HasColorTable(format_)) matcher_ = like.ColorMatcher();
}

TNearestCache& TRowStore::Cache() {
    if (!cache_) cache_.emplace(matcher_);
    return *cache_;
}

void TRowStore::Store(TColor* colors, std::size_t count) {
    switch (format_) {
    case TPixelFormat::pf1bit:
    case TPixelFormat::pf4bit:
    case TPixelFormat::pf8bit: {
        const TColor* table = matcher_->Table().data();
        // The row is overwritten while the lookup still runs over it, so Lookup must be done with
        // colour i when it hands over its index.
        Cache().Lookup(colors, count, [colors, table](std::size_t i, std::uint8_t index) { colors[i] = table[index]; });
        break;
    }
    case TPixelFormat::pf15bit: StoreWordColors(colors, count, TWordLayout::k555); break;
    case TPixelFormat::pf16bit: StoreWordColors(colors, count, TWordLayout::k565); break;
    case TPixelFormat::pf24bit:
    case TPixelFormat::pf32bit:
        // These formats keep all 24 colour bits, so only the top byte is lost: 0xFF123456 becomes
        // 0x123456.
        for (std::size_t i = 0; i < count; ++i) colors[i] &= 0xFFFFFF;
        break;
    }
}

void TRowStore::Write(TBitmap& bitmap, int y, const TColor* colors) {
    if (!matcher_) {
        bitmap.WriteRow(y, colors);
        return;
    }
    // The cache's answers, where a plain row write would search every colour anew.
    const std::size_t count = std::size_t(bitmap.Width());
    // The vector keeps its capacity between calls, so further rows of the same width allocate
    // nothing.
    indices_.resize(count);
    std::uint8_t* indices = indices_.data();
    Cache().Lookup(colors, count, [indices](std::size_t i, std::uint8_t index) { indices[i] = index; });
    bitmap.WriteIndexRow(y, indices);
}

}  // namespace mirvane
