/*
 * Runs the built program end to end and observes it from outside. The ProgramRun constructor fills
 * a temporary work directory, prepares a ChildPlan, forks, and in the child redirects output, sets
 * up private mounts and limits as asked, and executes the program. Tests then drive it with X
 * requests and xdotool and read back files, a pipe, a terminal or window pixels. running() reaps
 * the child and stores its status, on which the waiting methods rely; input and pixel methods need
 * wait_for_window to have set window_ first. The free functions build counter fixtures and check
 * console tables and logs against them.
 */
#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include "support/e2e.h"

#include "frame/wait_scale.h"
#include "support/child_start.h"
#include "support/xvfb.h"
#include "toolkit/render/x_error_trap.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

// Has the layout of Linux's /proc/net/dev: eight receive columns, then eight transmit columns, the
// order in which counter_line's values must come.
const char* const counter_file_header =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
    "drop fifo colls carrier compressed\n";

std::string counter_line(const std::string& name, const std::vector<unsigned long long>& counters) {
    std::string line = name;
    line += ':';
    for (unsigned long long c : counters) {
        line += ' ';
        line += std::to_string(c);
    }
    line += '\n';
    return line;
}

// Errors and drops are the third and fourth value of each half of eight. Bytes and packets stay
// fixed, so only the fault counters differ between fixtures.
std::string fault_line(const std::string& name, unsigned long long rx_errs,
                       unsigned long long rx_drop, unsigned long long tx_errs,
                       unsigned long long tx_drop) {
    return counter_line(
        name, {1000, 10, rx_errs, rx_drop, 0, 0, 0, 0, 2000, 20, tx_errs, tx_drop, 0, 0, 0, 0});
}

// A Faults entry's errors go to the receive side and its drops to the transmit side; the other
// fault counters stay zero.
std::string counters_of(const std::vector<Faults>& interfaces) {
    std::string text = std::string(counter_file_header) + fault_line("lo", 0, 0, 0, 0);
    for (const Faults& f : interfaces) text += fault_line(f.name, f.errors, 0, 0, f.drops);
    return text;
}

const std::string console_table_header =
    "INTERFACE          RX-ERR/s  RX-DROP/s   TX-ERR/s  TX-DROP/s TOTAL ERRORS\n";

std::string counters_a() {
    return std::string(counter_file_header) + fault_line("lo", 0, 0, 0, 0) +
           fault_line("eth0", 1, 2, 3, 4) + fault_line("wlan0", 0, 0, 0, 0);
}

// Compared with counters_a, eth0 gains 10 receive errors and 20 receive drops, and wlan0 gains 5
// receive errors and 7 transmit drops. shows_a_to_b_over has these increases written out, so the
// two must change together.
std::string counters_b() {
    return std::string(counter_file_header) + fault_line("lo", 0, 0, 0, 0) +
           fault_line("eth0", 11, 22, 3, 4) + fault_line("wlan0", 5, 0, 0, 7);
}

// Finds the first line whose first field is exactly the name and reads four rates and the total. A
// missing row and a row with a field that is not a number both give an empty vector, which callers
// must test before indexing.
std::vector<double> console_row(const std::string& table, const std::string& name) {
    for (const std::string& line : lines_of(table)) {
        std::istringstream fields(line);
        std::string first;
        std::vector<double> values(5);
        if (!(fields >> first) || first != name) continue;
        for (double& v : values)
            if (!(fields >> v)) return {};
        return values;
    }
    return {};
}

::testing::AssertionResult shows_a_to_b_over(const std::string& table, double min_seconds,
                                             double max_seconds) {
    struct Want {
        const char* name;
        double increases[4];
        double total;
    };
    // The increases are counters_b minus counters_a; the totals are the absolute sums in
    // counters_b, for eth0 11 + 22 + 3 + 4 = 40.
    const Want wants[] = {{"eth0", {10, 20, 0, 0}, 40}, {"wlan0", {5, 0, 0, 7}, 12}};
    std::vector<double> eth0 = console_row(table, "eth0");
    if (eth0.empty() || eth0[1] <= 0) return ::testing::AssertionFailure() << "no rates: " << table;
    // The table does not tell its interval, so it is worked out from eth0's 20 new receive drops:
    // a printed rate of 10.0 means 2 seconds. The other rates are then checked against that same
    // interval.
    double elapsed = 20 / eth0[1];
    // A rate is printed to a tenth: 20 / 0.05 of it puts the elapsed time within 5 % or so.
    if (elapsed < min_seconds * 0.95 || elapsed > max_seconds * 1.05)
        return ::testing::AssertionFailure() << "elapsed " << elapsed << " s: " << table;
    for (const Want& want : wants) {
        std::vector<double> row = console_row(table, want.name);
        if (row.empty())
            return ::testing::AssertionFailure() << "no " << want.name << ": " << table;
        // Allows half of the last printed digit, 0.05, and a little for floating point. Over 2
        // seconds eth0 must show about 5.0, 10.0, 0.0 and 0.0.
        for (int i = 0; i < 4; ++i)
            if (std::abs(row[i] - want.increases[i] / elapsed) > 0.051)
                return ::testing::AssertionFailure()
                       << want.name << " rate " << i << " is not per second: " << table;
        if (row[4] != want.total)
            return ::testing::AssertionFailure() << want.name << " total: " << table;
    }
    return ::testing::AssertionSuccess();
}

