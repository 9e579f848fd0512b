#pragma once
// When live samples are taken, and what a late one divides its increases by: arithmetic on times
// given in nanoseconds, and the two clocks they are read from. No display needed.
#include <cstdint>

constexpr int64_t sample_period_ns = 1'000'000'000; // the live sample's schedule

// The period the program keeps: sample_period_ns, shortened only by a test's wait scale
// (frame/wait_scale.h). Rates stay per period, so a scaled run prints what a real one would.
int64_t scheduled_period_ns();
// Paired readings further apart than the period and 50 ms (5 % of the written period) are
// late: on schedule a sample wakes a little after it is due, and its increase stands as the
// second's.
int64_t late_sample_ns();

// The next sample is due one period after the previous one was taken: a delay shifts the
// schedule instead of being caught up with a burst.
int64_t next_sample_due(int64_t taken_ns);

bool sample_is_due(int64_t due_ns, int64_t now_ns);

// poll's timeout until the sample is due, in whole milliseconds rounded up so that the wait never
// ends before it: 0 when it is due already.
int wait_until_due_ms(int64_t due_ns, int64_t now_ns);

// What the increases between two readings `elapsed_ns` apart are divided by to be per second:
// 1 on schedule (the increase itself), the elapsed seconds (periods) for a late sample.
double rate_divisor(int64_t elapsed_ns);

// The clocks the live sample reads: CLOCK_MONOTONIC for the schedule, CLOCK_BOOTTIME (which also
// counts a suspended machine) for the time between readings.
int64_t monotonic_now_ns();
int64_t boottime_now_ns();

// Stand-ins for the two clocks (null: the clock itself), so that a test can play a machine
// that was suspended.
struct ScheduleClocks {
    int64_t (*monotonic_ns)() = nullptr;
    int64_t (*boottime_ns)() = nullptr;
};
ScheduleClocks& schedule_clocks();
