#include "app/rate_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

RateModel& rate_model() {
    static RateModel model;
    return model;
}

void reset_model(RateModel& model) {
    model.rx_history.clear();
    model.tx_history.clear();
    model.rows.clear();
    model.samples = 0;
    model.peak = 0;
    model.new_errors = 0;
    model.previous_count = 0;
}

namespace {

const InterfaceCounters* find_previous(const RateModel& model, const char* name) {
    for (int i = 0; i < model.previous_count; ++i)
        if (std::strcmp(model.previous[i].name, name) == 0) return &model.previous[i];
    return nullptr;
}

// A counter that went down (an interface reset) counts as no increase.
double rise(uint64_t now, uint64_t before) {
    return now >= before ? static_cast<double>(now - before) : 0.0;
}

void append_bounded(std::vector<double>& history, double value) {
    history.push_back(value);
    if (history.size() > history_length) history.erase(history.begin());
}

} // namespace

Sample measure_sample(const RateModel& model, const CounterTable& current, int count) {
    Sample sample;
    sample.rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const InterfaceCounters& c = current[i];
        RateRow row;
        row.name = c.name;
        row.total = counter_total(c);
        if (const InterfaceCounters* p = find_previous(model, c.name)) {
            uint64_t before = counter_total(*p);
            if (row.total >= before) sample.increase += row.total - before;
            row.rx_err_rate = rise(c.rx_errs, p->rx_errs);
            row.rx_drop_rate = rise(c.rx_drop, p->rx_drop);
            row.tx_err_rate = rise(c.tx_errs, p->tx_errs);
            row.tx_drop_rate = rise(c.tx_drop, p->tx_drop);
        }
        sample.rx_sum += row.rx_err_rate + row.rx_drop_rate;
        sample.tx_sum += row.tx_err_rate + row.tx_drop_rate;
        sample.rows.push_back(std::move(row));
    }
    sort_rows(sample.rows);
    return sample;
}

void record_sums(RateModel& model, double rx_sum, double tx_sum, uint64_t increase) {
    if (rx_sum + tx_sum > model.peak) model.peak = rx_sum + tx_sum;
    model.new_errors += increase;
    append_bounded(model.rx_history, rx_sum);
    append_bounded(model.tx_history, tx_sum);
}

void accept_reading(RateModel& model, const CounterTable& current, int count) {
    model.previous = current;
    model.samples += 1;
    model.previous_count = count;
}

bool compare_rows(const RateRow& a, const RateRow& b) {
    return a.total > b.total;
}

// Stable, so interfaces with equal totals keep the file's order from sample to sample.
void sort_rows(std::vector<RateRow>& rows) {
    std::stable_sort(rows.begin(), rows.end(), compare_rows);
}

std::vector<RateRow> visible_rows(const std::vector<RateRow>& rows, bool show_all, int limit) {
    std::vector<RateRow> shown;
    for (const RateRow& row : rows) {
        if (static_cast<int>(shown.size()) >= limit) break;
        if (show_all || row.total != 0) shown.push_back(row);
    }
    return shown;
}

int top_n_limit(const std::string& text) {
    // atol's reading, without its undefined result on overflow (strtol saturates).
    long value = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(value, top_limit_min, top_limit_max));
}

std::string live_status_text(const std::vector<RateRow>& rows) {
    long with_errors = 0;
    unsigned long long total = 0;
    for (const RateRow& row : rows) {
        if (row.total != 0) ++with_errors;
        total += row.total;
    }
    char text[256];
    std::snprintf(text, sizeof text, "live: %ld interfaces with errors; %llu total errors",
                  with_errors, total);
    return text;
}

std::string summary_text(const RateModel& model) {
    if (model.samples == 0) return "(no samples yet)";
    char text[512];
    std::snprintf(text, sizeof text, "%s: %ld samples; peak %.2f errors/s, %llu new errors",
                  model.live_source ? "live" : "mock", static_cast<long>(model.samples), model.peak,
                  static_cast<unsigned long long>(model.new_errors));
    return text;
}