// The n-th (from 1) console table printed so far, or "" when there are fewer.
std::string nth_console_table(const std::string& out, int n) {
    size_t at = std::string::npos;
    for (int i = 0; i < n; ++i) {
        // Searching from at + 1 passes the header just found; from at itself the same table would
        // be found again.
        at = out.find(console_table_header, at == std::string::npos ? 0 : at + 1);
        if (at == std::string::npos) return "";
    }
    // A table reaches to the next header, or to the end of the output when it is the newest one.
    size_t end = out.find(console_table_header, at + 1);
    std::string table = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // Only the table's own lines: stop at the first line that is not a row.
    size_t cut = table.find("\nifpulse:");
    if (cut == std::string::npos) cut = table.find("\npeak ");
    // The cut is at a newline, and the + 1 keeps it, so the last row stays a complete line.
    return cut == std::string::npos ? table : table.substr(0, cut + 1);
}

const std::string log_header = "timestamp,app,event,rx_bytes,tx_bytes";

// The two byte columns are both filled or both empty: a row ending in "sample,12,34" or "sample,,"
// matches, one ending in "sample,12," does not.
bool is_sample_row(const std::string& line) {
    static const std::regex row(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ,ifpulse,sample,(\d+,\d+|,))");
    return std::regex_match(line, row);
}

bool is_shutdown_row(const std::string& line) {
    static const std::regex row(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ,ifpulse,shutdown,,)");
    return std::regex_match(line, row);
}

// Returns the number of rows between the header and the last row. The expectations do not stop the
// function, so a malformed row is reported and still counted.
size_t expect_complete_log(const std::string& log) {
    EXPECT_FALSE(log.empty());
    if (log.empty()) return 0;
    // lines_of drops the newlines, so a row cut short could pass for a whole one later; only the
    // raw text shows it.
    EXPECT_EQ(log.back(), '\n') << "the last row is torn";
    std::vector<std::string> lines = lines_of(log);
    EXPECT_EQ(lines[0], log_header);
    size_t samples = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        bool last = i + 1 == lines.size();
        if (last) {
            EXPECT_TRUE(is_shutdown_row(lines[i])) << "last row: " << lines[i];
        } else {
            EXPECT_TRUE(is_sample_row(lines[i])) << "row " << i << ": " << lines[i];
            ++samples;
        }
    }
    // With the header alone the loop never runs, and this check is what reports the missing last
    // row.
    EXPECT_GE(lines.size(), 2u) << "no shutdown row";
    return samples;
}

// Looks for the marks of sanitizer reports, of the undefined-behaviour sanitizer's messages and of
// Xlib's default error handler.
void expect_no_crash_report(const std::string& err) {
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    EXPECT_EQ(err.find("X Error"), std::string::npos) << err;
}

// Tests the condition before the clock, so it is tried at least once even with a zero timeout, and
// once more after the last sleep. The wait can overrun by one poll interval and by the time the
// condition itself takes.
bool wait_until(const std::function<bool()>& condition, double timeout_seconds, int poll_ms) {
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (condition()) return true;
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >=
            timeout_seconds)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
    }
}

