#include "app/commands.h"

#include "app/alerting.h"
#include "app/console_table.h"
#include "app/counters.h"
#include "app/detail_view.h"
#include "app/fault_breakdown.h"
#include "app/rate_model.h"
#include "app/sample_schedule.h"

#include "toolkit/render/theme.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr Rgb rx_series_rgb{200, 30, 30};
constexpr Rgb tx_series_rgb{30, 80, 200};
constexpr Rgb detail_marked_rgb{200, 30, 30}; // a counter that rose, without a theme
constexpr Rgb alert_row_rgb{160, 0, 0};       // reads on white and on the selection

bool detail_is_open(const MonitorApp& app) {
    return app.detail && app.detail->open;
}

bool show_all(const MonitorApp& app) {
    return app.show_all_check->active;
}
int row_limit(const MonitorApp& app) {
    return top_n_limit(app.top_entry->text);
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
// and graph_set_labels, without their allocations at every sample.
void refill_graph(Graph& graph, const RateModel& model) {
    graph_reset_view(graph);
    graph.series.resize(2);
    put_line_series(graph.series[0], "rx err+drop/s", rx_series_rgb, model.rx_history);
    put_line_series(graph.series[1], "tx err+drop/s", tx_series_rgb, model.tx_history);
    graph.auto_range = true;
    put_history_labels(graph.x_labels, model.rx_history.size());
}

void put_rate_cell(std::string& cell, double rate) {
    char text[32]; // cells hold at most 31 characters
    cell.assign(text, format_rate(rate, text, sizeof text));
}

// The table's rows are rewritten in place: their strings keep their memory from sample to sample.
// `alerts`: the live rows whose interface alerts are marked.
void refill_table(ListView& table, const RateModel& model, bool all, int limit,
                  const AlertTracker* alerts) {
    std::size_t n = 0;
    table.marked.clear();
    table.marked_rgb = theme_or(slot_red, alert_row_rgb);
    for (const RateRow& row : visible_rows(model.rows, all, limit)) {
        if (n == table.rows.size()) table.rows.emplace_back();
        if (alerts && model.live_source && interface_alerting(*alerts, row.name)) {
            table.marked.resize(n + 1);
            table.marked[n] = 1;
        }
        ListRow& cells = table.rows[n++];
        cells.resize(6);
        cells[0].assign(row.name, 0, 31);
        put_rate_cell(cells[1], row.rx_err_rate);
        put_rate_cell(cells[2], row.rx_drop_rate);
        put_rate_cell(cells[3], row.tx_err_rate);
        put_rate_cell(cells[4], row.tx_drop_rate);
        char total[32];
        cells[5].assign(total, std::to_chars(total, total + sizeof total, row.total).ptr);
    }
    table.rows.resize(n);
    table.selected = 0;
    table.top_row = 0;
}

} // namespace

void rebuild_views(MonitorApp& app) {
    const RateModel& model = app.model;
    refill_graph(*app.rate_graph, model);
    if (detail_is_open(app))
        show_detail(*app.rate_table, app.detail->detail, theme_or(slot_red, detail_marked_rgb));
    else
        refill_table(*app.rate_table, model, show_all(app), row_limit(app),
                     app.alerting ? &app.alerting->tracker : nullptr);
    set_label_text(*app.summary_label, summary_text(model));
}

void update_live_sample(MonitorApp& app) {
    RateModel& model = app.model;
    CounterTable& counters = app.counters;
    const char* path = app.counter_path.c_str();
    int64_t boottime = boottime_now_ns();
    model.sample_due_ns = next_sample_due(monotonic_now_ns());
    int count = read_counters(counters, path);
    if (count < 0) {
        set_label_text(*app.status_label, "ifpulse: /proc/net/dev went away");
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
    rebuild_views(app);
}

void take_live_sample(MonitorApp& app) {
    update_live_sample(app);
    repaint_all(app);
}

void refresh(MonitorApp& app) {
    RateModel& model = app.model;
    CounterTable& counters = app.counters;
    reset_model(model);
    model.live_source = true;
    model.watching = true;
    model.previous_boottime_ns = boottime_now_ns();
    model.sample_due_ns = next_sample_due(monotonic_now_ns());
    int count = read_counters(counters, app.counter_path.c_str());
    if (count < 0) {
        set_label_text(*app.status_label, "ifpulse: /proc/net/dev not available on this system");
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
    // The example's interfaces are not the kernel's: a detail open on a live one goes.
    if (detail_is_open(app)) close_detail_view(*app.detail, *app.rate_table);
    fill_example(app.model, show_all(app), row_limit(app));
    set_label_text(*app.status_label, "ifpulse (mock data)");
    rebuild_views(app);
    repaint_all(app);
}
