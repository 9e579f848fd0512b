/*
 * Turns two successive samples of interface counters into printed lines of per-counter rates.
 * start_breakdown stores the baseline and print_breakdown compares each later sample with it, then
 * makes that sample the new baseline, so the calls must come in this order. For each listed row it
 * prefers the kernel's detailed counters from a netlink dump, provided they agree with the counter
 * file, and otherwise uses the file's coarser columns. Both paths share the FaultBreakdown state,
 * which holds the dumps, the last file reading, the cached indexes and the reasons already given.
 */
#include "app/fault_breakdown.h"

#include "app/console_table.h"
#include "app/sample_schedule.h"
#include "toolkit/render/text_escape.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_set>

namespace {

// A counter may rise between the file's reading and the kernel's answer right after it: by
// about what it rose in the sample before, plus this for a burst that starts in between.
constexpr uint64_t split_read_slack = 64;

// The one ordering of a dump: take_dump sorts by it and find_link searches by it, so the two must
// keep using the same one.
bool by_ifindex(const LinkStats& a, const LinkStats& b) {
    return a.ifindex < b.ifindex;
}

// Binary search, so `links` must be sorted by by_ifindex. The pointer reaches into `links` and
// holds only until that vector is refilled; null when the index is absent.
const LinkStats* find_link(const std::vector<LinkStats>& links, int ifindex) {
    LinkStats key;
    key.ifindex = ifindex;
    auto at = std::lower_bound(links.begin(), links.end(), key, by_ifindex);
    return at != links.end() && at->ifindex == ifindex ? &*at : nullptr;
}

// The entry of `name` in a reading; readings keep their order, so `hint` is tried first.
const InterfaceCounters* find_entry(const CounterTable& table, int count, const std::string& name,
                                    int hint) {
    // The name is compared even at the hint, so a stale hint costs a scan but can't return the
    // wrong entry.
    if (hint >= 0 && hint < count && name == table[hint].name) return &table[hint];
    for (int i = 0; i < count; ++i)
        if (name == table[i].name) return &table[i];
    return nullptr;
}

std::string reason_for_error(int error) {
    if (error == EOPNOTSUPP || error == EINVAL)
        return "this kernel gives no statistics over netlink";
    return std::string("netlink statistics failed: ") + std::strerror(error);
}

// Fills `current` with a sorted dump of all links, opening the query on first need. `unavailable`
// is the other half of the result: it is emptied on success and must hold a text on failure, since
// print_breakdown takes an empty reason to mean that a kernel split exists.
bool take_dump(FaultBreakdown& breakdown) {
    if (breakdown.query.route_fd < 0) {
        std::string error;
        if (!open_link_query(breakdown.query, error)) {
            breakdown.unavailable = error;
            return false;
        }
    }
    int error = 0;
    if (!query_link_stats(breakdown.query, 0, breakdown.current, error)) {
        breakdown.unavailable = reason_for_error(error);
        // Whatever a failed query left behind must not become the next sample's baseline.
        breakdown.current.clear();
        return false;
    }
    breakdown.unavailable.clear();
    std::sort(breakdown.current.begin(), breakdown.current.end(), by_ifindex);
    return true;
}

// The interface's index as the kernel has it now; 0 when it has none by that name.
int current_index(FaultBreakdown& breakdown, const std::string& name) {
    auto known = std::find_if(breakdown.indexes.begin(), breakdown.indexes.end(),
                              [&](const auto& entry) { return entry.first == name; });
    // A remembered index counts only while the dump still has it; an interface deleted and made
    // again gets a new one, and is then asked for anew.
    if (known != breakdown.indexes.end() && find_link(breakdown.current, known->second))
        return known->second;
    int index = interface_index(breakdown.query, name);
    if (known != breakdown.indexes.end())
        known->second = index;
    else if (index > 0)
        breakdown.indexes.emplace_back(name, index);
    return index;
}

// The reason line, once for each change of reason of an interface.
void say_reason(FaultBreakdown& breakdown, const std::string& name, const std::string& reason) {
    auto said = std::find_if(breakdown.said.begin(), breakdown.said.end(),
                             [&](const auto& entry) { return entry.first == name; });
    // An empty reason is stored too, so a failure that goes away and comes back is announced
    // again.
    if (said != breakdown.said.end() && said->second == reason) return;
    if (said == breakdown.said.end())
        breakdown.said.emplace_back(name, reason);
    else
        said->second = reason;
    if (reason.empty()) return;
    breakdown.text +=
        "  " + escape_controls(name) + ": no kernel split (" + reason + "); counter file columns\n";
}

// Names of interfaces that are gone are forgotten once the lists outgrow the reading, so a host
// that keeps making new interfaces does not grow them (and their linear lookups) for good.
void forget_gone_names(FaultBreakdown& breakdown, const CounterTable& reading, int count) {
    // With 4 interfaces the lists may reach 24 entries before a sweep, so the set of names is not
    // built on every sample.
    const std::size_t bound = 2 * static_cast<std::size_t>(count) + 16;
    if (breakdown.indexes.size() <= bound && breakdown.said.size() <= bound) return;
    std::unordered_set<std::string_view> names;
    for (int i = 0; i < count; ++i) names.insert(reading[static_cast<std::size_t>(i)].name);
    auto gone = [&](const auto& entry) { return names.count(entry.first) == 0; };
    std::erase_if(breakdown.indexes, gone);
    std::erase_if(breakdown.said, gone);
}

void keep_as_previous(FaultBreakdown& breakdown, const CounterTable& reading, int count,
                      int64_t boottime_ns) {
    // Swapping keeps the memory of both vectors. Afterwards `current` holds the older dump and
    // means nothing until the next take_dump.
    std::swap(breakdown.previous, breakdown.current);
    // The table only grows; previous_file_count, not its size, says how many entries are valid.
    if (breakdown.previous_file.size() < static_cast<std::size_t>(count))
        breakdown.previous_file.resize(static_cast<std::size_t>(count));
    std::copy(reading.begin(), reading.begin() + count, breakdown.previous_file.begin());
    breakdown.previous_file_count = count;
    breakdown.previous_ns = boottime_ns;
}

} // namespace

