/*
 * Turns a wanted thread count into an OpenMP team and runs one callable on each of its threads.
 * The turn counter lets ordered steps wait for one another: a waiter sleeps on the queue picked by
 * its turn modulo kWaitQueues, and passing a turn notifies that one queue.
 */
#include "Parallel.h"

#include <omp.h>

namespace mirvane {

namespace {

std::atomic<unsigned> renderingThreads{0};  // 0: the runtime's

}  // namespace

unsigned RenderingThreads() {
    const unsigned set = renderingThreads.load(std::memory_order_relaxed);
    return set != 0 ? set : unsigned(std::max(1, omp_get_max_threads()));
}

void SetRenderingThreads(unsigned threads) { renderingThreads.store(threads, std::memory_order_relaxed); }

namespace detail {

unsigned TeamFor(unsigned wanted) { return omp_get_active_level() > 0 ? 1 : std::max(1u, wanted); }

void RunTeam(unsigned team, const std::function<void(unsigned worker)>& body) {
#pragma omp parallel num_threads(int(team)) if (team > 1)
    body(unsigned(omp_get_thread_num()));
}

}  // namespace detail

bool TTurns::Await(std::size_t turn) {
    std::unique_lock lock(mutex_);
    changed_[turn % kWaitQueues].wait(lock, [&] { return abandoned_ || current_ == turn; });
    return !abandoned_;
}

void TTurns::Pass() {
    std::size_t next;
    {
        const std::lock_guard lock(mutex_);
        next = ++current_;
    }
    // Turns 3 and 67 share queue 3, so notify_one could wake the wrong waiter, which would just
    // sleep again.
    changed_[next % kWaitQueues].notify_all();
}

void TTurns::Abandon() {
    {
        const std::lock_guard lock(mutex_);
        abandoned_ = true;
    }
    for (std::condition_variable& changed : changed_) changed.notify_all();
}

}  // namespace mirvane
