#pragma once
// What the benchmarks share: the pixel formats, and a benchmark's loop timed in turn with
// a baseline, the counter setting one beside the other.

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

// Wall-clock seconds of one run of f.
template <class F>
double SecondsOf(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs subject in the benchmark's loop and baseline between its iterations, every few
// of them and once on either side, outside the benchmark's timing, and sets counter name
// to how many times the baseline's median seconds one iteration takes on average. Timed
// in turn, both are measured in the same minutes, so that the ratio holds when the
// machine is faster or slower from one second to the next. The baseline is timed on its
// second run in a row, with the caches as warm for it as the loop keeps them for subject.
template <class Subject, class Baseline>
void TimeBeside(benchmark::State& state, const char* name, Subject&& subject, Baseline&& baseline) {
    constexpr std::int64_t kEvery = 8;
    const auto warmBaseline = [&] {
        baseline();
        return SecondsOf(baseline);
    };
    std::vector<double> baselines{warmBaseline()};
    double seconds = 0;
    std::int64_t done = 0;
    for (auto _ : state) {
        seconds += SecondsOf(subject);
        if (++done % kEvery == 0) {
            state.PauseTiming();
            baselines.push_back(warmBaseline());
            state.ResumeTiming();
        }
    }
    baselines.push_back(warmBaseline());
    const auto middle = baselines.begin() + std::ptrdiff_t(baselines.size() / 2);
    std::nth_element(baselines.begin(), middle, baselines.end());
    if (done > 0) state.counters[name] = seconds / double(done) / *middle;
}

}  // namespace mirvane::bench
