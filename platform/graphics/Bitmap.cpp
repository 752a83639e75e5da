#include "Bitmap.h"

#include "Exception.h"
#include "IndexLookup.h"
#include "NibblePixels.h"
#include "RowSpread.h"
#include "WordPixels.h"

#include <hwy/cache_control.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace mirvane {

namespace {

constexpr std::uint16_t Pack555(TColor c) {
    return std::uint16_t(((RedOf(c) >> 3) << 10) | ((GreenOf(c) >> 3) << 5) | (BlueOf(c) >> 3));
}
constexpr std::uint16_t Pack565(TColor c) {
    return std::uint16_t(((RedOf(c) >> 3) << 11) | ((GreenOf(c) >> 2) << 5) | (BlueOf(c) >> 3));
}
// A channel of 5 or 6 bits widens to 8 with its top bits repeated below it (v << 3 |
// v >> 2, v << 2 | v >> 4): here on the three channels of a colour at once, from each
// channel's bits already at the top of its byte. These are single pixels' forms; whole
// rows go through WordPixels.h, which does the same in vector operations.
constexpr TColor Widen555(TColor top) { return top | ((top >> 5) & 0x070707); }
constexpr TColor Widen565(TColor top) { return top | ((top >> 5) & 0x070007) | ((top >> 6) & 0x000300); }
constexpr TColor Unpack555(std::uint16_t v) {
    return Widen555(TColor(v >> 10 & 31) << 3 | TColor(v >> 5 & 31) << 11 | TColor(v & 31) << 19);
}
constexpr TColor Unpack565(std::uint16_t v) {
    return Widen565(TColor(v >> 11 & 31) << 3 | TColor(v >> 5 & 63) << 10 | TColor(v & 31) << 19);
}

std::uint8_t IndexAt(const std::uint8_t* row, int x, int bits) {
    switch (bits) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
    default: return row[x];
    }
}

void SetIndexAt(std::uint8_t* row, int x, int bits, std::uint8_t index) {
    switch (bits) {
    case 1: {
        const int shift = 7 - (x & 7);
        row[x >> 3] = std::uint8_t((row[x >> 3] & ~(1 << shift)) | ((index & 1) << shift));
        break;
    }
    case 4: {
        const int shift = (x & 1) ? 0 : 4;
        row[x >> 1] = std::uint8_t((row[x >> 1] & ~(15 << shift)) | ((index & 15) << shift));
        break;
    }
    default: row[x] = index;
    }
}

// Unpack555(Pack555(c)) and Unpack565(Pack565(c)), without going through the pixel.
constexpr TColor Stored555(TColor c) { return Widen555(c & 0xF8F8F8); }
constexpr TColor Stored565(TColor c) { return Widen565(c & 0xF8FCF8); }

// Row y of the pixels from colours, with indexOf(x) choosing the table entry of pixel x.
template <class IndexOf>
void PackRow(std::uint8_t* row, std::size_t stride, int w, TPixelFormat format, const TColor* in, IndexOf&& indexOf) {
    switch (format) {
    case TPixelFormat::pf1bit:
        std::memset(row, 0, stride);
        for (int x = 0; x < w; ++x) row[x >> 3] |= std::uint8_t((indexOf(x) & 1) << (7 - (x & 7)));
        break;
    case TPixelFormat::pf4bit: {
        // A byte at a time, two pixels, the first in the high half; an odd last pixel's
        // byte has a zero low half, as has the padding after it.
        const std::size_t pairs = std::size_t(w) / 2, used = (std::size_t(w) + 1) / 2;
        for (std::size_t i = 0; i < pairs; ++i)
            row[i] = std::uint8_t((indexOf(int(2 * i)) & 15) << 4 | (indexOf(int(2 * i + 1)) & 15));
        if (w & 1) row[pairs] = std::uint8_t((indexOf(w - 1) & 15) << 4);
        std::memset(row + used, 0, stride - used);
        break;
    }
    case TPixelFormat::pf8bit:
        for (int x = 0; x < w; ++x) row[x] = indexOf(x);
        break;
    case TPixelFormat::pf15bit: PackWordRow(in, std::size_t(w), TWordLayout::k555, row); break;
    case TPixelFormat::pf16bit: PackWordRow(in, std::size_t(w), TWordLayout::k565, row); break;
    case TPixelFormat::pf24bit:
        for (int x = 0; x < w; ++x) {
            row[3 * x] = BlueOf(in[x]);
            row[3 * x + 1] = GreenOf(in[x]);
            row[3 * x + 2] = RedOf(in[x]);
        }
        break;
    case TPixelFormat::pf32bit:
        for (int x = 0; x < w; ++x) {
            row[4 * x] = BlueOf(in[x]);
            row[4 * x + 1] = GreenOf(in[x]);
            row[4 * x + 2] = RedOf(in[x]);
            row[4 * x + 3] = 0;
        }
        break;
    }
}

