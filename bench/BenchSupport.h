#pragma once
// What the benchmarks share: the pixel formats, a baseline timed in the same run, and
// the counter that sets a benchmark's time beside it.

#include "Bitmap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace mirvane::bench {

inline constexpr TPixelFormat kFormats[] = {TPixelFormat::pf1bit,  TPixelFormat::pf4bit,  TPixelFormat::pf8bit,
                                            TPixelFormat::pf15bit, TPixelFormat::pf16bit, TPixelFormat::pf24bit,
                                            TPixelFormat::pf32bit};
inline constexpr int kFormatCount = int(std::size(kFormats));

inline std::string FormatLabel(TPixelFormat format) {
    return std::to_string(BitsPerPixel(format)) + (format == TPixelFormat::pf15bit ? " (5-5-5)" : "") + " bit";
}

// The median wall-clock seconds of runs of f, after one run to warm caches and memory.
template <class F>
double MedianSeconds(int runs, F&& f) {
    f();
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f();
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(seconds.begin(), seconds.begin() + runs / 2, seconds.end());
    return seconds[std::size_t(runs / 2)];
}

// Times the benchmark's loop, to show it beside a baseline: how many times the
// baseline's seconds one iteration takes.
class TRatio {
public:
    TRatio(benchmark::State& state, const char* name, double baselineSeconds)
        : state_(state), name_(name), baseline_(baselineSeconds), start_(std::chrono::steady_clock::now()) {}
    ~TRatio() {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        if (state_.iterations() > 0) state_.counters[name_] = seconds / double(state_.iterations()) / baseline_;
    }
    TRatio(const TRatio&) = delete;
    TRatio& operator=(const TRatio&) = delete;

private:
    benchmark::State& state_;
    const char* name_;
    double baseline_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace mirvane::bench
