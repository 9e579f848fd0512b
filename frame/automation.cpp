#include "frame/automation.h"

#include "frame/capture.h"
#include "frame/event_log.h"
#include "frame/options.h"
#include "frame/output_file.h"
#include "frame/png_writer.h"
#include "frame/wait_scale.h"
#include "toolkit/render/text_escape.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Trivially destructible, so they stay valid while the process exits.
std::atomic<int> stop_requested{0};
static_assert(std::atomic<int>::is_always_lock_free, "the stop flag is set in a signal handler");
int wake_pipe[2] = {-1, -1}; // read end, write end

constexpr double capture_poll_seconds = 0.1; // the capture's end is looked for at least this often
constexpr int capture_write_poll_ms = 5;     // the same while a stop waits for the file
constexpr int stop_write_wait_ms = 500;      // the longest a stop waits for the file (a hung disk)

timespec monotonic_now() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

double seconds_until(timespec deadline, timespec now) {
    return static_cast<double>(deadline.tv_sec - now.tv_sec) +
           static_cast<double>(deadline.tv_nsec - now.tv_nsec) / 1e9;
}

void take_sample(SampleSource sample_values) {
    std::lock_guard<std::mutex> lock(log_mutex());
    write_row(event_log(), sample_values(), "sample");
}

// Set while the worker captures: a connection that breaks then (Xlib gets no memory for the
// image's reply, or the server went away) ends the run as a failed capture, not with Xlib's
// raw report.
std::atomic<bool> capturing{false};
XIOErrorHandler previous_io_error_handler = nullptr;

int on_x_io_error(Display* display) {
    if (capturing.load()) {
        // Xlib leaves errno as the failed read or allocation left it; only ENOMEM says more
        // than that the connection is gone.
        const char* reason =
            errno == ENOMEM ? std::strerror(ENOMEM) : "the connection to the X server was lost";
        std::fprintf(stderr, "error: cannot capture the window: %s\n", reason);
        write_shutdown(event_log());
        _exit(1);
    }
    return previous_io_error_handler ? previous_io_error_handler(display) : 0;
}

// A capture on a thread of its own: the worker stays free to answer a stop signal while the
// capture waits for a server that does not answer (stopped, or at the far end of a slow link).
// Lives as long as the process: the capture thread may still be inside Xlib when it ends.
struct CaptureJob {
    enum class Phase { reading, writing, finished, abandoned };
    std::mutex mutex;
    Phase phase = Phase::reading;
    bool ok = false;
    std::string error;
};

void wake_worker() {
    if (wake_pipe[1] < 0) return;
    const char byte = 1;
    ssize_t written = write(wake_pipe[1], &byte, 1);
    (void)written; // a full pipe already wakes the worker
}

void run_capture(Display* display, Window window, const XRenderer* frames, std::string path,
                 CaptureJob* job) {
    std::string error;
    capturing = true;
    bool ok = capture_window_png(display, window, frames, path, error, [job] {
        std::lock_guard<std::mutex> lock(job->mutex);
        if (job->phase == CaptureJob::Phase::abandoned) return false;
        job->phase = CaptureJob::Phase::writing;
        return true;
    });
    capturing = false;
    {
        std::lock_guard<std::mutex> lock(job->mutex);
        if (job->phase == CaptureJob::Phase::abandoned) return;
        job->phase = CaptureJob::Phase::finished;
        job->ok = ok;
        job->error = error;
    }
    wake_worker();
}

[[noreturn]] void end_after_capture(const AutomationPlan& plan, bool ok, const std::string& error) {
    if (ok && plan.verbosity >= 0)
        std::fprintf(stderr, "screenshot written to %s\n",
                     escape_controls(plan.screenshot_path).c_str());
    if (!ok) std::fprintf(stderr, "error: %s\n", escape_controls(error).c_str());
    write_shutdown(event_log());
    _exit(ok ? 0 : 1); // the GUI thread still runs: no exit hooks, no static destructors
}

