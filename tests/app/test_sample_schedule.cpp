// The live sample's schedule and the divisor of a late sample, driven with chosen times.
#include "app/sample_schedule.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace {

// Times in this file are whole nanoseconds in int64_t, the unit the schedule functions take; only
// the waits are in milliseconds.
constexpr int64_t ms = 1'000'000;
constexpr int64_t s = 1'000 * ms;

} // namespace

TEST(SampleSchedule, TheNextSampleIsDueOneSecondAfterThePreviousWasTaken) {
    struct Case {
        const char* what;
        int64_t taken, now;
        bool due;
        int wait_ms;
    };
    // The wait rounds up: at 6 s - 1 one nanosecond is left, which becomes 1 ms rather than 0.
    // Once due it is 0, however long overdue.
    const Case cases[] = {
        {"just taken", 5 * s, 5 * s, false, 1000},
        {"a clock that did not move", 0, 0, false, 1000},
        {"part of a millisecond left waits that millisecond", 5 * s, 6 * s - 1, false, 1},
        {"0.3 s of events later", 5 * s, 5 * s + 300 * ms, false, 700},
        {"exactly due", 5 * s, 6 * s, true, 0},
        {"overdue after a stop", 5 * s, 65 * s, true, 0},
        {"a very long stop", 0, INT64_MAX, true, 0},
        {"a clock near its end", INT64_MAX - 10, INT64_MAX - 10, false, 0}, // wait not checked
        {"negative times", -3 * s, -3 * s + 999 * ms, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int64_t due = next_sample_due(c.taken);
        EXPECT_EQ(sample_is_due(due, c.now), c.due);
        // Within a second of INT64_MAX the due time cannot lie a full second ahead, so that row
        // checks only that the sample is not yet due.
        if (c.taken <= INT64_MAX - s) {
            EXPECT_EQ(wait_until_due_ms(due, c.now), c.wait_ms);
        }
    }
    // No catch-up: after a late sample the schedule starts again from it.
    int64_t late = 65 * s;
    // Taken at 65 s, the next is due at 66 s: not at 65.999 s, but at 66 s exactly.
    EXPECT_FALSE(sample_is_due(next_sample_due(late), late + 999 * ms));
    EXPECT_TRUE(sample_is_due(next_sample_due(late), late + s));
}

TEST(SampleSchedule, AWaitNeverEndsBeforeTheSampleIsDueAndNeverOverflows) {
    // Both differences overflow int64_t, so the wait has to be clamped: INT_MAX for the far
    // future, 0 for the far past.
    EXPECT_EQ(wait_until_due_ms(INT64_MAX, INT64_MIN), INT_MAX);
    EXPECT_EQ(wait_until_due_ms(INT64_MIN, INT64_MAX), 0);
    // For 999 ms and one nanosecond the wait must be 1000 ms; truncating to 999 would wake the
    // loop a nanosecond early.
    for (int64_t left : {int64_t{1}, ms - 1, ms, ms + 1, 999 * ms + 1, s})
        EXPECT_GE(wait_until_due_ms(left, 0) * ms, left) << left;
}

TEST(RateDivisor, OnScheduleTheIncreaseStandsLateItIsDividedByTheElapsedSeconds) {
    struct Case {
        const char* what;
        int64_t elapsed;
        double divisor;
    };
    // The 5 % bound is inclusive: 1050 ms still gives 1.0, one nanosecond more gives the true
    // elapsed seconds. Zero or negative elapsed time also gives 1.0, so a rate is never divided by
    // zero or turned negative.
    const Case cases[] = {
        {"on schedule", s, 1.0},
        {"woken a little after it was due", 1040 * ms, 1.0},
        {"at the bound, 5 % late", 1050 * ms, 1.0},
        {"past the bound", 1050 * ms + 1, 1.05 + 1e-9},
        {"6 % late", 1060 * ms, 1.06},
        {"a gap of 1.3 s", 1300 * ms, 1.3},
        {"late", 2 * s, 2.0},
        {"the 11.9 s of a pointer storm", 11900 * ms, 11.9},
        {"a clock that did not move", 0, 1.0},
        {"a clock that went back", -5 * s, 1.0},
        {"a suspended machine: ten days", 864000 * s, 864000.0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(rate_divisor(c.elapsed), c.divisor) << c.what;
}
