#include "app/driver.h"

#include "app/alerting.h"
#include "app/alerts.h"
#include "app/commands.h"
#include "app/counters.h"
#include "app/fault_breakdown.h"
#include "app/fleet_source.h"
#include "app/namespaces.h"
#include "app/rate_model.h"
#include "app/sample_schedule.h"
#include "app/watch_options.h"
#include "app/window.h"
#include "app/wm_properties.h"
#include "frame/automation.h"
#include "frame/options.h"
#include "toolkit/render/color.h"
#include "toolkit/render/style_rules.h"
#include "toolkit/render/theme.h"
#include "toolkit/render/xrenderer.h"

#include <X11/Xutil.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

// clang-format off
constexpr const char* report_options_lines =
    "app options:\n"
    "  --breakdown            after each live table, the fault counters that rose, by name\n"
    "  --log-faults           log also rx_errors,rx_dropped,tx_errors,tx_dropped\n"
    "  --alert=RATE           alert on an interface at RATE errors/s or more\n"
    "  --alert-for=SECONDS    for that long before it is raised or cleared (default 3)\n"
    "  --alert-drops          drops (rx + tx) alert too, against the same RATE\n"
    "  --on-alert=PROGRAM     run PROGRAM (no shell) at every raise and clear\n"
    "  --prometheus=URL       the fleet that a Prometheus server scrapes, in place of this host\n"
    "  --prometheus-auth=FILE its credentials: user:password or a bearer token (mode 600)\n"
    "  --prometheus-ca=FILE   the CA that signed its https certificate (default: the system's)\n";
// clang-format on
constexpr const char* breakdown_option = "--breakdown";
constexpr const char* log_faults_option = "--log-faults";
constexpr const char* prometheus_option = "--prometheus=";
constexpr const char* prometheus_auth_option = "--prometheus-auth=";
constexpr const char* prometheus_ca_option = "--prometheus-ca=";

// The usage's application options: what is reported and alerted, then what is watched.
const char* app_options_text() {
    static const std::string text = std::string(report_options_lines) + watch_options_text;
    return text.c_str();
}
constexpr long event_mask = KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            LeaveWindowMask | ExposureMask | StructureNotifyMask;
static_assert(event_mask == 0x2806D);
constexpr long alerting_event_mask = event_mask | FocusChangeMask; // focus answers an alert

// The options of the program's own that the common parser lets through.
const std::vector<std::string>& app_option_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all{breakdown_option, log_faults_option, prometheus_option,
                                     prometheus_auth_option, prometheus_ca_option};
        const std::vector<std::string>& alerts = alert_option_names();
        all.insert(all.end(), alerts.begin(), alerts.end());
        all.insert(all.end(), watch_option_names().begin(), watch_option_names().end());
        return all;
    }();
    return names;
}

const std::vector<std::string>& log_columns() {
    static const std::vector<std::string> columns{"rx_bytes", "tx_bytes"};
    return columns;
}

// With --log-faults: a header of its own, so the header check keeps the two layouts apart.
const std::vector<std::string>& fault_log_columns() {
    static const std::vector<std::string> columns{"rx_bytes",   "tx_bytes",  "rx_errors",
                                                  "rx_dropped", "tx_errors", "tx_dropped"};
    return columns;
}

std::vector<std::string> sample_byte_totals() {
    return read_byte_totals();
}

std::vector<std::string> sample_fault_totals() {
    return read_log_totals(default_counter_path, true);
}

// The monitor's fleet, for the worker's log rows, which are asked for without the monitor; set
// once before the worker starts.
FleetSource* logged_fleet = nullptr;

// The fleet's sums as they stood at the server's last answer.
std::vector<std::string> fleet_byte_totals() {
    return fleet_log_values(*logged_fleet, false);
}

std::vector<std::string> fleet_fault_totals() {
    return fleet_log_values(*logged_fleet, true);
}

bool app_option_given(const CommonOptions& options, const char* name) {
    return std::find(options.app_args.begin(), options.app_args.end(), name) !=
           options.app_args.end();
}

