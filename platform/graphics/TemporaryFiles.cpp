#include "TemporaryFiles.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

#include <unistd.h>

namespace mirvane {

namespace {

// Saves at once that the table can hold: one per picture being written.
constexpr int kSlots = 64;

enum TSlotState : int { kFree, kBusy, kHeld };

// A slot's path is written only between claiming it (kFree to kBusy) and publishing it
// (kHeld), so a handler that sees kHeld reads a whole path.
struct TSlot {
    std::atomic<int> State{kFree};
    char Path[PATH_MAX];
};

// Lock-free atomics are the only shared state a signal handler may touch.
static_assert(std::atomic<int>::is_always_lock_free);

TSlot gSlots[kSlots];

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Only async-signal-safe calls: unlink, then the signal raised again under its default
// action (SA_RESETHAND restored it), which ends the process once the handler returns.
extern "C" void RemoveTemporariesAndDie(int signal) {
    const int savedErrno = errno;
    for (TSlot& slot : gSlots)
        if (slot.State.load(std::memory_order_acquire) == kHeld) ::unlink(slot.Path);
    errno = savedErrno;
    ::raise(signal);
}

}  // namespace

void RemoveTemporariesOnSignals() {
    for (const int signal : kCleanedSignals) {
        struct sigaction previous {};
        if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = RemoveTemporariesAndDie;
        action.sa_flags = SA_RESETHAND;
        sigfillset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

TTemporaryName::TTemporaryName(const std::string& path) {
    if (path.size() >= PATH_MAX) return;
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!gSlots[i].State.compare_exchange_strong(expected, kBusy, std::memory_order_acquire)) continue;
        std::memcpy(gSlots[i].Path, path.c_str(), path.size() + 1);
        gSlots[i].State.store(kHeld, std::memory_order_release);
        slot_ = i;
        return;
    }
}

TTemporaryName::~TTemporaryName() {
    if (slot_ >= 0) gSlots[slot_].State.store(kFree, std::memory_order_release);
}

}  // namespace mirvane
