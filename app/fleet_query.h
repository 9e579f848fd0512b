#pragma once
// The fleet's figures from a Prometheus server: the PromQL of each question asked and the
// readings made of its JSON answers. No display and no network needed.
#include "app/rate_row.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The shortest rate window: Prometheus needs at least two scrapes inside it, and a few more
// keep one late or lost scrape from emptying it.
constexpr int rate_window_scrapes = 4;
constexpr int default_scrape_interval_s = 15;     // Prometheus's own default
constexpr std::size_t fleet_history_points = 120; // the graph's history, one point a second

// What the rows are limited to on the server: the rows a sample shows and no more.
struct FleetLimit {
    bool show_all = false; // rows with a total of 0 too
    int limit = 10;        // Top-N
};

// The labels that make an interface's series.
struct FleetRowKey {
    std::string job, instance, device;
};

// One live sample of the fleet as the server answered it.
struct FleetReading {
    std::vector<RateRow> rows;           // INSTANCE/DEVICE, ranked; at most the limit
    std::vector<FleetRowKey> keys;       // of each row
    std::vector<std::string> down_hosts; // instances whose target is down (up == 0)
    long hosts = 0;                      // targets of the jobs that export the counters
    long interfaces_with_errors = 0;
    double rx_sum = 0, tx_sum = 0; // err+drop rates summed over the whole fleet
    uint64_t total = 0;            // the eight counters summed over the whole fleet
    // The log's columns over the whole fleet: the byte counters, then the receive errs and
    // drop and transmit errs and drop counters, as they stand.
    uint64_t log_sums[6] = {};
};

// The two series of the graph, oldest first (a point the server has no value for is 0).
struct FleetHistory {
    std::vector<double> rx, tx;
};

// The instance label as a row names it: without node_exporter's default port.
std::string fleet_host_name(std::string_view instance);

// The largest scrape_interval of the configuration YAML (/api/v1/status/config's data.yaml),
// in seconds; default_scrape_interval_s where it names none.
int scrape_interval_from_config(std::string_view yaml);
// rate_window_scrapes scrape intervals.
int rate_window_seconds(int scrape_interval_s);

// The first instant query of a live sample: the rows within the limit with their totals, the
// fleet's sums and counts, the down targets. Either family of counter names.
std::string fleet_sample_query(int window_s, const FleetLimit& limit);
// The second: the four rates of those rows alone, selected by their labels (so the server
// does not rank the fleet again); empty when there are no rows.
std::string fleet_rates_query(int window_s, const std::vector<FleetRowKey>& keys);
// The one range query of the graph's history: the fleet's summed rx and tx fault rates.
std::string fleet_history_query(int window_s);

// The readings of the answers; false with `error` set when the body is no answer of that kind.
bool parse_config_answer(std::string_view body, std::string& yaml, std::string& error);
bool parse_sample_answer(std::string_view body, FleetReading& reading, std::string& error);
// Puts the rates of the answer into the reading's rows (series of other interfaces are left out).
bool parse_rates_answer(std::string_view body, FleetReading& reading, std::string& error);
bool parse_history_answer(std::string_view body, double start, double step, FleetHistory& history,
                          std::string& error);

// "fleet: 3 hosts, 1 down (HOST); 2 interfaces with errors; 120 total errors".
std::string fleet_status_text(const FleetReading& reading);
