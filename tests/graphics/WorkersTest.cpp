// Work spread over threads: every part once, each on a thread of its own, errors carried
// back, and calls that meet (from inside a part, or from two threads at once).

#include "Exception.h"
#include "Workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace mirvane {
namespace {

// The thread each part of a call ran on.
std::vector<std::thread::id> ThreadsOfParts(unsigned count) {
    std::vector<std::thread::id> ids(count);
    RunOnThreads(count, [&](unsigned i) { ids[i] = std::this_thread::get_id(); });
    return ids;
}

class RunOnThreadsCount : public ::testing::TestWithParam<unsigned> {};

// Twice, so that the second call finds threads kept from the first, and then with fewer
// parts than threads kept.
TEST_P(RunOnThreadsCount, RunsEveryPartOnceEachOnAThreadOfItsOwn) {
    const unsigned count = GetParam();
    for (const unsigned parts : {count, count, count / 2 + 1}) {
        const std::vector<std::thread::id> ids = ThreadsOfParts(parts);
        EXPECT_EQ(std::set(ids.begin(), ids.end()).size(), parts);
        EXPECT_EQ(ids.back(), std::this_thread::get_id());
        std::vector<int> runs(parts);
        RunOnThreads(parts, [&](unsigned i) { ++runs[i]; });
        EXPECT_EQ(runs, std::vector<int>(parts, 1));
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, RunOnThreadsCount, ::testing::Values(1u, 2u, 3u, 8u));

TEST(RunOnThreads, NoPartsRunsNothing) {
    bool ran = false;
    RunOnThreads(0, [&](unsigned) { ran = true; });
    EXPECT_FALSE(ran);
}

TEST(RunOnThreads, RethrowsTheFirstFailingPartsErrorOnceAllAreDone) {
    std::atomic<int> finished{0};
    try {
        RunOnThreads(4, [&](unsigned i) {
            if (i == 1 || i == 3) throw Exception(i == 1 ? "part one" : "part three");
            ++finished;
        });
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "part one");
    }
    EXPECT_EQ(finished, 2);
    // The threads serve the next call as before.
    EXPECT_EQ(ThreadsOfParts(4).size(), 4u);
}

TEST(RunOnThreads, CallsFromInsidePartsRunInFull) {
    std::mutex mutex;
    std::set<std::pair<unsigned, unsigned>> done;
    RunOnThreads(3, [&](unsigned outer) {
        RunOnThreads(3, [&](unsigned inner) {
            const std::lock_guard lock(mutex);
            done.insert({outer, inner});
        });
    });
    EXPECT_EQ(done.size(), 9u);
}

TEST(RunOnThreads, CallsFromTwoThreadsAtOnceEachRunInFull) {
    std::atomic<int> total[2] = {0, 0};
    const auto caller = [&](int which) {
        for (int round = 0; round < 200; ++round)
            RunOnThreads(2, [&](unsigned i) { total[which] += int(i) + 1; });
    };
    std::thread other(caller, 1);
    caller(0);
    other.join();
    EXPECT_EQ(total[0], 600);
    EXPECT_EQ(total[1], 600);
}

}  // namespace
}  // namespace mirvane