// A row of pixels of a format with a colour table, from their table indices.
void PackIndexRow(std::uint8_t* row, std::size_t stride, int w, TPixelFormat format, const std::uint8_t* indices) {
    switch (format) {
    case TPixelFormat::pf4bit: {
        PackNibbleRow(indices, std::size_t(w), row);
        const std::size_t used = (std::size_t(w) + 1) / 2;
        std::memset(row + used, 0, stride - used);
        break;
    }
    case TPixelFormat::pf8bit:
        if (row != indices) std::memcpy(row, indices, std::size_t(w));
        break;
    default: PackRow(row, stride, w, format, nullptr, [indices](int x) { return indices[x]; });
    }
}

}  // namespace

int BitsPerPixel(TPixelFormat format) {
    switch (format) {
    case TPixelFormat::pf1bit: return 1;
    case TPixelFormat::pf4bit: return 4;
    case TPixelFormat::pf8bit: return 8;
    case TPixelFormat::pf15bit:
    case TPixelFormat::pf16bit: return 16;
    case TPixelFormat::pf24bit: return 24;
    case TPixelFormat::pf32bit: return 32;
    }
    return 24;
}

bool HasColorTable(TPixelFormat format) {
    return format == TPixelFormat::pf1bit || format == TPixelFormat::pf4bit || format == TPixelFormat::pf8bit;
}

std::optional<std::size_t> CheckedRowBytes(std::int64_t width, int bitsPerPixel) {
    if (width < 0 || bitsPerPixel <= 0 || bitsPerPixel > 64 || width > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    const std::uint64_t bits = std::uint64_t(width) * std::uint64_t(bitsPerPixel);
    const std::uint64_t bytes = (bits + 31) / 32 * 4;
    if (bytes > std::numeric_limits<std::size_t>::max()) return std::nullopt;
    return std::size_t(bytes);
}

std::optional<std::size_t> CheckedImageBytes(std::size_t rowBytes, std::int64_t height) {
    if (height < 0) return std::nullopt;
    if (height != 0 && rowBytes > std::numeric_limits<std::size_t>::max() / std::uint64_t(height))
        return std::nullopt;
    return rowBytes * std::size_t(height);
}

std::vector<TColor> DefaultColorTable(TPixelFormat format) {
    switch (format) {
    case TPixelFormat::pf1bit: return {clBlack, clWhite};
    case TPixelFormat::pf4bit:
        return {clBlack, clMaroon, clGreen, clOlive, clNavy, clPurple, clTeal, clSilver,
                clGray,  clRed,    clLime,  clYellow, clBlue, clFuchsia, clAqua, clWhite};
    case TPixelFormat::pf8bit: {
        // The sixteen standard colours, a 6x6x6 colour cube and a ramp of 24 greys.
        std::vector<TColor> table = DefaultColorTable(TPixelFormat::pf4bit);
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b) table.push_back(RGB(std::uint8_t(r * 51), std::uint8_t(g * 51), std::uint8_t(b * 51)));
        for (int i = 0; i < 24; ++i) {
            const auto v = std::uint8_t(8 + i * 10);
            table.push_back(RGB(v, v, v));
        }
        return table;
    }
    default: return {};
    }
}

std::vector<TColor> GreyColorTable(int levels) {
    if (levels < 2 || levels > 256) throw Exception("Ungültige Farbtabelle");
    std::vector<TColor> table;
    for (int i = 0; i < levels; ++i) {
        const auto v = std::uint8_t(i * 255 / (levels - 1));
        table.push_back(RGB(v, v, v));
    }
    return table;
}

// --- TColorMatcher ---------------------------------------------------------------------

