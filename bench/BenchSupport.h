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

// The median of samples (at least one), which it reorders.
inline double Median(std::vector<double>& samples) {
    const auto middle = samples.begin() + std::ptrdiff_t(samples.size() / 2);
    std::nth_element(samples.begin(), middle, samples.end());
    return *middle;
}

// Runs subject in the benchmark's loop and baseline between its iterations, every few
// of them and once on either side, outside the benchmark's timing, and sets counter name
// to the median seconds of one iteration over the median seconds of the baseline. Timed
// in turn, both are measured in the same minutes, so that the ratio holds when the
// machine is faster or slower from one second to the next; and both by their medians,
// so that a run that the system interrupts weighs on neither side (a mean over a
// median would count the interruptions of one side only). The baseline is timed on its
// second run in a row, with the caches as warm for it as the loop keeps them for subject.
template <class Subject, class Baseline>
void TimeBeside(benchmark::State& state, const char* name, Subject&& subject, Baseline&& baseline) {
    constexpr std::size_t kEvery = 8;
    const auto warmBaseline = [&] {
        baseline();
        return SecondsOf(baseline);
    };
    std::vector<double> baselines{warmBaseline()}, subjects;
    subjects.reserve(std::size_t(state.max_iterations));
    for (auto _ : state) {
        subjects.push_back(SecondsOf(subject));
        if (subjects.size() % kEvery == 0) {
            state.PauseTiming();
            baselines.push_back(warmBaseline());
            state.ResumeTiming();
        }
    }
    baselines.push_back(warmBaseline());
    if (!subjects.empty()) state.counters[name] = Median(subjects) / Median(baselines);
}

}  // namespace mirvane::bench