void print_rate_table(const std::vector<RateRow>& rows, FILE* out) {
    std::fprintf(out, "%-16s %10s %10s %10s %10s %12s\n", "INTERFACE", "RX-ERR/s", "RX-DROP/s",
                 "TX-ERR/s", "TX-DROP/s", "TOTAL ERRORS");
    if (rows.empty()) std::fprintf(out, "(no interface has recorded any errors or drops)\n");
    for (const RateRow& row : rows)
        std::fprintf(out, "%-16s %10.1f %10.1f %10.1f %10.1f %12llu\n", row.name.c_str(),
                     row.rx_err_rate, row.rx_drop_rate, row.tx_err_rate, row.tx_drop_rate,
                     static_cast<unsigned long long>(row.total));
    std::fflush(out);
}

namespace {

struct ExampleStep {
    double eth0_rx_err, eth0_rx_drop, wlan0_rx_drop, wlan0_tx_err;
};

constexpr ExampleStep example_steps[] = {
    {0.5, 0.2, 0.1, 0.0},    {2.0, 1.0, 0.5, 0.2},  {8.5, 4.0, 2.0, 0.8}, {25.0, 12.0, 6.0, 2.5},
    {60.0, 30.0, 15.0, 6.0}, {15.0, 8.0, 4.0, 1.5}, {3.0, 1.5, 0.8, 0.3}, {0.8, 0.4, 0.2, 0.0},
};
static_assert(std::size(example_steps) == 8);

constexpr uint64_t eth0_start_total = 5000;
constexpr uint64_t wlan0_start_total = 1200;

uint64_t rounded(double rate) {
    return static_cast<uint64_t>(std::lround(rate));
}

RateRow make_row(const char* name, double rx_err, double rx_drop, double tx_err, double tx_drop,
                 uint64_t total) {
    RateRow row;
    row.name = name;
    row.rx_err_rate = rx_err;
    row.rx_drop_rate = rx_drop;
    row.tx_err_rate = tx_err;
    row.tx_drop_rate = tx_drop;
    row.total = total;
    return row;
}

} // namespace

void fill_example(RateModel& model, bool show_all, int limit, FILE* out) {
    model.watching = false;
    model.live_source = false;
    reset_model(model);
    uint64_t eth0_total = eth0_start_total, wlan0_total = wlan0_start_total;
    for (const ExampleStep& step : example_steps) {
        uint64_t eth0_rise = rounded(step.eth0_rx_err) + rounded(step.eth0_rx_drop);
        uint64_t wlan0_rise = rounded(step.wlan0_rx_drop) + rounded(step.wlan0_tx_err);
        eth0_total += eth0_rise;
        wlan0_total += wlan0_rise;
        model.rows = {make_row("eth0", step.eth0_rx_err, step.eth0_rx_drop, 0, 0, eth0_total),
                      make_row("wlan0", 0, step.wlan0_rx_drop, step.wlan0_tx_err, 0, wlan0_total),
                      make_row("lo", 0, 0, 0, 0, 0)};
        sort_rows(model.rows);
        print_rate_table(visible_rows(model.rows, show_all, limit), out);
        double sum = step.eth0_rx_err + step.eth0_rx_drop + step.wlan0_rx_drop + step.wlan0_tx_err;
        if (sum > model.peak) model.peak = sum;
        model.new_errors += eth0_rise + wlan0_rise;
        model.rx_history.push_back(step.eth0_rx_drop + step.eth0_rx_err + step.wlan0_rx_drop);
        model.tx_history.push_back(step.wlan0_tx_err);
        model.samples += 1;
    }
    std::fprintf(out, "peak %.2f errors/s, %llu new errors during run\n", model.peak,
                 static_cast<unsigned long long>(model.new_errors));
    std::fprintf(out, "example: ok (8 samples, synthetic error sequence)\n");
    std::fflush(out);
}
