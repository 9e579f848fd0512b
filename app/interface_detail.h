#pragma once
// One interface's detail: every fault counter of the kernel with its rate over the last sample,
// its peak since the detail opened and its total, then the driver's own counters that are not
// zero. A plain record refreshed with each live sample (one RTM_GETSTATS request and one
// ETHTOOL_GSTATS ioctl for that interface alone) and the rows it shows. Where the kernel cannot
// split the interface, the counter file's sixteen columns stand in and `missing` says why.
// No display needed.
#include "app/counters.h"
#include "app/link_query.h"
#include "app/link_stats.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr std::size_t counter_file_columns = 16;
extern const char* const counter_file_column_names[counter_file_columns];

struct DetailRow {
    std::string name; // the kernel's, the driver's or the counter file's name
    double rate = 0;  // per second over the last sample
    double peak = 0;  // the highest rate since the detail opened
    uint64_t total = 0;
    bool rose = false; // in the last sample
};

struct InterfaceDetail {
    std::string name;
    int ifindex = 0; // 0 until the kernel names it
    DriverFacts facts;
    std::string missing;             // why the kernel's split is not shown ("" when it is)
    std::vector<DetailRow> counters; // the kernel's fault counters (those that rose first, then
                                     // those not zero), or the file's columns in their order
    std::vector<DetailRow> driver;   // the driver's counters that are not zero, risen first

    // Kept from sample to sample.
    bool has_previous = false;
    LinkStats previous;
    bool has_file_previous = false;
    InterfaceCounters file_previous{};
    std::vector<uint64_t> columns_previous; // the file's sixteen, while they stand in
    std::vector<std::string> driver_names;
    std::vector<uint64_t> driver_previous;
    std::vector<uint64_t> driver_values;
    std::vector<DetailRow> kernel_all; // every kernel fault counter, in the kernel's order
    std::vector<DetailRow> driver_all; // every driver counter, in the driver's order
    int64_t previous_ns = 0;
    bool just_opened = false; // the next rates cover the time since the open, not a period
};

// The rows of the kernel's counters from the last sample to `now`.
void update_kernel_rows(InterfaceDetail& detail, const LinkStats& now, double divisor);
// The rows of the counter file's sixteen columns.
void update_file_rows(InterfaceDetail& detail, const std::vector<uint64_t>& columns,
                      double divisor);
// The driver's rows from its counters' values (in the order of detail.driver_names).
void update_driver_rows(InterfaceDetail& detail, const std::vector<uint64_t>& values,
                        double divisor);

// The interface's sixteen counter-file columns from the file at `path`; false when it has no
// such line.
bool read_file_columns(const char* path, const std::string& name, std::vector<uint64_t>& columns);

// Opens the detail of `name`: its driver's facts and counter names, and the first reading.
void open_detail(InterfaceDetail& detail, LinkQuery& query, const std::string& name,
                 const CounterTable& reading, int count, int64_t boottime_ns, const char* path);
// One live sample's refresh, right after the counter file's `reading`.
void refresh_detail(InterfaceDetail& detail, LinkQuery& query, const CounterTable& reading,
                    int count, int64_t boottime_ns, const char* path);

// The detail's header: "eth0  driver e1000e  1000 Mb/s  up".
std::string detail_header(const InterfaceDetail& detail);
