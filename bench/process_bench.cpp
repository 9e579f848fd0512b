// The running program as a user meets it, each figure against the floor client measured in the
// same run on the same private Xvfb: CPU while idle, peak memory, start-up and a burst of
// pointer motions. The monitor is the Release binary, started as a user would start it (flat:
// no options; modern: a dark theme), with its console tables going to /dev/null.
#include "app/layout.h"
#include "launch.h"
#include "support/netns.h"
#include "support/xvfb.h"
#include "timing.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = BenchClock;
using namespace std::chrono_literals;

constexpr const char* dark_theme = "--theme=github-dark";

// Window coordinates of the monitor's fixed layout.
constexpr LayoutRect summary_band = window_layout.summary;
constexpr int example_x = centre_x(window_layout.example); // "Show example data"
constexpr int example_y = centre_y(window_layout.example);
// Inside the graph box: the crosshair's two lines cross these strips.
constexpr int strip_x0 = 30, strip_x1 = 930, strip_y0 = 80, strip_y1 = 280;

constexpr int startup_trials = 12;
constexpr int burst_trials = 8;
constexpr int burst_motions = 1000;
constexpr int memory_bursts = 10; // of burst_motions each: 10,000 motions
constexpr auto idle_settle = 3s;
constexpr auto idle_span = 10s;
constexpr int idle_spans = 3;     // in a row; the median is reported
constexpr auto memory_pause = 3s; // quiet between bursts: live samples go on

struct Monitored {
    const char* name;
    std::vector<std::string> argv;
    std::string counter_dir; // non-empty: the program sees DIR/net/dev as /proc/net/dev
};

[[noreturn]] void child_fail(const char* what) {
    std::fprintf(stderr, "process_bench: %s: %s\n", what, std::strerror(errno));
    _exit(120);
}

// In the child, before exec (as root): a private mount namespace whose /proc links every entry
// of a fresh proc mount except net, which is DIR/net.
void fake_counter_file(const std::string& dir) {
    if (unshare(CLONE_NEWNS) != 0) child_fail("unshare");
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) child_fail("private /");
    std::string real = dir + "/proc2", fake = dir + "/fakeproc";
    mkdir(real.c_str(), 0755);
    mkdir(fake.c_str(), 0755);
    if (mount("proc", real.c_str(), "proc", 0, nullptr) != 0) child_fail("mount proc");
    DIR* d = opendir(real.c_str());
    if (!d) child_fail("opendir");
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == ".." || name == "net") continue;
        if (symlink((real + "/" + name).c_str(), (fake + "/" + name).c_str()) != 0)
            child_fail("symlink");
    }
    closedir(d);
    if (symlink((dir + "/net").c_str(), (fake + "/net").c_str()) != 0) child_fail("net link");
    if (mount(fake.c_str(), "/proc", nullptr, MS_BIND, nullptr) != 0) child_fail("bind /proc");
}

// Starts the program (in its own view of /proc when it has a counter directory) and returns
// once its window is mapped; ends the benchmark when none was.
Child launch(const Monitored& monitored) {
    Program program{monitored.name, monitored.argv, {}, false, {}};
    if (!monitored.counter_dir.empty())
        program.before_exec = [dir = monitored.counter_dir] { fake_counter_file(dir); };
    Child child = launch(program);
    if (!child.window) {
        std::fprintf(stderr, "%s: no window was mapped\n", monitored.name);
        std::exit(1);
    }
    return child;
}

// Nanoseconds the process has spent on a CPU, over all its threads.
long long cpu_ns(pid_t pid) {
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    long long total = 0;
    DIR* tasks = opendir(dir.c_str());
    if (!tasks) return 0;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        FILE* f = std::fopen((dir + "/" + entry->d_name + "/schedstat").c_str(), "r");
        long long ns = 0;
        if (f && std::fscanf(f, "%lld", &ns) == 1) total += ns;
        if (f) std::fclose(f);
    }
    closedir(tasks);
    return total;
}

// A field of /proc/PID/status in kB (VmHWM, VmRSS).
long status_kb(pid_t pid, const char* field) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!f) return 0;
    char line[256];
    long kb = 0;
    std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') kb = std::atol(line + n + 1);
    std::fclose(f);
    return kb;
}