// The order must match that of `folded` in split_disagreement, which pairs the two by position.
const FileColumn file_columns[file_column_count] = {
    {"rx_errs", &InterfaceCounters::rx_errs}, {"rx_drop", &InterfaceCounters::rx_drop},
    {"rx_fifo", &InterfaceCounters::rx_fifo}, {"rx_frame", &InterfaceCounters::rx_frame},
    {"tx_errs", &InterfaceCounters::tx_errs}, {"tx_drop", &InterfaceCounters::tx_drop},
    {"tx_fifo", &InterfaceCounters::tx_fifo}, {"tx_carrier", &InterfaceCounters::tx_carrier},
};

// Each folded kernel value must be at least the file's, as the file was read first, and not too
// far above it. With 90 in the file before and 100 now, the rise is 10, so 100 to 174 passes while
// 99 or 175 does not. Without an earlier reading only the lower bound is checked.
std::string split_disagreement(const InterfaceCounters& file_now,
                               const InterfaceCounters* file_before, const rtnl_link_stats64& k) {
    // The counter file's columns as the kernel folds them from its own.
    const uint64_t folded[file_column_count] = {
        k.rx_errors,
        k.rx_dropped + k.rx_missed_errors,
        k.rx_fifo_errors,
        k.rx_length_errors + k.rx_over_errors + k.rx_crc_errors + k.rx_frame_errors,
        k.tx_errors,
        k.tx_dropped,
        k.tx_fifo_errors,
        k.tx_carrier_errors + k.tx_aborted_errors + k.tx_window_errors + k.tx_heartbeat_errors,
    };
    for (std::size_t i = 0; i < file_column_count; ++i) {
        uint64_t file = file_now.*file_columns[i].field;
        uint64_t rise = 0;
        // A column that went backwards counts as no rise, which leaves just the slack.
        if (file_before && file >= file_before->*file_columns[i].field)
            rise = file - file_before->*file_columns[i].field;
        bool consistent =
            folded[i] >= file && (!file_before || folded[i] - file <= rise + split_read_slack);
        if (!consistent) return "the counter file does not match the kernel's counters";
    }
    return {};
}

