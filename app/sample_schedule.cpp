#include "app/sample_schedule.h"

#include "frame/wait_scale.h"

#include <climits>
#include <ctime>

namespace {

constexpr int64_t ns_per_ms = 1'000'000;

int64_t clock_ns(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

} // namespace

int64_t scheduled_period_ns() {
    static const int64_t period = scaled_wait_ns(sample_period_ns);
    return period;
}

// The allowance is for the wake-up's lateness, which a shorter period does not shorten.
int64_t late_sample_ns() {
    return scheduled_period_ns() + sample_period_ns / 20;
}

int64_t next_sample_due(int64_t taken_ns) {
    const int64_t period = scheduled_period_ns();
    return taken_ns > INT64_MAX - period ? INT64_MAX : taken_ns + period;
}

bool sample_is_due(int64_t due_ns, int64_t now_ns) {
    return now_ns >= due_ns;
}

int wait_until_due_ms(int64_t due_ns, int64_t now_ns) {
    if (now_ns >= due_ns) return 0;
    // Written so that neither the difference nor the rounding can overflow.
    uint64_t left = static_cast<uint64_t>(due_ns) - static_cast<uint64_t>(now_ns);
    uint64_t ms = left / ns_per_ms + (left % ns_per_ms != 0);
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

double rate_divisor(int64_t elapsed_ns) {
    if (elapsed_ns <= late_sample_ns()) return 1.0; // a clock that did not move included
    return static_cast<double>(elapsed_ns) / static_cast<double>(scheduled_period_ns());
}

ScheduleClocks& schedule_clocks() {
    static ScheduleClocks clocks; // GUI thread only
    return clocks;
}

int64_t monotonic_now_ns() {
    if (int64_t(*stand_in)() = schedule_clocks().monotonic_ns) return stand_in();
    return clock_ns(CLOCK_MONOTONIC);
}

int64_t boottime_now_ns() {
    if (int64_t(*stand_in)() = schedule_clocks().boottime_ns) return stand_in();
    return clock_ns(CLOCK_BOOTTIME);
}