namespace {

// Cells of 8 levels a side, 32 to a side of the cube; blocks of 4 x 4 x 4 cells, and
// half-blocks of 2 x 2 x 2.
constexpr std::uint32_t kCells = 32 * 32 * 32;
constexpr std::uint32_t kBlocks = 8 * 8 * 8;
constexpr std::uint32_t kHalfBlocks = 16 * 16 * 16;

std::uint32_t CellOf(TColor color) {
    return std::uint32_t(RedOf(color) >> 3) << 10 | std::uint32_t(GreenOf(color) >> 3) << 5 | (BlueOf(color) >> 3);
}

struct TEntryColor {
    int C[3];
    std::uint32_t Index;
};

TEntryColor EntryOf(std::uint32_t packed) {
    return {{int(packed & 255), int((packed >> 8) & 255), int((packed >> 16) & 255)}, packed >> 24};
}

// Whether e can never be the answer in the box from lo to hi because f is at least as
// near everywhere in it and wins a tie. The difference of the squared distances from a
// point p, sum of (f - e) * (2p - e - f), is linear in p, so its least value in the box
// is at the corner each channel's sign picks.
bool Outdone(const TEntryColor& e, const TEntryColor& f, const int (&lo)[3], const int (&hi)[3]) {
    std::int32_t least = 0;
    for (int c = 0; c < 3; ++c) {
        const int p = f.C[c] > e.C[c] ? lo[c] : hi[c];
        least += (f.C[c] - e.C[c]) * (2 * p - e.C[c] - f.C[c]);
    }
    return least > 0 || (least == 0 && f.Index < e.Index);
}

}  // namespace

TColorMatcher::TColorMatcher(std::vector<TColor> table)
    : table_(std::move(table)), cells_(new TCandidates[kCells]), cellAnswers_(new std::atomic<std::uint16_t>[kCells]),
      placed_(new TPlaced[kCells]), blocks_(new TBlock[kBlocks]), halfBlocks_(new TCandidates[kHalfBlocks]) {
    if (table_.empty() || table_.size() > 256) throw Exception("Ungültige Farbtabelle");
    for (std::size_t i = 0; i < table_.size(); ++i) allEntries_.push_back(std::uint32_t(i) << 24 | (table_[i] & 0xFFFFFF));
    for (std::uint32_t i = 0; i < kCells; ++i) cellAnswers_[i].store(kUnbuilt, std::memory_order_relaxed);
}

TColorMatcher::~TColorMatcher() = default;

TColorMatcher::TCandidates TColorMatcher::TBlock::Keep(const std::uint32_t* entries, std::uint32_t count) {
    Lists.push_back(std::make_unique<std::uint32_t[]>(count));
    std::copy(entries, entries + count, Lists.back().get());
    return {Lists.back().get(), count};
}

// Puts into kept the entries of from that can be nearest somewhere in the cube of side
// levels from lo, in their order, and returns how many: those that neither the entry
// whose farthest point of the cube is nearest, nor the entry nearest the cube's centre,
// nor the answer at any corner outdoes. At least one is kept.
std::uint32_t TColorMatcher::Narrow(const int (&lo)[3], int side, TCandidates from, std::uint32_t* kept) const {
    const int hi[3] = {lo[0] + side - 1, lo[1] + side - 1, lo[2] + side - 1};
    TEntryColor entries[256];
    std::uint32_t farClosest = 0, centreClosest = 0;
    std::int32_t leastFar = std::numeric_limits<std::int32_t>::max(), leastCentre = leastFar;
    for (std::uint32_t k = 0; k < from.Count; ++k) {
        entries[k] = EntryOf(from.Entries[k]);
        std::int32_t far = 0, centre = 0;
        for (int c = 0; c < 3; ++c) {
            const int d = std::max(entries[k].C[c] - lo[c], hi[c] - entries[k].C[c]);
            const int twice = 2 * entries[k].C[c] - lo[c] - hi[c];  // twice the distance from the centre
            far += d * d;
            centre += twice * twice;
        }
        if (far < leastFar) leastFar = far, farClosest = k;
        if (centre < leastCentre) leastCentre = centre, centreClosest = k;
    }
    bool keep[256];
    std::uint32_t count = 0;
    for (std::uint32_t k = 0; k < from.Count; ++k) {
        keep[k] = !Outdone(entries[k], entries[farClosest], lo, hi) && !Outdone(entries[k], entries[centreClosest], lo, hi);
        count += keep[k];
    }
    // Entries along a line or in a bunch, seen from afar, are seldom all outdone by those
    // two: where more are left than a cell places, the answers at the corners, which are
    // among those kept, outdo more.
    for (int corner = 0; corner < 8 && count > std::uint32_t(kPlacedCandidates); ++corner) {
        const int at[3] = {corner & 4 ? hi[0] : lo[0], corner & 2 ? hi[1] : lo[1], corner & 1 ? hi[2] : lo[2]};
        std::int32_t least = std::numeric_limits<std::int32_t>::max();
        std::uint32_t answer = 0;
        for (std::uint32_t k = 0; k < from.Count; ++k) {
            if (!keep[k]) continue;
            std::int32_t distance = 0;
            for (int c = 0; c < 3; ++c) distance += (entries[k].C[c] - at[c]) * (entries[k].C[c] - at[c]);
            if (distance < least) least = distance, answer = k;
        }
        for (std::uint32_t k = 0; k < from.Count; ++k)
            if (keep[k] && Outdone(entries[k], entries[answer], lo, hi)) keep[k] = false, --count;
    }
    std::uint32_t n = 0;
    for (std::uint32_t k = 0; k < from.Count; ++k)
        if (keep[k]) kept[n++] = from.Entries[k];
    return n;
}