void append_breakdown_line(std::string& out, const std::string& interface, const char* counter,
                           double rate) {
    char text[32];
    out += "  ";
    out += escape_controls(interface); // a name may hold control bytes
    out += ' ';
    out += counter;
    out += ' ';
    out.append(text, format_rate(rate, text, sizeof text));
    out += "/s\n";
}

void append_kernel_rises(std::string& out, const std::string& interface, const LinkStats& before,
                         const LinkStats& now, double divisor) {
    for (const FaultCounter& counter : fault_counters) {
        if (counter.field == &rtnl_link_stats64::rx_otherhost_dropped && !now.has_otherhost)
            continue;
        uint64_t a = before.stats.*counter.field, b = now.stats.*counter.field;
        // Only a rise is printed: a counter that was reset gives no line, and the unsigned
        // difference can't wrap. From 10 to 16 with a divisor of 2 gives 3 per second.
        if (b > a) append_breakdown_line(out, interface, counter.name, double(b - a) / divisor);
    }
}

void append_file_rises(std::string& out, const std::string& interface,
                       const InterfaceCounters& before, const InterfaceCounters& now,
                       double divisor) {
    for (const FileColumn& column : file_columns) {
        uint64_t a = before.*column.field, b = now.*column.field;
        if (b > a) append_breakdown_line(out, interface, column.name, double(b - a) / divisor);
    }
}

void start_breakdown(FaultBreakdown& breakdown, const CounterTable& reading, int count,
                     int64_t boottime_ns) {
    // The result may be ignored: the file reading is still kept, so the first sample can fall back
    // on it.
    take_dump(breakdown);
    keep_as_previous(breakdown, reading, count, boottime_ns);
}

void print_breakdown(FaultBreakdown& breakdown, const std::vector<RateRow>& listed,
                     const CounterTable& reading, int count, int64_t boottime_ns, FILE* out) {
    breakdown.text.clear();
    bool dumped = take_dump(breakdown);
    // Taken before keep_as_previous overwrites previous_ns, or the interval would be zero.
    double divisor = rate_divisor(boottime_ns - breakdown.previous_ns);
    int hint = 0;
    for (const RateRow& row : listed) {
        const InterfaceCounters* now = find_entry(reading, count, row.name, hint);
        if (!now) continue;
        // This row's place serves the lookup in the previous reading just below and is the first
        // guess for the next row.
        hint = static_cast<int>(now - reading.data());
        const InterfaceCounters* before =
            find_entry(breakdown.previous_file, breakdown.previous_file_count, row.name, hint);
        std::string reason = breakdown.unavailable;
        const LinkStats* kernel_now = nullptr;
        if (dumped) {
            int index = current_index(breakdown, row.name);
            kernel_now = index > 0 ? find_link(breakdown.current, index) : nullptr;
            if (!kernel_now)
                reason = "no interface of that name in the kernel";
            else
                reason = split_disagreement(*now, before, kernel_now->stats);
        }
        say_reason(breakdown, row.name, reason);
        if (reason.empty()) {
            // An interface new since the last dump has no baseline, so it prints nothing until the
            // next sample.
            const LinkStats* kernel_before = find_link(breakdown.previous, kernel_now->ifindex);
            if (kernel_before)
                append_kernel_rises(breakdown.text, row.name, *kernel_before, *kernel_now, divisor);
        } else if (before) {
            append_file_rises(breakdown.text, row.name, *before, *now, divisor);
        }
    }
    forget_gone_names(breakdown, reading, count);
    // Comes after the loop, because the rows' `before` pointers lead into the very vectors this
    // replaces.
    keep_as_previous(breakdown, reading, count, boottime_ns);
    std::fputs(breakdown.text.c_str(), out);
    std::fflush(out);
}
