// The running program over a remote link: the Release ifpulse (flat: no options; modern: a dark
// theme) and its peers reach the private Xvfb through the link stand-in (x_link.h) at a local,
// a 20 ms round trip and a 20 ms, 10 Mbit/s link, while this benchmark watches and drives them
// over a connection of its own straight to the server. The meter (libifpulse_x_meter.so,
// preloaded) counts what each program asks; the link counts the bytes each way and the replies.
#include "app/layout.h"
#include "launch.h"
#include "support/xvfb.h"
#include "x_link.h"
#include "x_meter.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Window coordinates of the monitor's fixed layout.
constexpr LayoutRect summary_band = window_layout.summary;
constexpr int example_x = centre_x(window_layout.example); // "Show example data"
constexpr int example_y = centre_y(window_layout.example);
// Inside the graph box: the crosshair's two lines cross these strips.
constexpr int strip_x0 = 30, strip_x1 = 930, strip_y0 = 80, strip_y1 = 280;
constexpr Point rest_point{strip_x0 + 40, strip_y0 + 10};
constexpr Point last_point{strip_x0 + 700, strip_y0 + 170}; // shares no row or column below

constexpr int startup_trials = 7;
constexpr int frame_motions = 8; // single motions, each waited for
constexpr int burst_trials = 5;
constexpr int burst_motions = 1000;
constexpr int pings = 20;
constexpr auto shown_timeout = 5s;
constexpr auto quiet_span = 200ms; // plus two round trips: no byte on the link, all drawn
constexpr auto quiet_timeout = 10s;
constexpr auto settled = 600ms; // a local run's first frames are drawn by then

struct LinkCase {
    const char* name;
    LinkParams params;
};
constexpr LinkCase link_cases[] = {
    {"local (no delay)", {0, 0}},
    {"20 ms round trip", {10, 0}},
    {"20 ms round trip, 10 Mbit/s", {10, 10}},
};