// Builds the cell and the rest of its half-block at once: pictures and random colours
// alike soon ask the neighbours, and each build takes a lock.
std::uint16_t TColorMatcher::BuildCell(std::uint32_t cell) const {
    const int r = int(cell >> 10), g = int((cell >> 5) & 31), b = int(cell & 31);
    // Every entry nearest somewhere in the cell is nearest there within its half-block
    // and its block too, so each holds the candidates of the smaller cubes in it.
    TBlock& block = blocks_[std::uint32_t((r >> 2) << 6 | (g >> 2) << 3 | (b >> 2))];
    const std::lock_guard<std::mutex> lock(block.Mutex);
    const std::uint16_t built = cellAnswers_[cell].load(std::memory_order_relaxed);
    if (built != kUnbuilt) return built;
    std::uint32_t kept[8 * 256];  // the eight cells' lists at most, each at most the table
    if (block.List.Entries == nullptr) {
        const int lo[3] = {(r >> 2) * 32, (g >> 2) * 32, (b >> 2) * 32};
        block.List = block.Keep(kept, Narrow(lo, 32, {allEntries_.data(), std::uint32_t(allEntries_.size())}, kept));
    }
    TCandidates& halfList = halfBlocks_[std::uint32_t((r >> 1) << 8 | (g >> 1) << 4 | (b >> 1))];
    if (halfList.Entries == nullptr) {
        const int lo[3] = {(r >> 1) * 16, (g >> 1) * 16, (b >> 1) * 16};
        halfList = block.Keep(kept, Narrow(lo, 16, block.List, kept));
    }
    // The half-block's cells not built yet, narrowed one after another into kept and
    // kept together.
    std::uint32_t unbuilt[8], counts[8], cells = 0, total = 0;
    for (int corner = 0; corner < 8; ++corner) {
        const std::uint32_t neighbour = std::uint32_t((r & ~1) + (corner >> 2)) << 10 |
                                        std::uint32_t((g & ~1) + (corner >> 1 & 1)) << 5 | std::uint32_t((b & ~1) + (corner & 1));
        if (cellAnswers_[neighbour].load(std::memory_order_relaxed) != kUnbuilt) continue;
        const int lo[3] = {int(neighbour >> 10) * 8, int((neighbour >> 5) & 31) * 8, int(neighbour & 31) * 8};
        counts[cells] = Narrow(lo, 8, halfList, kept + total);
        total += counts[cells];
        unbuilt[cells++] = neighbour;
    }
    const TCandidates lists = block.Keep(kept, total);
    for (std::uint32_t i = 0, from = 0; i < cells; from += counts[i++])
        PublishCell(unbuilt[i], {lists.Entries + from, counts[i]});
    return cellAnswers_[cell].load(std::memory_order_relaxed);
}

void TColorMatcher::PublishCell(std::uint32_t cell, TCandidates list) const {
    cells_[cell] = list;
    std::uint16_t answer = kMany;
    if (list.Count == 1) {
        answer = std::uint16_t(list.Entries[0] >> 24);
    } else if (list.Count <= std::uint32_t(kPlacedCandidates)) {
        for (std::uint32_t k = 0; k < std::uint32_t(kPlacedCandidates); ++k)
            placed_[cell].Candidates[k] = list.Entries[k < list.Count ? k : 0];
        answer = kSeveral;
    }
    cellAnswers_[cell].store(answer, std::memory_order_release);
}

