#include "Workers.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace mirvane::detail {

namespace {

// How long a thread watches for the next call, or the caller for the parts' end, before
// it sleeps: waking a sleeping thread takes longer than a small picture's part, and
// renderings often come one after another.
constexpr auto kWatch = std::chrono::microseconds(200);

// Calls until(), briefly pausing between calls, until it returns true or kWatch has
// passed; returns its last result.
template <class Until>
bool Watch(const Until& until) {
    const auto start = std::chrono::steady_clock::now();
    for (unsigned round = 0;; ++round) {
        if (until()) return true;
        if (round % 64 == 63 && std::chrono::steady_clock::now() - start > kWatch) return until();
#if defined(__x86_64__)
        __builtin_ia32_pause();
#endif
    }
}

// Threads that wait for parts of one call at a time. Thread i runs part i of every call
// with more than i + 1 parts.
class TKeptThreads {
public:
    TKeptThreads() = default;
    TKeptThreads(const TKeptThreads&) = delete;
    TKeptThreads& operator=(const TKeptThreads&) = delete;

    ~TKeptThreads() {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    bool Run(unsigned count, TPartCall call, const void* context) {
        const std::unique_lock claim(claim_, std::try_to_lock);
        if (!claim.owns_lock()) return false;
        const unsigned helpers = count - 1;
        {
            const std::lock_guard lock(mutex_);
            try {
                while (threads_.size() < helpers) threads_.emplace_back([this, i = unsigned(threads_.size())] { Serve(i); });
            } catch (const std::system_error&) {
                return false;
            }
            call_ = call;
            context_ = context;
            parts_ = helpers;
            pending_ = helpers;
            generation_.fetch_add(1, std::memory_order_release);
        }
        wake_.notify_all();
        call(context, count - 1);
        if (!Watch([&] { return pending_.load(std::memory_order_acquire) == 0; })) {
            std::unique_lock lock(mutex_);
            done_.wait(lock, [&] { return pending_.load(std::memory_order_acquire) == 0; });
        }
        return true;
    }

private:
    void Serve(unsigned index) {
        std::uint64_t seen = generation_.load() - 1;  // started for the call being set up
        for (;;) {
            Watch([&] { return generation_.load(std::memory_order_acquire) != seen; });
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || generation_.load(std::memory_order_relaxed) != seen; });
            if (stop_) return;
            seen = generation_.load(std::memory_order_relaxed);
            if (index >= parts_) continue;
            const TPartCall call = call_;
            const void* context = context_;
            lock.unlock();
            call(context, index);  // parts never throw: RunOnThreads catches for them
            lock.lock();
            if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) done_.notify_one();
        }
    }

    std::mutex claim_;  // held by the call that has the threads
    std::mutex mutex_;  // guards what follows; the atomics are also watched without it
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    std::atomic<std::uint64_t> generation_{0};
    TPartCall call_ = nullptr;
    const void* context_ = nullptr;
    unsigned parts_ = 0;
    std::atomic<unsigned> pending_{0};
    bool stop_ = false;
};

}  // namespace

bool RunOnKeptThreads(unsigned count, TPartCall call, const void* context) {
    static TKeptThreads kept;
    return kept.Run(count, call, context);
}

}  // namespace mirvane::detail
