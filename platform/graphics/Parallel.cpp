#include "Parallel.h"

#include <omp.h>

namespace mirvane {

namespace {

// Set when the machine had 8 cores; more threads have not been measured to pay for a
// rendering's start and its writes.
constexpr unsigned kMaxRenderingThreads = 8;

}  // namespace

unsigned CoresUpTo(unsigned limit) { return std::max(1u, std::min(unsigned(std::max(1, omp_get_num_procs())), limit)); }

unsigned RenderingThreads() { return CoresUpTo(kMaxRenderingThreads); }

namespace detail {

unsigned TeamFor(unsigned wanted) { return omp_get_active_level() > 0 ? 1 : std::max(1u, wanted); }

void RunTeam(unsigned team, const std::function<void(unsigned worker)>& body) {
#pragma omp parallel num_threads(int(team)) if (team > 1)
    body(unsigned(omp_get_thread_num()));
}

}  // namespace detail

bool TTurns::Await(std::size_t turn) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return abandoned_ || current_ == turn; });
    return !abandoned_;
}

void TTurns::Pass() {
    {
        const std::lock_guard lock(mutex_);
        ++current_;
    }
    changed_.notify_all();
}

void TTurns::Abandon() {
    {
        const std::lock_guard lock(mutex_);
        abandoned_ = true;
    }
    changed_.notify_all();
}

}  // namespace mirvane