std::uint8_t TColorMatcher::Nearest(TColor color) const {
    const std::uint32_t cell = CellOf(color);
    std::uint16_t answer = cellAnswers_[cell].load(std::memory_order_acquire);
    if (answer < kSeveral) return std::uint8_t(answer);
    if (answer == kUnbuilt) {
        answer = BuildCell(cell);
        if (answer < kSeveral) return std::uint8_t(answer);
    }
    if (answer == kSeveral) return NearestOfCandidates(placed_[cell].Candidates, kPlacedCandidates, color);
    return NearestOfCandidates(cells_[cell].Entries, cells_[cell].Count, color);
}

// A stretch at a time: first every colour's cell answer, in a loop without branches
// whose loads overlap, keeping where it is not an index; then the cells that were not
// built yet or keep a list, one by one, and the searches of placed candidates in one call.
void TColorMatcher::NearestRow(const TColor* colors, std::uint8_t* out, std::size_t count) const {
    constexpr std::size_t kStretch = 256;
    std::uint16_t rest[kStretch];
    std::uint32_t restCells[kStretch];
    const std::uint32_t* candidates[kStretch];
    TColor placedColors[kStretch];
    std::uint8_t placedAnswers[kStretch];
    for (std::size_t from = 0; from < count; from += kStretch) {
        const TColor* const stretch = colors + from;
        std::uint8_t* const answers = out + from;
        const std::size_t n = std::min(kStretch, count - from);
        std::size_t left = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint32_t cell = CellOf(stretch[k]);
            const std::uint16_t answer = cellAnswers_[cell].load(std::memory_order_acquire);
            answers[k] = std::uint8_t(answer);
            rest[left] = std::uint16_t(k);
            restCells[left] = cell;
            left += answer >= kSeveral;
        }
        std::size_t placed = 0;
        for (std::size_t i = 0; i < left; ++i) {
            const std::size_t k = rest[i];
            const std::uint32_t cell = restCells[i];
            std::uint16_t answer = cellAnswers_[cell].load(std::memory_order_acquire);
            if (answer == kUnbuilt) answer = BuildCell(cell);
            if (answer < kSeveral) {
                answers[k] = std::uint8_t(answer);
            } else if (answer == kMany) {
                answers[k] = NearestOfCandidates(cells_[cell].Entries, cells_[cell].Count, stretch[k]);
            } else {
                hwy::Prefetch(placed_[cell].Candidates);
                candidates[placed] = placed_[cell].Candidates;
                placedColors[placed] = stretch[k];
                rest[placed++] = std::uint16_t(k);
            }
        }
        NearestOfPlacedRow(candidates, placedColors, placedAnswers, placed);
        for (std::size_t i = 0; i < placed; ++i) answers[rest[i]] = placedAnswers[i];
    }
}

const TDerivedIndices& TColorMatcher::Derived(TDerive derive, int byteCount) const {
    if (byteCount < 1 || byteCount > 256) throw Exception("Ungültige Anzahl abgeleiteter Werte");
    const std::lock_guard<std::mutex> lock(deriveMutex_);
    for (const auto& [known, indices] : derived_) {
        if (known != derive) continue;
        if (indices->ByteCount() != byteCount) throw Exception("Ungültige Anzahl abgeleiteter Werte");
        return *indices;
    }
    auto made = std::make_unique<TDerivedIndices>(*this, derive, byteCount);
    derived_.emplace_back(derive, std::move(made));
    return *derived_.back().second;
}

TDerivedIndices::TDerivedIndices(const TColorMatcher& matcher, TColorMatcher::TDerive derive, int byteCount)
    : tableSize_(matcher.Table().size()), byteCount_(byteCount), answers_(std::size_t(byteCount) * 256 + kLookupSlack, 0) {
    std::array<bool, 256> isAnswer{};
    for (std::size_t entry = 0; entry < tableSize_; ++entry) isAnswer[entry] = matcher.Nearest(matcher.Table()[entry]) == entry;
    // Entries past the table keep 0: no bitmap's index is there.
    for (std::size_t byte = 0; byte < std::size_t(byteCount); ++byte) {
        keeps_[byte] = keepsAnswers_[byte] = true;
        for (std::size_t entry = 0; entry < tableSize_; ++entry) {
            const std::uint8_t answer = matcher.Nearest(derive(matcher.Table()[entry], std::uint8_t(byte)));
            answers_[byte << 8 | entry] = answer;
            keeps_[byte] = keeps_[byte] && answer == entry;
            keepsAnswers_[byte] = keepsAnswers_[byte] && (answer == entry || !isAnswer[entry]);
        }
    }
    if (byteCount == 256 && tableSize_ <= 16) pairs_ = PairedAnswers(answers_.data());
}

