#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include "frame/automation.h"
#include "frame/event_log.h"
#include "frame/options.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- schedule rules

struct WaitCase {
    bool screenshot, logging;
    double next_sample, elapsed, wait;
};

TEST(AutomationSchedule, WaitRunsToTheNextSampleOrTheCaptureWhicheverComesFirst) {
    const WaitCase cases[] = {
        {true, false, 0, 0, 2.0}, // screenshot alone: until the settle delay
        {true, false, 0, 1.25, 0.75}, {false, true, 5, 0, 5},    // log alone: until the next sample
        {false, true, 5, 4.2, 0.8},   {true, true, 0.5, 0, 0.5}, // a sample before the capture
        {true, true, 1.5, 1.2, 0.3},  {true, true, 5, 0, 2.0}, // the capture before the next sample
        {true, true, 2.0, 1.5, 0.5}, // a sample due at 2.0 is never taken: the capture is
    };
    for (const WaitCase& c : cases) {
        EXPECT_NEAR(turn_wait(c.screenshot, c.logging, c.next_sample, c.elapsed), c.wait, 1e-12)
            << c.screenshot << c.logging << " next " << c.next_sample << " at " << c.elapsed;
    }
}

TEST(AutomationSchedule, AWorkerThatFellBehindSkipsTheMissedSamples) {
    struct Case {
        double next_sample, interval, elapsed, next;
    };
    const Case cases[] = {
        {0.5, 0.5, 0.501, 1.0}, // on time
        {5, 5, 9.999, 10},      // late but before the following one
        {5, 5, 10, 15},         // the following one is due as well: one interval from now
        {5, 5, 17.25, 22.25},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(advance_next_sample(c.next_sample, c.interval, c.elapsed), c.next)
            << c.elapsed;
}

struct Timeline {
    std::vector<double> samples;
    double capture = -1;
};

// Runs the worker's turns against a model clock: a sleep ends just after its deadline and the
// elapsed time is read in whole milliseconds. `pause_at` and `pause` stall the clock once.
Timeline simulate(bool screenshot, bool logging, double interval, double until,
                  double pause_at = -1, double pause = 0) {
    Timeline timeline;
    double next_sample = 0, elapsed = 0;
    if (logging) {
        timeline.samples.push_back(0);
        next_sample = effective_interval(interval);
    }
    // The turn count bounds a schedule whose clock stops advancing.
    for (int turns = 0; elapsed < until && turns < 100000; ++turns) {
        Turn turn = plan_turn(screenshot, logging, interval, next_sample, elapsed);
        if (turn.capture) {
            timeline.capture = elapsed;
            break;
        }
        if (turn.sample) timeline.samples.push_back(elapsed);
        next_sample = turn.next_sample;
        if (turn.wait > 0) elapsed = std::floor((elapsed + turn.wait) * 1000 + 1) / 1000;
        if (pause_at >= 0 && elapsed >= pause_at) {
            elapsed += pause;
            pause_at = -1;
        }
    }
    return timeline;
}

void expect_times(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 0.01) << "sample " << i;
}

TEST(AutomationSchedule, TimelinesOfTheThreeKindsOfRun) {
    Timeline quick = simulate(true, true, 0.5, 10);
    expect_times(quick.samples, {0, 0.5, 1.0, 1.5});
    EXPECT_NEAR(quick.capture, 2.0, 0.01);

    Timeline both = simulate(true, true, 5, 10);
    expect_times(both.samples, {0});
    EXPECT_NEAR(both.capture, 2.0, 0.01);

    Timeline shot = simulate(true, false, 5, 10);
    EXPECT_TRUE(shot.samples.empty());
    EXPECT_NEAR(shot.capture, 2.0, 0.01);

    Timeline log = simulate(false, true, 5, 16);
    expect_times(log.samples, {0, 5, 10, 15});
    EXPECT_EQ(log.capture, -1);
}

