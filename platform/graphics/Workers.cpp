#include "Workers.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace mirvane::detail {

namespace {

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
            ++generation_;
        }
        wake_.notify_all();
        call(context, count - 1);
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return pending_ == 0; });
        return true;
    }

private:
    void Serve(unsigned index) {
        std::unique_lock lock(mutex_);
        std::uint64_t seen = generation_ - 1;  // started for the call being set up
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_) return;
            seen = generation_;
            if (index >= parts_) continue;
            const TPartCall call = call_;
            const void* context = context_;
            lock.unlock();
            call(context, index);  // parts never throw: RunOnThreads catches for them
            lock.lock();
            if (--pending_ == 0) done_.notify_one();
        }
    }

    std::mutex claim_;  // held by the call that has the threads
    std::mutex mutex_;  // guards what follows
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    std::uint64_t generation_ = 0;
    TPartCall call_ = nullptr;
    const void* context_ = nullptr;
    unsigned parts_ = 0;
    unsigned pending_ = 0;
    bool stop_ = false;
};

}  // namespace

bool RunOnKeptThreads(unsigned count, TPartCall call, const void* context) {
    static TKeptThreads kept;
    return kept.Run(count, call, context);
}

}  // namespace mirvane::detail