std::uint8_t TDerivedIndices::At(std::uint8_t entry, std::uint8_t byte) const {
    if (entry >= tableSize_) throw Exception("Farbindex außerhalb der Farbtabelle");
    if (byte >= byteCount_) throw Exception("Ungültige Anzahl abgeleiteter Werte");
    return answers_[std::size_t(byte) << 8 | entry];
}

void TDerivedIndices::Row(const std::uint8_t* entries, std::uint8_t byte, std::uint8_t* out, std::size_t count,
                          TEntries kind) const {
    if (byte >= byteCount_) throw Exception("Ungültige Anzahl abgeleiteter Werte");
    if (KeepsOf(kind)[byte]) {
        if (out != entries) std::memmove(out, entries, count);
        return;
    }
    LookUpRow(answers_.data(), tableSize_, entries, byte, out, count);
}

bool TDerivedIndices::GreyRow(const std::uint8_t* entries, const std::uint8_t* pixels, std::size_t pixelBytes, std::uint8_t* out,
                              std::size_t count, TEntries kind) const {
    if (byteCount_ != 256) throw Exception("Ungültige Anzahl abgeleiteter Werte");
    if (pixelBytes != 3 && pixelBytes != 4) throw Exception("Ungültige Pixelgröße");
    return LookUpGreyRow(answers_.data(), tableSize_, KeepsOf(kind).data(), pairs_.empty() ? nullptr : pairs_.data(), entries,
                         pixels, pixelBytes, out, count);
}

TNearestCache::TNearestCache(std::shared_ptr<const TColorMatcher> matcher)
    : matcher_(std::move(matcher)), keys_(std::size_t(1) << kSlotBits, 0xFFFFFFFFu), indices_(std::size_t(1) << kSlotBits) {}


// --- TCanvas ---------------------------------------------------------------------------

TColor TCanvas::Pixel(int x, int y) const { return bitmap_->Pixel(x, y); }

void TCanvas::SetPixel(int x, int y, TColor color) const {
    // A canvas writes through to the bitmap it was taken from.
    const_cast<TBitmap*>(bitmap_)->SetPixel(x, y, color);
}

TRect TCanvas::ClipRect() const { return TRect{0, 0, bitmap_->Width(), bitmap_->Height()}; }

// --- TBitmap ---------------------------------------------------------------------------

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int width, int height, TPixelFormat format) {
    Allocate(width, height, format);
    if (HasColorTable(format)) colorTable_ = DefaultColorTable(format);
}

void TBitmap::Allocate(int width, int height, TPixelFormat format, TPixelBuffer::TFill fill) {
    if (width < 0 || height < 0) throw Exception("Ungültige Bitmap-Größe");
    if (width == 0 || height == 0) width = height = 0;
    if (std::int64_t(width) * height > kMaxPixels) throw Exception("Das Bitmap ist zu groß");
    const auto rowBytes = CheckedRowBytes(width, BitsPerPixel(format));
    const auto imageBytes = rowBytes ? CheckedImageBytes(*rowBytes, height) : std::nullopt;
    if (!imageBytes) throw Exception("Das Bitmap ist zu groß");
    TPixelBuffer pixels(*imageBytes, fill);
    const std::size_t used = (std::size_t(width) * std::size_t(BitsPerPixel(format)) + 7) / 8;
    if (fill == TPixelBuffer::TFill::Unset && used < *rowBytes) {
        // Pixel writes never touch the padding, and files carry it, so it is zero always.
        for (int y = 0; y < height; ++y) std::memset(pixels.Data() + std::size_t(y) * *rowBytes + used, 0, *rowBytes - used);
    }
    pixels_ = std::move(pixels);
    width_ = width;
    height_ = height;
    format_ = format;
    stride_ = *rowBytes;
}

void TBitmap::Assign(const TBitmap& source) {
    if (&source == this) return;
    TPixelBuffer pixels = source.pixels_.Clone();
    std::vector<TColor> table = source.colorTable_;
    pixels_ = std::move(pixels);
    colorTable_ = std::move(table);
    width_ = source.width_;
    height_ = source.height_;
    format_ = source.format_;
    stride_ = source.stride_;
    matcher_ = source.matcher_;
}