void pause_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A final newline adds no empty line: "a\nb\n" and "a\nb" both give two lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void write_file(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

// Call it straight after the failed step, while errno still holds the reason. _exit skips the exit
// handlers and stdio buffers copied from the test process; status 120 sets a failed setup apart in
// wait_exit.
[[noreturn]] void child_fail(const char* what) {
    write_failure("e2e setup failed", what, errno);
    _exit(120);
}

// The usual device nodes, copied into a private /dev.
const char* const dev_nodes[] = {"/dev/null", "/dev/zero", "/dev/full", "/dev/random",
                                 "/dev/urandom"};

// Everything the child of a run needs, built before the fork (see support/child_start.h).
struct ChildPlan {
    std::string out_path, err_path;
    std::string real_proc, fake_proc;             // the fresh proc mount and the fake /proc
    std::string real_proc_entry, fake_proc_entry; // the same, each with a trailing slash
    std::string net_dir, fake_net;                // the fixture's net/ and its link in /proc
    std::string small_dir, small_options;         // the small tmpfs and its mount options
    // Indexed like dev_nodes; private_dev reads both arrays with the same index.
    struct stat dev_info[std::size(dev_nodes)] = {};
    int dev_error = 0; // errno of a failed stat of a node, or 0
    ChildEnvironment environment;
    std::vector<std::string> command; // the launcher, the program, its arguments
    // Points into the strings of command, which must not change once this is filled.
    std::vector<char*> argv;
    // Points into environment.pointers, so it lives and dies with environment.
    char* const* envp = nullptr;
};

ChildPlan plan_child(const RunSetup& setup, const std::string& dir, const std::string& display) {
    ChildPlan plan;
    plan.out_path = dir + "/stdout";
    plan.err_path = dir + "/stderr";
    plan.real_proc = dir + "/proc2";
    plan.fake_proc = dir + "/fakeproc";
    // join_into only concatenates two strings, so the slash has to be there already.
    plan.real_proc_entry = plan.real_proc + "/";
    plan.fake_proc_entry = plan.fake_proc + "/";
    plan.net_dir = dir + "/net";
    plan.fake_net = plan.fake_proc + "/net";
    plan.small_dir = dir + "/small";
    plan.small_options = "size=" + std::to_string(setup.small_fs_kib) + "k";
    // Read in the parent, before a tmpfs hides the real nodes from the child. The loop stops at
    // the first failure and leaves its errno for private_dev to report.
    if (setup.private_dev)
        for (size_t i = 0; i < std::size(dev_nodes) && !plan.dev_error; ++i)
            if (stat(dev_nodes[i], &plan.dev_info[i]) != 0) plan.dev_error = errno;
    ChildEnvironment& environment = plan.environment;
    environment = current_environment();
    set_variable(environment, "DISPLAY", display);
    // Values inherited from the shell that started the tests would otherwise reach the program. A
    // test that wants one gives it in setup.env, which is applied later.
    for (const char* name : {"SLATEUI_THEME", "SLATEUI_RENDER_MODE", "SLATEUI_ROUNDED",
                             "SLATEUI_NO_CACHE", wait_scale_variable})
        unset_variable(environment, name);
    if (setup.wait_scale > 0)
        set_variable(environment, wait_scale_variable, std::to_string(setup.wait_scale));
    // The order decides conflicts: a name in both unset_env and env ends up set, and env also
    // overrides DISPLAY and the wait scale chosen above.
    for (const std::string& name : setup.unset_env) unset_variable(environment, name);
    for (const auto& [name, value] : setup.env) set_variable(environment, name, value);
    // Taken after the last edit, because any further set or unset could leave these pointers
    // dangling.
    plan.envp = environment_pointers(environment);
    // A launcher's words come before the program, so it receives the program's path and arguments
    // as its own; without one the program itself is argv[0].
    plan.command = setup.launcher;
    plan.command.push_back(IFPULSE_BINARY);
    plan.command.insert(plan.command.end(), setup.args.begin(), setup.args.end());
    plan.argv = argv_of(plan.command);
    // The plan is moved or built in place here. Moving a vector leaves its elements where they
    // are, so argv and envp stay valid; a copy of the plan would still point into the original's
    // strings.
    return plan;
}

// In the child, before exec: /proc becomes a directory that links every entry of a fresh proc
// mount except net, which points at the work directory's net/ (holding the fixture dev file).
void replace_proc(const ChildPlan& plan) {
    if (unshare(CLONE_NEWNS) != 0) child_fail("unshare");
    // A new namespace may still share mount events with the old one. Making every mount private
    // first keeps the mounts below from appearing on the host.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) child_fail("private /");
    mkdir(plan.real_proc.c_str(), 0755);
    mkdir(plan.fake_proc.c_str(), 0755);
    // Needs a place of its own, because the bind mount at the end covers /proc and the links must
    // still lead to a live proc.
    if (mount("proc", plan.real_proc.c_str(), "proc", 0, nullptr) != 0) child_fail("mount proc");
    int d = open(plan.real_proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0) child_fail("opendir");
    alignas(dirent64) char entries[8192];
    // getdents64 fills the stack buffer directly, where opendir would allocate memory after the
    // fork. It returns 0 at the end of the directory, and each call may bring many records.
    for (ssize_t n; (n = getdents64(d, entries, sizeof entries)) != 0;) {
        if (n < 0) child_fail("readdir");
        for (ssize_t at = 0; at < n;) {
            const dirent64* e = reinterpret_cast<const dirent64*>(entries + at);
            // Records vary in length. Advancing before the name test lets the continue below move
            // on to the next record.
            at += e->d_reclen;
            const char* name = e->d_name;
            // The directory has its own "." and "..", and net gets its separate link after the
            // loop.
            if (!std::strcmp(name, ".") || !std::strcmp(name, "..") || !std::strcmp(name, "net"))
                continue;
            char from[PATH_MAX], to[PATH_MAX];
            if (!join_into(from, sizeof from, plan.real_proc_entry.c_str(), name) ||
                !join_into(to, sizeof to, plan.fake_proc_entry.c_str(), name)) {
                // join_into does not set errno, so the reason for child_fail is given by hand.
                errno = ENAMETOOLONG;
                child_fail("symlink");
            }
            if (symlink(from, to) != 0) child_fail("symlink");
        }
    }
    close(d);
    if (symlink(plan.net_dir.c_str(), plan.fake_net.c_str()) != 0) child_fail("net link");
    // Comes last, when all links exist: from here on /proc/net/dev leads to the fixture, and the
    // other entries lead to the fresh proc mount.
    if (mount(plan.fake_proc.c_str(), "/proc", nullptr, MS_BIND, nullptr) != 0)
        child_fail("bind /proc");
}

// In the child, inside its mount namespace: a tmpfs over /dev with copies of the usual nodes.
void private_dev(const ChildPlan& plan) {
    // The parent only recorded this error; putting it back into errno lets child_fail name the
    // true cause.
    if (plan.dev_error) {
        errno = plan.dev_error;
        child_fail("stat");
    }
    // From here the host's nodes are out of sight, so mknod works from the modes and device
    // numbers that plan_child saved.
    if (mount("tmpfs", "/dev", "tmpfs", MS_NOSUID, "mode=0755") != 0) child_fail("mount /dev");
    for (size_t i = 0; i < std::size(dev_nodes); ++i)
        if (mknod(dev_nodes[i], plan.dev_info[i].st_mode, plan.dev_info[i].st_rdev) != 0)
            child_fail("mknod");
}

Display* x() {
    return test_display();
}

// Tries the direct children first and then searches below each of them, returning 0 when nothing
// matches.
Window find_window_named(Display* display, Window parent, const char* name) {
    Window root, parent_out, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &parent_out, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* window_name = nullptr;
        if (XFetchName(display, children[i], &window_name) && window_name) {
            // The title may go on to say which network namespace is shown.
            if (std::strncmp(window_name, name, std::strlen(name)) == 0) {
                // A named window that is not yet viewable is passed over, so that wait_for_window
                // goes on polling until it is on the screen.
                XWindowAttributes a;
                if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable)
                    found = children[i];
            }
            XFree(window_name);
        }
    }
    // A window manager reparents top-level windows into frames of its own.
    for (unsigned int i = 0; i < count && !found; ++i)
        found = find_window_named(display, children[i], name);
    if (children) XFree(children);
    return found;
}

