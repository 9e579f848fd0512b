#pragma once
// Fault rates from two consecutive counter readings, the histories, peak and new-fault count,
// and the rules that choose which rows are shown. No display needed.
#include "app/counters.h"
#include "app/rate_row.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr std::size_t history_length = 120; // samples kept for the graph
constexpr int top_limit_min = 1;
constexpr int top_limit_max = 999;
constexpr int top_limit_default = 20; // what "Top:" holds at start

// One interface of a sample before it becomes a row.
struct MeasuredRates {
    double rx_err_rate, rx_drop_rate, tx_err_rate, tx_drop_rate;
    uint64_t total;
    int index; // in the reading
};

// The pairing's working memory, kept from sample to sample: once it has grown to the number of
// interfaces, a sample allocates nothing per interface.
struct PairingMemory {
    // An index of the previous reading's names, kept while its names stay the same.
    std::vector<int32_t> slots;   // open addressing: the first entry of each name; -1 free
    std::vector<uint32_t> hashes; // hash of the name in each slot
    int slot_shift = 0;
    std::vector<uint8_t> first_of_name; // per entry: no earlier one has its name
    uint64_t indexed_names = 0;         // the names_version the index was built from
    int indexed_count = -1;
    std::vector<MeasuredRates> measured; // the interfaces with faults
    std::vector<int32_t> quiet;          // the others (every counter 0), by index
};

struct RateModel {
    std::vector<RateRow> rows;      // sorted by compare_rows
    std::vector<double> rx_history; // rx err+drop per sample, oldest first
    std::vector<double> tx_history;
    uint64_t history_pushed = 0; // sums appended to the histories since the model was reset
    int samples = 0;
    double peak = 0;         // highest per-sample sum of all four rates
    uint64_t new_errors = 0; // sum of the totals' increases
    CounterTable previous;   // written only through set_baseline and accept_reading
    int previous_count = 0;
    uint64_t names_version = 0;       // changes whenever the names in `previous` may have changed
    int64_t previous_boottime_ns = 0; // when `previous` was read (CLOCK_BOOTTIME, counts suspend)
    int64_t sample_due_ns = 0;        // the next live sample (CLOCK_MONOTONIC)
    double sample_seconds = 1;        // what the last sample's rates cover: its rate divisor
    PairingMemory pairing;
    bool watching = false;    // live sampling is on
    bool live_source = false; // live data (true) or the example sequence (false)
};

void reset_model(RateModel& model);

// One live sample's rows (sorted) and sums, paired against the model's previous reading.
struct Sample {
    std::vector<RateRow> rows;
    double rx_sum = 0;
    double tx_sum = 0;
    uint64_t increase = 0;
};
// `rows` lends its memory to the sample's rows (the live sample passes the model's old ones).
// Every rate is the counter's increase divided by `divisor` (rate_divisor: 1 on schedule).
Sample measure_sample(RateModel& model, const CounterTable& current, int count,
                      std::vector<RateRow> rows = {}, double divisor = 1.0);

// Peak, new errors and histories.
void record_sums(RateModel& model, double rx_sum, double tx_sum, uint64_t increase);
// Takes the reading as the next baseline (Refresh's reading, not counted as a sample).
void set_baseline(RateModel& model, const CounterTable& current, int count);
// Takes the reading as the next baseline and counts the sample.
void accept_reading(RateModel& model, const CounterTable& current, int count);

// One live sample's step of the model: the reading, taken at `boottime_ns`, is measured against
// the baseline (late rates divided by the time since it), its rows replace the model's, its sums
// are recorded and it becomes the next baseline.
void advance_model(RateModel& model, const CounterTable& current, int count, int64_t boottime_ns);

// The row order: a larger total first; rows of equal totals keep the reading's order.
bool compare_rows(const RateRow& a, const RateRow& b);
void sort_rows(std::vector<RateRow>& rows);
std::vector<RateRow> visible_rows(const std::vector<RateRow>& rows, bool show_all, int limit);
// The row limit a "Top:" text asks for: a whole number from top_limit_min to top_limit_max,
// blanks around it allowed; none for anything else (letters, a sign, 0, empty).
std::optional<int> parse_top_limit(std::string_view text);

std::string live_status_text(const std::vector<RateRow>& rows);
std::string summary_text(const RateModel& model);
// The fixed synthetic sequence of eight samples of eth0, wlan0 and lo: fills the model (leaving
// watching off and marking it as not live) and prints each step's table and the closing lines.
void fill_example(RateModel& model, bool show_all, int limit, FILE* out = stdout);
