/*
 * Turns successive readings of one interface's counters into rows with a rate, a peak and a total,
 * by comparing each reading with the one kept in InterfaceDetail. A refresh tries the kernel's
 * split first, falls back to the counter file's columns when a reason against the split is
 * returned, then updates the driver's rows, and stores the reading and its time last as the next
 * baseline. Opening resets the record and runs one refresh to take the first baseline. Rows from
 * an exporter come with their rates and bypass the sampling. The text functions only format what
 * the record holds.
 */
#include "app/interface_detail.h"

#include "app/counter_scan.h"
#include "app/fault_breakdown.h"
#include "app/sample_schedule.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int file_line_size = 512; // as the log's totals read the file

const InterfaceCounters* find_reading(const CounterTable& reading, int count,
                                      const std::string& name) {
    for (int i = 0; i < count; ++i)
        if (name == reading[i].name) return &reading[i];
    return nullptr;
}

// The row must be the same object from sample to sample, since its old peak is carried on; a fresh
// row starts again from 0. With 100 before, 130 now and a divisor of 2, the rate is 15.
void put_row(DetailRow& row, const char* name, uint64_t before, uint64_t now, bool known,
             double divisor) {
    row.name = name;
    row.total = now;
    // A counter that went backwards counts as not risen, which also keeps the unsigned subtraction
    // below from wrapping round.
    row.rose = known && now > before;
    row.rate = row.rose ? double(now - before) / divisor : 0;
    row.peak = std::max(row.peak, row.rate);
}

// The kernel's split, or the reason it is not shown.
std::string kernel_sample(InterfaceDetail& detail, LinkQuery& query,
                          const InterfaceCounters& file_now, LinkStats& now) {
    // The index is looked up only while it is 0, so later samples reuse it until ENODEV clears it.
    if (detail.ifindex == 0) detail.ifindex = interface_index(query, detail.name);
    if (detail.ifindex == 0) return "no interface of that name in the kernel";
    std::vector<LinkStats> links;
    int error = 0;
    if (!query_link_stats(query, detail.ifindex, links, error) || links.empty()) {
        if (error == ENODEV) {
            detail.ifindex = 0; // gone, or made again under a new index: asked anew next time
            return "no interface of that name in the kernel";
        }
        if (error == EOPNOTSUPP || error == EINVAL)
            return "this kernel gives no statistics over netlink";
        return std::string("netlink statistics failed: ") + std::strerror(error);
    }
    // `now` is filled even when the comparison below returns a reason; the caller may use it only
    // if the returned text is empty.
    now = links.front();
    return split_disagreement(file_now, detail.has_file_previous ? &detail.file_previous : nullptr,
                              now.stats);
}

void driver_sample(InterfaceDetail& detail, LinkQuery& query, double divisor) {
    if (detail.driver_names.empty()) return;
    uint32_t count = static_cast<uint32_t>(detail.driver_names.size());
    if (!query_driver_counters(query, detail.name, count, detail.driver_values)) {
        // The driver's set changed (queues added or removed): its names are read again.
        detail.driver_names = query_driver_counter_names(query, detail.name);
        // Old values belong to the old names by position. With them cleared, the next sample only
        // takes a baseline, and the peaks start again.
        detail.driver_previous.clear();
        detail.driver_all.clear();
        detail.driver.clear();
        return;
    }
    update_driver_rows(detail, detail.driver_values, divisor);
}

} // namespace

const char* const counter_file_column_names[counter_file_columns] = {
    "rx_bytes",      "rx_packets",   "rx_errs",    "rx_drop",      "rx_fifo", "rx_frame",
    "rx_compressed", "rx_multicast", "tx_bytes",   "tx_packets",   "tx_errs", "tx_drop",
    "tx_fifo",       "tx_colls",     "tx_carrier", "tx_compressed"};

