#pragma once
// Runs the built ifpulse under the test binary's private Xvfb, optionally with a controlled
// counter file: in a private mount namespace /proc is replaced by a directory that links every
// entry of a fresh proc mount except net, whose dev file is the test's fixture. Drives the
// window with xdotool and client messages and collects stdout, stderr, status and files.
#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include "app/layout.h"
#include "toolkit/render/color.h"

#include <X11/Xlib.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

// The two header lines of the kernel's counter file.
extern const char* const counter_file_header;
// One interface line: the name, then the sixteen counters.
std::string counter_line(const std::string& name, const std::vector<unsigned long long>& counters);
// A line whose fault counters are rx_errs, rx_drop, tx_errs, tx_drop (bytes 1000 / 2000).
std::string fault_line(const std::string& name, unsigned long long rx_errs,
                       unsigned long long rx_drop, unsigned long long tx_errs,
                       unsigned long long tx_drop);
// A counter file of a quiet lo, then each interface with its errors (rx) and drops (tx).
struct Faults {
    std::string name;
    unsigned long long errors = 0, drops = 0;
};
std::string counters_of(const std::vector<Faults>& interfaces);

// Lowers a running process's limit on open files to its lowest free descriptor, so that its
// next open fails with EMFILE; restore_descriptors gives it room again.
void starve_of_descriptors(pid_t pid);
void restore_descriptors(pid_t pid);

// Root and mount namespaces are available (false: counter-controlled runs must be skipped).
bool can_fake_counters();

// Label bands of the window layout.
using TextBand = LayoutRect;
constexpr TextBand status_band = window_layout.status;
constexpr TextBand summary_band = window_layout.summary;

struct RunSetup {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env; // set in the child; SLATEUI_* start unset
    std::vector<std::string> unset_env;                   // removed from the child's environment
    bool fake_counters = true; // replace /proc/net/dev with the fixture below
    bool counters_present = true;
    std::string counters; // initial contents of the fixture
    std::string display;  // empty: the test binary's private server
    int depth = 24;       // with display empty: the private server of this depth
    // Standard output: a file read by out(), closed, a pipe that is full and never read, a
    // pipe whose reader is gone, or a pseudo-terminal read by terminal_out().
    enum class Output { file, closed, full_pipe, broken_pipe, terminal };
    Output output = Output::file;
    bool close_stderr = false;
    int small_fs_kib = 0; // a tmpfs of this size at dir()/small, mounted for the program only
    std::vector<std::pair<std::string, std::string>> files; // created in dir() before the start
    std::function<void(const std::string& dir)> prepare;    // run on dir() after the files
    // A command the program is started through (e.g. ip netns exec NAME), its arguments included.
    std::vector<std::string> launcher;
    int open_files_through = 0; // > 2: descriptors 3..this are open when the program starts
    // /dev is a tmpfs of the program's own holding copies of the usual nodes (null, zero, full,
    // random, urandom): a write that goes wrong harms a copy, never the machine's device.
    bool private_dev = false;
    int open_files_limit = 0; // > 0: the program starts with RLIMIT_NOFILE this low
    // In (0, 1]: the program's fixed waits (the one-second sample period, the settle before a
    // screenshot, the capture's pauses) run this much shorter, through SLATEUI_TEST_WAIT_SCALE
    // (frame/wait_scale.h); rates stay per period, so the output reads as a real run's. 0: real
    // timing, for the tests of the cadence and the settle themselves. --interval is not scaled.
    double wait_scale = 0;
};

// A scale for runs that only wait for the schedule to move on: a sample every 100 ms.
constexpr double fast_waits = 0.1;
// A sample every 250 ms: room for a test to change the counters between two samples, or for a
// read of the window to fall between two repaints.
constexpr double paced_waits = 0.25;
// How long `periods` sample periods last at that scale, in milliseconds: for what must not
// happen over a few samples, which no condition can show.
constexpr int fast_periods_ms(int periods) {
    return static_cast<int>(periods * 1000 * fast_waits);
}