[[noreturn]] void end_on_stop() {
    write_shutdown(event_log());
    _exit(0);
}

[[noreturn]] void capture_and_exit(Display* display, Window window, const AutomationPlan& plan) {
    auto* job = new CaptureJob;
    try {
        std::thread(run_capture, display, window, plan.frames, plan.screenshot_path, job).detach();
    } catch (const std::system_error&) { // no thread to be had: capture here, unstoppable
        std::string error;
        capturing = true;
        bool ok = capture_window_png(display, window, plan.frames, plan.screenshot_path, error);
        capturing = false;
        end_after_capture(plan, ok, error);
    }
    int waited_ms = 0; // for the file, since the stop
    for (;;) {
        const bool stop = stop_requested.load() != 0;
        CaptureJob::Phase phase;
        bool ok;
        std::string error;
        {
            std::lock_guard<std::mutex> lock(job->mutex);
            if (stop && job->phase == CaptureJob::Phase::reading)
                job->phase = CaptureJob::Phase::abandoned;
            phase = job->phase;
            ok = job->ok;
            error = job->error;
        }
        if (phase == CaptureJob::Phase::finished) end_after_capture(plan, ok, error);
        if (phase == CaptureJob::Phase::abandoned) end_on_stop();
        // A stop while the file is written waits for it (a local write, soon done), so that
        // the old file or the new one is there and no temporary is left behind; on a disk that
        // hangs, not for long.
        if (!stop) {
            sleep_on_pipe(wake_pipe[0], capture_poll_seconds);
        } else if (waited_ms < stop_write_wait_ms) {
            std::this_thread::sleep_for(std::chrono::milliseconds(capture_write_poll_ms));
            waited_ms += capture_write_poll_ms;
        } else {
            end_on_stop();
        }
    }
}

void install_stop_handler(int signal_number) {
    struct sigaction action = {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
}

} // namespace

double elapsed_seconds(timespec start, timespec now) {
    long long ns = (static_cast<long long>(now.tv_sec) - start.tv_sec) * 1000000000LL +
                   (static_cast<long long>(now.tv_nsec) - start.tv_nsec);
    return static_cast<double>(ns / 1000000) / 1000.0;
}

double effective_interval(double interval) {
    return std::max(interval, interval_floor_seconds);
}

double advance_next_sample(double next_sample, double interval, double elapsed) {
    interval = effective_interval(interval);
    double next = next_sample + interval;
    return elapsed >= next ? elapsed + interval : next;
}

double settle_wait_seconds() {
    return scaled_wait_seconds(settle_seconds);
}

double turn_wait(bool screenshot, bool logging, double next_sample, double elapsed) {
    if (!screenshot) return next_sample - elapsed;
    const double settle = settle_wait_seconds();
    if (logging && next_sample < settle) return next_sample - elapsed;
    return settle - elapsed;
}

Turn plan_turn(bool screenshot, bool logging, double interval, double next_sample, double elapsed) {
    Turn turn;
    turn.next_sample = next_sample;
    if (screenshot && elapsed >= settle_wait_seconds()) {
        turn.capture = true;
        return turn;
    }
    if (logging && elapsed >= next_sample) {
        turn.sample = true;
        turn.next_sample = advance_next_sample(next_sample, interval, elapsed);
    }
    turn.wait = turn_wait(screenshot, logging, turn.next_sample, elapsed);
    return turn;
}

timespec sleep_deadline(timespec now, double wait) {
    constexpr time_t latest = std::numeric_limits<time_t>::max();
    if (!(wait < static_cast<double>(latest - now.tv_sec - 1))) return timespec{latest, 0};
    double whole = std::floor(wait);
    timespec deadline = now;
    deadline.tv_sec += static_cast<time_t>(whole);
    deadline.tv_nsec += static_cast<long>((wait - whole) * 1e9);
    if (deadline.tv_nsec > 999999999) {
        deadline.tv_nsec -= 1000000000;
        deadline.tv_sec += 1;
    }
    return deadline;
}

