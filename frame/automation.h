#pragma once
// The automation worker: sampled log rows every --interval seconds and a screenshot of the
// window once it has settled, on a detached thread that ends the process itself.
#include <X11/Xlib.h>

struct XRenderer;

#include <ctime>
#include <string>
#include <vector>

constexpr double settle_seconds = 2.0;            // from the worker's start to the capture
constexpr double poll_wait_cap_seconds = 2147483; // largest whole seconds whose ms fit an int
// The shortest time between samples, whatever --interval says: below it elapsed + interval
// can equal elapsed, and every wait would be 0.
constexpr double interval_floor_seconds = 0.001;

// The values of one sample row, one per log column; called on the worker thread.
using SampleSource = std::vector<std::string> (*)();

// What the worker was asked for: the automation options, copied at start.
struct AutomationPlan {
    std::string screenshot_path; // empty: no screenshot
    std::string log_path;        // empty: no log
    double interval = 5.0;       // seconds between samples
    int verbosity = 0;           // negative: no screenshot confirmation
    // The window's renderer, whose back buffer the screenshot reads; none: the window itself.
    const XRenderer* frames = nullptr;
};

// Called once right after the main window is created, before it is mapped. Does nothing without
// --screenshot and --logging. Refuses a screenshot and a log that name the same file, and a log
// that cannot be opened (with `columns`, rows of `app_name`): "error: ..." on standard error and
// the exit status 2 returned, before anything is written; a start without descriptors for the
// worker's wake pipe returns 1 after "error: ...". Otherwise registers the log's shutdown row at
// exit, installs on_stop_signal for SIGTERM, SIGINT and SIGHUP, starts the detached worker and
// returns 0. With `frames` the screenshot is read from that renderer's back buffer.
int start_automation(Display* display, Window window, const std::string& app_name,
                     const std::vector<std::string>& columns, SampleSource sample_values,
                     const XRenderer* frames = nullptr);

// Whether two paths name one file: the same file when both exist (hard links too), else the same
// resolved path (a link to the other, "./x" and "x", "d/../x"). Reads the file system.
bool name_the_same_file(const std::string& a, const std::string& b);

// The handler of SIGTERM, SIGINT and SIGHUP (a closed terminal): sets the stop flag and wakes the
// worker.
void on_stop_signal(int signal_number);

// The thread body; ends the process with status 0 (screenshot written, stop signal) or 1
// (screenshot failed), after the shutdown row. The capture runs on a thread of its own, so a stop
// signal ends the process at once even while the capture waits for the server; only the writing
// of the file, once the image is read, is waited for (half a second at most).
[[noreturn]] void automation_worker(Display* display, Window window, AutomationPlan plan,
                                    SampleSource sample_values);

// Schedule rules, pure.

// The settle the worker keeps: settle_seconds, shortened only by a test's wait scale
// (wait_scale.h).
double settle_wait_seconds();

// What one turn of the worker does at `elapsed` seconds.
struct Turn {
    bool capture = false;   // take the screenshot and end the process
    bool sample = false;    // write a sample row
    double next_sample = 0; // when the following sample is due
    double wait = 0;        // then sleep this long (nothing when not positive)
};
Turn plan_turn(bool screenshot, bool logging, double interval, double next_sample, double elapsed);

// The interval the worker keeps: the requested one, at least interval_floor_seconds.
double effective_interval(double interval);
// Seconds since `start`, from whole milliseconds.
double elapsed_seconds(timespec start, timespec now);
// The sample time after a sample at `elapsed`: one effective interval on, or one after `elapsed`
// when the worker fell behind, so missed samples are skipped rather than written in a burst.
double advance_next_sample(double next_sample, double interval, double elapsed);
// How long to sleep after a turn at `elapsed` (nothing to do when not positive): until the next
// sample, or the capture, whichever a screenshot run meets first.
double turn_wait(bool screenshot, bool logging, double next_sample, double elapsed);
// `now` plus `wait` seconds; waits beyond the clock's range give the latest instant.
timespec sleep_deadline(timespec now, double wait);
// poll's time-out for the remaining seconds, ending just after the deadline.
int poll_timeout_ms(double remaining);

// Sleeps for `wait` seconds or until input on `fd` (a negative fd: time only).
void sleep_on_pipe(int fd, double wait);