TEST(AutomationSchedule, AfterALongPauseOneSampleThenTheScheduleRestarts) {
    // Stalled for 7.5 s just as the sample at 3 fell due: those due at 3..10 are never written.
    Timeline log = simulate(false, true, 1, 13, 3.0, 7.5);
    expect_times(log.samples, {0, 1, 2, 10.5, 11.5, 12.5});
}

// Below the floor elapsed + interval == elapsed: every wait would be 0 and rows would come in a
// burst. The schedule keeps at least a millisecond between samples, from the first one on.
TEST(AutomationSchedule, TinyIntervalsKeepTheFloorBetweenSamples) {
    for (double interval : {4.9e-324, 1e-300, 1e-9, 0.0004}) {
        SCOPED_TRACE(interval);
        Timeline log = simulate(false, true, interval, 0.5);
        EXPECT_LE(log.samples.size(), 501u);
        EXPECT_GE(log.samples.size(), 200u); // still about as often as the floor allows
        for (size_t i = 1; i < log.samples.size(); ++i)
            ASSERT_GE(log.samples[i] - log.samples[i - 1], interval_floor_seconds - 1e-9) << i;
        Turn late = plan_turn(false, true, interval, 1000.0, 1000.0);
        EXPECT_TRUE(late.sample);
        EXPECT_GT(late.wait, 0.0);
    }
    EXPECT_EQ(effective_interval(0.25), 0.25);
}

TEST(AutomationSchedule, HugeIntervalsSleepWithoutEnd) {
    for (double interval : {1e300, std::numeric_limits<double>::infinity()}) {
        Turn turn = plan_turn(false, true, interval, interval, 0.5);
        EXPECT_FALSE(turn.sample);
        timespec deadline = sleep_deadline(timespec{1000, 5}, turn.wait);
        EXPECT_EQ(deadline.tv_sec, std::numeric_limits<time_t>::max());
        EXPECT_EQ(poll_timeout_ms(static_cast<double>(deadline.tv_sec - 1000)), INT_MAX);
    }
}

TEST(AutomationSchedule, SleepDeadlinesCarryNanoseconds) {
    struct Case {
        timespec now;
        double wait;
        timespec deadline;
    };
    const Case cases[] = {
        {{10, 0}, 1.25, {11, 250000000}},
        {{10, 999999999}, 0.5, {11, 499999999}},
        {{10, 600000000}, 2.5, {13, 100000000}},
        {{10, 5}, 0.0000000001, {10, 5}},
    };
    for (const Case& c : cases) {
        timespec d = sleep_deadline(c.now, c.wait);
        EXPECT_EQ(d.tv_sec, c.deadline.tv_sec) << c.wait;
        EXPECT_NEAR(d.tv_nsec, c.deadline.tv_nsec, 1) << c.wait;
    }
}

TEST(AutomationSchedule, PollTimeoutEndsJustAfterTheDeadline) {
    struct Case {
        double remaining;
        int ms;
    };
    for (const Case& c :
         {Case{0.0004, 1}, Case{1.5, 1501}, Case{0.9999, 1000},
          Case{poll_wait_cap_seconds, 2147483001}, Case{2147483.5, INT_MAX}, Case{1e18, INT_MAX}})
        EXPECT_EQ(poll_timeout_ms(c.remaining), c.ms) << c.remaining;
}