// The value of the last `--name=VALUE` among the app's arguments; empty without one.
std::string app_option_value(const CommonOptions& options, const char* name) {
    std::string value;
    for (const std::string& arg : options.app_args)
        if (arg.starts_with(name)) value = arg.substr(std::string_view(name).size());
    return value;
}

bool any_option_value(const CommonOptions& options, const char* name) {
    return std::any_of(options.app_args.begin(), options.app_args.end(),
                       [&](const std::string& arg) { return arg.starts_with(name); });
}

// The fleet's server from --prometheus and its companions; nullopt without --prometheus, an
// exit status after a message when they are wrong.
std::optional<int> read_fleet_options(const CommonOptions& options, PrometheusServer& server,
                                      bool& wanted) {
    auto fail = [](const std::string& message) {
        return report_option_error(message, app_name, app_options_text(), log_columns());
    };
    wanted = any_option_value(options, prometheus_option);
    if (wanted && app_option_given(options, breakdown_option))
        return fail("--breakdown splits this host's counters; it does not go with --prometheus");
    if (!wanted) {
        if (any_option_value(options, prometheus_auth_option) ||
            any_option_value(options, prometheus_ca_option))
            return fail("--prometheus-auth and --prometheus-ca need --prometheus=URL");
        return std::nullopt;
    }
    std::string error;
    if (!set_server_url(server, app_option_value(options, prometheus_option), error))
        return fail(error);
    std::string auth = app_option_value(options, prometheus_auth_option);
    if (any_option_value(options, prometheus_auth_option) &&
        !load_server_auth(server, auth, error)) {
        std::fprintf(stderr, "ifpulse: %s\n", error.c_str());
        return 2;
    }
    server.ca_file = app_option_value(options, prometheus_ca_option);
    if (any_option_value(options, prometheus_ca_option) && access(server.ca_file.c_str(), R_OK)) {
        std::fprintf(stderr, "ifpulse: cannot read --prometheus-ca file %s\n",
                     server.ca_file.c_str());
        return 2;
    }
    return std::nullopt;
}

unsigned long window_background(Display* display, int screen, const Theme* theme) {
    if (!theme) return WhitePixel(display, screen);
    Rgb c = theme_rgb(*theme, slot_background);
    XColor colour{};
    colour.red = static_cast<unsigned short>(c.red * 257);
    colour.green = static_cast<unsigned short>(c.green * 257);
    colour.blue = static_cast<unsigned short>(c.blue * 257);
    colour.flags = DoRed | DoGreen | DoBlue;
    if (std::optional<uint32_t> pixel =
            true_color_pixel(display, screen, colour.red, colour.green, colour.blue))
        return *pixel;
    if (XAllocColor(display, DefaultColormap(display, screen), &colour)) return colour.pixel;
    return WhitePixel(display, screen);
}

Window create_window(MonitorApp& app, const WindowGeometry& geometry, const Theme* theme) {
    Display* display = app.display;
    app.background_pixel = window_background(display, app.screen, theme);
    Window window = XCreateSimpleWindow(display, RootWindow(display, app.screen), geometry.x,
                                        geometry.y, static_cast<unsigned>(geometry.width),
                                        static_cast<unsigned>(geometry.height), window_border,
                                        BlackPixel(display, app.screen), *app.background_pixel);
    start_window_renderer(app.renderer, display, window, geometry.width, geometry.height,
                          DefaultDepth(display, app.screen), *app.background_pixel);
    const LayoutSize least = minimum_window_size(app.scale);
    set_wm_placement(display, window, geometry.x, geometry.y, geometry.width, geometry.height,
                     least.width, least.height);
    return window;
}

// Set once the window is found gone (its DestroyNotify, or an error naming it); the loop then
// ends the program in its own words instead of Xlib's default handler.
std::atomic<bool> window_destroyed{false};
XErrorHandler default_error_handler = nullptr;
// The monitor's window, for the error handler, which Xlib calls without the monitor.
std::atomic<Window> watched_window{0};

