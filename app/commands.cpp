#include "app/commands.h"

#include "app/alerting.h"
#include "app/console_table.h"
#include "app/counters.h"
#include "app/detail_view.h"
#include "app/fault_breakdown.h"
#include "app/fleet_source.h"
#include "app/namespaces.h"
#include "app/rate_model.h"
#include "app/sample_schedule.h"
#include "toolkit/render/text_escape.h"

#include "toolkit/render/theme.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr Rgb rx_series_rgb{200, 30, 30};
constexpr Rgb tx_series_rgb{30, 80, 200};
// Without a theme, what faults (an alerting row, a counter that rose): a red that reads on white
// and on the selection.
constexpr Rgb fault_mark_rgb{160, 0, 0};

// What faults, in the theme's red.
Rgb fault_mark(const Theme* theme) {
    return theme_or(theme, slot_red, fault_mark_rgb);
}

bool detail_is_open(const MonitorApp& app) {
    return app.detail && app.detail->open;
}

bool show_all(const MonitorApp& app) {
    return app.show_all_check->active;
}
int row_limit(const MonitorApp& app) {
    return app.top_limit;
}

// The status line after a reading that failed with `error` (read_counters' errno): `missing`
// when there is no such file (or it is no regular file), else the system's reason (out of
// descriptors, no permission, ...).
std::string unreadable_status(int error, const char* missing) {
    if (error == 0 || error == ENOENT || error == ENOTDIR) return missing;
    return std::string("ifpulse: cannot read /proc/net/dev: ") + std::strerror(error);
}

// The labels "0s", "10s", ... of count samples, every other one empty; left alone where they
// already hold that (the same at almost every sample).
void put_history_labels(std::vector<std::string>& labels, std::size_t count) {
    labels.resize(count);
    char text[24];
    for (std::size_t i = 0; i < count; ++i) {
        if (i % 10) {
            labels[i].clear();
            continue;
        }
        char* end = std::to_chars(text, text + sizeof text - 1, i).ptr;
        *end++ = 's';
        std::string_view label(text, static_cast<std::size_t>(end - text));
        if (labels[i] != label) labels[i].assign(label);
    }
}

// What graph_add_series makes of a line series, keeping the vector's memory.
void put_line_series(GraphSeries& series, const char* name, Rgb color,
                     const std::vector<double>& values) {
    std::vector<double> kept = std::move(series.values);
    series = GraphSeries{};
    series.name = name;
    series.color = color;
    kept.assign(values.begin(), values.end());
    series.values = std::move(kept);
}

// The same graph as graph_clear_series, graph_reset_view, graph_add_series for both histories
// and graph_set_labels, without their allocations at every sample. A kept view stays on its
// samples (or follows the newest) across the ones the model took since the last refill.
void refill_graph(Graph& graph, const RateModel& model, uint64_t& shown_pushed, bool keep_view) {
    const double previous_length = longest_series(graph);
    const uint64_t pushed = model.history_pushed - std::min(shown_pushed, model.history_pushed);
    shown_pushed = model.history_pushed;
    graph.series.resize(2);
    put_line_series(graph.series[0], "rx err+drop/s", rx_series_rgb, model.rx_history);
    put_line_series(graph.series[1], "tx err+drop/s", tx_series_rgb, model.tx_history);
    graph.auto_range = true;
    put_history_labels(graph.x_labels, model.rx_history.size());
    // Of the samples shown before and the ones pushed since, those past the new length are gone.
    const double dropped =
        std::max(previous_length + double(pushed) - double(longest_series(graph)), 0.0);
    if (keep_view)
        graph_keep_view(graph, previous_length, dropped);
    else
        graph_reset_view(graph);
}

void put_rate_cell(std::string& cell, double rate) {
    char text[32]; // cells hold at most 31 characters
    cell.assign(text, format_rate(rate, text, sizeof text));
}

constexpr std::size_t cell_text_max = 31; // characters of a table cell
// The table's body while no interface is listed but Show all would list some.
constexpr const char* no_faults_hint =
    "(no interface has recorded any errors or drops; \"Show all\" lists every interface)";
constexpr int cell_text_slack = 8; // a list view cell's text gets its column less this

