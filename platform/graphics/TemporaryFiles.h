#pragma once
// The temporary files of saves in progress, kept in a fixed table so that a signal that
// ends the process can remove them. SIGKILL cannot be caught: after one, a temporary
// file (".NAME.tmp-...") may remain beside its target.

#include <string>

namespace mirvane {

// Makes SIGINT, SIGTERM and SIGHUP remove every registered temporary file and then end
// the process with the signal's usual status. A signal the process was started with
// ignored stays ignored. For programs to call once, at start; a library never does.
void RemoveTemporariesOnSignals();

// A temporary file's path held in the table while it lives. Registered before the file
// is created, so that no moment passes in which the file exists unknown to the table.
class TTemporaryName {
public:
    // False from Registered() when the table is full or the path too long for it.
    explicit TTemporaryName(const std::string& path);
    ~TTemporaryName();
    TTemporaryName(const TTemporaryName&) = delete;
    TTemporaryName& operator=(const TTemporaryName&) = delete;

    bool Registered() const { return slot_ >= 0; }

private:
    int slot_ = -1;
};

}  // namespace mirvane