// Fills a pipe to the brim so the next write blocks; returns the bytes written.
size_t fill_pipe(int fd) {
    int flags = fcntl(fd, F_GETFL);
    // Without this the write that finds the pipe full would hang the test itself.
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const std::string chunk(4096, '.');
    size_t filled = 0;
    // A write refused for lack of room is tried again at half the size, 4096, 2048 and so on down
    // to 1. Only when not even one byte fits does size reach 0 and end the loop.
    for (size_t size = chunk.size(); size > 0;) {
        ssize_t n = write(fd, chunk.data(), size);
        if (n > 0)
            filled += static_cast<size_t>(n);
        else
            size /= 2;
    }
    // The flag belongs to the open pipe end, which the child shares. Left set, the program's
    // writes would fail instead of blocking.
    fcntl(fd, F_SETFL, flags);
    return filled;
}

// A pseudo-terminal whose master the test reads without blocking; the slave becomes the
// program's standard output (never its controlling terminal).
void open_terminal(int& master, int& slave) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
}

pid_t start_xvfb(const std::string& screen, std::string& name, rlim_t memory_limit) {
    int fds[2];
    // Plain pipe, without close-on-exec: Xvfb must inherit the write end to report on it.
    if (pipe(fds) != 0) return -1;
    // Made before the fork, so that the child need not allocate.
    const std::string fd = std::to_string(fds[1]);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        // The limit on address space survives the exec and so applies to the server itself.
        if (memory_limit) {
            rlimit limit{memory_limit, memory_limit};
            setrlimit(RLIMIT_AS, &limit);
        }
        // With -displayfd the server picks a free display and writes its number once it is ready,
        // so reading the number also waits for the start.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's write end closed, a server that dies early gives end of file; otherwise
    // the read below would wait forever.
    close(fds[1]);
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') name += c;
    close(fds[0]);
    // "99" becomes ":99"; an empty name means that no display number arrived.
    if (!name.empty()) name = ":" + name;
    return pid;
}

} // namespace

ExtraXServer::ExtraXServer(const std::string& screen, rlim_t memory_limit) {
    pid_ = start_xvfb(screen, name_, memory_limit);
}

ExtraXServer::~ExtraXServer() {
    kill_now();
}

// A stopped server keeps its connections open but answers nothing, so clients waiting for a reply
// hang until resume.
void ExtraXServer::stop() {
    if (pid_ > 0) kill(pid_, SIGSTOP);
}

void ExtraXServer::resume() {
    if (pid_ > 0) kill(pid_, SIGCONT);
}

// SIGKILL also ends a stopped server. Clearing pid_ after reaping makes a second call, such as the
// destructor's, do nothing.
void ExtraXServer::kill_now() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