TBitmap TBitmap::BlankCopy() const { return ShapeCopy(TPixelBuffer::TFill::Zero); }

TBitmap TBitmap::UnsetCopy() const { return ShapeCopy(TPixelBuffer::TFill::Unset); }

TBitmap TBitmap::ShapeCopy(TPixelBuffer::TFill fill) const {
    TBitmap copy;
    copy.colorTable_ = colorTable_;
    copy.matcher_ = matcher_;
    copy.Allocate(width_, height_, format_, fill);
    return copy;
}

void TBitmap::SetSize(int width, int height) {
    Allocate(width, height, format_);
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
    if (format == format_) return;
    TBitmap converted(width_, height_, format);
    std::vector<TColor> row(static_cast<std::size_t>(width_));
    for (int y = 0; y < height_; ++y) {
        ReadRow(y, row.data());
        converted.WriteRow(y, row.data());
    }
    *this = std::move(converted);
}

void TBitmap::SetColorTable(std::vector<TColor> table) {
    if (!HasColorTable(format_)) throw Exception("Dieses Pixelformat hat keine Farbtabelle");
    const std::size_t limit = std::size_t(1) << BitsPerPixel(format_);
    if (table.empty() || table.size() > limit) throw Exception("Ungültige Farbtabelle");
    for (TColor& c : table) c &= 0xFFFFFF;
    const int bits = BitsPerPixel(format_);
    if (table.size() < colorTable_.size() || colorTable_.empty()) {
        for (int y = 0; y < height_; ++y) {
            std::uint8_t* row = ScanLine(y);
            for (int x = 0; x < width_; ++x)
                if (IndexAt(row, x, bits) >= table.size()) SetIndexAt(row, x, bits, 0);
        }
    }
    colorTable_ = std::move(table);
    matcher_.reset();
}

const TColorMatcher& TBitmap::Matcher() const { return *ColorMatcher(); }

std::shared_ptr<const TColorMatcher> TBitmap::ColorMatcher() const {
    if (!matcher_) matcher_ = std::make_shared<const TColorMatcher>(colorTable_);
    return matcher_;
}

std::uint8_t TBitmap::NearestIndex(TColor color) const { return Matcher().Nearest(color); }

TColor TBitmap::Stored(TColor color) const {
    switch (format_) {
    case TPixelFormat::pf1bit:
    case TPixelFormat::pf4bit:
    case TPixelFormat::pf8bit: return colorTable_[NearestIndex(color)];
    case TPixelFormat::pf15bit: return Stored555(color);
    case TPixelFormat::pf16bit: return Stored565(color);
    default: return color & 0xFFFFFF;
    }
}

TColor TBitmap::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) throw Exception("Pixel außerhalb des Bitmaps");
    const std::uint8_t* row = ScanLine(y);
    switch (format_) {
    case TPixelFormat::pf1bit:
    case TPixelFormat::pf4bit:
    case TPixelFormat::pf8bit: return colorTable_[IndexAt(row, x, BitsPerPixel(format_))];
    case TPixelFormat::pf15bit: return Unpack555(std::uint16_t(row[2 * x] | row[2 * x + 1] << 8));
    case TPixelFormat::pf16bit: return Unpack565(std::uint16_t(row[2 * x] | row[2 * x + 1] << 8));
    case TPixelFormat::pf24bit: return RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    case TPixelFormat::pf32bit: return RGB(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
    }
    return 0;
}

void TBitmap::SetPixel(int x, int y, TColor color) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) throw Exception("Pixel außerhalb des Bitmaps");
    std::uint8_t* row = ScanLine(y);
    switch (format_) {
    case TPixelFormat::pf1bit:
    case TPixelFormat::pf4bit:
    case TPixelFormat::pf8bit: SetIndexAt(row, x, BitsPerPixel(format_), NearestIndex(color)); break;
    case TPixelFormat::pf15bit: {
        const std::uint16_t v = Pack555(color);
        row[2 * x] = std::uint8_t(v);
        row[2 * x + 1] = std::uint8_t(v >> 8);
        break;
    }
    case TPixelFormat::pf16bit: {
        const std::uint16_t v = Pack565(color);
        row[2 * x] = std::uint8_t(v);
        row[2 * x + 1] = std::uint8_t(v >> 8);
        break;
    }
    case TPixelFormat::pf24bit:
        row[3 * x] = BlueOf(color);
        row[3 * x + 1] = GreenOf(color);
        row[3 * x + 2] = RedOf(color);
        break;
    case TPixelFormat::pf32bit:
        row[4 * x] = BlueOf(color);
        row[4 * x + 1] = GreenOf(color);
        row[4 * x + 2] = RedOf(color);
        row[4 * x + 3] = 0;
        break;
    }
}

