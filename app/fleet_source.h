#pragma once
// The fleet as a source of live samples: a worker thread asks the Prometheus server while the
// GUI thread takes what it has answered, so a slow or absent server never holds the window.
// No display needed.
#include "app/fleet_query.h"
#include "app/prometheus_http.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What the worker has to tell the GUI thread; copied out under the source's mutex.
struct FleetUpdate {
    uint64_t sample_number = 0;  // rises with every sample answered
    FleetReading reading;        // the last answered sample
    int64_t answered_ns = 0;     // when it came (CLOCK_MONOTONIC); 0: none yet
    uint64_t history_number = 0; // rises with every history answered
    FleetHistory history;
    std::string failure; // the last question's failure; empty when it was answered
};

struct FleetSource {
    PrometheusServer server; // set before start_fleet_source, only read afterwards
    std::mutex mutex;
    std::condition_variable wake;
    // Under the mutex:
    FleetLimit limit;
    bool history_wanted = false; // Refresh: a new history, and the scrape interval read again
    bool sample_wanted = false;
    bool stopping = false;
    FleetUpdate update;
    int window_s = 0;                // the rate window in use; 0 until the configuration was read
    std::atomic<bool> cancel{false}; // set by stop_fleet_source: the running request ends
    std::thread worker;
    // The GUI thread's alone: what it has taken of the updates.
    uint64_t shown_sample = 0;
    uint64_t shown_history = 0;
    uint64_t shown_total = 0;      // the fleet's total at the sample last shown
    bool total_known = false;      // shown_total is of this run (since Refresh)
    int64_t refreshed_ns = 0;      // the last Refresh: no answer is awaited before it
    int64_t shown_answered_ns = 0; // when the sample last shown was answered; 0: none since Refresh
};

// Starts the worker; it asks for the history first.
void start_fleet_source(FleetSource& source);
// Asks for one sample with this limit (the worker asks at once unless a question is running).
void request_fleet_sample(FleetSource& source, const FleetLimit& limit);
// Asks for the history again (Refresh) and then a sample.
void request_fleet_history(FleetSource& source, const FleetLimit& limit);
// A copy of what the worker has made so far.
FleetUpdate fleet_update(FleetSource& source);
// The log's values of the last answered sample: the fleet's byte sums, with `with_faults` its
// four fault sums too ("0" each before the first answer, as for an unreadable counter file).
std::vector<std::string> fleet_log_values(FleetSource& source, bool with_faults);
// Ends the worker and its running request, and waits for it: before the process exits, whose
// library clean-up (TLS) must not run under a request.
void stop_fleet_source(FleetSource& source);
