// The monitor's hot paths in process, each against a floor measured in the same loop: a full
// repaint in the flat and the modern look, and one live sample without its repaint. Figure and
// floor alternate iteration by iteration, so both see the same load of a shared machine; the
// summary at the end gives medians and their ratios.
#include "app/alerting.h"
#include "app/commands.h"
#include "app/counters.h"
#include "app/driver.h"
#include "app/rate_model.h"
#include "app/window.h"
#include "app/wm_properties.h"
#include "frame/options.h"
#include "support/xvfb.h"
#include "timing.h"
#include "toolkit/render/style.h"
#include "toolkit/render/theme.h"
#include "toolkit/render/xrenderer.h"
#include "x_meter.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>
#include <ext/stdio_filebuf.h>

namespace {

constexpr const char* modern_theme = "github-dark";

using Clock = BenchClock;

// One line of the closing summary; a later run of the same benchmark replaces it.
struct Figure {
    std::string name;
    double figure_us = 0;
    std::string floor_name;
    double floor_us = 0;
    double target = 0; // the ratio must not exceed this
    std::string note;
};

std::vector<Figure>& figures() {
    static std::vector<Figure> list;
    return list;
}

void report(Figure f) {
    for (Figure& old : figures())
        if (old.name == f.name) {
            old = std::move(f);
            return;
        }
    figures().push_back(std::move(f));
}

// The program's own start-up on the private server, without its event loop: options with a
// dark theme, the window, its contents, the first Refresh; then the first Expose (served from
// the back buffer).
MonitorApp& started_monitor() {
    static bool started = false;
    static MonitorApp& app = *new MonitorApp; // as the program keeps it
    if (started) return app;
    started = true;
    test_display_name(); // sets DISPLAY
    XMeter before = x_meter();
    std::string theme_arg = std::string("--theme=") + modern_theme;
    char name[] = "ifpulse";
    char* argv[] = {name, theme_arg.data(), nullptr};
    if (open_monitor(app, 2, argv)) {
        std::fputs("bench_monitor: the monitor did not start\n", stderr);
        std::exit(1);
    }
    XEvent event;
    XWindowEvent(app.display, app.window, ExposureMask, &event);
    bool repaint_due = false;
    renderer_window_event(app.renderer, event, repaint_due);
    if (repaint_due) repaint_all(app);
    XMeter m = meter_since(before);
    char note[256];
    std::snprintf(note, sizeof note,
                  "%llu requests, %llu round trips; %llu XAllocColor, %llu XLoadQueryFont, %llu "
                  "XTextWidth (window, contents, first Refresh and the first Expose's repaint)",
                  (unsigned long long)m.requests, (unsigned long long)m.round_trips,
                  (unsigned long long)m.alloc_colors, (unsigned long long)m.font_loads,
                  (unsigned long long)m.text_widths);
    report({"start-up in process", 0, "", 0, 0, note});
    return app;
}

void set_look(bool modern) {
    if (modern)
        unsetenv("SLATEUI_ROUNDED");
    else
        setenv("SLATEUI_ROUNDED", "0", 1);
}

// A full repaint until the server has carried it out.
double timed_frame(MonitorApp& app, bool modern) {
    set_look(modern);
    auto start = Clock::now();
    repaint_all(app);
    XSync(app.display, False);
    return micros_since(start);
}

struct FrameCost {
    XMeter meter;
    std::vector<ImageRect> images;
    double cpu_us = 0; // of the client, median over a few frames
};

// What one warm frame asks of the server.
FrameCost frame_cost(MonitorApp& app, bool modern) {
    set_look(modern);
    repaint_all(app);
    XSync(app.display, False);
    XMeter& m = x_meter();
    m.images.clear();
    m.recording = true;
    XMeter before = m;
    repaint_all(app);
    FrameCost cost{meter_since(before), m.images};
    m.recording = false;
    XSync(app.display, False);
    std::vector<double> cpu;
    for (int i = 0; i < 31; ++i) {
        double start = cpu_micros();
        repaint_all(app);
        cpu.push_back(cpu_micros() - start);
        XSync(app.display, False);
    }
    cost.cpu_us = median(cpu);
    return cost;
}

std::string cost_note(const FrameCost& c) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "per frame: %.0f us CPU, %llu requests, %llu round trips, %llu KiB sent, %llu "
                  "GetImage; misses: %llu XAllocColor, %llu XLoadQueryFont; %llu XTextWidth",
                  c.cpu_us, (unsigned long long)c.meter.requests,
                  (unsigned long long)c.meter.round_trips,
                  (unsigned long long)(c.meter.bytes_sent / 1024),
                  (unsigned long long)c.meter.get_images, (unsigned long long)c.meter.alloc_colors,
                  (unsigned long long)c.meter.font_loads, (unsigned long long)c.meter.text_widths);
    return text;
}