// A row of a labelled namespace (LABEL/NAME) as the INTERFACE column shows it: the label shortened
// in its middle until the whole fits the column, the interface's name kept.
std::string interface_cell(const ListView& table, const std::string& name) {
    if (name.find('/') == std::string::npos || table.columns.empty() || !table.styles)
        return name.substr(0, cell_text_max);
    XFontStruct* font = find_style(*table.styles, table.style_name).font;
    const int room = table.columns[0].width - cell_text_slack;
    // Measured as the list view shows it, control bytes escaped.
    return shorten_label_middle(name, [&](const std::string& text) {
        return text.size() <= cell_text_max &&
               (!font || text_width(font, escape_controls(text)) <= room);
    });
}

// The table's rows are rewritten in place: their strings keep their memory from sample to sample.
// `alerts`: the live rows whose interface alerts are marked. A kept view follows the selected
// interface by name wherever it moves (none once it is no longer listed) and keeps the first
// shown row; otherwise the first row is selected and shown.
void refill_table(ListView& table, const RateModel& model, bool all, int limit,
                  const AlertTracker* alerts, TableView view) {
    const bool keep = view == TableView::keep;
    // No row selected: nothing to follow, the index stays.
    const std::string selected_key = keep ? list_selected_key(table) : std::string();
    std::size_t n = 0;
    table.marked.clear();
    table.marked_rgb = fault_mark(widget_theme(table));
    for (const RateRow& row : visible_rows(model.rows, all, limit)) {
        if (n == table.rows.size()) table.rows.emplace_back();
        if (alerts && model.live_source && interface_alerting(*alerts, row.name)) {
            table.marked.resize(n + 1);
            table.marked[n] = 1;
        }
        ListRow& cells = table.rows[n++];
        cells.resize(6);
        if (row.name.find('/') == std::string::npos)
            cells[0].assign(row.name, 0, cell_text_max);
        else
            cells[0] = interface_cell(table, row.name);
        put_rate_cell(cells[1], row.rx_err_rate);
        put_rate_cell(cells[2], row.rx_drop_rate);
        put_rate_cell(cells[3], row.tx_err_rate);
        put_rate_cell(cells[4], row.tx_drop_rate);
        char total[32];
        cells[5].assign(total, std::to_chars(total, total + sizeof total, row.total).ptr);
    }
    table.rows.resize(n);
    // Until the first sample nothing has been measured: no reason to give yet.
    table.empty_text = all || model.samples == 0 ? "" : no_faults_hint;
    if (!keep) {
        table.selected = 0;
        table.top_row = 0;
    } else if (!selected_key.empty()) {
        list_select_key(table, selected_key);
    }
    list_clamp_scroll(table);
}

FleetLimit fleet_limit(const MonitorApp& app) {
    return FleetLimit{show_all(app), row_limit(app)};
}

// The status of a sample the server has not answered: the last figures stay, said to be old.
std::string stale_fleet_status(const FleetSource& fleet, const FleetUpdate& update) {
    std::string why = update.failure.empty() ? "waiting for " + fleet.server.host : update.failure;
    if (update.answered_ns == 0) return "prometheus: " + why + "; no figures yet";
    long age_s = static_cast<long>((monotonic_now_ns() - update.answered_ns) / 1000000000);
    return "prometheus: " + why + "; figures of " + std::to_string(age_s) + " s ago";
}

// A sample answered later than this is marked stale even before its question has failed.
constexpr int64_t fleet_stale_after_ns = 2'500'000'000;

void show_fleet_sample(MonitorApp& app, RateModel& model, FleetSource& fleet,
                       const FleetReading& reading, int64_t answered_ns) {
    model.rows = reading.rows;
    fleet.shown_keys = reading.keys;
    uint64_t increase = fleet.total_known && reading.total > fleet.shown_total
                            ? reading.total - fleet.shown_total
                            : 0;
    fleet.shown_total = reading.total;
    fleet.total_known = true;
    record_sums(model, reading.rx_sum, reading.tx_sum, increase);
    model.samples += 1;
    print_rate_table(visible_rows(model.rows, show_all(app), row_limit(app)));
    std::string status = fleet_status_text(reading);
    std::printf("ifpulse: %s\n", status.c_str());
    std::fflush(stdout);
    std::string alert_text;
    if (app.alerting) {
        // The server's rates are per second over its window: a sample counts the time since
        // the answer before, so a late answer does not raise an alert sooner.
        double seconds =
            fleet.shown_answered_ns ? (answered_ns - fleet.shown_answered_ns) / 1e9 : 1;
        alert_on_sample(*app.alerting, app, model.rows, std::max(seconds, 1.0));
        alert_text = alert_status_text(app.alerting->tracker);
    }
    fleet.shown_answered_ns = answered_ns;
    set_label_text(*app.status_label, alert_text.empty() ? status : alert_text);
}

