#include "app/fleet_query.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>

namespace {

constexpr std::string_view default_exporter_port = ":9100";
constexpr const char* tag_label = "ifpulse"; // what each series of the sample query answers
constexpr std::size_t down_hosts_in_status = 3;

// One of the eight counters, in the exporter's plain and detailed names (equal for some).
struct CounterNames {
    const char* plain;
    const char* detailed;
};
constexpr CounterNames rx_errs{"node_network_receive_errs_total",
                               "node_network_receive_errors_total"};
constexpr CounterNames rx_drop{"node_network_receive_drop_total",
                               "node_network_receive_dropped_total"};
constexpr CounterNames rx_fifo{"node_network_receive_fifo_total",
                               "node_network_receive_fifo_total"};
constexpr CounterNames rx_frame{"node_network_receive_frame_total",
                                "node_network_receive_frame_total"};
constexpr CounterNames tx_errs{"node_network_transmit_errs_total",
                               "node_network_transmit_errors_total"};
constexpr CounterNames tx_drop{"node_network_transmit_drop_total",
                               "node_network_transmit_dropped_total"};
constexpr CounterNames tx_fifo{"node_network_transmit_fifo_total",
                               "node_network_transmit_fifo_total"};
constexpr CounterNames tx_carrier{"node_network_transmit_carrier_total",
                                  "node_network_transmit_carrier_total"};
constexpr CounterNames fault_counters[] = {rx_errs, rx_drop, rx_fifo, rx_frame,
                                           tx_errs, tx_drop, tx_fifo, tx_carrier};
static_assert(std::size(fault_counters) == 8);
// The log's columns, in its order, and the tags of their sums.
constexpr CounterNames log_columns[] = {
    {"node_network_receive_bytes_total", "node_network_receive_bytes_total"},
    {"node_network_transmit_bytes_total", "node_network_transmit_bytes_total"},
    rx_errs,
    rx_drop,
    tx_errs,
    tx_drop};
constexpr const char* log_tags[] = {"log_rx_bytes",   "log_tx_bytes",  "log_rx_errors",
                                    "log_rx_dropped", "log_tx_errors", "log_tx_dropped"};
static_assert(std::size(log_columns) == std::size(log_tags) &&
              std::size(log_tags) == std::size(FleetReading{}.log_sums));

// The netdev collector's fault counters of one interface, the detail's rows in this order:
// the plain names, then those only the detailed metrics export.
constexpr const char* detail_counters[] = {
    "node_network_receive_errs_total",       "node_network_receive_drop_total",
    "node_network_receive_fifo_total",       "node_network_receive_frame_total",
    "node_network_receive_compressed_total", "node_network_receive_multicast_total",
    "node_network_transmit_errs_total",      "node_network_transmit_drop_total",
    "node_network_transmit_fifo_total",      "node_network_transmit_colls_total",
    "node_network_transmit_carrier_total",   "node_network_transmit_compressed_total",
    "node_network_receive_errors_total",     "node_network_receive_dropped_total",
    "node_network_transmit_errors_total",    "node_network_transmit_dropped_total",
};

bool same_names(const CounterNames& c) {
    return std::string_view(c.plain) == c.detailed;
}

// Either family: a host exports one of them, and `or` matches without the metric name.
std::string counter(const CounterNames& c) {
    if (same_names(c)) return c.plain;
    return std::string("(") + c.plain + " or " + c.detailed + ")";
}

std::string rate(const CounterNames& c, int window_s) {
    std::string range = "[" + std::to_string(window_s) + "s])";
    if (same_names(c)) return std::string("rate(") + c.plain + range;
    return std::string("(rate(") + c.plain + range + " or rate(" + c.detailed + range + ")";
}

std::string with_label(const std::string& expr, const char* label, const char* value) {
    return std::string("label_replace(") + expr + ", \"" + label + "\", \"" + value +
           "\", \"\", \"\")";
}

std::string tagged(const std::string& expr, const char* tag) {
    return with_label(expr, tag_label, tag);
}

std::string selected_rate(const CounterNames& c, const std::string& matchers, int window_s) {
    std::string range = "[" + std::to_string(window_s) + "s])";
    std::string plain = std::string("rate(") + c.plain + matchers + range;
    if (same_names(c)) return plain;
    return "(" + plain + " or rate(" + c.detailed + matchers + range + ")";
}

// A regular expression that matches exactly these values, as a PromQL string's contents.
std::string alternatives(const std::vector<std::string>& values) {
    std::string out;
    for (const std::string& v : values) {
        if (!out.empty()) out += '|';
        for (char c : v) {
            if (std::string_view("\\.+*?()|[]{}^$").find(c) != std::string_view::npos)
                out += "\\\\"; // the regex's backslash, escaped for the string
            else if (c == '"')
                out += '\\';
            out += c;
        }
    }
    return out;
}

// A PromQL string's contents: its backslashes and quotes escaped.
std::string promql_string(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

constexpr const char* row_label = "ifpulse_row"; // INSTANCE/DEVICE, as the row is named
constexpr const char* series_labels = "job, instance, device";

// Every interface of the fleet once, with its row's name in row_label (the instance without
// the exporter's default port, as fleet_host_name writes it).
std::string named_interfaces() {
    const std::string every =
        "group by (" + std::string(series_labels) + ") (" + counter(rx_errs) + ")";
    const std::string joined =
        "label_join(" + every + ", \"" + row_label + "\", \"/\", \"instance\", \"device\")";
    return "label_replace(" + joined + ", \"" + row_label + "\", \"$1$2\", \"" + row_label +
           "\", \"(.*)" + std::string(default_exporter_port) + "(/[^/]*)\")";
}

// The globs as one alternation of their regular expressions, a PromQL string's contents.
std::string globs_regex(const std::vector<std::string>& globs) {
    std::string regex;
    for (const std::string& glob : globs) {
        if (!regex.empty()) regex += '|';
        regex += glob_regex(glob);
    }
    return promql_string(regex);
}

// Every interface whose device matches `matcher` ({device=~"..."} or {device!~"..."}).
std::string interfaces_by_device(const std::string& matcher) {
    return "group by (" + std::string(series_labels) + ") (" + rx_errs.plain + matcher + " or " +
           rx_errs.detailed + matcher + ")";
}

// The interfaces that one of the globs matches. A glob without "/" is matched against the
// device by a label matcher (the cheap form: about a third of the cost of the row names on a
// fleet of 4,000 interfaces); one with "/" against the row's name: a label_replace removes the
// name where it matches, so `unless` keeps exactly the matched interfaces.
std::string interfaces_matching(const std::vector<std::string>& globs) {
    std::vector<std::string> devices, rows;
    for (const std::string& glob : globs)
        (glob.find('/') == std::string::npos ? devices : rows).push_back(glob);
    std::string matched;
    if (!devices.empty()) {
        matched = interfaces_by_device("{device=~\"" + globs_regex(devices) + "\"}");
    }
    if (!rows.empty()) {
        const std::string named = named_interfaces();
        const std::string unnamed = "label_replace(" + named + ", \"" + row_label + "\", \"\", \"" +
                                    row_label + "\", \"" + globs_regex(rows) + "\")";
        const std::string by_row =
            "(" + named + " unless on (" + series_labels + ", " + row_label + ") " + unnamed + ")";
        matched = matched.empty() ? by_row : "(" + matched + " or " + by_row + ")";
    }
    return matched;
}

// The interfaces the filter watches; "" when it watches every one.
std::string watched_interfaces(const InterfaceFilter& filter) {
    if (!filters_anything(filter)) return "";
    if (filter.include.empty()) {
        // Excluded devices are left out by the selection itself, the cheapest form.
        std::vector<std::string> devices, rows;
        for (const std::string& glob : filter.exclude)
            (glob.find('/') == std::string::npos ? devices : rows).push_back(glob);
        std::string watched = interfaces_by_device(
            devices.empty() ? "" : "{device!~\"" + globs_regex(devices) + "\"}");
        if (rows.empty()) return watched;
        return "(" + watched + " unless on (" + series_labels + ") " + interfaces_matching(rows) +
               ")";
    }
    std::string watched = interfaces_matching(filter.include);
    if (!filter.exclude.empty())
        watched = "(" + watched + " unless on (" + series_labels + ") " +
                  interfaces_matching(filter.exclude) + ")";
    return watched;
}

// The per-interface expression for the watched interfaces alone.
std::string only_watched(const std::string& expr, const std::string& watched) {
    if (watched.empty()) return expr;
    return "(" + expr + " and on (" + series_labels + ") " + watched + ")";
}

// The eight counters of each watched interface summed as they stand.
std::string total_expr(const std::string& watched) {
    std::string sum;
    for (const CounterNames& c : fault_counters) {
        if (!sum.empty()) sum += " + ";
        sum += counter(c);
    }
    return only_watched("(" + sum + ")", watched);
}

// The err and drop rates of one side summed over the watched interfaces; the two kept apart by
// a label so that `or` keeps both, and a side with only one of them still sums.
std::string side_sum(const CounterNames& errs, const CounterNames& drop, int window_s,
                     const std::string& watched) {
    return "sum(" + with_label(only_watched(rate(errs, window_s), watched), "part", "errs") +
           " or " + with_label(only_watched(rate(drop, window_s), watched), "part", "drop") + ")";
}

// The jobs whose targets export the counters: a "host" is a target of one of them.
std::string counter_jobs() {
    return "group by (job) (" + counter(rx_errs) + ")";
}

// A JSON number or a Prometheus sample value ("1.5", "NaN", "+Inf").
double sample_value(const nlohmann::json& value) {
    if (!value.is_array() || value.size() != 2 || !value[1].is_string()) return 0;
    double v = std::strtod(value[1].get_ref<const std::string&>().c_str(), nullptr);
    return std::isfinite(v) ? v : 0;
}

std::string label(const nlohmann::json& metric, const char* name) {
    auto it = metric.find(name);
    return it != metric.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The `data.result` array of a successful answer of the given result type.
const nlohmann::json* answer_result(const nlohmann::json& answer, const char* type,
                                    std::string& error) {
    if (!answer.is_object() || label(answer, "status") != "success") {
        std::string why = answer.is_object() ? label(answer, "error") : std::string();
        error = why.empty() ? "the server's answer is no query result" : "the server says: " + why;
        return nullptr;
    }
    auto data = answer.find("data");
    if (data == answer.end() || !data->is_object() || label(*data, "resultType") != type) {
        error = std::string("the server's answer holds no ") + type;
        return nullptr;
    }
    auto result = data->find("result");
    if (result == data->end() || !result->is_array()) {
        error = "the server's answer holds no result";
        return nullptr;
    }
    return &*result;
}

bool parse_json(std::string_view body, nlohmann::json& answer, std::string& error) {
    answer = nlohmann::json::parse(body, nullptr, false);
    if (answer.is_discarded()) {
        error = "the server's answer is not JSON";
        return false;
    }
    return true;
}

constexpr long longest_interval_s = 86400; // a longer one is taken as a day

// The units of a Prometheus duration and their milliseconds; "ms" before "m".
struct DurationUnit {
    std::string_view name;
    long ms;
};
constexpr DurationUnit duration_units[] = {
    {"ms", 1}, {"s", 1000}, {"m", 60'000}, {"h", 3'600'000}, {"d", 86'400'000}, {"w", 604'800'000},
};

// Seconds of a Prometheus duration ("1s", "15s", "1m30s", "500ms"), rounded up and at most a
// day; 0 where it is none.
int duration_seconds(std::string_view text) {
    long ms = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t digits = at;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
        if (digits == at || digits == text.size()) return 0;
        // Saturated, then bounded: no product below can overflow.
        long n = std::strtol(std::string(text.substr(at, digits - at)).c_str(), nullptr, 10);
        n = std::min(n, longest_interval_s * 1000);
        const DurationUnit* unit = nullptr;
        for (const DurationUnit& u : duration_units)
            if (text.substr(digits).starts_with(u.name)) {
                unit = &u;
                break;
            }
        if (!unit) return 0;
        ms = std::min(ms + n * unit->ms, longest_interval_s * 1000);
        at = digits + unit->name.size();
    }
    return static_cast<int>((ms + 999) / 1000);
}

} // namespace

std::string fleet_host_name(std::string_view instance) {
    if (instance.ends_with(default_exporter_port))
        instance.remove_suffix(default_exporter_port.size());
    return std::string(instance);
}

int scrape_interval_from_config(std::string_view yaml) {
    constexpr std::string_view key = "scrape_interval:";
    int largest = 0;
    for (std::size_t at = yaml.find(key); at != std::string_view::npos;
         at = yaml.find(key, at + key.size())) {
        std::size_t start = yaml.find_first_not_of(' ', at + key.size());
        if (start == std::string_view::npos) break;
        std::size_t end = yaml.find_first_of(" \n#", start);
        std::string_view value = yaml.substr(start, end - start);
        largest = std::max(largest, duration_seconds(value));
    }
    return largest > 0 ? largest : default_scrape_interval_s;
}

int rate_window_seconds(int scrape_interval_s) {
    return rate_window_scrapes * std::max(scrape_interval_s, 1);
}

std::string glob_regex(std::string_view glob) {
    constexpr std::string_view special = "\\.+*?()|[]{}^$";
    auto literal = [&](std::string& out, char c) {
        if (special.find(c) != std::string_view::npos) out += '\\';
        out += c;
    };
    std::string out;
    for (std::size_t i = 0; i < glob.size(); ++i) {
        char c = glob[i];
        if (c == '*') {
            out += ".*";
        } else if (c == '?') {
            out += '.';
        } else if (c == '\\' && i + 1 < glob.size()) {
            literal(out, glob[++i]);
        } else if (c == '[') {
            // A bracket expression as fnmatch reads it: '!' (or '^') negates, a ']' first is a
            // member; without its closing ']' the '[' is a plain character.
            std::size_t j = i + 1;
            bool negated = j < glob.size() && (glob[j] == '!' || glob[j] == '^');
            if (negated) ++j;
            std::size_t first = j;
            if (j < glob.size() && glob[j] == ']') ++j;
            while (j < glob.size() && glob[j] != ']') j += glob[j] == '\\' ? 2 : 1;
            if (j >= glob.size()) {
                literal(out, c);
                continue;
            }
            out += negated ? "[^" : "[";
            for (std::size_t k = first; k < j; ++k) {
                const bool plain = glob[k] == '\\'; // the next character is no range's '-'
                if (plain) ++k;
                if (plain || glob[k] == '\\' || glob[k] == '[' || glob[k] == ']' ||
                    (glob[k] == '^' && k == first))
                    out += '\\';
                out += glob[k];
            }
            out += ']';
            i = j;
        } else {
            literal(out, c);
        }
    }
    return out;
}

std::string fleet_sample_query(int window_s, const FleetLimit& limit,
                               const InterfaceFilter& filter) {
    // The per-interface total is the costly part on a large fleet (eight selections of every
    // interface): it appears three times, and the rates come from a second, narrow query.
    const std::string watched = watched_interfaces(filter);
    const std::string total = total_expr(watched);
    const std::string n = std::to_string(std::max(limit.limit, 1));
    std::string q = tagged("topk(" + n + ", " + total + (limit.show_all ? ")" : " > 0)"), "total");
    q += " or " + tagged(side_sum(rx_errs, rx_drop, window_s, watched), "rx_sum");
    q += " or " + tagged(side_sum(tx_errs, tx_drop, window_s, watched), "tx_sum");
    q += " or " + tagged("sum(" + total + ")", "fleet_total");
    q += " or " + tagged("count(" + total + " > 0)", "with_errors");
    q += " or " + tagged("count(up and on (job) " + counter_jobs() + ")", "hosts");
    q += " or " + tagged("(up == 0 and on (job) " + counter_jobs() + ")", "down");
    for (std::size_t i = 0; i < std::size(log_columns); ++i)
        q += " or " +
             tagged("sum(" + only_watched(counter(log_columns[i]), watched) + ")", log_tags[i]);
    return q;
}

std::string fleet_rates_query(int window_s, const std::vector<FleetRowKey>& keys) {
    if (keys.empty()) return "";
    std::vector<std::string> jobs, instances, devices;
    for (const FleetRowKey& k : keys) {
        for (auto [values, value] : {std::pair{&jobs, &k.job}, std::pair{&instances, &k.instance},
                                     std::pair{&devices, &k.device}})
            if (std::find(values->begin(), values->end(), *value) == values->end())
                values->push_back(*value);
    }
    // Every job x instance x device of the rows: a few more series than the rows, never the fleet.
    const std::string matchers = "{job=~\"" + alternatives(jobs) + "\", instance=~\"" +
                                 alternatives(instances) + "\", device=~\"" +
                                 alternatives(devices) + "\"}";
    const std::pair<const CounterNames*, const char*> rates[] = {
        {&rx_errs, "rx_err"}, {&rx_drop, "rx_drop"}, {&tx_errs, "tx_err"}, {&tx_drop, "tx_drop"}};
    std::string q;
    for (const auto& [names, tag] : rates) {
        if (!q.empty()) q += " or ";
        q += tagged(selected_rate(*names, matchers, window_s), tag);
    }
    return q;
}

std::string fleet_history_query(int window_s, const InterfaceFilter& filter) {
    const std::string watched = watched_interfaces(filter);
    return tagged(side_sum(rx_errs, rx_drop, window_s, watched), "rx") + " or " +
           tagged(side_sum(tx_errs, tx_drop, window_s, watched), "tx");
}

bool parse_config_answer(std::string_view body, std::string& yaml, std::string& error) {
    nlohmann::json answer;
    if (!parse_json(body, answer, error)) return false;
    auto data = answer.is_object() ? answer.find("data") : answer.end();
    if (label(answer, "status") != "success" || data == answer.end() || !data->is_object() ||
        !data->contains("yaml") || !(*data)["yaml"].is_string()) {
        error = "the server's answer holds no configuration";
        return false;
    }
    yaml = (*data)["yaml"].get<std::string>();
    return true;
}

namespace {

// A row of the sample, found by the labels that make a series (job too: two jobs may scrape
// one instance).
struct SampleRow {
    std::string key; // series_key's
    FleetRowKey labels;
    RateRow row;
    bool has_total = false;
};

// Found through `index` (key to place in rows): a Show-all sample of a large fleet has a row per
// interface, and a search through them per series would be quadratic.
std::string series_key(const nlohmann::json& metric) {
    return label(metric, "job") + '\n' + label(metric, "instance") + '\n' + label(metric, "device");
}

SampleRow& row_for(std::vector<SampleRow>& rows,
                   std::unordered_map<std::string, std::size_t>& index,
                   const nlohmann::json& metric) {
    auto [at, added] = index.try_emplace(series_key(metric), rows.size());
    if (!added) return rows[at->second];
    SampleRow& r = rows.emplace_back();
    r.key = at->first;
    r.labels = {label(metric, "job"), label(metric, "instance"), label(metric, "device")};
    r.row.name = fleet_host_name(r.labels.instance) + "/" + r.labels.device;
    return r;
}

long count_value(const nlohmann::json& value) {
    return std::lround(sample_value(value));
}

uint64_t counter_value(double v) {
    return v > 0 ? static_cast<uint64_t>(std::llround(v)) : 0;
}

void take_row_series(std::vector<SampleRow>& rows,
                     std::unordered_map<std::string, std::size_t>& index, const std::string& tag,
                     const nlohmann::json& metric, double v) {
    SampleRow& r = row_for(rows, index, metric);
    if (tag == "total") {
        r.row.total = counter_value(v);
        r.has_total = true;
    } else if (tag == "rx_err") {
        r.row.rx_err_rate = v;
    } else if (tag == "rx_drop") {
        r.row.rx_drop_rate = v;
    } else if (tag == "tx_err") {
        r.row.tx_err_rate = v;
    } else {
        r.row.tx_drop_rate = v;
    }
}

void take_log_sum(FleetReading& reading, const std::string& tag, double v) {
    for (std::size_t i = 0; i < std::size(log_tags); ++i)
        if (tag == log_tags[i]) reading.log_sums[i] = counter_value(v);
}

bool is_row_tag(const std::string& tag) {
    return tag == "total" || tag == "rx_err" || tag == "rx_drop" || tag == "tx_err" ||
           tag == "tx_drop";
}

} // namespace

bool parse_sample_answer(std::string_view body, FleetReading& reading, std::string& error) {
    nlohmann::json answer;
    if (!parse_json(body, answer, error)) return false;
    const nlohmann::json* result = answer_result(answer, "vector", error);
    if (!result) return false;
    reading = FleetReading{};
    std::vector<SampleRow> rows;
    std::unordered_map<std::string, std::size_t> index;
    for (const nlohmann::json& series : *result) {
        if (!series.is_object() || !series.contains("metric") || !series["metric"].is_object())
            continue;
        const nlohmann::json& metric = series["metric"];
        static const nlohmann::json no_value;
        auto found = series.find("value");
        const nlohmann::json& value = found != series.end() ? *found : no_value;
        std::string tag = label(metric, tag_label);
        double v = sample_value(value);
        if (tag == "rx_sum")
            reading.rx_sum = v;
        else if (tag == "tx_sum")
            reading.tx_sum = v;
        else if (tag == "fleet_total")
            reading.total = counter_value(v);
        else if (tag == "with_errors")
            reading.interfaces_with_errors = count_value(value);
        else if (tag == "hosts")
            reading.hosts = count_value(value);
        else if (tag == "down")
            reading.down_hosts.push_back(fleet_host_name(label(metric, "instance")));
        else if (is_row_tag(tag))
            take_row_series(rows, index, tag, metric, v);
        else
            take_log_sum(reading, tag, v);
    }
    // A rate whose interface has no total (it fell out of the top between the parts of the
    // query) is left out rather than shown with an invented total.
    std::erase_if(rows, [](const SampleRow& r) { return !r.has_total; });
    // Ranked as the local rows are; equal totals by name, so the order holds between samples.
    std::sort(rows.begin(), rows.end(), [](const SampleRow& a, const SampleRow& b) {
        if (a.row.total != b.row.total) return a.row.total > b.row.total;
        return a.row.name != b.row.name ? a.row.name < b.row.name : a.key < b.key;
    });
    for (SampleRow& r : rows) {
        reading.rows.push_back(std::move(r.row));
        reading.keys.push_back(std::move(r.labels));
    }
    std::sort(reading.down_hosts.begin(), reading.down_hosts.end());
    return true;
}

bool parse_rates_answer(std::string_view body, FleetReading& reading, std::string& error) {
    nlohmann::json answer;
    if (!parse_json(body, answer, error)) return false;
    const nlohmann::json* result = answer_result(answer, "vector", error);
    if (!result) return false;
    std::unordered_map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < reading.keys.size(); ++i) {
        const FleetRowKey& k = reading.keys[i];
        index.emplace(k.job + '\n' + k.instance + '\n' + k.device, i);
    }
    for (const nlohmann::json& series : *result) {
        if (!series.is_object() || !series.contains("metric") || !series["metric"].is_object())
            continue;
        const nlohmann::json& metric = series["metric"];
        auto row = index.find(series_key(metric));
        if (row == index.end()) continue; // a label combination that is no row
        RateRow& r = reading.rows[row->second];
        std::string tag = label(metric, tag_label);
        auto found = series.find("value");
        double v = found != series.end() ? sample_value(*found) : 0;
        if (tag == "rx_err")
            r.rx_err_rate = v;
        else if (tag == "rx_drop")
            r.rx_drop_rate = v;
        else if (tag == "tx_err")
            r.tx_err_rate = v;
        else if (tag == "tx_drop")
            r.tx_drop_rate = v;
    }
    return true;
}

bool parse_history_answer(std::string_view body, double start, double step, FleetHistory& history,
                          std::string& error) {
    nlohmann::json answer;
    if (!parse_json(body, answer, error)) return false;
    const nlohmann::json* result = answer_result(answer, "matrix", error);
    if (!result) return false;
    history.rx.assign(fleet_history_points, 0.0);
    history.tx.assign(fleet_history_points, 0.0);
    for (const nlohmann::json& series : *result) {
        if (!series.is_object() || !series.contains("metric") || !series.contains("values") ||
            !series["values"].is_array())
            continue;
        std::string tag = label(series["metric"], tag_label);
        std::vector<double>* into = tag == "rx" ? &history.rx : tag == "tx" ? &history.tx : nullptr;
        if (!into) continue;
        for (const nlohmann::json& point : series["values"]) {
            if (!point.is_array() || point.size() != 2 || !point[0].is_number()) continue;
            double at = std::round((point[0].get<double>() - start) / step);
            if (at < 0 || at >= static_cast<double>(fleet_history_points)) continue;
            (*into)[static_cast<std::size_t>(at)] = sample_value(point);
        }
    }
    return true;
}

std::string fleet_status_text(const FleetReading& reading) {
    std::string down;
    for (std::size_t i = 0; i < reading.down_hosts.size() && i < down_hosts_in_status; ++i)
        down += (i ? ", " : " (") + reading.down_hosts[i];
    if (reading.down_hosts.size() > down_hosts_in_status) down += ", ...";
    if (!down.empty()) down += ")";
    char text[512];
    std::snprintf(text, sizeof text,
                  "fleet: %ld hosts, %zu down%s; %ld interfaces with errors; %llu total errors",
                  reading.hosts, reading.down_hosts.size(), down.c_str(),
                  reading.interfaces_with_errors, static_cast<unsigned long long>(reading.total));
    return text;
}

std::string fleet_detail_query(int window_s, const FleetRowKey& key) {
    const std::string matchers = "{job=\"" + promql_string(key.job) + "\", instance=\"" +
                                 promql_string(key.instance) + "\", device=\"" +
                                 promql_string(key.device) + "\"}";
    const std::string range = "[" + std::to_string(window_s) + "s]";
    std::string q;
    for (const char* name : detail_counters) {
        if (!q.empty()) q += " or ";
        // The rate loses the name: a label of its own keeps the counters apart.
        q += with_label(tagged(std::string("rate(") + name + matchers + range + ")", "detail_rate"),
                        "counter", name);
        q += " or " + with_label(tagged(name + matchers, "detail_total"), "counter", name);
    }
    return q;
}

bool parse_detail_answer(std::string_view body, std::vector<DetailRow>& counters,
                         std::string& error) {
    nlohmann::json answer;
    if (!parse_json(body, answer, error)) return false;
    const nlohmann::json* result = answer_result(answer, "vector", error);
    if (!result) return false;
    struct Seen {
        bool rate = false, total = false;
        DetailRow row;
    };
    Seen seen[std::size(detail_counters)];
    for (const nlohmann::json& series : *result) {
        if (!series.is_object() || !series.contains("metric") || !series["metric"].is_object())
            continue;
        const nlohmann::json& metric = series["metric"];
        const std::string name = label(metric, "counter"), tag = label(metric, tag_label);
        auto found = series.find("value");
        double v = found != series.end() ? sample_value(*found) : 0;
        for (std::size_t i = 0; i < std::size(detail_counters); ++i) {
            if (name != detail_counters[i]) continue;
            if (tag == "detail_rate") {
                seen[i].row.rate = v;
                seen[i].rate = true;
            } else if (tag == "detail_total") {
                seen[i].row.total = counter_value(v);
                seen[i].total = true;
            }
        }
    }
    counters.clear();
    // A counter without its value is none the interface has; one without a rate (a single
    // scrape so far) shows its total at a rate of 0.
    for (std::size_t i = 0; i < std::size(detail_counters); ++i) {
        if (!seen[i].total) continue;
        seen[i].row.name = detail_counters[i];
        counters.push_back(seen[i].row);
    }
    return true;
}