// Motion i of a burst; no two of the first burst_motions share a position, and the last one
// shares neither its column nor its row with any other.
Point burst_point(int i) {
    if (i == burst_motions - 1) return {strip_x0 + 700, strip_y0 + 170};
    return {strip_x0 + 100 + i % 500, strip_y0 + 20 + i % 140};
}
constexpr Point rest_point{strip_x0 + 40, strip_y0 + 10};

// The last `count` motions of a burst, sent as one delivery; the moment the server had them all.
Clock::time_point send_motions(Window window, int count) {
    std::vector<Point> motions;
    for (int i = burst_motions - count; i < burst_motions; ++i) motions.push_back(burst_point(i));
    return send_motions(window, motions);
}

// The crosshair's column and row strips of the graph.
struct Crosshair {
    std::vector<uint32_t> column, row;
    bool operator==(const Crosshair&) const = default;
};
Crosshair crosshair_at(Window window, Point p) {
    return {grab(window, p.x, strip_y0, 1, strip_y1 - strip_y0),
            grab(window, strip_x0, p.y, strip_x1 - strip_x0, 1)};
}

// Milliseconds from start until the crosshair strips show `want`; -1 after five seconds.
double ms_until_shown(Window window, Point p, const Crosshair& want, Clock::time_point start) {
    auto deadline = start + 5s;
    while (Clock::now() < deadline)
        if (crosshair_at(window, p) == want) return ms_since(start);
    return -1;
}

struct Row {
    std::string figure;
    double value;
    const char* unit;
    std::string floor;
    double floor_value;
    double target; // ratio bound; 0: none
    std::string note;
};

std::vector<Row>& rows() {
    static std::vector<Row> list;
    return list;
}

void print_rows() {
    std::printf("\n%-34s %12s  %-30s %12s %7s %8s\n", "figure", "value", "floor", "value", "ratio",
                "target");
    for (const Row& r : rows()) {
        double ratio = r.floor_value > 0 ? r.value / r.floor_value : 0;
        std::printf("%-34s %9.2f %-2s  %-30s %9.2f %-2s %7.2f", r.figure.c_str(), r.value, r.unit,
                    r.floor.c_str(), r.floor_value, r.unit, ratio);
        if (r.target > 0)
            std::printf("  <= %-4.1f %s", r.target, ratio <= r.target ? "met" : "NOT MET");
        std::printf("\n");
        if (!r.note.empty()) std::printf("    %s\n", r.note.c_str());
    }
    std::fflush(stdout);
}

void startup(const Monitored& flat, const Monitored& modern, const Monitored& floor) {
    std::printf("start-up: %d runs of each, interleaved\n", startup_trials);
    std::fflush(stdout);
    // The summary line is painted last; it is the same in every frame before the first sample.
    auto summary = [](Window w) {
        return grab(w, summary_band.x, summary_band.y, summary_band.width, summary_band.height);
    };
    std::vector<uint32_t> flat_ref, modern_ref;
    for (auto [program, ref] : {std::pair{&flat, &flat_ref}, std::pair{&modern, &modern_ref}}) {
        Child c = launch(*program);
        std::this_thread::sleep_for(500ms);
        *ref = summary(c.window);
        stop(c);
    }
    std::vector<double> floors, flats, moderns;
    for (int t = 0; t < startup_trials; ++t) {
        auto start = Clock::now();
        Child f = launch(floor);
        floors.push_back(ms_since(start));
        stop(f);
        for (auto [program, ref, out] :
             {std::tuple{&flat, &flat_ref, &flats}, std::tuple{&modern, &modern_ref, &moderns}}) {
            start = Clock::now();
            Child c = launch(*program);
            while (summary(c.window) != *ref && ms_since(start) < 5000) {
            }
            out->push_back(ms_since(start));
            stop(c);
        }
    }
    rows().push_back({"start-up to first full frame, flat", median(flats), "ms",
                      "floor client exec to map", median(floors), 2.0, ""});
    rows().push_back({"start-up to first full frame, modern", median(moderns), "ms",
                      "floor client exec to map", median(floors), 2.0, ""});
}