// A fleet sample: what the worker has answered since the last one is shown, and the next
// question asked. The GUI thread never waits for the server.
void update_fleet_sample(MonitorApp& app, RateModel& model, FleetSource& fleet) {
    model.sample_due_ns = next_sample_due(monotonic_now_ns());
    FleetUpdate update = fleet_update(fleet);
    request_fleet_sample(fleet, fleet_limit(app));
    if (update.history_number != fleet.shown_history) {
        fleet.shown_history = update.history_number;
        model.rx_history = update.history.rx;
        model.tx_history = update.history.tx;
    }
    if (update.sample_number != fleet.shown_sample) {
        show_fleet_sample(app, model, fleet, update.reading, update.answered_ns);
        fleet.shown_sample = update.sample_number;
        if (detail_is_open(app) && take_fleet_detail(fleet, update, app.detail->detail)) {
            std::printf("ifpulse: detail %s\n", detail_console_text(app.detail->detail).c_str());
            std::fflush(stdout);
        }
    } else if (!update.failure.empty() ||
               monotonic_now_ns() - std::max(update.answered_ns, fleet.refreshed_ns) >
                   fleet_stale_after_ns) {
        std::string status = stale_fleet_status(fleet, update);
        std::printf("ifpulse: %s\n", status.c_str());
        std::fflush(stdout);
        set_label_text(*app.status_label, status);
    }
    rebuild_views(app, TableView::keep);
}

void refresh_fleet(MonitorApp& app, RateModel& model, FleetSource& fleet) {
    reset_model(model);
    model.live_source = true;
    model.watching = true;
    model.sample_due_ns = next_sample_due(monotonic_now_ns());
    // The history replaces the graph when it comes; the rows wait for the next answer.
    fleet.shown_sample = fleet_update(fleet).sample_number;
    fleet.total_known = false;
    fleet.shown_answered_ns = 0;
    fleet.refreshed_ns = monotonic_now_ns();
    request_fleet_history(fleet, fleet_limit(app));
    set_label_text(*app.status_label, "watching the fleet at " + fleet.server.host + "...");
    rebuild_views(app);
    repaint_all(app);
}

} // namespace

void rebuild_views(MonitorApp& app, TableView view) {
    const RateModel& model = app.model;
    refill_graph(*app.rate_graph, model, app.graph_pushed, view == TableView::keep);
    if (detail_is_open(app))
        show_detail(*app.rate_table, app.detail->detail, fault_mark(app.styles.theme));
    else
        refill_table(*app.rate_table, model, show_all(app), row_limit(app),
                     app.alerting ? &app.alerting->tracker : nullptr, view);
    set_label_text(*app.summary_label, summary_text(model));
}