TEST(AutomationSchedule, ElapsedTimeCountsWholeMilliseconds) {
    struct Case {
        timespec start, now;
        double elapsed;
    };
    const Case cases[] = {
        {{5, 0}, {5, 999999}, 0.0},
        {{5, 900000000}, {6, 100999999}, 0.2},
        {{5, 999500000}, {6, 500000}, 0.001},
        {{5, 0}, {7, 0}, 2.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(elapsed_seconds(c.start, c.now), c.elapsed) << c.elapsed;
}

// ---- sleeping on the wake pipe

void ignore_alarm(int) {}

TEST(AutomationSleep, EndsAtTheDeadlineAtOnceOnInputAndNotOnSignals) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Clock::time_point start = Clock::now();
    sleep_on_pipe(fds[0], 0.25);
    EXPECT_GE(seconds_since(start), 0.25);

    start = Clock::now();
    sleep_on_pipe(-1, 0.1); // no pipe: time only
    EXPECT_GE(seconds_since(start), 0.1);

    // A signal that interrupts poll (no SA_RESTART) does not end the sleep.
    struct sigaction action = {}, previous;
    action.sa_handler = ignore_alarm;
    sigaction(SIGALRM, &action, &previous);
    itimerval timer = {{0, 0}, {0, 50000}};
    setitimer(ITIMER_REAL, &timer, nullptr);
    start = Clock::now();
    sleep_on_pipe(fds[0], 0.3);
    EXPECT_GE(seconds_since(start), 0.3);
    sigaction(SIGALRM, &previous, nullptr);

    ASSERT_EQ(write(fds[1], "\1", 1), 1);
    start = Clock::now();
    sleep_on_pipe(fds[0], 60);
    EXPECT_LT(seconds_since(start), 5.0);
    close(fds[0]);
    close(fds[1]);
}

// ---- the worker in a child process

class AutomationRun : public testing::Test {
  protected:
    void TearDown() override {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }

    // Forks a child that sets the options, starts the worker and then idles like a GUI thread
    // until it is ended, or calls exit(0) after `exit_after` seconds like a closed window.
    void start(const std::string& screenshot, const std::string& log, double interval,
               double exit_after = -1) {
        child = fork();
        ASSERT_GE(child, 0);
        if (child > 0) return;
        int err = ::open((dir + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        CommonOptions& options = common_options();
        options.screenshot_path = screenshot;
        options.log_path = log;
        options.interval = interval;
        int status = start_automation(nullptr, 0, "tool", {"count", "fixed"}, [] {
            static std::atomic<int> count{0};
            return std::vector<std::string>{std::to_string(count++), "x"};
        });
        if (status != 0) std::exit(status); // as the program's driver ends
        if (exit_after >= 0) {
            std::this_thread::sleep_for(std::chrono::duration<double>(exit_after));
            std::exit(0);
        }
        for (;;) pause();
    }

    // Exit status, 128 + signal number when killed, -1 after the time-out.
    int wait_exit(double timeout = 10) {
        Clock::time_point start = Clock::now();
        int status = 0;
        while (seconds_since(start) < timeout) {
            if (waitpid(child, &status, WNOHANG) == child) {
                child = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    std::string read(const std::string& path) const {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::vector<std::string> log_lines() const {
        std::vector<std::string> lines;
        std::istringstream in(read(log_path));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The event column of every row after the header.
    std::vector<std::string> events() const {
        std::vector<std::string> lines = log_lines(), result;
        for (size_t i = 1; i < lines.size(); ++i) {
            size_t first = lines[i].find(',');
            size_t second = lines[i].find(',', first + 1);
            size_t third = lines[i].find(',', second + 1);
            result.push_back(lines[i].substr(second + 1, third - second - 1));
        }
        return result;
    }

    TempDir temp{"automation"};
    std::string dir = temp.path(), log_path = temp.file("out/log.csv");
    pid_t child = -1;
};

using Events = std::vector<std::string>;

TEST_F(AutomationRun, StopSignalsWakeTheSleepingWorkerWhichEndsWithTheShutdownRow) {
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        fs::remove(log_path);
        start("", log_path, 1000); // the worker sleeps until the next sample, far away
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        Clock::time_point sent = Clock::now();
        kill(child, signal_number);
        EXPECT_EQ(wait_exit(), 0);
        EXPECT_LT(seconds_since(sent), 3.0);
        std::vector<std::string> lines = log_lines();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "timestamp,app,event,count,fixed");
        EXPECT_NE(lines[1].find(",tool,sample,0,x"), std::string::npos) << lines[1];
        EXPECT_NE(lines[2].find(",tool,shutdown,,"), std::string::npos) << lines[2];
    }
}

TEST_F(AutomationRun, SamplesFollowTheIntervalUntilTheSignal) {
    start("", log_path, 0.3);
    std::this_thread::sleep_for(std::chrono::milliseconds(1050)); // samples at 0, .3, .6, .9
    kill(child, SIGTERM);
    EXPECT_EQ(wait_exit(), 0);
    Events events = this->events();
    ASSERT_GE(events.size(), 4u);
    EXPECT_LE(events.size(), 6u);
    EXPECT_EQ(events.back(), "shutdown");
    events.pop_back();
    EXPECT_EQ(events, Events(events.size(), "sample"));
}

TEST_F(AutomationRun, NormalExitWritesTheShutdownRowOnceWhileTheWorkerSleeps) {
    start("", log_path, 0.2, 0.5);
    EXPECT_EQ(wait_exit(), 0);
    Events events = this->events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(std::count(events.begin(), events.end(), "shutdown"), 1);
    EXPECT_EQ(events.back(), "shutdown");
}

TEST_F(AutomationRun, ForeignHeaderEndsTheProcessWithStatusTwo) {
    fs::create_directories(dir + "/out");
    std::ofstream(log_path) << "timestamp,app,event\nold\n";
    start("", log_path, 5);
    EXPECT_EQ(wait_exit(), 2);
    EXPECT_EQ(read(dir + "/stderr"),
              "error: logging file " + log_path +
                  " exists with different header 'timestamp,app,event', expected "
                  "'timestamp,app,event,count,fixed'; refusing to append/truncate\n");
    EXPECT_EQ(read(log_path), "timestamp,app,event\nold\n");
}

TEST_F(AutomationRun, PathsThatNameOneFileAreTheSameWhetherTheyExistOrNot) {
    fs::create_directories(dir + "/sub");
    std::ofstream(dir + "/log.csv") << "x";
    fs::create_hard_link(dir + "/log.csv", dir + "/hard.csv");
    fs::create_symlink("log.csv", dir + "/link.png");
    fs::create_symlink("sub/later.png", dir + "/dangling.csv");
    const std::string d = dir + "/";
    struct Case {
        std::string a, b;
        bool same;
    };
    const Case cases[] = {
        {d + "log.csv", d + "log.csv", true},
        {d + "log.csv", d + "./log.csv", true},
        {d + "log.csv", d + "sub/../log.csv", true},
        {d + "log.csv", d + "link.png", true},
        {d + "log.csv", d + "hard.csv", true},
        {d + "new.csv", d + "sub/../new.csv", true},        // neither exists yet
        {d + "dangling.csv", d + "sub/later.png", true},    // the link's target does not exist
        {d + "missing/a.csv", d + "missing/./a.csv", true}, // nor its directory
        {"ifpulse-never-made.csv", "./ifpulse-never-made.csv", true}, // relative, nothing there
        {d + "log.csv", d + "sub", false},
        {d + "new.csv", d + "new.png", false},
        {d + "log.csv", d + "new.csv", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(name_the_same_file(c.a, c.b), c.same) << c.a << " and " << c.b;
}

// Nothing is written into a file named twice: the log would overwrite the image or follow it.
TEST_F(AutomationRun, ScreenshotAndLogInOneFileEndTheProcessWithStatusTwo) {
    fs::create_directories(dir + "/out");
    fs::create_symlink("log.csv", dir + "/out/shot.png");
    start(dir + "/out/shot.png", log_path, 5);
    EXPECT_EQ(wait_exit(), 2);
    EXPECT_EQ(read(dir + "/stderr"), "error: --logging " + log_path + " and --screenshot " + dir +
                                         "/out/shot.png name the same file\n");
    EXPECT_FALSE(fs::exists(log_path));
}

TEST_F(AutomationRun, WithoutScreenshotOrLogNothingStartsAndSignalsKeepTheirEffect) {
    start("", "", 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(child, SIGINT);
    EXPECT_EQ(wait_exit(), 128 + SIGINT);
    EXPECT_FALSE(fs::exists(log_path));
}

} // namespace