int on_x_error(Display* display, XErrorEvent* error) {
    bool names_window = error->resourceid == watched_window;
    if (names_window && (error->error_code == BadWindow || error->error_code == BadDrawable)) {
        window_destroyed = true;
        return 0;
    }
    return default_error_handler ? default_error_handler(display, error) : 0;
}

bool window_resized(const MonitorApp& app) {
    const LayoutSize now = window_size(app);
    return now.width != app.laid_out_for.width || now.height != app.laid_out_for.height;
}

bool is_input(int type) {
    return type == KeyPress || type == ButtonPress || type == ButtonRelease ||
           type == MotionNotify || type == LeaveNotify;
}

bool is_structure_event(int type) {
    return type == ConfigureNotify || type == MapNotify || type == UnmapNotify ||
           type == DestroyNotify || type == ReparentNotify || type == GravityNotify ||
           type == CirculateNotify;
}

// Handles one event; false when the window manager asked to close the window.
bool handle_event(MonitorApp& app, XEvent& event, bool& repaint_due) {
    // Any client may send the window any event: only the server's word on its structure counts.
    if (event.xany.send_event && is_structure_event(event.type)) return true;
    if (is_input(event.type)) {
        if (dispatch_input(app, event)) repaint_due = true;
    } else if (renderer_window_event(app.renderer, event, repaint_due)) {
        // The window's size, map state and exposures are the renderer's; a new size is laid
        // out once the queue is drained, with the repaint.
        if (event.type == ConfigureNotify && window_resized(app)) repaint_due = true;
    } else if (event.type == DestroyNotify) {
        if (event.xdestroywindow.window == app.window) window_destroyed = true;
    } else if ((event.type == FocusIn || event.type == FocusOut) && app.alerting) {
        if (event.xfocus.detail != NotifyPointer && event.xfocus.mode != NotifyGrab &&
            event.xfocus.mode != NotifyUngrab)
            alert_focus_changed(*app.alerting, app, event.type == FocusIn);
    } else if (event.type == ClientMessage) {
        if (is_close_request(event.xclient, app.close_atoms)) return false;
    }
    return true;
}

// The end of the event loop: the window manager's close (status 0) or a destroyed window (1).
int end_event_loop(MonitorApp& app, int status) {
    if (status != 0) std::fputs("ifpulse: the window was destroyed\n", stderr);
    // A screenshot run's worker may be capturing on this connection right now; its Display
    // must stay valid, so the process exit closes the connection instead.
    if (app.alerting) end_alerting(*app.alerting);
    if (common_options().screenshot_path.empty()) XCloseDisplay(app.display);
    clear_styles(app.styles);
    return status;
}

// Input repaints come at most this often: a burst of pointer motions costs a few frames, not one
// per batch the server happens to deliver. The first frame after a quiet spell is drawn at once.
constexpr int64_t frame_interval_ns = 20'000'000; // at most 50 frames a second

// When the next frame may be drawn, and whether one is waiting for that moment.
struct FramePace {
    int64_t allowed_ns = INT64_MIN;
    bool due = false;
};

void note_frame(FramePace& pace, int64_t now_ns) {
    pace.allowed_ns = now_ns + frame_interval_ns;
    pace.due = false;
}

// Takes the live sample when it is due; true when it did (the sample repaints).
bool sample_when_due(MonitorApp& app, FramePace& pace) {
    const RateModel& model = app.model;
    if (!model.watching || !sample_is_due(model.sample_due_ns, monotonic_now_ns())) return false;
    take_live_sample(app);
    note_frame(pace, monotonic_now_ns());
    return true;
}

// Repaints now when a frame is waiting and its moment has come, laid out for the window's size.
void paint_when_allowed(MonitorApp& app, FramePace& pace) {
    const int64_t now = monotonic_now_ns();
    if (!pace.due || now < pace.allowed_ns) return;
    if (window_resized(app)) lay_out_widgets(app, window_size(app));
    repaint_all(app);
    note_frame(pace, now);
}