void idle_and_memory(const Monitored& flat, const Monitored& modern, const Monitored& floor) {
    std::printf("idle and memory: the three programs side by side, %d times %lld s quiet, then "
                "%d bursts of %d motions %lld s apart\n",
                idle_spans, (long long)idle_span.count(), memory_bursts, burst_motions,
                (long long)memory_pause.count());
    std::fflush(stdout);
    Child children[3] = {launch(flat), launch(modern), launch(floor)};
    std::this_thread::sleep_for(idle_settle);
    std::vector<double> spans[3];
    for (int k = 0; k < idle_spans; ++k) {
        long long before[3];
        for (int i = 0; i < 3; ++i) before[i] = cpu_ns(children[i].pid);
        std::this_thread::sleep_for(idle_span);
        for (int i = 0; i < 3; ++i) spans[i].push_back(double(cpu_ns(children[i].pid) - before[i]));
    }
    double idle[3];
    long hwm_start[3], anon_start[3];
    for (int i = 0; i < 3; ++i) {
        idle[i] = median(spans[i]);
        hwm_start[i] = status_kb(children[i].pid, "VmHWM");
        anon_start[i] = status_kb(children[i].pid, "RssAnon");
    }
    // A minute of live watching in all, the motions included.
    for (int b = 0; b < memory_bursts; ++b) {
        for (Child& c : children) send_motions(c.window, burst_motions);
        std::this_thread::sleep_for(memory_pause);
    }
    XSync(bench_display(), False);
    long hwm[3], rss[3], anon[3];
    for (int i = 0; i < 3; ++i) {
        hwm[i] = status_kb(children[i].pid, "VmHWM");
        rss[i] = status_kb(children[i].pid, "VmRSS");
        anon[i] = status_kb(children[i].pid, "RssAnon");
    }
    for (Child& c : children) stop(c);

    const char* per = "CPU per 10 s";
    rows().push_back({std::string("idle ") + per + ", flat", idle[0] / 1e6, "ms", "floor client",
                      idle[2] / 1e6, 3.0,
                      "target also: below 11 ms (a widely used desktop monitor's figure)"});
    rows().push_back({std::string("idle ") + per + ", modern", idle[1] / 1e6, "ms", "floor client",
                      idle[2] / 1e6, 0,
                      "target: at most 22 ms (twice the desktop monitor's figure)"});
    char note[512];
    for (int i = 0; i < 2; ++i) {
        std::snprintf(note, sizeof note,
                      "VmHWM %ld kB after the quiet start, %ld kB at the end (growth %ld kB); "
                      "at the end VmRSS %ld kB, of it heap and stack (RssAnon) %ld kB, %ld kB "
                      "after the quiet start; floor client %ld kB, RssAnon %ld kB",
                      hwm_start[i], hwm[i], hwm[i] - hwm_start[i], rss[i], anon[i], anon_start[i],
                      hwm[2], anon[2]);
        rows().push_back({std::string("peak memory, ") + (i ? "modern" : "flat"), hwm[i] / 1024.0,
                          "MB", "floor client", hwm[2] / 1024.0, i ? 0 : 1.3, note});
    }
    std::snprintf(note, sizeof note, "modern minus flat: %.2f MB (target at most 2 MB): %s",
                  (hwm[1] - hwm[0]) / 1024.0, hwm[1] - hwm[0] <= 2048 ? "met" : "NOT MET");
    rows().back().note += std::string("\n    ") + note;
}

// A work directory whose net/dev holds `interfaces` quiet interfaces in the kernel's layout
// (every third with faults counted long ago, none counting now).
std::string quiet_host(int interfaces) {
    char pattern[] = "/tmp/ifpulse-bench-XXXXXX";
    std::string dir = mkdtemp(pattern);
    chmod(dir.c_str(), 0755);
    mkdir((dir + "/net").c_str(), 0755);
    FILE* out = std::fopen((dir + "/net/dev").c_str(), "w");
    if (!out) child_fail("fixture");
    std::fputs("Inter-|   Receive                                                |  Transmit\n"
               " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets "
               "errs drop fifo colls carrier compressed\n",
               out);
    for (int i = 0; i < interfaces; ++i) {
        std::string name = i == 0 ? "lo" : "veth" + std::to_string(1000 + i);
        unsigned long long faults = i % 3 ? 0 : 17ull * i + 3;
        std::fprintf(out,
                     "%6s:%8llu %7llu %4llu %4llu %4llu %5llu %10llu %9llu %8llu %7llu %4llu "
                     "%4llu %4llu %5llu %7llu %10llu\n",
                     name.c_str(), 9876543210ull + i * 7919ull, 8765432ull + i, faults, faults / 2,
                     0ull, faults / 5, 0ull, 120ull + i, 1234567890ull + i * 31ull, 765432ull + i,
                     faults / 3, faults / 4, 0ull, 0ull, faults / 7, 0ull);
    }
    std::fclose(out);
    return dir;
}