WindowManager::WindowManager(const std::string& command) {
    test_display_name(); // DISPLAY names the private server from here on
    // exec makes the shell become the window manager, so pid_ is the manager's own process and the
    // destructor's SIGTERM reaches it.
    const std::string shell_command = "exec " + command;
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl("/bin/sh", "sh", "-c", shell_command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Window managers that follow the EWMH convention set this property on the root window, so its
    // appearance tells that one is running.
    Atom check = XInternAtom(x(), "_NET_SUPPORTING_WM_CHECK", False);
    auto start = Clock::now();
    // Gives up after 20 seconds and leaves ready_ false.
    while (!ready_ && pid_ > 0 && seconds_since(start) < 20) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(x(), DefaultRootWindow(x()), check, 0, 1, False, AnyPropertyType, &type,
                           &format, &items, &after, &data);
        // A property that does not exist is a successful request with type None, so the type has
        // to be tested.
        ready_ = type != None && items == 1;
        if (data) XFree(data);
        if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

WindowManager::~WindowManager() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    XSync(x(), False);
}

// Climbs until the parent is the root window. Under a reparenting window manager the result is the
// manager's frame, not the window passed in. Returns 0 when a query fails.
Window top_level_of(Window window) {
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(x(), window, &root, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        if (parent == root || parent == 0) return window;
        window = parent;
    }
}

Property read_property(Window window, const char* name) {
    Property p;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is in 32-bit units, so up to 4 MiB are read. A missing property has format 0 and
    // leaves both items and text empty.
    if (XGetWindowProperty(x(), window, XInternAtom(x(), name, False), 0, 1 << 20, False,
                           AnyPropertyType, &p.type, &format, &count, &after, &data) != Success)
        return p;
    if (format == 32) {
        // Each item is a 32-bit value in a long, sign-extended by Xlib.
        const long* longs = reinterpret_cast<const long*>(data);
        // Where long has 64 bits, the item 0xffffffff arrives as -1; the mask turns it back into
        // 0xffffffff.
        for (unsigned long i = 0; i < count; ++i) p.items.push_back(longs[i] & 0xffffffffL);
    } else if (format == 8) {
        p.text.assign(reinterpret_cast<const char*>(data), count);
    }
    if (data) XFree(data);
    return p;
}

RunSetup CounterRunTest::setup_with(std::vector<std::string> args) {
    RunSetup setup;
    setup.args = std::move(args);
    // Starts from the first fixture, so a later change to counters_b gives the increases that
    // shows_a_to_b_over expects.
    setup.counters = counters_a();
    return setup;
}

RunSetup CounterRunTest::fast_setup_with(std::vector<std::string> args) {
    RunSetup setup = setup_with(std::move(args));
    setup.wait_scale = fast_waits;
    return setup;
}

// Being root is not enough, since a container may still forbid new mount namespaces. The attempt
// is made in a child so that the test process keeps its own namespace, and the answer is kept for
// later calls.
bool can_fake_counters() {
    static const bool possible = [] {
        if (geteuid() != 0) return false;
        pid_t pid = fork();
        if (pid == 0) _exit(unshare(CLONE_NEWNS) == 0 ? 0 : 1);
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    return possible;
}

// A file that cannot be opened reads as empty, so callers that poll simply see no text yet.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int count_occurrences(const std::string& text, const std::string& needle) {
    int n = 0;
    // Moves on by one character, so overlapping matches count: "aa" occurs twice in "aaa".
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

int run_command(const std::string& command) {
    // Called for its effect on DISPLAY, which the command inherits; xdotool then acts on the
    // private server.
    test_display_name();
    int status = std::system(command.c_str());
    // A command ended by a signal has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// The limit is one above the highest number allowed: for 1023 it is 1087, which leaves 1024 to
// 1086 free.
rlim_t limit_for(int fd) {
    return static_cast<rlim_t>(fd) + 64; // room for what the program opens itself
}

// In the child: every descriptor from 3 to `last` open on /dev/null, inherited by the program
// (the test's own descriptors there, close-on-exec ones among them, are replaced in the child).
void open_files_through(int last) {
    // dup2 refuses a number at or above the soft limit, so the limit is raised before the loop.
    rlimit limit{limit_for(last), limit_for(last)};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) child_fail("setrlimit");
    int null = open("/dev/null", O_RDONLY);
    if (null < 0) child_fail("open /dev/null");
    // Copies made by dup2 are not close-on-exec, so they stay open in the program. The descriptor
    // null is skipped because it is already open on the right file.
    for (int fd = 3; fd <= last; ++fd)
        if (fd != null && dup2(null, fd) != fd) child_fail("dup2");
    // Within the range it serves as one of the filler descriptors; above it, it would be one too
    // many.
    if (null > last) close(null);
}

} // namespace

// A new descriptor takes the lowest free number, so a soft limit equal to that number makes the
// next open fail while open files go on working. With 0 to 4 and 7 open, the limit becomes 5.
void starve_of_descriptors(pid_t pid) {
    std::string dir = "/proc/" + std::to_string(pid) + "/fd/";
    int lowest_free = 0;
    while (access((dir + std::to_string(lowest_free)).c_str(), F_OK) == 0) ++lowest_free;
    rlimit limit{};
    // Reads the present limits first so that the hard limit goes back unchanged, which leaves
    // restore_descriptors room to raise the soft one.
    prlimit(pid, RLIMIT_NOFILE, nullptr, &limit);
    limit.rlim_cur = static_cast<rlim_t>(lowest_free);
    prlimit(pid, RLIMIT_NOFILE, &limit, nullptr);
}

void restore_descriptors(pid_t pid) {
    rlimit limit{};
    prlimit(pid, RLIMIT_NOFILE, nullptr, &limit);
    // Sets the soft limit to 1024, or to the hard limit if that is lower, and not to the value it
    // had before.
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 1024);
    prlimit(pid, RLIMIT_NOFILE, &limit, nullptr);
}

bool can_open_files_through(int fd) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_max >= limit_for(fd)) return true;
    // Only the hard limit is raised; children inherit it, so open_files_through can then raise the
    // soft one for itself.
    rlimit raised{limit.rlim_cur, limit_for(fd)};
    return setrlimit(RLIMIT_NOFILE, &raised) == 0; // root may raise it; the test's own is unharmed
}

