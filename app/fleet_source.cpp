/*
 * Keeps every request to the Prometheus server on one worker thread, so callers only set flags or
 * copy results under the source's mutex. A caller stores what it wants and notifies; the worker
 * takes the flags, drops the lock, asks, then locks again to publish. A round that wants history
 * reads the configuration for the rate window, runs the range query, and then goes on to the
 * sample. A sample takes two instant queries, the second built from the rows that the first
 * returned.
 */
#include "app/fleet_source.h"

#include "app/sample_schedule.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

constexpr const char* query_path = "/api/v1/query";
constexpr const char* range_path = "/api/v1/query_range";
constexpr const char* config_path = "/api/v1/status/config";

// Fixed notation keeps a Unix time whole: 1700000000 becomes "1700000000.000", where "%g" would
// round it to six digits.
std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// Range queries take Unix timestamps, so this must be the real-time clock, not the monotonic one
// used for answered_ns.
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
    // 0 can stand for failure because a real window is a multiple of the scrape interval; the 15 s
    // default gives 4 * 15 = 60.
    if (!parse_config_answer(answer.body, yaml, failure)) return 0;
    return rate_window_seconds(scrape_interval_from_config(yaml));
}

bool ask_history(const PrometheusServer& server, const std::atomic<bool>* cancel, int window_s,
                 FleetHistory& history, std::string& failure) {
    // Whole seconds, so the points fall on the graph's places.
    double end = std::floor(wall_seconds());
    // A range query includes both ends, hence the minus one: with end 1000, start is 881, and step
    // 1 gives 120 points.
    double start = end - static_cast<double>(fleet_history_points - 1);
    HttpAnswer answer = prometheus_get(server, range_path,
                                       {{"query", fleet_history_query(window_s)},
                                        {"start", seconds_text(start)},
                                        {"end", seconds_text(end)},
                                        {"step", "1"}},
                                       cancel);
    if (!answer.ok) {
        failure = answer.error;
        return false;
    }
    return parse_history_answer(answer.body, start, 1.0, history, failure);
}

bool ask_sample(const PrometheusServer& server, const std::atomic<bool>* cancel, int window_s,
                const FleetLimit& limit, FleetReading& reading, std::string& failure) {
    HttpAnswer answer = prometheus_get(server, query_path,
                                       {{"query", fleet_sample_query(window_s, limit)}}, cancel);
    if (!answer.ok) {
        failure = answer.error;
        return false;
    }
    if (!parse_sample_answer(answer.body, reading, failure)) return false;
    // The keys exist only once the first answer is parsed, so the two queries can't be swapped or
    // run side by side.
    std::string rates = fleet_rates_query(window_s, reading.keys);
    // No rows means no rates to ask for; the sample is already complete with its sums and counts.
    if (rates.empty()) return true;
    answer = prometheus_get(server, query_path, {{"query", rates}}, cancel);
    if (!answer.ok) {
        failure = answer.error;
        return false;
    }
    return parse_rates_answer(answer.body, reading, failure);
}

void run_worker(FleetSource& source) {
    std::unique_lock lock(source.mutex);
    for (;;) {
        // The flags are tested under the mutex, so a request made before the worker gets here
        // isn't lost and a spurious wake-up does nothing.
        source.wake.wait(
            lock, [&] { return source.stopping || source.history_wanted || source.sample_wanted; });
        if (source.stopping) return;
        // Without a window no rate query can be built, so the configuration is read again until
        // one is known.
        bool history = source.history_wanted || source.window_s == 0;
        // Cleared before unlocking, so a request arriving during the questions raises its flag
        // again and gets its own round. Several requests made before this point merge into one,
        // with the latest limit.
        source.history_wanted = false;
        source.sample_wanted = false;
        FleetLimit limit = source.limit;
        int window_s = source.window_s;
        lock.unlock();
        // The questions run without the lock: the GUI thread copies the last answers meanwhile.
        std::string failure;
        FleetHistory fresh_history;
        bool history_ok = false;
        if (history) {
            int asked = ask_window(source.server, &source.cancel, failure);
            if (asked > 0) window_s = asked;
            if (window_s > 0)
                history_ok =
                    ask_history(source.server, &source.cancel, window_s, fresh_history, failure);
        }
        FleetReading reading;
        // Runs after a history round too, even if no sample was requested, but only if nothing has
        // failed in this round.
        bool sample_ok =
            window_s > 0 && failure.empty() &&
            ask_sample(source.server, &source.cancel, window_s, limit, reading, failure);
        lock.lock();
        source.window_s = window_s;
        if (history_ok) {
            source.update.history = std::move(fresh_history);
            ++source.update.history_number;
        } else if (history) {
            source.history_wanted = true; // asked again with the next sample
        }
        if (sample_ok) {
            // Replaced only when both queries succeeded; otherwise the previous reading stays,
            // with its number and time unchanged.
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
    // The worker holds a reference, so the source must stay in place until stop_fleet_source has
    // joined it.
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

FleetUpdate fleet_update(FleetSource& source) {
    std::lock_guard lock(source.mutex);
    return source.update;
}

std::vector<std::string> fleet_log_values(FleetSource& source, bool with_faults) {
    std::lock_guard lock(source.mutex);
    // A reference to the array keeps its bound, so std::size gives 6; without faults only the
    // first two sums, the byte counters, are returned.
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
    // Atomic because the running request polls it without the mutex. The join below is likewise
    // made unlocked, since the worker needs the mutex to finish its round.
    source.cancel = true;
    source.wake.notify_one();
    if (source.worker.joinable()) source.worker.join();
}