// Idle CPU of the whole program watching a host of 10,000 quiet interfaces, beside the same
// program watching 4, side by side over fixture files.
void many_interfaces(const Monitored& flat) {
    if (geteuid() != 0) {
        std::printf("interfaces: skipped (a private mount namespace needs root)\n");
        return;
    }
    constexpr int few = 4, many = 10000;
    std::printf("interfaces: %d and %d quiet interfaces side by side, %d times %lld s quiet\n", few,
                many, idle_spans, (long long)idle_span.count());
    std::fflush(stdout);
    std::string dirs[2] = {quiet_host(few), quiet_host(many)};
    Child children[2];
    for (int i = 0; i < 2; ++i) {
        Monitored p = flat;
        p.counter_dir = dirs[i];
        children[i] = launch(p);
    }
    std::this_thread::sleep_for(idle_settle);
    std::vector<double> spans[2];
    for (int k = 0; k < idle_spans; ++k) {
        long long before[2];
        for (int i = 0; i < 2; ++i) before[i] = cpu_ns(children[i].pid);
        std::this_thread::sleep_for(idle_span);
        for (int i = 0; i < 2; ++i) spans[i].push_back(double(cpu_ns(children[i].pid) - before[i]));
    }
    long hwm[2];
    for (int i = 0; i < 2; ++i) hwm[i] = status_kb(children[i].pid, "VmHWM");
    for (Child& c : children) stop(c);
    for (const std::string& dir : dirs) std::system(("rm -rf '" + dir + "'").c_str());
    char note[160];
    std::snprintf(note, sizeof note, "VmHWM %ld kB with %d interfaces, %ld kB with %d", hwm[1],
                  many, hwm[0], few);
    rows().push_back({"idle CPU per 10 s, 10,000 ifaces", median(spans[1]) / 1e6, "ms",
                      "the same, 4 interfaces", median(spans[0]) / 1e6, 8.0, note});
}

// Idle CPU of the program watching every network namespace of a host with 250 of them (three
// interfaces each) beside the default run, side by side.
void many_namespaces(const Monitored& flat) {
    constexpr int count = 250;
    if (geteuid() != 0) {
        std::printf("namespaces: skipped (network namespaces need root)\n");
        return;
    }
    std::printf("namespaces: the default run and --all-namespaces over %d more, %d times %lld s "
                "quiet\n",
                count, idle_spans, (long long)idle_span.count());
    std::fflush(stdout);
    std::vector<std::unique_ptr<NamespaceHolder>> held;
    for (int i = 0; i < count; ++i)
        if (!held.emplace_back(std::make_unique<NamespaceHolder>(0))->ok()) {
            std::printf("namespaces: skipped (namespaces cannot be made here)\n");
            return;
        }
    Monitored all = flat;
    all.name = "ifpulse --all-namespaces";
    all.argv.push_back("--all-namespaces");
    Child children[2] = {launch(flat), launch(all)};
    std::this_thread::sleep_for(idle_settle);
    std::vector<double> spans[2];
    for (int k = 0; k < idle_spans; ++k) {
        long long before[2];
        for (int i = 0; i < 2; ++i) before[i] = cpu_ns(children[i].pid);
        std::this_thread::sleep_for(idle_span);
        for (int i = 0; i < 2; ++i) spans[i].push_back(double(cpu_ns(children[i].pid) - before[i]));
    }
    long hwm[2];
    for (int i = 0; i < 2; ++i) hwm[i] = status_kb(children[i].pid, "VmHWM");
    for (Child& c : children) stop(c);
    char note[160];
    std::snprintf(note, sizeof note, "VmHWM %ld kB with every namespace, %ld kB by default", hwm[1],
                  hwm[0]);
    rows().push_back({"idle CPU per 10 s, 250 namespaces", median(spans[1]) / 1e6, "ms",
                      "the default run", median(spans[0]) / 1e6, 10.0, note});
}