// Motion i of a burst; no two share a position and only the last one is at last_point.
std::vector<Point> burst() {
    std::vector<Point> motions;
    for (int i = 0; i + 1 < burst_motions; ++i)
        motions.push_back({strip_x0 + 100 + i % 500, strip_y0 + 20 + i % 140});
    motions.push_back(last_point);
    return motions;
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

std::vector<uint32_t> summary(Window w) {
    return grab(w, summary_band.x, summary_band.y, summary_band.width, summary_band.height);
}

// Milliseconds from `start` until `shown` holds; -1 after the timeout.
double ms_until(const std::function<bool()>& shown, BenchClock::time_point start) {
    while (BenchClock::now() < start + shown_timeout)
        if (shown()) return ms_since(start);
    return -1;
}

// What a program asked (its meter) and what crossed the link, as read at one moment.
struct Reading {
    XMeterCounts meter{};
    uint64_t up = 0, down = 0; // bytes client to server and back, all connections of the link
    uint64_t replies = 0;      // counted at the link
};

struct Cost {
    double round_trips = 0, requests = 0, replies = 0, up = 0, down = 0;
    std::string after; // the round trips by the request they waited after, most first
};

// Names of the core requests a client waits on (and of a few it sends before a wait).
const char* request_name(int opcode) {
    static const std::pair<int, const char*> names[] = {
        {0, "an extension's (XCB)"},
        {1, "CreateWindow"},
        {3, "GetWindowAttributes"},
        {8, "MapWindow"},
        {14, "GetGeometry"},
        {15, "QueryTree"},
        {16, "InternAtom"},
        {17, "GetAtomName"},
        {18, "ChangeProperty"},
        {20, "GetProperty"},
        {38, "QueryPointer"},
        {40, "TranslateCoordinates"},
        {43, "GetInputFocus"},
        {45, "OpenFont"},
        {47, "QueryFont"},
        {48, "QueryTextExtents"},
        {49, "ListFonts"},
        {50, "ListFontsWithInfo"},
        {52, "GetFontPath"},
        {53, "CreatePixmap"},
        {55, "CreateGC"},
        {72, "PutImage"},
        {73, "GetImage"},
        {84, "AllocColor"},
        {85, "AllocNamedColor"},
        {91, "QueryColors"},
        {92, "LookupColor"},
        {97, "QueryBestSize"},
        {98, "QueryExtension"},
        {99, "ListExtensions"},
        {101, "GetKeyboardMapping"},
        {103, "GetKeyboardControl"},
        {117, "GetPointerMapping"},
        {119, "GetModifierMapping"},
    };
    for (auto [op, name] : names)
        if (op == opcode) return name;
    return nullptr;
}

std::string by_request(const XMeterCounts& a, const XMeterCounts& b) {
    std::vector<std::pair<uint64_t, int>> counts;
    for (int op = 0; op < 256; ++op)
        if (uint64_t n = a.round_trips_after[op] - b.round_trips_after[op])
            counts.push_back({n, op});
    std::sort(counts.begin(), counts.end(), [](auto x, auto y) { return x.first > y.first; });
    std::string text;
    for (auto [n, op] : counts) {
        const char* name = request_name(op);
        std::string label =
            name ? name : (op >= 128 ? "extension " : "request ") + std::to_string(op);
        text += (text.empty() ? "" : ", ") + label + " " + std::to_string(n);
    }
    return text;
}

Cost operator-(const Reading& a, const Reading& b) {
    return {double(a.meter.round_trips - b.meter.round_trips),
            double(a.meter.requests - b.meter.requests),
            double(a.replies - b.replies),
            double(a.up - b.up),
            double(a.down - b.down),
            by_request(a.meter, b.meter)};
}

// A program started through the link with the meter preloaded, keeping its counts in a file.
struct Metered {
    std::string meter_file;
    Program program;

    Metered(const Program& p, const XLink& link, const std::string& meter_library) : program(p) {
        char path[] = "/tmp/ifpulse-meter-XXXXXX";
        int fd = mkstemp(path);
        if (fd >= 0) close(fd);
        meter_file = path;
        program.env.push_back("DISPLAY=" + link.display_name());
        program.env.push_back("LD_PRELOAD=" + meter_library);
        program.env.push_back(std::string(meter_file_variable) + "=" + meter_file);
    }
    ~Metered() { unlink(meter_file.c_str()); }
    Metered(const Metered&) = delete;
    Metered& operator=(const Metered&) = delete;

    Reading read(const XLink& link) const {
        Reading r;
        read_meter_file(meter_file.c_str(), r.meter);
        r.up = link.counts().client_bytes, r.down = link.counts().server_bytes;
        r.replies = link.counts().replies;
        return r;
    }
    // Starts a run with a fresh count; `before` is the reading at its start.
    Child start(const XLink& link, Reading& before) {
        if (truncate(meter_file.c_str(), 0) != 0) std::perror(meter_file.c_str());
        before = read(link);
        Child c = launch(program);
        if (!c.window) {
            std::fprintf(stderr, "%s: no window was mapped\n", program.name.c_str());
            std::exit(1);
        }
        return c;
    }
};

struct Medians {
    std::vector<double> ms, round_trips, requests, replies, up, down;
    std::string after; // of the last run
    void add(double t, const Cost& c) {
        after = c.after;
        ms.push_back(t), round_trips.push_back(c.round_trips), requests.push_back(c.requests);
        replies.push_back(c.replies);
        up.push_back(c.up), down.push_back(c.down);
    }
};

// One figure's medians; over a slow link its time also in syncs through the link (`ping`).
void print_cost(const char* what, const Medians& m, double ping) {
    double ms = median(m.ms);
    std::printf("  %-44s %8.1f ms", what, ms);
    if (ping >= 1) std::printf(" (%4.0f syncs)", ms / ping);
    std::printf("  %5.0f round trips %6.0f requests %5.0f replies  up %7.1f KiB  down %7.1f KiB\n",
                median(m.round_trips), median(m.requests), median(m.replies), median(m.up) / 1024,
                median(m.down) / 1024);
    if (!m.after.empty()) std::printf("    round trips after: %s\n", m.after.c_str());
    long missed = std::count_if(m.ms.begin(), m.ms.end(), [](double t) { return t < 0; });
    if (missed)
        std::printf("    %ld of %zu runs timed out (counted as -1 ms)\n", missed, m.ms.size());
    std::fflush(stdout);
}

double ping_ms(const XLink& link) {
    Display* d = XOpenDisplay(link.display_name().c_str());
    if (!d) return -1;
    std::vector<double> times;
    for (int i = 0; i < pings; ++i) {
        auto start = BenchClock::now();
        XSync(d, False);
        times.push_back(ms_since(start));
    }
    XCloseDisplay(d);
    return median(times);
}

// Exec to map, `trials` times; the counts are the ones at the map.
Medians exec_to_map(Metered& m, const XLink& link, int trials) {
    Medians out;
    for (int t = 0; t < trials; ++t) {
        Reading before;
        auto start = BenchClock::now();
        Child c = m.start(link, before);
        double ms = ms_since(start);
        out.add(ms, m.read(link) - before);
        stop(c);
    }
    return out;
}

// Exec to the first complete frame: the summary line, painted last, as in a settled run.
Medians first_frame(Metered& m, const XLink& link, const std::vector<uint32_t>& want) {
    Medians out;
    for (int t = 0; t < startup_trials; ++t) {
        Reading before;
        auto start = BenchClock::now();
        Child c = m.start(link, before);
        double ms = ms_until([&] { return summary(c.window) == want; }, start);
        out.add(ms, m.read(link) - before);
        stop(c);
    }
    return out;
}

struct PointerFigures {
    Medians frame, burst;
};

// Waits until nothing has crossed the link for a while: what the program was drawing is drawn.
void wait_quiet(const XLink& link, double ping) {
    auto span = quiet_span + std::chrono::microseconds(int64_t(2000 * ping));
    auto deadline = BenchClock::now() + quiet_timeout;
    uint64_t seen = ~uint64_t{0};
    while (BenchClock::now() < deadline) {
        uint64_t now = link.counts().client_bytes + link.counts().server_bytes;
        if (now == seen) return;
        seen = now;
        std::this_thread::sleep_for(span);
    }
}

// One motion at a time, each waited for until the link is quiet (a frame each), then bursts.
PointerFigures pointer(Metered& m, const XLink& link, double ping) {
    Reading at_start;
    Child c = m.start(link, at_start);
    wait_quiet(link, ping);
    click(c.window, example_x, example_y); // example data: no samples change the picture
    wait_quiet(link, ping);
    Crosshair want[2];
    const Point points[2] = {rest_point, last_point};
    for (int i : {0, 1}) {
        send_motions(c.window, {points[i]});
        wait_quiet(link, ping);
        want[i] = crosshair_at(c.window, points[i]);
    }
    PointerFigures out;
    std::vector<double> singles;
    for (int k = 0; k < frame_motions; ++k) {
        int i = k % 2;
        Reading before = m.read(link);
        auto sent = send_motions(c.window, {points[i]});
        double ms = ms_until([&] { return crosshair_at(c.window, points[i]) == want[i]; }, sent);
        wait_quiet(link, ping);
        out.frame.add(ms, m.read(link) - before);
    }
    const std::vector<Point> motions = burst();
    for (int t = 0; t < burst_trials; ++t) {
        send_motions(c.window, {rest_point});
        wait_quiet(link, ping);
        Reading before = m.read(link);
        auto sent = send_motions(c.window, motions);
        double ms = ms_until([&] { return crosshair_at(c.window, last_point) == want[1]; }, sent);
        out.burst.add(ms, m.read(link) - before);
    }
    stop(c);
    return out;
}

// The summary line of a settled run straight on the server.
std::vector<uint32_t> settled_summary(const Program& p) {
    Child c = launch(p);
    std::this_thread::sleep_for(settled);
    std::vector<uint32_t> pixels = summary(c.window);
    stop(c);
    return pixels;
}

std::string conky_config() {
    char path[] = "/tmp/ifpulse-conky-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return "";
    // Network figures only, in a normal top-level window of its own.
    const char* text = "conky.config = {\n"
                       "  out_to_x = true, out_to_console = false, own_window = true,\n"
                       "  own_window_type = 'normal', update_interval = 1, use_xft = false,\n"
                       "  font = 'fixed', background = false, double_buffer = false,\n"
                       "}\n"
                       "conky.text = [[\n"
                       "lo  down ${downspeed lo} up ${upspeed lo}\n"
                       "eth0 down ${downspeed eth0} up ${upspeed eth0}\n"
                       "eth0 total ${totaldown eth0} / ${totalup eth0}\n"
                       "]]\n";
    bool written = write(fd, text, std::strlen(text)) == ssize_t(std::strlen(text));
    close(fd);
    return written ? path : "";
}

bool installed(const char* program) {
    std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

} // namespace

// remote_bench [IFPULSE [FLOOR_CLIENT [METER_LIBRARY]]]
int main(int argc, char** argv) {
    std::string ifpulse = argc > 1 && *argv[1] ? argv[1] : IFPULSE_BINARY;
    std::string floor_client = argc > 2 && *argv[2] ? argv[2] : FLOOR_CLIENT_BINARY;
    std::string meter = argc > 3 && *argv[3] ? argv[3] : METER_LIBRARY;
    for (const char* v :
         {"SLATEUI_THEME", "SLATEUI_ROUNDED", "SLATEUI_RENDER_MODE", "SLATEUI_NO_CACHE"})
        unsetenv(v);
    std::printf("ifpulse: %s\nfloor:   %s\nmeter:   %s\n", ifpulse.c_str(), floor_client.c_str(),
                meter.c_str());
    bench_display(); // the private server
    const Program looks[2] = {{"ifpulse flat", {ifpulse}, {}},
                              {"ifpulse modern", {ifpulse, "--theme=github-dark"}, {}}};
    std::vector<uint32_t> want[2] = {settled_summary(looks[0]), settled_summary(looks[1])};
    std::string config = conky_config();
    std::vector<Program> peers;
    if (installed("conky") && !config.empty())
        peers.push_back({"conky (network only)", {"conky", "-q", "-c", config}, {}, true});
    if (installed("xosview")) peers.push_back({"xosview", {"xosview"}, {}, true});

    for (const LinkCase& lc : link_cases) {
        XLink link(test_display_name(), lc.params);
        if (link.display_name().empty()) {
            std::fprintf(stderr, "no free display for the link\n");
            return 1;
        }
        double ping = ping_ms(link);
        std::printf("\n== %s: %.1f ms one way, %s; a sync through it takes %.2f ms\n", lc.name,
                    lc.params.one_way_ms,
                    lc.params.mbit_per_s > 0
                        ? (std::to_string(int(lc.params.mbit_per_s)) + " Mbit/s").c_str()
                        : "unlimited",
                    ping);
        Metered floor({"floor client", {floor_client}, {}}, link, meter);
        print_cost("floor client, exec to map", exec_to_map(floor, link, startup_trials), ping);
        for (int look = 0; look < 2; ++look) {
            Metered m(looks[look], link, meter);
            std::printf(" %s\n", looks[look].name.c_str());
            print_cost("exec to the first complete frame", first_frame(m, link, want[look]), ping);
            PointerFigures p = pointer(m, link, ping);
            print_cost("one motion: a frame while the pointer moves", p.frame, ping);
            print_cost("1000 motions until the last one shows", p.burst, ping);
        }
        for (const Program& peer : peers) {
            Metered m(peer, link, meter);
            std::printf(" %s\n", peer.name.c_str());
            print_cost("exec to map", exec_to_map(m, link, startup_trials), ping);
        }
    }
    if (!config.empty()) unlink(config.c_str());
    return 0;
}
