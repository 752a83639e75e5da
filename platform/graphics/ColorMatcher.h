#pragma once
// The exact nearest colour of a colour table, for one colour and for a row: what a pixel
// write into a bitmap with a colour table stores.

#include "Color.h"
#include "NearestCandidate.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace mirvane {

// The colour-table entry nearest to a colour by squared RGB distance, the lowest index
// on a tie. Exact, and cheap per lookup: the RGB cube is cut into 8x8x8 cells and each
// cell keeps, once it is first asked, the few entries that can be nearest anywhere in it
// (an entry goes when another is at least as near everywhere in the cell and wins the
// tie). Those are sought among the entries of its half-block of 2x2x2 cells, and those
// among the entries of its block of 4x4x4 cells, found the same way, so that a cell
// costs a few dozen entries' tests rather than the whole table's. A cell of one
// candidate answers with one read; one of up to kPlacedCandidates keeps them in place,
// index and colour, a cache line searched in vector operations: most lookups then touch
// one cell's bytes, not a list elsewhere.
// Safe to ask from several threads at once.
class TColorMatcher {
public:
    explicit TColorMatcher(std::vector<TColor> table);
    ~TColorMatcher();
    TColorMatcher(const TColorMatcher&) = delete;
    TColorMatcher& operator=(const TColorMatcher&) = delete;

    std::uint8_t Nearest(TColor color) const;
    // out[i] = Nearest(colors[i]) for i from 0 to count - 1.
    void NearestRow(const TColor* colors, std::uint8_t* out, std::size_t count) const;
    const std::vector<TColor>& Table() const { return table_; }

    // Something made from this matcher alone and kept with it for as long as it lives,
    // so that every bitmap sharing the matcher shares it (tables of answers, say): made
    // by make at the first ask for key, one at a time (make may ask Nearest), and the
    // same thing returned for key from then on. Safe to ask from several threads at once.
    const void* Kept(const void* key, const std::function<std::shared_ptr<const void>()>& make) const;

private:
    struct TCandidates {
        const std::uint32_t* Entries = nullptr;  // (index << 24) | colour, in index order
        std::uint32_t Count = 0;
    };
    // A block of 4 x 4 x 4 cells: its list, its half-blocks' lists and its cells are
    // built under its own lock, so that threads asking for colours in different blocks,
    // as random colours do, build at once. It holds the lists, which never move once
    // published.
    struct TBlock {
        std::mutex Mutex;
        TCandidates List;
        std::vector<std::unique_ptr<std::uint32_t[]>> Lists;
        TCandidates Keep(const std::uint32_t* entries, std::uint32_t count);
    };
    // The cell's answer once built: an index, kSeveral or kMany.
    std::uint16_t BuildCell(std::uint32_t cell) const;
    void PublishCell(std::uint32_t cell, TCandidates list) const;
    std::uint32_t Narrow(const int (&lo)[3], int side, TCandidates from, std::uint32_t* kept) const;

    std::vector<TColor> table_;
    std::vector<std::uint32_t> allEntries_;  // every entry, as the candidates hold them
    mutable std::unique_ptr<TCandidates[]> cells_;
    // Per cell, the answer where it has one candidate, kSeveral where its candidates are
    // in place, kMany where they are only in its list, kUnbuilt until first asked: 64 KiB,
    // which stays in the cache, and most lookups end there. Its store publishes the
    // cell's list and placed candidates.
    static constexpr std::uint16_t kSeveral = 0x100, kMany = 0x101, kUnbuilt = 0xFFFF;
    mutable std::unique_ptr<std::atomic<std::uint16_t>[]> cellAnswers_;
    struct alignas(64) TPlaced {
        std::uint32_t Candidates[kPlacedCandidates];
    };
    mutable std::unique_ptr<TPlaced[]> placed_;
    mutable std::unique_ptr<TBlock[]> blocks_;
    mutable std::unique_ptr<TCandidates[]> halfBlocks_;  // guarded by their blocks' locks
    // Guarded by keptMutex_, not a block's lock, since making what is kept may ask
    // Nearest: what is kept, made one at a time, which never moves.
    mutable std::mutex keptMutex_;
    mutable std::vector<std::pair<const void*, std::shared_ptr<const void>>> kept_;
};

// A colour matcher made at its first use, once, whichever thread asks first; bitmaps
// with the same colour table share one.
class TLazyColorMatcher {
public:
    explicit TLazyColorMatcher(std::vector<TColor> table) : table_(std::move(table)) {}
    const std::shared_ptr<const TColorMatcher>& Get() const;

private:
    std::vector<TColor> table_;
    mutable std::once_flag made_;
    mutable std::shared_ptr<const TColorMatcher> matcher_;
};

// Recent answers of one matcher in front of it, for the runs of similar colours that
// pictures are made of. Belongs to one thread.
class TNearestCache {
public:
    explicit TNearestCache(std::shared_ptr<const TColorMatcher> matcher);
    std::uint8_t Nearest(TColor color) {
        std::uint8_t index = 0;
        Lookup(&color, 1, [&index](std::size_t, std::uint8_t found) { index = found; });
        return index;
    }
    // Calls report(i, index) with the nearest entry's index of each of count colours
    // (not named emit: Qt defines that as a macro, and this header reaches the window).
    template <class Emit>
    void Lookup(const TColor* colors, std::size_t count, Emit report);
    const TColorMatcher& Matcher() const { return *matcher_; }

private:
    static std::uint32_t Slot(TColor key) { return (key * 0x9E3779B1u) >> (32 - kSlotBits); }

    static constexpr int kSlotBits = 15;  // 160 KiB: stays in the second-level cache
    std::shared_ptr<const TColorMatcher> matcher_;
    std::vector<std::uint32_t> keys_;  // 0xFFFFFFFF (no colour) while empty
    std::vector<std::uint8_t> indices_;
};

// Nearest over a row, with the cache's state in locals: the emitted writes could
// otherwise alias it and force a reload for every pixel. Every colour is looked up in
// the cache, even one the same as the last: a test for that would go either way from
// pixel to pixel and be mispredicted, while the cache's misses are rare.
template <class Emit>
void TNearestCache::Lookup(const TColor* colors, std::size_t count, Emit report) {
    std::uint32_t* const keys = keys_.data();
    std::uint8_t* const found = indices_.data();
    for (std::size_t i = 0; i < count; ++i) {
        const TColor key = colors[i] & 0xFFFFFF;
        const std::uint32_t slot = Slot(key);
        if (keys[slot] != key) [[unlikely]] {
            keys[slot] = key;
            found[slot] = matcher_->Nearest(key);
        }
        report(i, found[slot]);
    }
}

}  // namespace mirvane