// The in-process frame of the look (bench_monitor's repaint_all, in ms), when it was given.
double given_frame_ms(bool modern) {
    const char* v =
        std::getenv(modern ? "IFPULSE_BENCH_FRAME_MODERN_US" : "IFPULSE_BENCH_FRAME_FLAT_US");
    return v ? std::atof(v) / 1000 : 0;
}

void burst(const Monitored& program, const char* look, bool modern) {
    std::printf("pointer burst, %s: %d runs of one motion and of %d motions\n", look, burst_trials,
                burst_motions);
    std::fflush(stdout);
    Child c = launch(program);
    std::this_thread::sleep_for(300ms);
    click(c.window, example_x, example_y); // example data: no samples change the picture
    std::this_thread::sleep_for(300ms);
    Point last = burst_point(burst_motions - 1);
    send_pointer(c.window, MotionNotify, last.x, last.y);
    XFlush(bench_display());
    std::this_thread::sleep_for(300ms);
    Crosshair want = crosshair_at(c.window, last);
    std::vector<double> singles, bursts;
    for (int t = 0; t < burst_trials; ++t) {
        for (bool whole : {false, true}) {
            send_pointer(c.window, MotionNotify, rest_point.x, rest_point.y);
            XFlush(bench_display());
            std::this_thread::sleep_for(200ms);
            auto sent = send_motions(c.window, whole ? burst_motions : 1);
            double ms = ms_until_shown(c.window, last, want, sent);
            (whole ? bursts : singles).push_back(ms);
        }
    }
    stop(c);
    double single = median(singles), all = median(bursts), frame = given_frame_ms(modern);
    char note[256];
    std::snprintf(note, sizeof note,
                  "%d motions shown %.2f ms after their delivery; one motion %.2f ms; the "
                  "in-process frame %.2f ms (%s)",
                  burst_motions, all, single, frame > 0 ? frame : single,
                  frame > 0 ? "from bench_monitor" : "not given: the one motion stands in");
    rows().push_back({std::string("pointer burst, ") + look, all, "ms",
                      "frames of the repaint (1.)", frame > 0 ? frame : single, 2.0, note});
}

} // namespace

// process_bench [IFPULSE [FLOOR_CLIENT [PART...]]]; IFPULSE_BENCH_FRAME_FLAT_US and
// IFPULSE_BENCH_FRAME_MODERN_US give the in-process frames that the bursts are counted in.
int main(int argc, char** argv) {
    const char* ifpulse = argc > 1 && *argv[1] ? argv[1] : IFPULSE_BINARY;
    const char* floor_client = argc > 2 && *argv[2] ? argv[2] : FLOOR_CLIENT_BINARY;
    for (const char* v :
         {"SLATEUI_THEME", "SLATEUI_ROUNDED", "SLATEUI_RENDER_MODE", "SLATEUI_NO_CACHE"})
        unsetenv(v);
    std::printf("ifpulse: %s\nfloor:   %s\n", ifpulse, floor_client);
    bench_display(); // the private server
    Monitored flat{"ifpulse", {ifpulse}, {}};
    Monitored modern{"ifpulse --theme", {ifpulse, dark_theme}, {}};
    Monitored floor{"floor client", {floor_client}, {}};
    // Optional parts by name (start-up, idle, interfaces, namespaces, burst); all by default.
    auto part = [&](const char* name) {
        if (argc <= 3) return true;
        for (int i = 3; i < argc; ++i)
            if (std::strcmp(argv[i], name) == 0) return true;
        return false;
    };
    if (part("start-up")) startup(flat, modern, floor);
    if (part("idle")) idle_and_memory(flat, modern, floor);
    if (part("interfaces")) many_interfaces(flat);
    if (part("namespaces")) many_namespaces(flat);
    if (part("burst")) {
        burst(flat, "flat", false);
        burst(modern, "modern", true);
    }
    print_rows();
    return 0;
}