// A suite of runs over the counter fixture counters_a, skipped where counters cannot be faked.
class CounterRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!can_fake_counters()) GTEST_SKIP() << "needs root for a private mount namespace";
    }
    static RunSetup setup_with(std::vector<std::string> args);
    // The same on the shortened schedule of fast_waits.
    static RunSetup fast_setup_with(std::vector<std::string> args);
};

// Whether a run may start with descriptors up to `fd` open: the hard RLIMIT_NOFILE is above it
// or (as root) can be raised there.
bool can_open_files_through(int fd);

class ProgramRun {
  public:
    explicit ProgramRun(const RunSetup& setup);
    ~ProgramRun(); // kills a program that is still running, removes the work directory
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    const std::string& dir() const { return dir_; } // scratch directory for logs and screenshots
    pid_t pid() const { return pid_; }

    // Fixture changes, each atomic for the reader (write-then-rename).
    void set_counters(const std::string& contents);
    void remove_counters();
    std::string counters_path() const;
    // A path of dir() as the program sees it in its own mount namespace (its tmpfs included).
    std::string program_path(const std::string& relative) const;

    // The program's top-level window once it is mapped (0 after the timeout).
    Window wait_for_window(double timeout_seconds = 20);
    Window window() const { return window_; }
    void click(int x, int y, int button = 1);
    // A mouse button pressed and released as two steps, each at its own point.
    void press(int x, int y, int button = 1);
    void release(int x, int y, int button = 1);
    void move_pointer(int x, int y);
    void key(const std::string& keysym_names); // one or more X keysym names, blank-separated
    void send_client_message(bool delete_window);
    void close_window() { send_client_message(true); }

    // Exit status (128 + signal when killed), or -1 when it did not end in time.
    int wait_exit(double timeout_seconds = 20);
    bool running();
    std::string out() const;
    std::string err() const;
    // Waits until stdout holds the text at least `times` times.
    bool wait_for_out(const std::string& text, double timeout_seconds = 20, int times = 1);
    // Waits until the file of dir() (a log) has at least `lines` lines.
    bool wait_for_lines(const std::string& relative, size_t lines, double timeout_seconds = 20);
    Rgb pixel(int x, int y); // read back from the program's window
    // The unthemed window shows exactly this one-line text in a label's band.
    bool shows_text(const TextBand& band, const std::string& text);
    // Waits until the band shows one of the texts; its index, or -1 after the timeout.
    int wait_for_text(const TextBand& band, const std::vector<std::string>& texts,
                      double timeout_seconds = 20);
    // With Output::full_pipe: reads what is waiting in the pipe and returns everything the
    // program has written to it so far, the filler left out.
    std::string drain_stdout_pipe();
    // With Output::terminal: what the program has written to the terminal so far, and Ctrl-S
    // (its output stopped: further writes wait until it is started again).
    std::string terminal_out();
    void stop_terminal_output();

  private:
    std::string dir_;
    Display* x_; // where the window is looked for
    pid_t pid_ = -1;
    int status_ = -1;
    Window window_ = 0;
    int stdout_pipe_ = -1;   // read end of a full stdout pipe
    size_t filler_left_ = 0; // filler bytes still ahead of the program's output in the pipe
    std::string piped_out_;
    int terminal_master_ = -1, terminal_slave_ = -1;
    std::string terminal_out_;
};

// An Xvfb of the test's own beside the private one, for a server that goes away under the
// program. Killed with the object.
class ExtraXServer {
  public:
    // Xvfb's -screen 0 value; a non-zero limit caps the server's address space (RLIMIT_AS).
    explicit ExtraXServer(const std::string& screen = "1280x1024x24", rlim_t memory_limit = 0);
    ~ExtraXServer();
    ExtraXServer(const ExtraXServer&) = delete;
    ExtraXServer& operator=(const ExtraXServer&) = delete;
    const std::string& name() const { return name_; } // ":N"; empty when it did not start
    void kill_now();                                  // SIGKILL, reaped
    void stop();   // SIGSTOP: the server answers nothing until resumed
    void resume(); // SIGCONT

