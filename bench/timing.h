/*
 * Elapsed wall time from a steady clock, thread CPU time, and a median to sum up repeated
 * measurements.
 */
#pragma once
// The benchmarks' clocks and their one statistic.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

using BenchClock = std::chrono::steady_clock;

inline double ms_since(BenchClock::time_point start) {
    return std::chrono::duration<double, std::milli>(BenchClock::now() - start).count();
}

inline double micros_since(BenchClock::time_point start) {
    return std::chrono::duration<double, std::micro>(BenchClock::now() - start).count();
}

// CPU time of the calling thread, in microseconds.
inline double cpu_micros() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// The values come by copy, so sorting leaves the caller's order alone.
inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    // Three values give v[1]; four give the mean of v[1] and v[2].
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