void set_cost_counters(benchmark::State& state, const FrameCost& c) {
    state.counters["requests"] = double(c.meter.requests);
    state.counters["round_trips"] = double(c.meter.round_trips);
    state.counters["get_images"] = double(c.meter.get_images);
    state.counters["misses"] = double(c.meter.alloc_colors + c.meter.font_loads);
    state.counters["text_widths"] = double(c.meter.text_widths); // measured in the client
}

// A pixmap holding the whole window, for the copy floor.
Pixmap window_pixmap(MonitorApp& app) {
    static Pixmap pixmap = 0;
    if (!pixmap) {
        pixmap = XCreatePixmap(app.display, app.window, default_window_width, default_window_height,
                               DefaultDepth(app.display, app.screen));
        XCopyArea(app.display, app.window, pixmap, DefaultGC(app.display, app.screen), 0, 0,
                  default_window_width, default_window_height, 0, 0);
    }
    return pixmap;
}

double timed_full_copy(MonitorApp& app) {
    Pixmap pixmap = window_pixmap(app);
    auto start = Clock::now();
    XCopyArea(app.display, pixmap, app.window, DefaultGC(app.display, app.screen), 0, 0,
              default_window_width, default_window_height, 0, 0);
    XSync(app.display, False);
    return micros_since(start);
}

// The bare read-back and write of every rectangle a modern frame reads back.
double timed_read_backs(MonitorApp& app, const std::vector<ImageRect>& rects) {
    GC gc = DefaultGC(app.display, app.screen);
    auto start = Clock::now();
    for (const ImageRect& r : rects) {
        XImage* image =
            XGetImage(app.display, app.window, r.x, r.y, r.width, r.height, AllPlanes, ZPixmap);
        if (!image) continue;
        XPutImage(app.display, app.window, gc, image, 0, 0, r.x, r.y, r.width, r.height);
        XDestroyImage(image);
    }
    XSync(app.display, False);
    return micros_since(start);
}

void BM_FrameFlat(benchmark::State& state) {
    MonitorApp& app = started_monitor();
    show_example(app);
    FrameCost cost = frame_cost(app, false);
    std::vector<double> frames, floors;
    for (auto _ : state) {
        double t = timed_frame(app, false);
        state.SetIterationTime(t / 1e6);
        frames.push_back(t);
        floors.push_back(timed_full_copy(app));
    }
    set_cost_counters(state, cost);
    double f = median(frames), floor = median(floors);
    state.counters["floor_us"] = floor;
    state.counters["ratio"] = f / floor;
    report({"frame, flat look", f, "XCopyArea of the whole window", floor, 3.0, cost_note(cost)});
}
BENCHMARK(BM_FrameFlat)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

void BM_FrameModern(benchmark::State& state) {
    MonitorApp& app = started_monitor();
    show_example(app);
    FrameCost cost = frame_cost(app, true);
    frame_cost(app, false); // warms the flat frame too
    std::vector<double> moderns, extras, floors;
    for (auto _ : state) {
        double modern = timed_frame(app, true);
        state.SetIterationTime(modern / 1e6);
        double flat = timed_frame(app, false);
        moderns.push_back(modern);
        extras.push_back(modern - flat);
        floors.push_back(timed_read_backs(app, cost.images));
    }
    set_look(true);
    set_cost_counters(state, cost);
    double extra = median(extras), floor = median(floors);
    state.counters["extra_us"] = extra;
    state.counters["floor_us"] = floor;
    state.counters["ratio"] = extra / floor;
    long pixels = 0;
    for (const ImageRect& r : cost.images) pixels += long(r.width) * r.height;
    if (std::getenv("BENCH_LIST_RECTS"))
        for (const ImageRect& r : cost.images)
            std::fprintf(stderr, "read-back %d,%d %dx%d\n", r.x, r.y, r.width, r.height);
    char what[128];
    std::snprintf(what, sizeof what, "bare XGetImage+XPutImage of %zu rects (%ld px)",
                  cost.images.size(), pixels);
    report({"frame, modern look", median(moderns), "", 0, 0, cost_note(cost)});
    report({"modern minus flat frame", extra, what, floor, 1.5, ""});
}
BENCHMARK(BM_FrameModern)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

