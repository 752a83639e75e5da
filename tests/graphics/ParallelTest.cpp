// Work shared out over a team: every item once, each thread's state made once before its
// items, errors carried back, and calls that meet (nested, or from two threads at once).
// How the items are dealt out is ItemBandsTest's.

#include "Exception.h"
#include "Parallel.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace mirvane {
namespace {

// What one call saw: how often each item ran, and per state made its worker number, its
// thread and the items it was given, in the order given.
struct TCallRecord {
    struct TStateRecord {
        unsigned Worker;
        std::thread::id Thread;
        std::vector<std::size_t> Items;
    };
    std::vector<int> Runs;
    std::vector<TStateRecord> States;
};

TCallRecord Record(std::size_t count, std::size_t chunk, unsigned threads) {
    TCallRecord record;
    record.Runs.assign(count, 0);
    std::mutex mutex;
    ShareOut(
        count, chunk, threads,
        [&](unsigned worker) {
            const std::lock_guard lock(mutex);
            record.States.push_back({worker, std::this_thread::get_id(), {}});
            return record.States.size() - 1;
        },
        [&](std::size_t state, std::size_t i) {
            const std::lock_guard lock(mutex);
            ++record.Runs[i];
            EXPECT_EQ(record.States[state].Thread, std::this_thread::get_id());
            record.States[state].Items.push_back(i);
        });
    return record;
}

struct TShareCase {
    std::size_t Count, Chunk;
    unsigned Threads;
    std::size_t Team;  // the threads that make a state: no more than there are chunks
};
void PrintTo(const TShareCase& c, std::ostream* os) {
    *os << c.Count << " items in chunks of " << c.Chunk << " on " << c.Threads << " threads";
}

// The threads a team of c gets: no more than the runtime's limit.
std::size_t TeamOf(const TShareCase& c) { return std::min<std::size_t>(c.Team, std::size_t(omp_get_thread_limit())); }

class ShareOutCase : public ::testing::TestWithParam<TShareCase> {};

TEST_P(ShareOutCase, RunsEveryItemOnceOnATeamOfDistinctThreads) {
    const TShareCase c = GetParam();
    const TCallRecord record = Record(c.Count, c.Chunk, c.Threads);
    EXPECT_EQ(record.Runs, std::vector<int>(c.Count, 1));
    ASSERT_EQ(record.States.size(), TeamOf(c));
    std::set<unsigned> workers;
    std::set<std::thread::id> threads;
    for (const TCallRecord::TStateRecord& state : record.States) {
        workers.insert(state.Worker);
        threads.insert(state.Thread);
        EXPECT_LT(state.Worker, std::max(1u, c.Threads));
    }
    EXPECT_EQ(workers.size(), TeamOf(c));
    EXPECT_EQ(threads.size(), TeamOf(c));
    // A team of one goes through the items in order.
    if (TeamOf(c) == 1) {
        EXPECT_TRUE(std::is_sorted(record.States[0].Items.begin(), record.States[0].Items.end()));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ShareOutCase,
                         ::testing::Values(TShareCase{0, 1, 4, 0}, TShareCase{1, 1, 4, 1}, TShareCase{7, 3, 8, 3},
                                           TShareCase{100, 1, 1, 1}, TShareCase{100, 0, 0, 1},
                                           TShareCase{1000, 7, 2, 2}, TShareCase{1000, 16, 8, 8}));

TEST(ShareOut, AnErrorIsRethrownAndTheItemsAfterItOnTheSameThreadAreSkipped) {
    for (const unsigned threads : {1u, 4u}) {
        std::vector<int> runs(64);
        EXPECT_THROW(ShareOut(
                         runs.size(), 1, threads, [](unsigned) { return 0; },
                         [&](int, std::size_t i) {
                             ++runs[i];
                             if (i == 5) throw Exception("The band does not fit the picture");
                         }),
                     Exception);
        EXPECT_EQ(runs[5], 1);
        if (threads == 1) {
            EXPECT_EQ(std::count(runs.begin() + 6, runs.end(), 1), 0);
        }
    }
}

TEST(ShareOut, AStateThatCannotBeMadeFailsTheCallBeforeAnyItem) {
    int runs = 0;
    EXPECT_THROW(ShareOut(
                     16, 1, 1, [](unsigned) -> int { throw std::bad_alloc(); }, [&](int, std::size_t) { ++runs; }),
                 std::bad_alloc);
    EXPECT_EQ(runs, 0);
}

TEST(ShareOut, ACallInsideAnItemRunsOnThatItemsThreadAlone) {
    std::mutex mutex;
    std::vector<std::size_t> innerTeams;
    ShareOut(
        8, 1, 4, [](unsigned) { return 0; },
        [&](int, std::size_t) {
            const TCallRecord inner = Record(10, 1, 4);
            EXPECT_EQ(inner.Runs, std::vector<int>(10, 1));
            const std::lock_guard lock(mutex);
            innerTeams.push_back(inner.States.size());
            if (inner.States.size() == 1) {
                EXPECT_EQ(inner.States[0].Thread, std::this_thread::get_id());
            }
        });
    EXPECT_EQ(innerTeams, std::vector<std::size_t>(8, 1));
}

TEST(ShareOut, CallsFromTwoThreadsAtOnceEachRunTheirOwnItems) {
    TCallRecord records[2];
    std::thread other([&] { records[1] = Record(5000, 4, 4); });
    records[0] = Record(5000, 4, 4);
    other.join();
    for (const TCallRecord& record : records) EXPECT_EQ(record.Runs, std::vector<int>(5000, 1));
}

TEST(RenderingThreads, FollowTheRuntimeUnlessSet) {
    const int before = omp_get_max_threads();
    omp_set_num_threads(3);  // as OMP_NUM_THREADS=3 would
    EXPECT_EQ(RenderingThreads(), 3u);
    SetRenderingThreads(5);
    EXPECT_EQ(RenderingThreads(), 5u);
    SetRenderingThreads(0);
    EXPECT_EQ(RenderingThreads(), 3u);
    omp_set_num_threads(before);
}

// Each item takes its turn after the item before it, whichever threads run them.
TEST(ShareOutInOrder, TurnsComeInTheItemsOrder) {
    for (const unsigned threads : {1u, 4u}) {
        TTurns turns;
        std::vector<std::size_t> order;
        ShareOutInOrder(
            200, threads, [](unsigned) { return 0; },
            [&](int, std::size_t i) {
                ASSERT_TRUE(turns.Await(i));
                order.push_back(i);  // the turn is the item's alone
                turns.Pass();
            });
        std::vector<std::size_t> expected(200);
        for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = i;
        EXPECT_EQ(order, expected) << threads << " threads";
    }
}

// An item that fails before its turn abandons the turns: the items waiting for it end,
// and the call rethrows the failure instead of waiting for ever.
TEST(ShareOutInOrder, AbandonedTurnsEndEveryWait) {
    TTurns turns;
    EXPECT_THROW(ShareOutInOrder(
                     50, 4, [](unsigned) { return 0; },
                     [&](int, std::size_t i) {
                         if (i == 10) {
                             turns.Abandon();
                             throw std::runtime_error("item 10");
                         }
                         if (turns.Await(i)) turns.Pass();
                     }),
                 std::runtime_error);
    EXPECT_FALSE(turns.Await(11));
}

}  // namespace
}  // namespace mirvane