void update_kernel_rows(InterfaceDetail& detail, const LinkStats& now, double divisor) {
    std::size_t n = 0;
    for (const FaultCounter& counter : fault_counters) {
        if (counter.field == &rtnl_link_stats64::rx_otherhost_dropped && !now.has_otherhost)
            continue;
        // Rows are reused by position so that their peaks last. At the first name that differs,
        // that row and all after it are dropped and rebuilt, so a peak never passes to another
        // counter.
        if (n == detail.kernel_all.size() || detail.kernel_all[n].name != counter.name) {
            detail.kernel_all.resize(n);
            detail.kernel_all.emplace_back();
        }
        put_row(detail.kernel_all[n++], counter.name, detail.previous.stats.*counter.field,
                now.stats.*counter.field, detail.has_previous, divisor);
    }
    detail.kernel_all.resize(n);
    // What explains the fault first: the counters that rose, then those with a history.
    detail.counters.clear();
    // Three passes over kernel_all keep the kernel's order within each group; `counters` holds
    // copies, while the peaks live on in kernel_all.
    for (const DetailRow& row : detail.kernel_all)
        if (row.rose) detail.counters.push_back(row);
    for (const DetailRow& row : detail.kernel_all)
        if (!row.rose && row.total != 0) detail.counters.push_back(row);
    for (const DetailRow& row : detail.kernel_all)
        if (!row.rose && row.total == 0) detail.counters.push_back(row);
    detail.previous = now;
    detail.has_previous = true;
    // Should the file's columns stand in later, they must not be compared with values from before
    // this split, so their first sample gives no rates.
    detail.columns_previous.clear();
}

void update_file_rows(InterfaceDetail& detail, const std::vector<uint64_t>& columns,
                      double divisor) {
    bool known = detail.columns_previous.size() == counter_file_columns;
    // `counters` may still hold the kernel's rows. A wrong size or first name shows that, and the
    // rows are made anew; otherwise they stay in place and keep their peaks.
    if (detail.counters.size() != counter_file_columns ||
        detail.counters[0].name != counter_file_column_names[0])
        detail.counters.assign(counter_file_columns, DetailRow{});
    for (std::size_t i = 0; i < counter_file_columns; ++i)
        put_row(detail.counters[i], counter_file_column_names[i],
                known ? detail.columns_previous[i] : 0, columns[i], known, divisor);
    detail.columns_previous = columns;
    detail.has_previous = false; // the kernel's split, when it comes back, starts anew
    detail.kernel_all.clear();
}

void update_driver_rows(InterfaceDetail& detail, const std::vector<uint64_t>& values,
                        double divisor) {
    // Differing sizes mean there is no usable baseline, so nothing counts as risen in this sample.
    // driver_names must have at least as many entries as `values`, because it is indexed alongside
    // them.
    bool known = detail.driver_previous.size() == values.size();
    detail.driver_all.resize(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        put_row(detail.driver_all[i], detail.driver_names[i].c_str(),
                known ? detail.driver_previous[i] : 0, values[i], known, divisor);
    detail.driver_previous = values;
    detail.driver.clear();
    // Risen rows go in first, then the rest. Zero counters are left out here but stay in
    // driver_all, which keeps the positions matched to the names.
    for (bool rose : {true, false})
        for (const DetailRow& row : detail.driver_all)
            if (row.total != 0 && row.rose == rose) detail.driver.push_back(row);
}

bool read_file_columns(const char* path, const std::string& name, std::vector<uint64_t>& columns) {
    std::FILE* file = std::fopen(path, "re");
    if (!file) return false;
    char line[file_line_size];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, file)) {
        const char* s = line;
        while (*s == ' ' || *s == '\t') ++s;
        const char* colon = std::strchr(s, ':');
        // The whole text before the first colon must equal the name, so "eth1" does not match the
        // line of "eth10".
        if (!colon || std::string(s, static_cast<std::size_t>(colon - s)) != name) continue;
        columns.assign(counter_file_columns, 0);
        // A matching line counts only if all sixteen numbers were read. `columns` may have been
        // overwritten even when the result is false.
        found = scan_counter_numbers(colon + 1, columns.data(), counter_file_columns) ==
                static_cast<int>(counter_file_columns);
    }
    std::fclose(file);
    return found;
}

void open_detail(InterfaceDetail& detail, LinkQuery& query, const std::string& name,
                 const CounterTable& reading, int count, int64_t boottime_ns, const char* path) {
    detail = InterfaceDetail{};
    detail.name = name;
    std::string error;
    if (!open_link_query(query, error)) detail.missing = error;
    detail.facts = query_driver_facts(query, name);
    detail.driver_names = query_driver_counter_names(query, name);
    // The record was just reset, so no baseline exists: this call gives totals with zero rates and
    // leaves the values for the next sample to compare with.
    refresh_detail(detail, query, reading, count, boottime_ns, path);
    // Must follow the refresh, which clears the flag.
    detail.just_opened = true;
}