// Until the next sample or the waiting frame is due; with neither only events (and the reaping
// of alert programs) end the wait.
int wait_timeout_ms(const MonitorApp& app, const RateModel& model, const FramePace& pace) {
    const int64_t now = monotonic_now_ns();
    int timeout = model.watching ? wait_until_due_ms(model.sample_due_ns, now) : -1;
    if (app.alerting) {
        const int limit = alert_wait_limit_ms(*app.alerting);
        if (limit >= 0) timeout = timeout < 0 ? limit : std::min(timeout, limit);
    }
    if (pace.due) {
        const int frame = wait_until_due_ms(pace.allowed_ns, now);
        timeout = timeout < 0 ? frame : std::min(timeout, frame);
    }
    return timeout;
}

// A queued run of motions over the window: only its last position matters, so the event
// becomes that one. Other events keep their order.
void skip_to_last_motion(Display* display, XEvent& event) {
    if (event.type != MotionNotify) return;
    XEvent next;
    while (XQLength(display) > 0) {
        XPeekEvent(display, &next);
        if (next.type != MotionNotify || next.xmotion.window != event.xmotion.window) return;
        XNextEvent(display, &event);
    }
}

} // namespace

int run_event_loop(MonitorApp& app) {
    Display* display = app.display;
    const RateModel& model = app.model;
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    FramePace pace;
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            skip_to_last_motion(display, event);
            bool open = handle_event(app, event, pace.due);
            if (window_destroyed) return end_event_loop(app, 1);
            if (!open) return end_event_loop(app, 0);
            // Checked after every event: a steady stream of them must not hold the sample back.
            if (!sample_when_due(app, pace) && XEventsQueued(display, QueuedAfterReading) == 0)
                paint_when_allowed(app, pace); // a burst of queued input ends in one repaint
        }
        paint_when_allowed(app, pace);
        if (window_destroyed) return end_event_loop(app, 1);
        if (sample_when_due(app, pace)) continue;
        // Flushed: a frame painted just now ends with its copy to the window. Events that
        // a reply of this pass read into Xlib's queue are no longer on the socket, and poll would
        // sleep over them: over a close until the next sample, for good while stopped.
        if (XEventsQueued(display, QueuedAfterFlush) > 0) continue;
        // poll, not select: the connection's descriptor may lie beyond what an fd_set holds.
        poll(&connection, 1, wait_timeout_ms(app, model, pace));
        if (app.alerting) reap_alert_commands(app.alerting->commands);
        sample_when_due(app, pace);
    }
}

std::optional<WindowGeometry> window_geometry(const CommonOptions& options, int screen_width,
                                              int screen_height, int scale_quarters) {
    const int room_width = screen_width - 2 * window_border;
    const int room_height = screen_height - 2 * window_border;
    if (room_width < geometry_min_width || room_height < geometry_min_height) return std::nullopt;
    if (options.fullscreen) return WindowGeometry{0, 0, room_width, room_height};
    const LayoutSize least = minimum_window_size(scale_quarters);
    const LayoutSize wanted = default_window_size(scale_quarters);
    // A side given is raised to the minimum without a word, as window managers treat a size
    // below it; a side left to the default stays within the screen.
    auto side = [](int given, int fallback, int free, int minimum) {
        return std::max(given ? given : std::min(fallback, free), minimum);
    };
    return WindowGeometry{
        window_origin, window_origin,
        side(options.width, wanted.width, screen_width - 2 * window_origin, least.width),
        side(options.height, wanted.height, screen_height - 2 * window_origin, least.height)};
}