namespace {

void SpreadRow(const std::uint8_t* row, int w, TPixelFormat format,
                                                                const std::vector<TColor>& table, TColor* out) {
    switch (format) {
    case TPixelFormat::pf1bit: {
        const TColor c0 = table[0], c1 = table.size() > 1 ? table[1] : table[0];
        for (int x = 0; x < w; ++x) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1 ? c1 : c0;
        break;
    }
    case TPixelFormat::pf4bit:
        for (int x = 0; x < w; ++x) out[x] = table[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
        break;
    case TPixelFormat::pf8bit:
        for (int x = 0; x < w; ++x) out[x] = table[row[x]];
        break;
    case TPixelFormat::pf15bit: UnpackWordRow(row, std::size_t(w), TWordLayout::k555, out); break;
    case TPixelFormat::pf16bit: UnpackWordRow(row, std::size_t(w), TWordLayout::k565, out); break;
    case TPixelFormat::pf24bit:
        SpreadBgrRow(row, w, out);
        break;
    case TPixelFormat::pf32bit:
        SpreadBgrxRow(row, w, out);
        break;
    }
}

}  // namespace

void TBitmap::ReadRow(int y, TColor* out) const { SpreadRow(ScanLine(y), width_, format_, colorTable_, out); }

void TBitmap::WriteRow(int y, const TColor* in) {
    if (HasColorTable(format_)) {
        const TColorMatcher& m = Matcher();
        PackRow(ScanLine(y), stride_, width_, format_, in, [&m, in](int x) { return m.Nearest(in[x]); });
    } else {
        PackRow(ScanLine(y), stride_, width_, format_, in, [](int) { return std::uint8_t(0); });
    }
}

void TBitmap::ReadIndexRow(int y, std::uint8_t* out) const {
    if (!HasColorTable(format_)) throw Exception("Dieses Pixelformat hat keine Farbtabelle");
    const std::uint8_t* row = ScanLine(y);
    switch (format_) {
    case TPixelFormat::pf1bit:
        for (int x = 0; x < width_; ++x) out[x] = IndexAt(row, x, 1);
        break;
    case TPixelFormat::pf4bit: UnpackNibbleRow(row, std::size_t(width_), out); break;
    default: std::memcpy(out, row, std::size_t(width_));
    }
}

void TBitmap::WriteIndexRow(int y, const std::uint8_t* in) {
    if (!HasColorTable(format_)) throw Exception("Dieses Pixelformat hat keine Farbtabelle");
    // A table of 256 entries holds every byte.
    if (colorTable_.size() < 256 && width_ > 0 && HighestIndex(in, std::size_t(width_)) >= colorTable_.size())
        throw Exception("Farbindex außerhalb der Farbtabelle");
    PackIndexRow(ScanLine(y), stride_, width_, format_, in);
}

// --- TRowStore -------------------------------------------------------------------------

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
        Cache().Lookup(colors, count, [colors, table](std::size_t i, std::uint8_t index) { colors[i] = table[index]; });
        break;
    }
    case TPixelFormat::pf15bit: StoreWordColors(colors, count, TWordLayout::k555); break;
    case TPixelFormat::pf16bit: StoreWordColors(colors, count, TWordLayout::k565); break;
    case TPixelFormat::pf24bit:
    case TPixelFormat::pf32bit:
        for (std::size_t i = 0; i < count; ++i) colors[i] &= 0xFFFFFF;
        break;
    }
}

void TRowStore::Write(TBitmap& bitmap, int y, const TColor* colors) {
    const std::size_t count = std::size_t(bitmap.Width());
    if (matcher_) {
        indices_.resize(count);
        std::uint8_t* indices = indices_.data();
        Cache().Lookup(colors, count, [indices](std::size_t i, std::uint8_t index) { indices[i] = index; });
        PackIndexRow(bitmap.ScanLine(y), bitmap.Stride(), bitmap.Width(), format_, indices);
    } else {
        PackRow(bitmap.ScanLine(y), bitmap.Stride(), bitmap.Width(), format_, colors, [](int) { return std::uint8_t(0); });
    }
}

}  // namespace mirvane
