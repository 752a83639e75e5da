// Items dealt out to a team: every item once, each thread starting on its own band, a
// thread that is held up losing its items to the others in long runs, threads taking at
// once, and counts and steps at the limits.

#include "Exception.h"
#include "ItemBands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace mirvane {
namespace {

struct TRange {
    std::uint64_t From, To;
    bool operator==(const TRange&) const = default;
};

// Asks for items for each band in turn, the bands in asking, until none are left;
// returns what each band's thread got, in the order handed out.
std::vector<std::vector<TRange>> DealInTurn(TItemBands& bands, unsigned count, const std::vector<unsigned>& asking) {
    std::vector<std::vector<TRange>> got(count);
    for (bool any = true; any;) {
        any = false;
        for (const unsigned band : asking) {
            std::uint64_t from = 0, to = 0;
            if (bands.Next(band, from, to)) {
                got[band].push_back({from, to});
                any = true;
            }
        }
    }
    return got;
}

// How often each item was handed out.
std::vector<int> TimesHandedOut(const std::vector<std::vector<TRange>>& got, std::uint64_t items) {
    std::vector<int> times(items, 0);
    for (const auto& ranges : got)
        for (const TRange& r : ranges)
            for (std::uint64_t i = r.From; i < r.To && i < items; ++i) ++times[i];
    return times;
}

struct TDealCase {
    std::uint64_t Items;
    unsigned Bands;
    std::uint64_t Step;
};
void PrintTo(const TDealCase& c, std::ostream* os) {
    *os << c.Items << " items, " << c.Bands << " bands, step " << c.Step;
}

class ItemBandsDeal : public ::testing::TestWithParam<TDealCase> {};

TEST_P(ItemBandsDeal, HandsOutEveryItemOnceAStepAtMostAtATimeEachThreadFromItsBandsTop) {
    const auto [items, count, step] = GetParam();
    std::vector<unsigned> all;
    for (unsigned b = 0; b < count; ++b) all.push_back(b);
    TItemBands bands(items, count, step);
    const auto got = DealInTurn(bands, count, all);
    EXPECT_EQ(TimesHandedOut(got, items), std::vector<int>(items, 1));
    for (unsigned b = 0; b < count; ++b) {
        for (const TRange& r : got[b]) {
            EXPECT_LT(r.From, r.To);
            EXPECT_LE(r.To - r.From, step);
            EXPECT_LE(r.To, items);
        }
        // With an item or more in every band no thread has to take from another's band in
        // its first turn.
        if (items >= count) {
            ASSERT_FALSE(got[b].empty()) << "band " << b;
            EXPECT_EQ(got[b].front().From, items * b / count) << "band " << b;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ItemBandsDeal,
                         ::testing::Values(TDealCase{0, 1, 1}, TDealCase{1, 1, 4}, TDealCase{1, 2, 1}, TDealCase{3, 8, 1},
                                           TDealCase{100, 3, 7}, TDealCase{512, 2, 8}, TDealCase{513, 2, 600},
                                           TDealCase{1000, 8, 1}, TDealCase{1000, 3, 999}));

TEST(ItemBands, AThreadHeldUpLosesItsItemsInHalvesTakenFromTheBottom) {
    TItemBands bands(512, 2, 16);
    std::uint64_t from = 0, to = 0;
    ASSERT_TRUE(bands.Next(1, from, to));  // band 1's thread takes its first items, then is held up
    EXPECT_EQ((TRange{from, to}), (TRange{256, 272}));
    const auto got = DealInTurn(bands, 2, {0});
    // Band 0's thread does its own band, then half of what band 1 has left each time,
    // each half from its top down, so that it still reads items one after another.
    std::vector<std::uint64_t> starts;  // where it goes on from elsewhere than its last item
    for (std::size_t i = 0; i < got[0].size(); ++i)
        if (i == 0 || got[0][i].From != got[0][i - 1].To) starts.push_back(got[0][i].From);
    EXPECT_EQ(starts, (std::vector<std::uint64_t>{0, 392, 332, 302, 286, 272}));
    auto all = got;
    all[1].push_back({from, to});
    EXPECT_EQ(TimesHandedOut(all, 512), std::vector<int>(512, 1));
    EXPECT_FALSE(bands.Next(1, from, to));
}

TEST(ItemBands, ABandNumberOutsideTheBandsGetsNoItems) {
    TItemBands bands(10, 2, 1);
    std::uint64_t from = 0, to = 0;
    EXPECT_FALSE(bands.Next(2, from, to));
}

// Steps near the word's limit must not wrap when added to an item's number.
TEST(ItemBands, CountsAndStepsAtTheLimitDealEveryItemOnce) {
    TItemBands huge(TItemBands::kMaxItems, 2, TItemBands::kMaxItems);
    const auto got = DealInTurn(huge, 2, {0, 1});
    ASSERT_EQ(got[0].size(), 1u);
    ASSERT_EQ(got[1].size(), 1u);
    EXPECT_EQ(got[0][0], (TRange{0, TItemBands::kMaxItems / 2}));
    EXPECT_EQ(got[1][0], (TRange{TItemBands::kMaxItems / 2, TItemBands::kMaxItems}));
    // Band 1's thread held up after its first item: band 0's takes the rest of band 1.
    TItemBands held(8, 2, std::uint64_t(1) << 40);
    std::uint64_t from = 0, to = 0;
    ASSERT_TRUE(held.Next(0, from, to));
    EXPECT_EQ((TRange{from, to}), (TRange{0, 4}));
    ASSERT_TRUE(held.Next(0, from, to));
    EXPECT_EQ((TRange{from, to}), (TRange{4, 8}));
    EXPECT_FALSE(held.Next(1, from, to));
    EXPECT_THROW(TItemBands(TItemBands::kMaxItems + 1, 2, 1), Exception);
}

// Threads of their own; band 1's waits after its first items until another has taken
// items from its band, so that taking from another's band meets the owner's own taking
// at the same time.
TEST(ItemBands, ThreadsTakingAtOnceGetEveryItemOnce) {
    constexpr std::uint64_t kItems = 4000;
    constexpr unsigned kBands = 4;
    TItemBands bands(kItems, kBands, 3);
    std::vector<std::atomic<int>> times(kItems);
    std::atomic<bool> taken{false};
    const std::uint64_t bandOneTop = kItems / kBands, bandOneEnd = 2 * kItems / kBands;
    std::vector<std::thread> threads;
    for (unsigned b = 0; b < kBands; ++b)
        threads.emplace_back([&, b] {
            std::uint64_t from = 0, to = 0;
            for (int n = 0; bands.Next(b, from, to); ++n) {
                for (std::uint64_t i = from; i < to; ++i) times[i].fetch_add(1);
                if (b != 1 && from >= bandOneTop && from < bandOneEnd) taken = true;
                while (b == 1 && n == 0 && !taken) std::this_thread::yield();
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_TRUE(taken);
    for (std::uint64_t i = 0; i < kItems; ++i) ASSERT_EQ(times[i].load(), 1) << "item " << i;
}

}  // namespace
}  // namespace mirvane