void refresh_detail(InterfaceDetail& detail, LinkQuery& query, const CounterTable& reading,
                    int count, int64_t boottime_ns, const char* path) {
    // The first sample after the open covers less than a period: its own time divides it,
    // and one that comes right after the open (a rate over a few milliseconds says nothing)
    // only takes the reading, as the open did.
    int64_t elapsed = boottime_ns - detail.previous_ns;
    const int64_t period = scheduled_period_ns();
    // After 0.7 of a period the divisor is 0.7, so a rise of 7 gives a rate of 10.
    double divisor = detail.just_opened ? double(elapsed) / double(period) : rate_divisor(elapsed);
    // Dropping the baselines makes every row unknown for this sample, so the totals show with zero
    // rates. The flag is cleared all the same, and the next sample is treated as an ordinary one.
    if (detail.just_opened && elapsed < period / 2) {
        detail.has_previous = false;
        detail.columns_previous.clear();
        detail.driver_previous.clear();
        divisor = 1;
    }
    detail.just_opened = false;
    const InterfaceCounters* file_now = find_reading(reading, count, detail.name);
    LinkStats now;
    if (!file_now)
        detail.missing = "no line of that interface in the counter file";
    else if (query.route_fd < 0)
        detail.missing = "no netlink socket";
    else
        detail.missing = kernel_sample(detail, query, *file_now, now);
    std::vector<uint64_t> columns;
    if (detail.missing.empty())
        update_kernel_rows(detail, now, divisor);
    else if (file_now && read_file_columns(path, detail.name, columns))
        update_file_rows(detail, columns, divisor);
    else
        detail.counters.clear();
    // Runs whichever source filled `counters`, as the driver's rows do not depend on the kernel's
    // split.
    driver_sample(detail, query, divisor);
    // Stored only now because kernel_sample compares this reading with the one before. When the
    // interface has no line, the flag goes false and the next comparison gets no previous reading.
    if (file_now) detail.file_previous = *file_now;
    detail.has_file_previous = file_now != nullptr;
    detail.previous_ns = boottime_ns;
}

void update_exporter_rows(InterfaceDetail& detail, std::vector<DetailRow> now) {
    // Rates and totals arrive already set; only the peak and the rise are worked out here, from
    // the old row of the same name. A name not seen before takes its current rate as its peak.
    for (DetailRow& row : now) {
        row.peak = row.rate;
        for (const DetailRow& before : detail.counters)
            if (before.name == row.name) {
                row.peak = std::max(before.peak, row.rate);
                row.rose = !detail.just_opened && row.total > before.total;
            }
    }
    detail.just_opened = false;
    // Those that rose first, as the kernel's rows are listed.
    std::stable_partition(now.begin(), now.end(), [](const DetailRow& r) { return r.rose; });
    // The old rows are replaced only after the loop has read their peaks and totals.
    detail.counters = std::move(now);
}

std::string detail_console_text(const InterfaceDetail& detail) {
    std::string text = detail.name + ":";
    for (const DetailRow& row : detail.counters) {
        char part[160];
        // Only the bare heading ends in a colon, so the first part follows a space and later ones
        // a semicolon, as in "eth0: a 2.00/s peak 3.50/s total 12 rose; b ...". A part longer than
        // 159 characters is cut.
        std::snprintf(part, sizeof part, "%s %s %.2f/s peak %.2f/s total %llu%s",
                      text.back() == ':' ? "" : ";", row.name.c_str(), row.rate, row.peak,
                      static_cast<unsigned long long>(row.total), row.rose ? " rose" : "");
        text += part;
    }
    return text;
}

std::string detail_header(const InterfaceDetail& detail) {
    std::string header = detail.name;
    if (!detail.source.empty()) header += "  " + detail.source;
    if (!detail.facts.driver.empty()) header += "  driver " + detail.facts.driver;
    // Tests whether a speed is present, not its value, so a present 0 would still be printed.
    if (detail.facts.speed_mbps)
        header += "  " + std::to_string(*detail.facts.speed_mbps) + " Mb/s";
    if (!detail.facts.state.empty()) header += "  " + detail.facts.state;
    return header;
}
