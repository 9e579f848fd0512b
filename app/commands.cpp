#include "app/commands.h"

#include "app/counters.h"
#include "app/driver.h"
#include "app/rate_model.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr Rgb rx_series_rgb{200, 30, 30};
constexpr Rgb tx_series_rgb{30, 80, 200};

bool show_all() {
    return monitor_app().show_all_check->active;
}
int row_limit() {
    return top_n_limit(monitor_app().top_entry->text);
}

std::string format_cell(const char* format, double value) {
    char cell[32];
    std::snprintf(cell, sizeof cell, format, value);
    return cell;
}

std::vector<std::string> history_labels(std::size_t count) {
    std::vector<std::string> labels(count);
    for (std::size_t i = 0; i < count; i += 10) labels[i] = std::to_string(i) + "s";
    return labels;
}

void refill_graph(Graph& graph, const RateModel& model) {
    graph_clear_series(graph);
    graph_reset_view(graph);
    graph_add_series(graph, "rx err+drop/s", rx_series_rgb, model.rx_history);
    graph_add_series(graph, "tx err+drop/s", tx_series_rgb, model.tx_history);
    graph.auto_range = true;
    graph_set_labels(graph, history_labels(model.rx_history.size()));
}

void refill_table(ListView& table, const RateModel& model) {
    table.rows.clear();
    table.selected = 0;
    table.top_row = 0;
    for (const RateRow& row : visible_rows(model.rows, show_all(), row_limit())) {
        char total[32];
        std::snprintf(total, sizeof total, "%llu", static_cast<unsigned long long>(row.total));
        table.rows.push_back({row.name.substr(0, 31), format_cell("%.1f", row.rx_err_rate),
                              format_cell("%.1f", row.rx_drop_rate),
                              format_cell("%.1f", row.tx_err_rate),
                              format_cell("%.1f", row.tx_drop_rate), total});
    }
}

} // namespace

void rebuild_views() {
    MonitorApp& app = monitor_app();
    const RateModel& model = rate_model();
    refill_graph(*app.rate_graph, model);
    refill_table(*app.rate_table, model);
    set_label_text(*app.summary_label, summary_text(model));
}

void take_live_sample() {
    update_live_sample();
    repaint_all();
}

void update_live_sample() {
    MonitorApp& app = monitor_app();
    RateModel& model = rate_model();
    CounterTable current;
    int count = read_counters(current, counter_path().c_str());
    if (count < 0) {
        set_label_text(*app.status_label, "ifpulse: /proc/net/dev went away");
        return;
    }
    Sample sample = measure_sample(model, current, count);
    model.rows = std::move(sample.rows);
    print_rate_table(visible_rows(model.rows, show_all(), row_limit()));
    record_sums(model, sample.rx_sum, sample.tx_sum, sample.increase);
    set_label_text(*app.status_label, live_status_text(model.rows));
    accept_reading(model, current, count);
    rebuild_views();
}

void cmd_refresh() {
    MonitorApp& app = monitor_app();
    RateModel& model = rate_model();
    reset_model(model);
    model.live_source = true;
    model.watching = true;
    CounterTable current;
    int count = read_counters(current, counter_path().c_str());
    if (count < 0) {
        set_label_text(*app.status_label, "ifpulse: /proc/net/dev not available on this system");
        model.watching = false;
    } else {
        model.previous = current;
        model.previous_count = count;
        set_label_text(*app.status_label, "watching live...");
    }
    rebuild_views();
    repaint_all();
}

void cmd_stop() {
    RateModel& model = rate_model();
    if (!model.watching) return;
    model.watching = false;
    char message[512];
    std::snprintf(message, sizeof message,
                  "ifpulse: stopped after %ld samples; peak %.2f errors/s, %llu new errors",
                  static_cast<long>(model.samples), model.peak,
                  static_cast<unsigned long long>(model.new_errors));
    std::printf("%s\n", message);
    std::fflush(stdout);
    MonitorApp& app = monitor_app();
    set_label_text(*app.status_label, "stopped");
    set_label_text(*app.summary_label, message);
    repaint_all();
}

void cmd_example() {
    fill_example(rate_model(), show_all(), row_limit());
    set_label_text(*monitor_app().status_label, "ifpulse (mock data)");
    rebuild_views();
    repaint_all();
}