// Counters, extra files, the prepare hook and the output channel all come before the fork, so the
// program finds them in place when it starts.
ProgramRun::ProgramRun(const RunSetup& setup)
    : x_(setup.display.empty() ? test_display(setup.depth) : x()) {
    const std::string& display =
        setup.display.empty() ? test_display_name(setup.depth) : setup.display;
    char tmpl[] = "/tmp/ifpulse-e2e-XXXXXX";
    dir_ = mkdtemp(tmpl);
    // mkdtemp makes the directory for its owner alone; this lets other users enter and read it
    // too.
    chmod(dir_.c_str(), 0755);
    mkdir((dir_ + "/net").c_str(), 0755);
    if (setup.counters_present) set_counters(setup.counters);
    for (const auto& [name, contents] : setup.files) write_file(dir_ + "/" + name, contents);
    if (setup.small_fs_kib > 0) mkdir((dir_ + "/small").c_str(), 0755);
    // Runs after the fixture files are written, so it may change them, and before any mount: small
    // is still a plain directory here.
    if (setup.prepare) setup.prepare(dir_);
    if (setup.output == RunSetup::Output::terminal)
        open_terminal(terminal_master_, terminal_slave_);
    const bool piped = setup.output == RunSetup::Output::full_pipe ||
                       setup.output == RunSetup::Output::broken_pipe;
    int pipe_fds[2] = {-1, -1};
    // With close-on-exec the program keeps only the copy made on its standard output. A stray read
    // end in the child would stop the broken pipe from being broken.
    if (piped && pipe2(pipe_fds, O_CLOEXEC) != 0) pipe_fds[0] = pipe_fds[1] = -1;
    // Counts the filler, so that drain_stdout_pipe can tell it from the program's own output.
    if (setup.output == RunSetup::Output::full_pipe && pipe_fds[1] >= 0)
        filler_left_ = fill_pipe(pipe_fds[1]);
    const ChildPlan plan = plan_child(setup, dir_, display);
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls from here to the exec: see support/child_start.h.
        int out = open(plan.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(plan.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        if (setup.output == RunSetup::Output::closed)
            close(1);
        else
            dup2(piped ? pipe_fds[1] : terminal_slave_ >= 0 ? terminal_slave_ : out, 1);
        if (setup.close_stderr)
            close(2);
        else
            dup2(err, 2);
        // These opens are not all close-on-exec, so the originals are closed once copied. A number
        // up to 2 is spared, as it may be one of the standard descriptors just set up.
        for (int fd : {out, err, in, terminal_master_, terminal_slave_})
            if (fd > 2) close(fd);
        // Dispositions as a shell prompt gives them, however the test binary was started (a
        // background job inherits SIGINT ignored).
        for (int signal_number : {SIGINT, SIGQUIT, SIGTERM, SIGPIPE})
            signal(signal_number, SIG_DFL);
        if (chdir(dir_.c_str()) != 0) child_fail("chdir");
        // replace_proc makes its own mount namespace; the other branch makes one when only a small
        // file system or a private /dev is wanted.
        if (setup.fake_counters) {
            replace_proc(plan);
        } else if (setup.small_fs_kib > 0 || setup.private_dev) {
            if (unshare(CLONE_NEWNS) != 0) child_fail("unshare");
            if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                child_fail("private /");
        }
        if (setup.small_fs_kib > 0 &&
            mount("tmpfs", plan.small_dir.c_str(), "tmpfs", 0, plan.small_options.c_str()) != 0)
            child_fail("mount tmpfs");
        if (setup.private_dev) private_dev(plan);
        // Done after the mounts, since it fills the low descriptor numbers that earlier steps may
        // need.
        if (setup.open_files_through > 2) open_files_through(setup.open_files_through);
        // Lowers or raises only the soft limit, and does so last, because open_files_through sets
        // both limits.
        if (setup.open_files_limit > 0) {
            rlimit limit{};
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = static_cast<rlim_t>(setup.open_files_limit);
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) child_fail("setrlimit");
        }
        exec_searching(plan.argv.data(),
                       plan.envp); // the launcher by its name; the program by its path
        child_fail("exec");
    }
    // The parent must not hold a write end, or the reader would never see end of file after the
    // program exits.
    if (pipe_fds[1] >= 0) close(pipe_fds[1]);
    if (setup.output == RunSetup::Output::full_pipe) {
        stdout_pipe_ = pipe_fds[0];
        // Lets drain_stdout_pipe return when the pipe is empty while the program is still running.
        fcntl(stdout_pipe_, F_SETFL, fcntl(stdout_pipe_, F_GETFL) | O_NONBLOCK);
    } else if (pipe_fds[0] >= 0) {
        close(pipe_fds[0]); // broken pipe: nobody will ever read
    }
}

ProgramRun::~ProgramRun() {
    if (running()) {
        // A program still alive is killed and then reaped through wait_exit, before its directory
        // is removed.
        kill(pid_, SIGKILL);
        wait_exit(10);
    }
    if (stdout_pipe_ >= 0) close(stdout_pipe_);
    for (int fd : {terminal_master_, terminal_slave_})
        if (fd >= 0) close(fd);
    // The run's mounts were made in the child's namespace, so here the tree holds plain
    // directories and files.
    std::string command = "rm -rf '" + dir_ + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "cannot remove %s\n", dir_.c_str());
}

std::string ProgramRun::counters_path() const {
    return dir_ + "/net/dev";
}

// Written beside the target and renamed over it, so a program opening the file sees the old
// contents or the new, never half of them.
void ProgramRun::set_counters(const std::string& contents) {
    std::string temporary = dir_ + "/net/.dev.new";
    write_file(temporary, contents);
    std::rename(temporary.c_str(), counters_path().c_str());
}