std::optional<int> open_monitor(MonitorApp& app, int argc, char** argv) {
    XInitThreads();
    CommonOptions& options = common_options();
    int parsed = parse_common_options(argc, argv, app_name, app_version, app_options_text(),
                                      app_option_names(), log_columns(), options);
    if (parsed == parse_finished) return 0;
    if (parsed == parse_error) return 2;
    AlertOptions alert_options;
    WatchOptions watching;
    std::string error;
    if (!parse_alert_options(options.app_args, alert_options, error) ||
        !parse_watch_options(options.app_args, watching, error))
        return report_option_error(error, app_name, app_options_text(), log_columns());
    PrometheusServer server;
    bool fleet = false;
    if (std::optional<int> status = read_fleet_options(options, server, fleet)) return status;
    if (fleet && watching.scope != NamespaceScope::own)
        return report_option_error("--pid, --netns and --all-namespaces choose this host's "
                                   "namespaces; they do not go with --prometheus",
                                   app_name, app_options_text(), log_columns());
    if (!fleet && !watches_as_default(watching)) {
        static NamespaceWatch* const watch = new NamespaceWatch; // process lifetime
        watch->own_counter_path = app.counter_path;
        if (!open_watch(*watch, watching, error)) {
            std::fprintf(stderr, "ifpulse: %s\n", error.c_str());
            return 1;
        }
        app.watch = watch;
    }
    const std::string title = app.watch ? watch_title(*app.watch, window_title) : window_title;

    app.display = XOpenDisplay(nullptr);
    if (!app.display) {
        std::fputs("ifpulse: cannot open display\n", stderr);
        return 1;
    }
    app.screen = DefaultScreen(app.display);
    app.scale = read_display_scale(app.display);
    ModernStyle modern = options.modern;
    scale_modern_style(modern, app.scale);
    set_monitor_look(app, modern, options.render_mode);
    std::optional<WindowGeometry> geometry =
        window_geometry(options, DisplayWidth(app.display, app.screen),
                        DisplayHeight(app.display, app.screen), app.scale);
    if (!geometry) {
        std::fputs("ifpulse: the screen is too small for the window\n", stderr);
        return 1;
    }
    default_error_handler = XSetErrorHandler(on_x_error);
    app.window = create_window(app, *geometry, options.theme);
    watched_window = app.window;
    if (fleet) {
        // Process lifetime, as the monitor; its worker asks the server from now on.
        app.fleet = new FleetSource();
        app.fleet->server = std::move(server);
        app.fleet->filter = watching.filter;
        start_fleet_source(*app.fleet);
        logged_fleet = app.fleet;
    }
    const bool log_faults = app_option_given(options, log_faults_option);
    SampleSource totals = log_faults ? sample_fault_totals : sample_byte_totals;
    if (app.watch) totals = log_faults ? watched_fault_totals : watched_byte_totals;
    if (fleet) totals = log_faults ? fleet_fault_totals : fleet_byte_totals;
    if (int status = start_automation(app.display, app.window, app_name,
                                      log_faults ? fault_log_columns() : log_columns(), totals,
                                      &app.renderer))
        return status;
    // Process lifetime, as the monitor that holds it.
    if (app_option_given(options, breakdown_option)) app.breakdown = new FaultBreakdown();
    XStoreName(app.display, app.window, title.c_str());
    app.close_atoms =
        set_wm_identity(app.display, app.window, title.c_str(), argc, argv, app.scale);
    if (alert_options.enabled) app.alerting = start_alerting(alert_options);
    XSelectInput(app.display, app.window, app.alerting ? alerting_event_mask : event_mask);
    XMapWindow(app.display, app.window);
    assemble_window(app, {geometry->width, geometry->height}, options.theme);
    if (fleet)
        set_label_text(*app.title_label, "ifpulse -- the fleet that " + app.fleet->server.host +
                                             " scrapes: interface errors and drops");
    prefetch_widget_colors(app);
    refresh(app);
    return std::nullopt;
}

int run_monitor(int argc, char** argv) {
    // Process lifetime (docs/ARCHITECTURE.md), reachable for the leak checker.
    static MonitorApp* const app_for_good = new MonitorApp;
    MonitorApp& app = *app_for_good;
    if (std::optional<int> status = open_monitor(app, argc, argv)) return *status;
    int status = run_event_loop(app);
    if (app.fleet) stop_fleet_source(*app.fleet);
    return status;
}
