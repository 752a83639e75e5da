#pragma once
// Work shared out over a team of threads: items dealt out in bands, each thread with
// state of its own, and the first exception carried back to the caller once the team is
// done. The team is OpenMP's, behind Parallel.cpp alone; and the number of threads a
// rendering takes is decided here, once.

#include "ItemBands.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>

namespace mirvane {

// The most threads one rendering spreads its rows or bands over: as many as set by
// SetRenderingThreads, else as OpenMP's runtime gives a team (the cores the process
// may run on, or OMP_NUM_THREADS).
unsigned RenderingThreads();
// 0 goes back to the runtime's number. Not while a rendering runs.
void SetRenderingThreads(unsigned threads);

namespace detail {

// The threads a team asked for wanted gets: 1 inside another team's work, which runs on
// that work's thread alone.
unsigned TeamFor(unsigned wanted);

// Runs body(worker) on each thread of a team of team threads (a size TeamFor gave),
// worker being its number from 0, and returns once all are done. The runtime may give
// fewer threads than asked for; body must not throw.
void RunTeam(unsigned team, const std::function<void(unsigned worker)>& body);

// The first exception thrown by any thread of a team; once one is held the others skip
// their remaining items, since the call as a whole has failed.
class TTeamError {
public:
    template <class Work>
    void Guard(const Work& work) noexcept {
        if (raised_.load(std::memory_order_relaxed)) return;
        try {
            work();
        } catch (...) {  // carried to the caller's thread: nothing may leave a team's thread
            const std::lock_guard lock(mutex_);
            if (!error_) error_ = std::current_exception();
            raised_.store(true, std::memory_order_relaxed);
        }
    }
    bool Raised() const { return raised_.load(std::memory_order_relaxed); }
    void Rethrow() const {
        if (error_) std::rethrow_exception(error_);
    }

private:
    std::atomic<bool> raised_{false};
    std::mutex mutex_;
    std::exception_ptr error_;
};

}  // namespace detail

// Runs each(state, i) for i = 0 .. count - 1 (at most TItemBands::kMaxItems) on a team
// of at most threads threads, where state is the value make(worker) returns on that
// thread, worker being its number in the team (below threads), made once per thread and
// before its first item. Each thread works through a band of consecutive items of its
// own, chunk (at least 1) at a time, then helps with what is left of the others' (see
// TItemBands). Nested in another team's item, the call runs on that item's thread alone.
// Returns once every item is done; rethrows the first exception, having skipped the
// items not yet begun.
template <class Make, class Each>
void ShareOut(std::size_t count, std::size_t chunk, unsigned threads, const Make& make, const Each& each) {
    if (count == 0) return;
    chunk = std::max<std::size_t>(chunk, 1);
    const std::size_t chunks = (count + chunk - 1) / chunk;
    const unsigned team = detail::TeamFor(unsigned(std::clamp<std::size_t>(threads, 1, std::min<std::size_t>(chunks, 256))));
    TItemBands bands(count, team, chunk);
    detail::TTeamError error;
    detail::RunTeam(team, [&](unsigned worker) {
        std::optional<decltype(make(0u))> state;
        error.Guard([&] { state.emplace(make(worker)); });
        for (std::uint64_t from, to; state && !error.Raised() && bands.Next(worker, from, to);)
            for (std::uint64_t i = from; i < to; ++i) error.Guard([&] { each(*state, std::size_t(i)); });
    });
    error.Rethrow();
}

// Runs each(state, i) for i = 0 .. count - 1 as ShareOut does, but with the items dealt
// out one at a time in their order: an item is begun only once every item before it
// has been, so an item may wait for a step of an earlier one (TTurns) without the team
// ever waiting on itself.
template <class Make, class Each>
void ShareOutInOrder(std::size_t count, unsigned threads, const Make& make, const Each& each) {
    if (count == 0) return;
    const unsigned team = detail::TeamFor(unsigned(std::clamp<std::size_t>(threads, 1, std::min<std::size_t>(count, 256))));
    std::atomic<std::size_t> next{0};
    detail::TTeamError error;
    detail::RunTeam(team, [&](unsigned worker) {
        std::optional<decltype(make(0u))> state;
        error.Guard([&] { state.emplace(make(worker)); });
        while (state && !error.Raised()) {
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= count) break;
            error.Guard([&] { each(*state, i); });
        }
    });
    error.Rethrow();
}

// A step that the items of ShareOutInOrder take in their order, one at a time, such as
// reading the next rows of a compressed file: item i's step waits until the steps of
// items 0 .. i - 1 are done. The waits sleep. Once abandoned (because an item failed and
// will not take its step), every wait ends at once.
class TTurns {
public:
    // Waits until it is turn's turn; false when the turns have been abandoned.
    bool Await(std::size_t turn);
    // Ends the turn Await gave, for the next item.
    void Pass();
    void Abandon();

private:
    // A turn's waiter sleeps on its own of these, so that passing a turn wakes only the
    // item whose turn comes, not every waiting thread.
    static constexpr std::size_t kWaitQueues = 64;

    std::mutex mutex_;
    std::condition_variable changed_[kWaitQueues];
    std::size_t current_ = 0;
    bool abandoned_ = false;
};

}  // namespace mirvane