int poll_timeout_ms(double remaining) {
    if (remaining > poll_wait_cap_seconds) return INT_MAX;
    return static_cast<int>(remaining * 1000) + 1;
}

void sleep_on_pipe(int fd, double wait) {
    timespec deadline = sleep_deadline(monotonic_now(), wait);
    for (;;) {
        double remaining = seconds_until(deadline, monotonic_now());
        if (remaining <= 0) return;
        pollfd wake = {fd, POLLIN, 0};
        if (poll(&wake, 1, poll_timeout_ms(remaining)) < 0 && errno == EINTR) continue;
        return;
    }
}

void on_stop_signal(int) {
    int saved_errno = errno;
    stop_requested.store(1);
    wake_worker();
    errno = saved_errno;
}

void automation_worker(Display* display, Window window, AutomationPlan plan,
                       SampleSource sample_values) {
    const bool screenshot = !plan.screenshot_path.empty();
    const bool logging = !plan.log_path.empty();
    const timespec t0 = monotonic_now();
    double next_sample = 0;
    if (logging) {
        take_sample(sample_values);
        next_sample = effective_interval(plan.interval);
    }
    while (stop_requested.load() == 0) {
        double elapsed = elapsed_seconds(t0, monotonic_now());
        Turn turn = plan_turn(screenshot, logging, plan.interval, next_sample, elapsed);
        if (turn.capture) capture_and_exit(display, window, plan);
        if (turn.sample) take_sample(sample_values);
        next_sample = turn.next_sample;
        if (turn.wait > 0) sleep_on_pipe(wake_pipe[0], turn.wait);
    }
    end_on_stop();
}

bool name_the_same_file(const std::string& a, const std::string& b) {
    struct stat first, second;
    if (stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    // Not both there yet: the files they would become, links and ".." followed where they exist.
    std::error_code ignored;
    auto resolved = [&](const std::string& path) {
        return std::filesystem::weakly_canonical(std::filesystem::absolute(final_target(path)),
                                                 ignored);
    };
    return resolved(a) == resolved(b);
}

int start_automation(Display* display, Window window, const std::string& app_name,
                     const std::vector<std::string>& columns, SampleSource sample_values,
                     const XRenderer* frames) {
    const CommonOptions& options = common_options();
    if (options.screenshot_path.empty() && options.log_path.empty()) return 0;
    AutomationPlan plan{options.screenshot_path, options.log_path, options.interval,
                        options.verbosity, frames};
    if (!plan.screenshot_path.empty() && !plan.log_path.empty() &&
        name_the_same_file(plan.screenshot_path, plan.log_path)) {
        std::fprintf(stderr, "error: --logging %s and --screenshot %s name the same file\n",
                     escape_controls(plan.log_path).c_str(),
                     escape_controls(plan.screenshot_path).c_str());
        return 2;
    }
    // Without it a stop signal would wait for the worker's next time-out (an interval, maybe).
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "error: cannot create a pipe for the automation worker: %s\n",
                     std::strerror(errno));
        return 1;
    }
    wake_pipe[0] = fds[0];
    wake_pipe[1] = fds[1];
    // Before the log exists: a stop signal from then on is answered with the shutdown row.
    install_stop_handler(SIGTERM);
    install_stop_handler(SIGINT);
    install_stop_handler(SIGHUP); // the terminal went away: end as a stop request does
    if (!plan.log_path.empty()) {
        std::string error;
        if (!open(event_log(), plan.log_path, app_name, columns, error)) {
            std::fprintf(stderr, "error: %s\n", escape_controls(error).c_str());
            return 2;
        }
        std::atexit([] { write_shutdown(event_log()); });
    }
    if (!plan.screenshot_path.empty())
        previous_io_error_handler = XSetIOErrorHandler(on_x_io_error);
    std::thread(automation_worker, display, window, std::move(plan), sample_values).detach();
    return 0;
}
