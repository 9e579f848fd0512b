#pragma once
// Runs the built ifpulse under the test binary's private Xvfb, optionally with a controlled
// counter file: in a private mount namespace /proc is replaced by a directory that links every
// entry of a fresh proc mount except net, whose dev file is the test's fixture. Drives the
// window with xdotool and client messages and collects stdout, stderr, status and files.
#include "toolkit/render/color.h"

#include <X11/Xlib.h>
#include <sys/types.h>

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

// Root and mount namespaces are available (false: counter-controlled runs must be skipped).
bool can_fake_counters();

struct RunSetup {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env; // set in the child; SLATEUI_* start unset
    bool fake_counters = true; // replace /proc/net/dev with the fixture below
    bool counters_present = true;
    std::string counters; // initial contents of the fixture
};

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

    // The program's top-level window once it is mapped (0 after the timeout).
    Window wait_for_window(double timeout_seconds = 20);
    Window window() const { return window_; }
    void click(int x, int y, int button = 1);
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
    Rgb pixel(int x, int y); // read back from the program's window

  private:
    std::string dir_;
    pid_t pid_ = -1;
    int status_ = -1;
    Window window_ = 0;
};

std::string read_file(const std::string& path);
int count_occurrences(const std::string& text, const std::string& needle);
// Runs a shell command with DISPLAY set to the private server; returns its exit status.
int run_command(const std::string& command);
