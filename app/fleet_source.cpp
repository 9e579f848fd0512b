#include "app/fleet_source.h"

#include "app/sample_schedule.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

constexpr const char* query_path = "/api/v1/query";
constexpr const char* range_path = "/api/v1/query_range";
constexpr const char* config_path = "/api/v1/status/config";

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

double wall_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The rate window from the server's scrape interval; 0 with `failure` set.
int ask_window(const PrometheusServer& server, const std::atomic<bool>* cancel,
               std::string& failure) {
    HttpAnswer answer = prometheus_get(server, config_path, {}, cancel);
    if (!answer.ok) {
        failure = answer.error;
        return 0;
    }
    std::string yaml;
    if (!parse_config_answer(answer.body, yaml, failure)) return 0;
    return rate_window_seconds(scrape_interval_from_config(yaml));
}

bool ask_history(const FleetSource& source, int window_s, FleetHistory& history,
                 std::string& failure) {
    // Whole seconds, so the points fall on the graph's places.
    double end = std::floor(wall_seconds());
    double start = end - static_cast<double>(fleet_history_points - 1);
    HttpAnswer answer = prometheus_get(source.server, range_path,
                                       {{"query", fleet_history_query(window_s, source.filter)},
                                        {"start", seconds_text(start)},
                                        {"end", seconds_text(end)},
                                        {"step", "1"}},
                                       &source.cancel);
    if (!answer.ok) {
        failure = answer.error;
        return false;
    }
    return parse_history_answer(answer.body, start, 1.0, history, failure);
}

bool ask_sample(const FleetSource& source, int window_s, const FleetLimit& limit,
                FleetReading& reading, std::string& failure) {
    const PrometheusServer& server = source.server;
    const std::atomic<bool>* cancel = &source.cancel;
    HttpAnswer answer =
        prometheus_get(server, query_path,
                       {{"query", fleet_sample_query(window_s, limit, source.filter)}}, cancel);
    if (!answer.ok) {
        failure = answer.error;
        return false;
    }
    if (!parse_sample_answer(answer.body, reading, failure)) return false;
    std::string rates = fleet_rates_query(window_s, reading.keys);
    if (rates.empty()) return true;
    answer = prometheus_get(server, query_path, {{"query", rates}}, cancel);
    if (!answer.ok) {
        failure = answer.error;
        return false;
    }
    return parse_rates_answer(answer.body, reading, failure);
}

bool ask_detail(const FleetSource& source, int window_s, const FleetRowKey& key,
                std::vector<DetailRow>& counters, std::string& failure) {
    HttpAnswer answer = prometheus_get(
        source.server, query_path, {{"query", fleet_detail_query(window_s, key)}}, &source.cancel);
    if (!answer.ok) {
        failure = answer.error;
        return false;
    }
    return parse_detail_answer(answer.body, counters, failure);
}

void run_worker(FleetSource& source) {
    std::unique_lock lock(source.mutex);
    for (;;) {
        source.wake.wait(
            lock, [&] { return source.stopping || source.history_wanted || source.sample_wanted; });
        if (source.stopping) return;
        bool history = source.history_wanted || source.window_s == 0;
        source.history_wanted = false;
        source.sample_wanted = false;
        FleetLimit limit = source.limit;
        int window_s = source.window_s;
        const bool detail = source.detail_wanted;
        const FleetRowKey detail_key = source.detail_key;
        lock.unlock();
        // The questions run without the lock: the GUI thread copies the last answers meanwhile.
        std::string failure;
        FleetHistory fresh_history;
        bool history_ok = false;
        if (history) {
            int asked = ask_window(source.server, &source.cancel, failure);
            if (asked > 0) window_s = asked;
            if (window_s > 0) history_ok = ask_history(source, window_s, fresh_history, failure);
        }
        FleetReading reading;
        bool sample_ok = window_s > 0 && failure.empty() &&
                         ask_sample(source, window_s, limit, reading, failure);
        std::vector<DetailRow> counters;
        std::string detail_failure; // the detail's rows stay as they were
        const bool detail_ok = detail && sample_ok &&
                               ask_detail(source, window_s, detail_key, counters, detail_failure);
        lock.lock();
        if (detail_ok) {
            source.update.detail = std::move(counters);
            source.update.detail_key = detail_key;
            ++source.update.detail_number;
        }
        source.window_s = window_s;
        if (history_ok) {
            source.update.history = std::move(fresh_history);
            ++source.update.history_number;
        } else if (history) {
            source.history_wanted = true; // asked again with the next sample
        }
        if (sample_ok) {
            source.update.reading = std::move(reading);
            source.update.answered_ns = monotonic_now_ns();
            ++source.update.sample_number;
        }
        source.update.failure = failure;
    }
}

} // namespace

void start_fleet_source(FleetSource& source) {
    {
        std::lock_guard lock(source.mutex);
        source.history_wanted = true;
    }
    source.worker = std::thread(run_worker, std::ref(source));
    source.wake.notify_one();
}

void request_fleet_sample(FleetSource& source, const FleetLimit& limit) {
    {
        std::lock_guard lock(source.mutex);
        source.limit = limit;
        source.sample_wanted = true;
    }
    source.wake.notify_one();
}

void request_fleet_history(FleetSource& source, const FleetLimit& limit) {
    {
        std::lock_guard lock(source.mutex);
        source.limit = limit;
        source.history_wanted = true;
    }
    source.wake.notify_one();
}

void watch_fleet_detail(FleetSource& source, const FleetRowKey* key) {
    std::lock_guard lock(source.mutex);
    source.detail_wanted = key != nullptr;
    if (key) source.detail_key = *key;
}

bool open_fleet_detail(FleetSource& source, InterfaceDetail& detail, const std::string& name) {
    for (const FleetRowKey& key : source.shown_keys) {
        if (fleet_host_name(key.instance) + "/" + key.device != name) continue;
        detail = InterfaceDetail{};
        detail.name = name;
        detail.source = "node_exporter's counters";
        detail.just_opened = true;
        watch_fleet_detail(source, &key);
        // Only a detail asked from now on is this row's.
        source.shown_detail = fleet_update(source).detail_number;
        return true;
    }
    return false;
}

bool take_fleet_detail(FleetSource& source, const FleetUpdate& update, InterfaceDetail& detail) {
    if (update.detail_number == source.shown_detail) return false;
    source.shown_detail = update.detail_number;
    if (fleet_host_name(update.detail_key.instance) + "/" + update.detail_key.device != detail.name)
        return false; // an answer for the row open before
    update_exporter_rows(detail, update.detail);
    return true;
}

FleetUpdate fleet_update(FleetSource& source) {
    std::lock_guard lock(source.mutex);
    return source.update;
}

std::vector<std::string> fleet_log_values(FleetSource& source, bool with_faults) {
    std::lock_guard lock(source.mutex);
    const uint64_t(&sums)[6] = source.update.reading.log_sums;
    std::vector<std::string> values;
    for (std::size_t i = 0; i < (with_faults ? std::size(sums) : 2); ++i)
        values.push_back(std::to_string(sums[i]));
    return values;
}

void stop_fleet_source(FleetSource& source) {
    {
        std::lock_guard lock(source.mutex);
        source.stopping = true;
    }
    source.cancel = true;
    source.wake.notify_one();
    if (source.worker.joinable()) source.worker.join();
}
