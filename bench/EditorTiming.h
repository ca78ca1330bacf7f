#pragma once

// How both editor benchmarks (the Windows program and the X11 one) time a step: the median of
// its repetitions in milliseconds, wall-clock time, with an untimed preparation before each.

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

inline double medianMilliseconds(
    int repetitions, const std::function<void()>& step,
    const std::function<void()>& prepare = [] {}) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        prepare();
        const auto start = Clock::now();
        step();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}
