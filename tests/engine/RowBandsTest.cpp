// Rows dealt out to workers: every row once, each worker starting on its own band, a
// worker that is held up losing its rows to the others in long runs, and workers on
// threads of their own at once.

#include "RowBands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace mirvane {
namespace {

struct TRange {
    int From, To;
    bool operator==(const TRange&) const = default;
};

// Asks for rows for each worker in turn, the workers in asking, until none are left;
// returns each worker's rows in the order handed out.
std::vector<std::vector<TRange>> DealInTurn(TRowBands& bands, unsigned workers, const std::vector<unsigned>& asking) {
    std::vector<std::vector<TRange>> got(workers);
    for (bool any = true; any;) {
        any = false;
        for (const unsigned w : asking) {
            int y0 = -1, y1 = -1;
            if (bands.Next(w, y0, y1)) {
                got[w].push_back({y0, y1});
                any = true;
            }
        }
    }
    return got;
}

// How often each row was handed out.
std::vector<int> TimesHandedOut(const std::vector<std::vector<TRange>>& got, int rows) {
    std::vector<int> times(std::size_t(rows), 0);
    for (const auto& ranges : got)
        for (const TRange& r : ranges)
            for (int y = r.From; y < r.To; ++y)
                if (y >= 0 && y < rows) ++times[std::size_t(y)];
    return times;
}

struct TDealCase {
    int Rows;
    unsigned Workers;
    int Step;
};

class RowBandsDeal : public ::testing::TestWithParam<TDealCase> {};

TEST_P(RowBandsDeal, HandsOutEveryRowOnceAStepAtMostAtATimeEachWorkerFromItsBandsTop) {
    const auto [rows, workers, step] = GetParam();
    std::vector<unsigned> all;
    for (unsigned w = 0; w < workers; ++w) all.push_back(w);
    TRowBands bands(rows, workers, step);
    const auto got = DealInTurn(bands, workers, all);
    EXPECT_EQ(TimesHandedOut(got, rows), std::vector<int>(std::size_t(rows), 1));
    for (unsigned w = 0; w < workers; ++w) {
        for (const TRange& r : got[w]) {
            EXPECT_GE(r.From, 0);
            EXPECT_LT(r.From, r.To);
            EXPECT_LE(r.To - r.From, step);
            EXPECT_LE(r.To, rows);
        }
        // With a row or more in every band no worker has to take from another's band in
        // its first turn.
        if (rows >= int(workers)) {
            ASSERT_FALSE(got[w].empty()) << "worker " << w;
            EXPECT_EQ(got[w].front().From, int(std::int64_t(rows) * w / workers)) << "worker " << w;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RowBandsDeal,
                         ::testing::Values(TDealCase{0, 1, 1}, TDealCase{1, 1, 4}, TDealCase{1, 2, 1}, TDealCase{3, 8, 1},
                                           TDealCase{100, 3, 7}, TDealCase{512, 2, 8}, TDealCase{513, 2, 600},
                                           TDealCase{1000, 8, 1}));

TEST(RowBands, AWorkerHeldUpLosesItsRowsInHalvesTakenFromTheBottom) {
    TRowBands bands(512, 2, 16);
    int y0 = 0, y1 = 0;
    ASSERT_TRUE(bands.Next(1, y0, y1));  // worker 1 takes its first rows, then is held up
    EXPECT_EQ((TRange{y0, y1}), (TRange{256, 272}));
    const auto got = DealInTurn(bands, 2, {0});
    // Worker 0 does its own band, then half of what worker 1 has left each time, each
    // half from its top down, so that it still reads rows one after another.
    std::vector<int> starts;  // where worker 0 goes on from elsewhere than its last row
    for (std::size_t i = 0; i < got[0].size(); ++i)
        if (i == 0 || got[0][i].From != got[0][i - 1].To) starts.push_back(got[0][i].From);
    EXPECT_EQ(starts, (std::vector<int>{0, 392, 332, 302, 286, 272}));
    auto all = got;
    all[1].push_back({y0, y1});
    EXPECT_EQ(TimesHandedOut(all, 512), std::vector<int>(512, 1));
    EXPECT_FALSE(bands.Next(1, y0, y1));
}

TEST(RowBands, AWorkerNumberOutsideTheBandsGetsNoRows) {
    TRowBands bands(10, 2, 1);
    int y0 = 0, y1 = 0;
    EXPECT_FALSE(bands.Next(2, y0, y1));
}

// Workers on threads of their own; worker 1 waits after its first rows until worker 0
// has taken rows from its band, so that taking from another's band meets the owner's
// own taking at the same time.
TEST(RowBands, WorkersOnThreadsAtOnceGetEveryRowOnce) {
    constexpr int kRows = 4000;
    constexpr unsigned kWorkers = 4;
    TRowBands bands(kRows, kWorkers, 3);
    std::vector<std::atomic<int>> times(kRows);
    std::atomic<bool> taken{false};
    const int bandOneTop = kRows / kWorkers, bandOneEnd = 2 * kRows / kWorkers;
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < kWorkers; ++w)
        threads.emplace_back([&, w] {
            for (int y0, y1, n = 0; bands.Next(w, y0, y1); ++n) {
                for (int y = y0; y < y1; ++y) times[std::size_t(y)].fetch_add(1);
                if (w != 1 && y0 >= bandOneTop && y0 < bandOneEnd) taken = true;
                while (w == 1 && n == 0 && !taken) std::this_thread::yield();
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_TRUE(taken);
    for (int y = 0; y < kRows; ++y) ASSERT_EQ(times[std::size_t(y)].load(), 1) << "row " << y;
}

}  // namespace
}  // namespace mirvane