// Resizes the window 100 times between 900 x 640 and 960 x 680, ending at the smaller size when
// coalesced (at the larger one otherwise, so each burst ends at another size than the last one),
// and takes the ConfigureNotify events as the event loop does: coalesced, one layout and one
// repaint once the queue is drained; or each laid out and repainted as it comes. The number of
// layouts is counted.
double timed_resize_burst(MonitorApp& app, bool coalesced, int& layouts) {
    auto start = Clock::now();
    for (int i = coalesced ? 1 : 0; i < (coalesced ? 101 : 100); ++i)
        XResizeWindow(app.display, app.window, static_cast<unsigned>(900 + i % 2 * 60),
                      static_cast<unsigned>(640 + i % 2 * 40));
    XSync(app.display, False);
    auto follow = [&] {
        const LayoutSize now = window_size(app);
        if (now.width == app.laid_out_for.width && now.height == app.laid_out_for.height) return;
        lay_out_widgets(app, now);
        repaint_all(app);
        ++layouts;
    };
    bool repaint_due = false;
    XEvent event;
    while (XCheckWindowEvent(app.display, app.window, StructureNotifyMask | ExposureMask, &event)) {
        renderer_window_event(app.renderer, event, repaint_due);
        if (!coalesced) follow();
    }
    if (coalesced) follow();
    XSync(app.display, False);
    return micros_since(start);
}

void BM_ResizeBurst(benchmark::State& state) {
    MonitorApp& app = started_monitor();
    show_example(app);
    set_look(false);
    std::vector<double> bursts, floors;
    int layouts = 0, each_layouts = 0;
    for (auto _ : state) {
        const double t = timed_resize_burst(app, true, layouts);
        state.SetIterationTime(t / 1e6);
        bursts.push_back(t);
        floors.push_back(timed_resize_burst(app, false, each_layouts));
    }
    // Back to the default size for the benchmarks after this one.
    XResizeWindow(app.display, app.window, default_window_width, default_window_height);
    XSync(app.display, False);
    bool repaint_due = false;
    XEvent event;
    while (XCheckWindowEvent(app.display, app.window, StructureNotifyMask | ExposureMask, &event))
        renderer_window_event(app.renderer, event, repaint_due);
    lay_out_widgets(app, window_size(app));
    repaint_all(app);
    double f = median(bursts), floor = median(floors);
    state.counters["ratio"] = f / floor;
    char note[128];
    std::snprintf(note, sizeof note, "layouts per burst: %.1f coalesced, %.1f one per event",
                  double(layouts) / double(bursts.size()),
                  double(each_layouts) / double(floors.size()));
    report({"resize burst (100 events)", f, "the burst laid out per event", floor, 1.0, note});
}
BENCHMARK(BM_ResizeBurst)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);

// A counter file in the kernel's layout with the given number of interfaces, some with faults;
// `tick` moves every byte and packet counter (a busy host's file changes in every line).
std::string counter_file(int interfaces, unsigned long long tick = 0) {
    std::string path =
        "/tmp/ifpulse-bench-dev-" + std::to_string(getpid()) + "-" + std::to_string(interfaces);
    std::ofstream out(path + ".new");
    out << "Inter-|   Receive                                                |  Transmit\n"
           " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets "
           "errs drop fifo colls carrier compressed\n";
    // The kernel's own layout of a line.
    for (int i = 0; i < interfaces; ++i) {
        char line[256];
        std::string name = i == 0 ? "lo" : "veth" + std::to_string(1000 + i);
        unsigned long long faults = i % 3 ? 0 : 17 * i + 3;
        std::snprintf(line, sizeof line,
                      "%6s:%8llu %7llu %4llu %4llu %4llu %5llu %10llu %9llu %8llu %7llu %4llu "
                      "%4llu %4llu %5llu %7llu %10llu\n",
                      name.c_str(), 9876543210ull + i * 7919ull + 1500 * tick,
                      8765432ull + i + tick, faults, faults / 2, 0ull, faults / 5, 0ull, 120ull + i,
                      1234567890ull + i * 31ull + 1500 * tick, 765432ull + i + tick, faults / 3,
                      faults / 4, 0ull, 0ull, faults / 7, 0ull);
        out << line;
    }
    out.close();
    std::rename((path + ".new").c_str(), path.c_str());
    return path;
}

