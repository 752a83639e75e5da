#pragma once
// A picture's rows dealt out to the threads that render it, in bands that even
// themselves out: each thread starts on a band of its own and takes its rows a few at a
// time from the top; a thread whose band is done takes the lower half of what is left of
// the band with the most rows left. A slower or busier core so holds up no one, and
// every thread still reads its rows one after another, as the processor's prefetching
// wants them.

#include <atomic>
#include <cstdint>
#include <memory>

namespace mirvane {

class TRowBands {
public:
    // Rows 0 .. rows - 1 over workers bands (at least 1) of nearly equal height, handed
    // out step rows (at least 1) at a time.
    TRowBands(int rows, unsigned workers, int step);

    // The next rows y0 .. y1 - 1 (at least one) for worker (below workers); false once
    // every row has been handed out. Each row is handed out once. Safe to call from the
    // workers' threads at once, each with its own number.
    bool Next(unsigned worker, int& y0, int& y1);

private:
    // The rows a band has left, from its next row up to its end, packed into one word so
    // that its owner and the others take from it by one exchange each.
    struct alignas(64) TBand {
        std::atomic<std::uint64_t> Left;
    };

    bool TakeFront(TBand& band, int& y0, int& y1);
    bool TakeHalf(unsigned worker, int& y0, int& y1);

    std::unique_ptr<TBand[]> bands_;
    unsigned count_;
    std::uint32_t step_;
};

}  // namespace mirvane