  private:
    pid_t pid_ = -1;
    std::string name_;
};

// A window manager on the private server (the command run with DISPLAY set to it), ready once
// it has announced itself on the root window (_NET_SUPPORTING_WM_CHECK). Stopped with the object.
class WindowManager {
  public:
    explicit WindowManager(const std::string& command);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    bool ready() const { return ready_; }

  private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

// The child of the root window that holds the window: the window manager's frame, or the window
// itself when nothing reparented it.
Window top_level_of(Window window);

// A window property of the private server as an array of format-32 items (longs in Xlib) or a
// text, and its type.
struct Property {
    Atom type = None;
    std::vector<long> items;
    std::string text; // format 8
};
Property read_property(Window window, const char* name);

// Fixtures shared by the end-to-end tests.
extern const std::string console_table_header; // the first line of every console table
// Points of the window layout that the tests click: the widgets' centres, the check on its box.
constexpr int bottom_row_y = centre_y(window_layout.refresh);
constexpr int top_entry_x = centre_x(window_layout.top_entry);
constexpr int show_all_x = window_layout.show_all.x + 8;
constexpr int refresh_x = centre_x(window_layout.refresh);
constexpr int stop_x = centre_x(window_layout.stop);
constexpr int example_x = centre_x(window_layout.example);
// Two readings of lo, eth0 and wlan0; b is a's counters after some faults.
std::string counters_a();
std::string counters_b();

// The n-th (from 1) console table in a program's output, its header and rows only; "" when
// fewer tables were printed.
std::string nth_console_table(const std::string& out, int n);

// The raw pixels of a rectangle of a window on the private server, rows top first (empty when
// it cannot be read).
std::vector<unsigned long> window_pixels(Window window, int x, int y, int width, int height);

// The same rectangle once the program has painted into it (a pixel other than the background)
// and it has stayed the same for 100 ms; after 10 s, the last read.
std::vector<unsigned long> settled_pixels(Window window, int x, int y, int width, int height,
                                          unsigned long background = 0xffffff);
// The same for a rectangle of the window layout.
inline std::vector<unsigned long> settled_pixels(Window window, const LayoutRect& r,
                                                 unsigned long background = 0xffffff) {
    return settled_pixels(window, r.x, r.y, r.width, r.height, background);
}

// The log's header, and its rows as a finished run writes them.
extern const std::string log_header;
// A sample row: both byte totals, or both empty (the counters could not be read).
bool is_sample_row(const std::string& line);
bool is_shutdown_row(const std::string& line);
// Expects the log of a finished run: the header, whole sample rows, then one shutdown row,
// last. Gives the number of sample rows.
size_t expect_complete_log(const std::string& log);
// Sanitizer reports and X errors would show up here; Xlib's own last words are allowed.
void expect_no_crash_report(const std::string& err);
// The four rates and the total of the interface's row in a console table; empty without one.
std::vector<double> console_row(const std::string& table, const std::string& name);
// A table of counters_b measured against counters_a after a gap of min..max seconds: the totals,
// and every rate the increase divided by one and the same elapsed time.
::testing::AssertionResult shows_a_to_b_over(const std::string& table, double min_seconds,
                                             double max_seconds);

// Asks `condition` every `poll_ms` until it holds; false after the timeout.
bool wait_until(const std::function<bool()>& condition, double timeout_seconds = 20,
                int poll_ms = 20);
void pause_ms(int ms);
std::vector<std::string> lines_of(const std::string& text);
std::string read_file(const std::string& path);
int count_occurrences(const std::string& text, const std::string& needle);
// Runs a shell command with DISPLAY set to the private server; returns its exit status.
int run_command(const std::string& command);