double timed_bare_read(const std::string& path) {
    auto start = Clock::now();
    FILE* file = std::fopen(path.c_str(), "r");
    char line[1024];
    int lines = 0;
    while (file && std::fgets(line, sizeof line, file)) ++lines;
    if (file) std::fclose(file);
    benchmark::DoNotOptimize(lines);
    return micros_since(start);
}

double timed_read_counters(const std::string& path, CounterTable& table) {
    auto start = Clock::now();
    int count = read_counters(table, path.c_str());
    benchmark::DoNotOptimize(count);
    return micros_since(start);
}

// One live sample against two floors of the same file in the same loop: the bare stdio read of
// its lines, and read_counters alone (what is left is the pairing, sorting, console table, status
// line and the views' refill).
void BM_Sample(benchmark::State& state) {
    MonitorApp& app = started_monitor();
    const int interfaces = int(state.range(0));
    const bool busy = state.range(1) != 0; // every line changes between two samples
    std::string path = counter_file(interfaces);
    app.counter_path = path;
    refresh(app);
    for (std::size_t i = 0; i <= history_length; ++i) update_live_sample(app); // full histories
    CounterTable table;
    std::vector<double> samples, floors, readings;
    unsigned long long tick = 0;
    for (auto _ : state) {
        if (busy) {
            state.PauseTiming();
            counter_file(interfaces, ++tick);
            state.ResumeTiming();
        }
        auto start = Clock::now();
        update_live_sample(app);
        double t = micros_since(start);
        state.SetIterationTime(t / 1e6);
        samples.push_back(t);
        floors.push_back(timed_bare_read(path));
        readings.push_back(timed_read_counters(path, table));
    }
    stop(app);
    app.counter_path = default_counter_path;
    unlink(path.c_str());
    double s = median(samples), floor = median(floors), reading = median(readings);
    state.counters["floor_us"] = floor;
    state.counters["ratio"] = s / floor;
    state.counters["read_counters_us"] = reading;
    std::string lines = std::to_string(interfaces) + " lines" + (busy ? ", all changing" : "");
    if (interfaces <= 128 && !busy)
        report({"sample, " + std::to_string(interfaces) + " interfaces", s,
                "fopen/fgets/fclose of the same file", floor, interfaces <= 4 ? 2.0 : 3.0, ""});
    report({"sample, " + lines, s, "read_counters of the same file", reading, 2.0, ""});
}
BENCHMARK(BM_Sample)->Args({4, 0})->Args({128, 0})->UseManualTime()->Iterations(3000)->Unit(
    benchmark::kMicrosecond);
BENCHMARK(BM_Sample)->Args({1000, 0})->UseManualTime()->Iterations(1000)->Unit(
    benchmark::kMicrosecond);
BENCHMARK(BM_Sample)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

// A live sample with --alert against the same sample without, in the same loop: the rule's
// step over every interface and kind (no alert raised: the rates of an unchanging file are 0).
void BM_SampleWithAlerts(benchmark::State& state) {
    MonitorApp& app = started_monitor();
    const int interfaces = int(state.range(0));
    std::string path = counter_file(interfaces);
    app.counter_path = path;
    refresh(app);
    for (std::size_t i = 0; i <= history_length; ++i) update_live_sample(app); // full histories
    AlertOptions options;
    options.enabled = true;
    options.rate = 1;
    options.drops = true;
    unsetenv("DBUS_SESSION_BUS_ADDRESS"); // the bus is another thread's cost
    static Alerting* alerting = start_alerting(options);
    std::vector<double> with, without;
    for (auto _ : state) {
        app.alerting = alerting;
        auto start = Clock::now();
        update_live_sample(app);
        double t = micros_since(start);
        app.alerting = nullptr;
        start = Clock::now();
        update_live_sample(app);
        without.push_back(micros_since(start));
        state.SetIterationTime(t / 1e6);
        with.push_back(t);
    }
    stop(app);
    app.counter_path = default_counter_path;
    unlink(path.c_str());
    double a = median(with), b = median(without);
    state.counters["without_us"] = b;
    state.counters["ratio"] = a / b;
    report({"sample with --alert, " + std::to_string(interfaces) + " interfaces", a,
            "the same sample without --alert", b, 1.2, ""});
}
BENCHMARK(BM_SampleWithAlerts)
    ->Arg(4)
    ->Arg(128)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