// Goes through the process's own root, because a file on the small tmpfs exists only in the
// program's mount namespace. Works only while the process is alive.
std::string ProgramRun::program_path(const std::string& relative) const {
    return "/proc/" + std::to_string(pid_) + "/root" + dir_ + "/" + relative;
}

void ProgramRun::remove_counters() {
    unlink(counters_path().c_str());
}

// Stops early when the program ends. A window once found is kept, so later calls return at once; 0
// means none appeared.
Window ProgramRun::wait_for_window(double timeout_seconds) {
    auto start = Clock::now();
    while (!window_ && seconds_since(start) < timeout_seconds && running()) {
        window_ = find_window_named(x_, DefaultRootWindow(x_), "ifpulse - toolbench");
        if (!window_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return window_;
}

void ProgramRun::move_pointer(int px, int py) {
    // The coordinates count from the window's upper left corner.
    XWarpPointer(x(), None, window_, 0, 0, 0, 0, px, py);
    // Waits until the server has moved the pointer, since xdotool is a separate client whose click
    // could otherwise overtake the move.
    XSync(x(), False);
}

void ProgramRun::click(int px, int py, int button) {
    move_pointer(px, py);
    run_command("xdotool click " + std::to_string(button));
}

void ProgramRun::key(const std::string& keysym_name) {
    // Names the target window, so the key does not depend on which window has the focus.
    run_command("xdotool key --window " + std::to_string(window_) + " " + keysym_name);
}

// Sends the same WM_PROTOCOLS message a window manager would: a request to close, or else an offer
// of the focus.
void ProgramRun::send_client_message(bool delete_window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    event.xclient.message_type = XInternAtom(x(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(
        XInternAtom(x(), delete_window ? "WM_DELETE_WINDOW" : "WM_TAKE_FOCUS", False));
    event.xclient.data.l[1] = CurrentTime;
    // The program may have ended and taken its window with it (a screenshot run ends by itself):
    // the BadWindow is no fault of the test's.
    XErrorTrap trap(x());
    XSendEvent(x(), window_, False, NoEventMask, &event);
    // Brings any error back now, while the trap is still in scope.
    XSync(x(), False);
}

// waitpid can report an end only once, so the result is kept in status_, and a value of 0 or more
// means ended. Death by a signal is stored as 128 plus its number: SIGKILL, 9, gives 137.
bool ProgramRun::running() {
    if (status_ >= 0 || pid_ <= 0) return false;
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == 0) return true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

int ProgramRun::wait_exit(double timeout_seconds) {
    auto start = Clock::now();
    while (running() && seconds_since(start) < timeout_seconds)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Asks once more, so an exit just at the deadline still counts. -1 means the program is still
    // running.
    return running() ? -1 : status_;
}

// Has the program's output only when that goes to a plain file. For a pipe or a terminal the file
// stays empty, and drain_stdout_pipe or terminal_out has the text.
std::string ProgramRun::out() const {
    return read_file(dir_ + "/stdout");
}
std::string ProgramRun::err() const {
    return read_file(dir_ + "/stderr");
}

// Does not stop when the program ends. The clock is tested first, so with a zero timeout the
// output is never looked at, unlike in wait_until.
bool ProgramRun::wait_for_out(const std::string& text, double timeout_seconds, int times) {
    auto start = Clock::now();
    while (seconds_since(start) < timeout_seconds) {
        if (count_occurrences(out(), text) >= times) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool ProgramRun::wait_for_lines(const std::string& relative, size_t lines, double timeout_seconds) {
    // lines_of counts an unfinished last line too, so the last of the awaited lines may still be
    // incomplete.
    return wait_until([&] { return lines_of(read_file(dir_ + "/" + relative)).size() >= lines; },
                      timeout_seconds);
}

std::string ProgramRun::drain_stdout_pipe() {
    char buffer[4096];
    for (;;) {
        ssize_t n = stdout_pipe_ >= 0 ? read(stdout_pipe_, buffer, sizeof buffer) : -1;
        // Covers an empty pipe, end of file and a run without a pipe alike.
        if (n <= 0) break;
        // The filler went in first and so comes out first. With 100 filler bytes left, a read of
        // 300 skips 100 and keeps 200.
        size_t skip = std::min(filler_left_, static_cast<size_t>(n));
        filler_left_ -= skip;
        piped_out_.append(buffer + skip, static_cast<size_t>(n) - skip);
    }
    // Holds all output drained so far, not just what this call read.
    return piped_out_;
}

// Reads what has arrived since the last call and returns everything gathered up to now.
std::string ProgramRun::terminal_out() {
    char buffer[4096];
    for (ssize_t n;
         terminal_master_ >= 0 && (n = read(terminal_master_, buffer, sizeof buffer)) > 0;)
        terminal_out_.append(buffer, static_cast<size_t>(n));
    return terminal_out_;
}

void ProgramRun::stop_terminal_output() {
    // Suspends output through the test's own descriptor of the same terminal, so the program's
    // writes to it can block.
    tcflow(terminal_slave_, TCOOFF);
}

Rgb ProgramRun::pixel(int px, int py) {
    return read_rgb(x(), window_, px, py);
}

// The button stays down after this returns; release moves the pointer first, so a press and a
// release at different points make a drag.
void ProgramRun::press(int px, int py, int button) {
    move_pointer(px, py);
    run_command("xdotool mousedown " + std::to_string(button));
}

void ProgramRun::release(int px, int py, int button) {
    move_pointer(px, py);
    run_command("xdotool mouseup " + std::to_string(button));
}

namespace {

// The font, colours and inset must agree with what the program's label draws, because the
// comparison is exact to the pixel.
constexpr const char* label_font = "-misc-fixed-medium-r-normal--13-*";
constexpr unsigned long unthemed_text = 0x141414; // the default style's text colour
constexpr unsigned long white = 0xffffff;
constexpr int label_text_inset = 2;

// Pixels of a rectangle, row by row, or nothing when it cannot be read.
std::vector<unsigned long> pixels_of(Drawable drawable, int px, int py, int width, int height) {
    // Lets the server finish earlier drawing requests of this connection before the image is
    // taken.
    XSync(x(), False);
    XImage* image = XGetImage(x(), drawable, px, py, width, height, AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<unsigned long> pixels;
    pixels.reserve(static_cast<size_t>(width) * height);
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) pixels.push_back(XGetPixel(image, i, j) & 0xffffff);
    XDestroyImage(image);
    return pixels;
}

// What an unthemed label of the band's size shows for one line of text: the text drawn with
// the label font on white, left-aligned and centred in the band's height.
std::vector<unsigned long> label_reference(const TextBand& band, const std::string& text) {
    static XFontStruct* font = XLoadQueryFont(x(), label_font);
    // Without the font there is no reference, and the callers then find no match.
    if (!font) return {};
    Window root = DefaultRootWindow(x());
    Pixmap pixmap = XCreatePixmap(x(), root, band.width, band.height, 24);
    GC gc = XCreateGC(x(), pixmap, 0, nullptr);
    XSetForeground(x(), gc, white);
    XFillRectangle(x(), pixmap, gc, 0, 0, band.width, band.height);
    XSetForeground(x(), gc, unthemed_text);
    XSetFont(x(), gc, font->fid);
    // The text is placed by its baseline, not its top. With ascent 11, descent 2 and a band 25
    // high, the line height is 15, top is 5 and the baseline is at 16.
    int line_height = font->ascent + font->descent + 2;
    int top = (band.height - line_height) / 2;
    XDrawString(x(), pixmap, gc, label_text_inset, top + font->ascent, text.data(),
                static_cast<int>(text.size()));
    std::vector<unsigned long> pixels = pixels_of(pixmap, 0, 0, band.width, band.height);
    XFreeGC(x(), gc);
    XFreePixmap(x(), pixmap);
    return pixels;
}

} // namespace

bool ProgramRun::shows_text(const TextBand& band, const std::string& text) {
    std::vector<unsigned long> shown = pixels_of(window_, band.x, band.y, band.width, band.height);
    // The test for empty matters: a failed read and a missing font both give an empty vector, and
    // two of those would compare equal.
    return !shown.empty() && shown == label_reference(band, text);
}

int ProgramRun::wait_for_text(const TextBand& band, const std::vector<std::string>& texts,
                              double timeout_seconds) {
    std::vector<std::vector<unsigned long>> references;
    // Drawn once before the loop, so that each poll costs a single read of the window.
    for (const std::string& text : texts) references.push_back(label_reference(band, text));
    auto start = Clock::now();
    // Looks at least once, even with a zero timeout. Returns the index of the first text that
    // matches, or -1 when time runs out or the program ends.
    do {
        std::vector<unsigned long> shown =
            pixels_of(window_, band.x, band.y, band.width, band.height);
        for (size_t i = 0; i < references.size(); ++i)
            if (!shown.empty() && shown == references[i]) return static_cast<int>(i);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (seconds_since(start) < timeout_seconds && running());
    return -1;
}

// Unlike pixels_of, it returns the pixel values unmasked, so a background compared with them must
// be in the window's own pixel format.
std::vector<unsigned long> window_pixels(Window window, int px, int py, int width, int height) {
    XSync(x(), False);
    XErrorTrap trap(x()); // a window the window manager is still placing may not be readable
    XImage* image = XGetImage(x(), window, px, py, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    std::vector<unsigned long> pixels;
    if (!image) return pixels;
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) pixels.push_back(XGetPixel(image, i, j));
    XDestroyImage(image);
    return pixels;
}

// Waits for two equal readings 100 ms apart with at least one pixel that is not background. After
// 10 seconds it returns the last reading, settled or not.
std::vector<unsigned long> settled_pixels(Window window, int px, int py, int width, int height,
                                          unsigned long background) {
    auto start = Clock::now();
    std::vector<unsigned long> last = window_pixels(window, px, py, width, height);
    while (seconds_since(start) < 10) {
        pause_ms(100);
        std::vector<unsigned long> now = window_pixels(window, px, py, width, height);
        // An empty reading has no such pixel, so a window that cannot be read yet never counts as
        // painted.
        bool painted =
            std::any_of(now.begin(), now.end(), [&](unsigned long p) { return p != background; });
        if (painted && now == last) return now;
        last = std::move(now);
    }
    return last;
}
