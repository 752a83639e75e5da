/*
 * Turns inotify events on folders into the set of watched files that changed. The constructor sets
 * one watch for each distinct folder name, and Take matches every event's descriptor and name
 * against the files, gathering hits in changed_. Wait and ChangedWithin both fill changed_ through
 * Take and hand it over emptied, so a change is returned once.
 */
#include "FileWatch.h"

#include "Exception.h"
#include "PictureError.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>

namespace mirvane {

namespace {

// A name's file finished being written in place, or renamed into the folder; or written
// to, which says a writer is still at work.
constexpr std::uint32_t kEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MODIFY;

}  // namespace

TFileWatch::TFileWatch(const std::vector<std::string>& files) {
    fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd_ < 0) throw Exception(std::string("cannot watch the pictures: ") + SystemReason(errno));
    std::map<std::string, int> folders;
    for (const std::string& file : files) {
        const std::filesystem::path path(file);
        const std::string folder = path.has_parent_path() ? path.parent_path().string() : ".";
        // Files under the same folder name share one descriptor: for a/x.png and a/y.png only the
        // first emplace adds an entry, and the second finds its watch.
        auto [at, added] = folders.emplace(folder, -1);
        if (added) {
            at->second = inotify_add_watch(fd_, folder.c_str(), kEvents);
            if (at->second < 0) {
                // Kept before close, which may overwrite errno; and closed here because the
                // destructor does not run when a constructor throws.
                const int error = errno;
                close(fd_);
                throw Exception("cannot watch the folder " + folder + ": " + SystemReason(error));
            }
        }
        watched_.push_back({at->second, path.filename().string(), file});
    }
}

TFileWatch::~TFileWatch() { close(fd_); }

bool TFileWatch::Take(std::chrono::milliseconds timeout) {
    pollfd ready{fd_, POLLIN, 0};
    const int polled = poll(&ready, 1, int(timeout.count()));
    if (polled < 0 && errno != EINTR) throw Exception(std::string("cannot watch the pictures: ") + SystemReason(errno));
    if (polled <= 0) return false;
    alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
    bool any = false;
    for (;;) {
        const ssize_t got = read(fd_, buffer, sizeof buffer);
        if (got <= 0) break;  // EAGAIN: all taken
        for (ssize_t at = 0; at < got;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof event;
            at += ssize_t(sizeof event + event.len);
            if (event.len == 0) continue;
            // No stop at the first match, as one file may be given under two names: "x.png" and
            // "./x.png" both have folder "." and both go into changed_.
            for (const TWatched& watched : watched_)
                if (watched.Folder == event.wd && watched.Name == name) {
                    changed_.insert(watched.File);
                    any = true;
                }
        }
    }
    return any;
}

std::set<std::string> TFileWatch::Wait(std::chrono::milliseconds quiet) {
    while (changed_.empty()) Take(std::chrono::milliseconds(-1));
    // Each write to a watched file starts the quiet time anew.
    while (Take(quiet)) {
    }
    return std::exchange(changed_, {});
}

std::set<std::string> TFileWatch::ChangedWithin(std::chrono::milliseconds quiet) {
    if (changed_.empty()) Take(quiet);
    if (changed_.empty()) return {};
    return Wait(quiet);
}

}  // namespace mirvane