// A warm frame at scale 2 (the default window of a 192 dpi screen, 1920 x 1360, in the flat
// look) against one copy of a whole window of that size. Registered last: its monitor is opened
// after the one the benchmarks above share. The private server's screen is 1280 x 1024: the part
// of the window beyond it is clipped in both.
void BM_FrameScaleTwo(benchmark::State& state) {
    static MonitorApp& app = *new MonitorApp; // as the program keeps it
    static Pixmap pixmap = 0;
    const LayoutSize size = default_window_size(2 * scale_one);
    if (!pixmap) {
        setenv("SLATEUI_SCALE", "2", 1);
        char name[] = "ifpulse";
        char* argv[] = {name, nullptr};
        if (open_monitor(app, 1, argv)) std::exit(1);
        unsetenv("SLATEUI_SCALE");
        XEvent event;
        XWindowEvent(app.display, app.window, ExposureMask, &event);
        bool repaint_due = false;
        renderer_window_event(app.renderer, event, repaint_due);
        lay_out_widgets(app, size);
        pixmap = XCreatePixmap(app.display, app.window, static_cast<unsigned>(size.width),
                               static_cast<unsigned>(size.height),
                               DefaultDepth(app.display, app.screen));
    }
    XResizeWindow(app.display, app.window, static_cast<unsigned>(size.width),
                  static_cast<unsigned>(size.height));
    show_example(app);
    FrameCost cost = frame_cost(app, false);
    GC gc = DefaultGC(app.display, app.screen);
    std::vector<double> frames, floors;
    for (auto _ : state) {
        double t = timed_frame(app, false);
        state.SetIterationTime(t / 1e6);
        frames.push_back(t);
        auto start = Clock::now();
        XCopyArea(app.display, pixmap, app.window, gc, 0, 0, static_cast<unsigned>(size.width),
                  static_cast<unsigned>(size.height), 0, 0);
        XSync(app.display, False);
        floors.push_back(micros_since(start));
    }
    set_cost_counters(state, cost);
    double f = median(frames), floor = median(floors);
    state.counters["ratio"] = f / floor;
    report({"frame at scale 2, flat look", f, "XCopyArea of the whole 1920 x 1360 window", floor,
            3.0, cost_note(cost)});
}
BENCHMARK(BM_FrameScaleTwo)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

void print_summary(FILE* out) {
    std::fprintf(out, "\n%-34s %11s  %-48s %11s %7s %7s\n", "figure", "median", "floor", "median",
                 "ratio", "target");
    for (const Figure& f : figures()) {
        if (f.floor_us > 0) {
            double ratio = f.figure_us / f.floor_us;
            std::fprintf(out, "%-34s %8.1f us  %-48s %8.1f us %7.2f %5s%.1f %s\n", f.name.c_str(),
                         f.figure_us, f.floor_name.c_str(), f.floor_us, ratio, "<= ", f.target,
                         ratio <= f.target ? "met" : "NOT MET");
        } else if (f.figure_us > 0) {
            std::fprintf(out, "%-34s %8.1f us\n", f.name.c_str(), f.figure_us);
        } else {
            std::fprintf(out, "%s\n", f.name.c_str());
        }
        if (!f.note.empty()) std::fprintf(out, "    %s\n", f.note.c_str());
    }
    std::fflush(out);
}

} // namespace

// The monitor prints its console tables on standard output; they go to /dev/null here, and the
// results to the standard output the benchmark was started with.
int main(int argc, char** argv) {
    int results_fd = dup(STDOUT_FILENO);
    FILE* results = fdopen(results_fd, "w");
    if (!results || !std::freopen("/dev/null", "w", stdout)) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    __gnu_cxx::stdio_filebuf<char> buffer(results, std::ios::out);
    std::ostream stream(&buffer);
    benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_None);
    reporter.SetOutputStream(&stream);
    reporter.SetErrorStream(&stream);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    stream.flush();
    print_summary(results);
    return 0;
}
