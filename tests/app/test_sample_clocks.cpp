// The live sample across a suspended machine, with the two clocks played by the test: the time
// between readings counts the suspension (CLOCK_BOOTTIME), the schedule does not
// (CLOCK_MONOTONIC). A sample spanning a suspension divides its increases by the whole span; a
// Refresh measures from its own reading whenever it came; and after a suspension the event loop
// neither races through samples nor waits for as long as the machine slept.
#include <gtest/gtest.h>

#include "app/sample_schedule.h"
#include "support/e2e.h"
#include "support/loop_child.h"
#include "support/monitor_scene.h"
#include "support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>

namespace {

constexpr int64_t s = 1'000'000'000;

// The clocks as the test sets them.
std::atomic<int64_t> fake_monotonic{0}, fake_boottime{0};
int64_t fake_monotonic_ns() {
    return fake_monotonic;
}
int64_t fake_boottime_ns() {
    return fake_boottime;
}

// The clocks move with the machine's own monotonic time; a suspension moves only the boot time.
std::atomic<int64_t> monotonic_offset{0}, boottime_offset{0};
int64_t real_monotonic() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * s + t.tv_nsec;
}
int64_t running_monotonic_ns() {
    return real_monotonic() + monotonic_offset;
}
int64_t running_boottime_ns() {
    return real_monotonic() + boottime_offset;
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::trunc) << text;
}

const RateRow* row_of(const RateModel& model, const std::string& name) {
    for (const RateRow& row : model.rows)
        if (row.name == name) return &row;
    return nullptr;
}

class SampleClocks : public ::testing::Test {
  protected:
    void TearDown() override { schedule_clocks() = ScheduleClocks{}; }
};

} // namespace

// counters_a then counters_b: eth0 +10 rx errors and +20 rx drops.
TEST_F(SampleClocks, ASampleDividesByTheTimeSinceItsBaselineSuspensionIncluded) {
    struct Case {
        const char* what;
        int64_t up_before_refresh; // boot time minus monotonic time at the Refresh
        int64_t asleep_after_refresh;
        bool sample_before_second_refresh; // a sample, a suspension, then a second Refresh
        double seconds;                    // the span the increases are divided by
    };
    const Case cases[] = {
        {"first sample after the start", 0, 0, false, 1},
        {"the machine slept before the start", 3600 * s, 0, false, 1},
        {"the machine slept between the baseline and the sample", 0, 49 * s, false, 50},
        {"a Refresh after the machine slept", 0, 0, true, 1},
    };
    TempDir dir;
    const std::string path = dir.file("dev");
    MonitorScene scene(default_window_width, default_window_height, nullptr);
    schedule_clocks() = ScheduleClocks{fake_monotonic_ns, fake_boottime_ns};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MonitorApp& app = scene.app;
        app.model = RateModel{};
        app.counters = CounterTable{};
        app.counter_path = path;
        const RateModel& model = app.model;
        fake_monotonic = 4000 * s; // a machine up for a while
        fake_boottime = fake_monotonic + c.up_before_refresh;
        write_file(path, counters_a());
        silently([&] { refresh(app); });
        if (c.sample_before_second_refresh) {
            fake_monotonic += s;
            fake_boottime += s;
            silently([&] { update_live_sample(app); });
            fake_boottime += 100 * s;
            silently([&] { refresh(app); });
        }
        fake_boottime += c.asleep_after_refresh;
        fake_monotonic += s;
        fake_boottime += s;
        write_file(path, counters_b());
        silently([&] { update_live_sample(app); });
        const RateRow* eth0 = row_of(model, "eth0");
        ASSERT_NE(eth0, nullptr);
        EXPECT_NEAR(eth0->rx_err_rate, 10 / c.seconds, 1e-9);
        EXPECT_NEAR(eth0->rx_drop_rate, 20 / c.seconds, 1e-9);
        EXPECT_EQ(model.new_errors, 42u); // counts are not divided
    }
}

namespace {

struct LoopRun {
    int samples = -1; // -1: the loop did not end
    double cpu_seconds = 0;
};

// The samples the event loop takes in `seconds` after the machine slept for an hour right after
// the Refresh at start, and the processor time it used.
LoopRun run_after_a_suspension(double seconds) {
    TempDir dir;
    LoopChild loop(
        [&](MonitorApp& app, const LoopChild&) {
            app.counter_path = dir.file("dev");
            write_file(app.counter_path, counters_a());
            schedule_clocks() = ScheduleClocks{running_monotonic_ns, running_boottime_ns};
            boottime_offset = 7 * s;
            refresh(app);
            boottime_offset += 3600 * s; // asleep for an hour, woken at once
        },
        [](MonitorApp& app, const LoopChild& child) {
            timespec cpu{};
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
            const LoopRun run{app.model.samples, double(cpu.tv_sec) + cpu.tv_nsec / 1e9};
            child.send(&run, sizeof run);
        });
    LoopRun run;
    if (!loop.window()) return run;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); // what is measured
    loop.close_window();
    if (!loop.receive(&run, sizeof run)) run = LoopRun{};
    return run;
}

} // namespace

// Four seconds hold three or four samples: neither one at every turn of the loop nor none for
// the hour the machine slept; and between them the loop waits instead of spinning.
TEST_F(SampleClocks, AfterASuspensionTheLoopKeepsSamplingOnceASecond) {
    const double seconds = 4.0;
    const LoopRun run = run_after_a_suspension(seconds);
    ASSERT_GE(run.samples, 0) << "the loop did not end when its window was closed";
    EXPECT_GE(run.samples, 2) << "no sample came: the schedule waited for the time asleep";
    EXPECT_LE(run.samples, 6) << "the loop took a sample at every turn";
    EXPECT_LT(run.cpu_seconds, seconds / 2) << "the loop spun instead of waiting";
}