namespace {

// A sample of the program's own counter file.
void update_counter_sample(MonitorApp& app) {
    RateModel& model = app.model;
    CounterTable& counters = app.counters;
    const char* path = app.counter_path.c_str();
    InterfaceIdentity* identity = &app.identity;
    int64_t boottime = boottime_now_ns();
    model.sample_due_ns = next_sample_due(monotonic_now_ns());
    int count = read_counters(counters, path, identity);
    if (count < 0) {
        set_label_text(*app.status_label,
                       unreadable_status(errno, "ifpulse: /proc/net/dev went away"));
        return;
    }
    advance_model(model, counters, count, boottime);
    std::vector<RateRow> listed = visible_rows(model.rows, show_all(app), row_limit(app));
    print_rate_table(listed);
    if (app.breakdown) print_breakdown(*app.breakdown, listed, counters, count, boottime);
    if (detail_is_open(app))
        refresh_detail(app.detail->detail, app.detail->query, counters, count, boottime, path);
    std::string alert_text;
    if (app.alerting) {
        alert_on_sample(*app.alerting, app, model.rows, model.sample_seconds);
        alert_text = alert_status_text(app.alerting->tracker);
    }
    set_label_text(*app.status_label,
                   alert_text.empty() ? live_status_text(model.rows) : alert_text);
    rebuild_views(app, TableView::keep);
}

// A sample of the namespaces and interfaces the program's own options chose.
void update_watched_sample(MonitorApp& app, NamespaceWatch& watch) {
    RateModel& model = app.model;
    int64_t boottime = boottime_now_ns();
    int64_t now = monotonic_now_ns();
    model.sample_due_ns = next_sample_due(now);
    if (!advance_watch(model, watch, boottime, now)) {
        set_label_text(*app.status_label, watch_gone_text(watch));
        return;
    }
    std::vector<RateRow> listed = visible_rows(model.rows, show_all(app), row_limit(app));
    print_rate_table(listed);
    // The kernel's split is asked by name in the program's own namespace: only its rows have it.
    if (const RateModel* own = own_namespace_rates(watch)) {
        model.previous = own->previous; // the reading the detail opens on
        model.previous_count = own->previous_count;
        if (app.breakdown)
            print_breakdown(*app.breakdown, listed, own->previous, own->previous_count, boottime);
        if (detail_is_open(app))
            refresh_detail(app.detail->detail, app.detail->query, own->previous,
                           own->previous_count, boottime, app.counter_path.c_str());
    }
    std::string alert_text;
    if (app.alerting) {
        alert_on_sample(*app.alerting, app, model.rows, model.sample_seconds);
        alert_text = alert_status_text(app.alerting->tracker);
    }
    set_label_text(*app.status_label,
                   alert_text.empty() ? watch_status_text(watch, model.rows) : alert_text);
    rebuild_views(app, TableView::keep);
}

void refresh_watched(MonitorApp& app, NamespaceWatch& watch) {
    RateModel& model = app.model;
    reset_model(model);
    model.live_source = true;
    model.watching = true;
    int64_t now = monotonic_now_ns();
    model.sample_due_ns = next_sample_due(now);
    int64_t boottime = boottime_now_ns();
    model.previous_boottime_ns = boottime;
    if (refresh_watch(watch, boottime, now)) {
        const RateModel* own = own_namespace_rates(watch);
        if (own && app.breakdown)
            start_breakdown(*app.breakdown, own->previous, own->previous_count, boottime);
        set_label_text(*app.status_label, watch_started_text(watch));
    } else {
        set_label_text(*app.status_label, watch_gone_text(watch));
        model.watching = false;
    }
    rebuild_views(app);
    repaint_all(app);
}

void refresh_counters(MonitorApp& app) {
    RateModel& model = app.model;
    CounterTable& counters = app.counters;
    const char* path = app.counter_path.c_str();
    InterfaceIdentity* identity = &app.identity;
    reset_model(model);
    model.live_source = true;
    model.watching = true;
    model.previous_boottime_ns = boottime_now_ns();
    model.sample_due_ns = next_sample_due(monotonic_now_ns());
    int count = read_counters(counters, path, identity);
    if (count < 0) {
        set_label_text(
            *app.status_label,
            unreadable_status(errno, "ifpulse: /proc/net/dev not available on this system"));
        model.watching = false;
    } else {
        set_baseline(model, counters, count);
        if (app.breakdown)
            start_breakdown(*app.breakdown, counters, count, model.previous_boottime_ns);
        set_label_text(*app.status_label, "watching live...");
    }
    rebuild_views(app);
    repaint_all(app);
}

} // namespace

void refresh(MonitorApp& app) {
    if (app.watch)
        refresh_watched(app, *app.watch);
    else if (app.fleet)
        refresh_fleet(app, app.model, *app.fleet);
    else
        refresh_counters(app);
}

void update_live_sample(MonitorApp& app) {
    if (app.watch)
        update_watched_sample(app, *app.watch);
    else if (app.fleet)
        update_fleet_sample(app, app.model, *app.fleet);
    else
        update_counter_sample(app);
}

void take_live_sample(MonitorApp& app) {
    update_live_sample(app);
    repaint_all(app);
}

void stop(MonitorApp& app) {
    RateModel& model = app.model;
    if (!model.watching) return;
    model.watching = false;
    char message[512];
    std::snprintf(message, sizeof message,
                  "ifpulse: stopped after %ld samples; peak %.2f errors/s, %llu new errors",
                  static_cast<long>(model.samples), model.peak,
                  static_cast<unsigned long long>(model.new_errors));
    std::printf("%s\n", message);
    std::fflush(stdout);
    set_label_text(*app.status_label, "stopped");
    set_label_text(*app.summary_label, message);
    repaint_all(app);
}

void show_example(MonitorApp& app) {
    RateModel& model = app.model;
    // The example's interfaces are not the kernel's: a detail open on a live one goes.
    if (detail_is_open(app)) close_detail_view(*app.detail, *app.rate_table);
    fill_example(model, show_all(app), row_limit(app));
    set_label_text(*app.status_label, "ifpulse (mock data)");
    rebuild_views(app);
    repaint_all(app);
}
