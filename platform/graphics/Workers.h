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
    // Once: hardware_concurrency reads the system on every call.
    static const unsigned cores = std::thread::hardware_concurrency();
    return std::max(1u, std::min(cores, limit));
}

namespace detail {

using TPartCall = void (*)(const void* context, unsigned part);

// Runs call(context, i) for i = 0 .. count - 2 on threads kept waiting between calls, and
// for count - 1 on this thread, and returns once all are done. Returns false, having run
// nothing, while another call has the kept threads (a call from inside a part, say) or
// when no more threads can be started.
bool RunOnKeptThreads(unsigned count, TPartCall call, const void* context);

}  // namespace detail

// Runs work(i) for i = 0 .. count - 1, each on a thread of its own: threads kept from an
// earlier call where they are free, since starting threads costs more than a small
// picture's work, and otherwise new ones; where no thread can be had, this one does
// that part. Rethrows the first exception (by worker number).
template <class Work>
void RunOnThreads(unsigned count, const Work& work) {
    if (count == 0) return;
    std::vector<std::exception_ptr> errors(count);
    const auto part = [&](unsigned i) {
        try {
            work(i);
        } catch (...) {
            errors[i] = std::current_exception();
        }
    };
    const auto call = [](const void* context, unsigned i) { (*static_cast<decltype(&part)>(context))(i); };
    if (count == 1) {
        part(0);
    } else if (!detail::RunOnKeptThreads(count, call, &part)) {
        std::vector<std::thread> threads;
        for (unsigned i = 0; i + 1 < count; ++i) {
            try {
                threads.emplace_back(part, i);
            } catch (const std::system_error&) {
                part(i);
            }
        }
        part(count - 1);
        for (std::thread& thread : threads) thread.join();
    }
    for (const std::exception_ptr& error : errors)
        if (error) std::rethrow_exception(error);
}

}  // namespace mirvane
