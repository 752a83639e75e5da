#include "ColorMatcher.h"

#include "Exception.h"
#include "NearestCandidate.h"

#include <hwy/cache_control.h>

#include <algorithm>
#include <cstring>

namespace mirvane {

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

const void* TColorMatcher::Kept(const void* key, const std::function<std::shared_ptr<const void>()>& make) const {
    const std::lock_guard<std::mutex> lock(keptMutex_);
    for (const auto& [known, thing] : kept_)
        if (known == key) return thing.get();
    kept_.emplace_back(key, make());
    return kept_.back().second.get();
}

const std::shared_ptr<const TColorMatcher>& TLazyColorMatcher::Get() const {
    std::call_once(made_, [this] { matcher_ = std::make_shared<const TColorMatcher>(table_); });
    return matcher_;
}

TNearestCache::TNearestCache(std::shared_ptr<const TColorMatcher> matcher)
    : matcher_(std::move(matcher)), keys_(std::size_t(1) << kSlotBits, 0xFFFFFFFFu), indices_(std::size_t(1) << kSlotBits) {}


}  // namespace mirvane
