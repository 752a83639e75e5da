#pragma once
// Makes chosen steps of the file functions fail for one scope, as a full disk or a
// read-only folder would.

#include "FileFaults.h"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <utility>

namespace mirvane::test {

class FileFaultScope {
public:
    // Each pair is a step and the errno it fails with, every time it is reached.
    FileFaultScope(std::initializer_list<std::pair<TFileStep, int>> faults) {
        Errors().fill(0);
        for (const auto& [step, error] : faults) Errors()[std::size_t(step)] = error;
        previous_ = SetFileFault(&Fault);
    }
    ~FileFaultScope() {
        SetFileFault(previous_);
        Errors().fill(0);
    }
    FileFaultScope(const FileFaultScope&) = delete;
    FileFaultScope& operator=(const FileFaultScope&) = delete;

private:
    static std::array<int, kFileStepCount>& Errors() {
        static std::array<int, kFileStepCount> errors{};
        return errors;
    }
    static int Fault(TFileStep step) { return Errors()[std::size_t(step)]; }

    TFileFault previous_ = nullptr;
};

}  // namespace mirvane::test
