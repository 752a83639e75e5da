#pragma once
// Files watched for changes as editors save them, in place or by writing another file
// and renaming it over: the files' folders are watched (inotify), so that a rename is
// seen as a change of the name.

#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace mirvane {

class TFileWatch {
public:
    // Throws Exception, naming the folder and the system's reason, when a file's folder
    // cannot be watched.
    explicit TFileWatch(const std::vector<std::string>& files);
    ~TFileWatch();
    TFileWatch(const TFileWatch&) = delete;
    TFileWatch& operator=(const TFileWatch&) = delete;

    // Waits until a file has changed and then until no file has been written to for
    // quiet (a writer still at work keeps writing); returns the files that changed, as
    // they were given. Changes that came before the call are among them.
    std::set<std::string> Wait(std::chrono::milliseconds quiet);
    // The files that changed since the last call of either, waiting at most quiet for a
    // first change; empty when none did.
    std::set<std::string> ChangedWithin(std::chrono::milliseconds quiet);

private:
    // Reads the events waiting, at most timeout for the first; false when none came.
    bool Take(std::chrono::milliseconds timeout);

    struct TWatched {
        int Folder;  // the watch's descriptor
        std::string Name;
        std::string File;  // as given
    };
    int fd_ = -1;
    std::vector<TWatched> watched_;
    std::set<std::string> changed_;
};

}  // namespace mirvane
