#pragma once
// Items dealt out to the threads of a team in bands that even themselves out: each
// thread starts on a band of its own and takes its items a few at a time from the top;
// a thread whose band is done takes the lower half of what is left of the band with the
// most items left. A slower or busier core so holds up no one, every thread still reads
// its items one after another, as the processor's prefetching wants them, and a thread
// gets the same band in every call, so a picture rendered again may find its rows still
// in the caches of the core that thread ran on.

#include <atomic>
#include <cstdint>
#include <memory>

namespace mirvane {

class TItemBands {
public:
    // The most items one set of bands deals out.
    static constexpr std::uint64_t kMaxItems = UINT32_MAX;

    // Items 0 .. count - 1 (at most kMaxItems) over bands bands (at least 1) of nearly
    // equal size, handed out step items (at least 1) at a time.
    TItemBands(std::uint64_t count, unsigned bands, std::uint64_t step);

    // The next items from .. to - 1 (at least one) for the thread of band (below
    // bands); false once every item has been handed out. Each item is handed out once.
    // Safe to call from the team's threads at once, each with its own band.
    bool Next(unsigned band, std::uint64_t& from, std::uint64_t& to);

private:
    // The items a band has left, from its next item up to its end, packed into one word
    // so that its owner and the others take from it by one exchange each.
    struct alignas(64) TBand {
        std::atomic<std::uint64_t> Left;
    };

    bool TakeFront(TBand& band, std::uint64_t& from, std::uint64_t& to);
    bool TakeHalf(unsigned band, std::uint64_t& from, std::uint64_t& to);

    std::unique_ptr<TBand[]> bands_;
    unsigned count_;
    std::uint32_t step_;
};

}  // namespace mirvane
