#pragma once
// Work spread over threads: the same job with a worker number each, the last one on the
// calling thread, and any exception carried back once every thread is done.

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace mirvane {

// Threads worth starting for work on both or all cores, at most limit.
inline unsigned CoresUpTo(unsigned limit) {
    return std::max(1u, std::min(std::thread::hardware_concurrency(), limit));
}

// Runs work(i) for i = 0 .. count - 1, each on a thread of its own; where no thread can
// be had, this one does that part. Rethrows the first exception (by worker number).
template <class Work>
void RunOnThreads(unsigned count, const Work& work) {
    if (count == 0) return;
    std::vector<std::exception_ptr> errors(count);
    std::vector<std::thread> threads;
    const auto part = [&](unsigned i) {
        try {
            work(i);
        } catch (...) {
            errors[i] = std::current_exception();
        }
    };
    for (unsigned i = 0; i + 1 < count; ++i) {
        try {
            threads.emplace_back(part, i);
        } catch (const std::system_error&) {
            part(i);
        }
    }
    part(count - 1);
    for (std::thread& thread : threads) thread.join();
    for (const std::exception_ptr& error : errors)
        if (error) std::rethrow_exception(error);
}

}  // namespace mirvane
