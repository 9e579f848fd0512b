#pragma once
// --breakdown: after each live table, one console line per listed interface and fault counter
// that rose in the sample, in the kernel's own names ("  eth0 rx_crc_errors 3.0/s"). The split
// comes from one RTM_GETSTATS dump per sample; where the kernel cannot give it for an interface,
// its counter-file columns stand in and one line says why. No display needed.
#include "app/counters.h"
#include "app/link_query.h"
#include "app/link_stats.h"
#include "app/rate_row.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The counter file's fault columns, named as its header names them.
struct FileColumn {
    const char* name;
    uint64_t InterfaceCounters::*field;
};
constexpr std::size_t file_column_count = 8;
extern const FileColumn file_columns[file_column_count];

// Why the kernel's split of an interface is not shown ("" when it is).
std::string split_disagreement(const InterfaceCounters& file_now,
                               const InterfaceCounters* file_before,
                               const rtnl_link_stats64& kernel_now);

// "  NAME COUNTER RATE/s\n" appended to `out`.
void append_breakdown_line(std::string& out, const std::string& interface, const char* counter,
                           double rate);
// The lines of every kernel fault counter that rose from `before` to `now`.
void append_kernel_rises(std::string& out, const std::string& interface, const LinkStats& before,
                         const LinkStats& now, double divisor);
// The lines of every counter-file column that rose.
void append_file_rises(std::string& out, const std::string& interface,
                       const InterfaceCounters& before, const InterfaceCounters& now,
                       double divisor);

// What the breakdown keeps from sample to sample.
struct FaultBreakdown {
    LinkQuery query;
    std::string unavailable;         // why the kernel gives no split at all ("" when it does)
    std::vector<LinkStats> previous; // the last dump, by ifindex
    std::vector<LinkStats> current;  // the dump being compared (kept for its memory)
    CounterTable previous_file;      // the last reading of the counter file
    int previous_file_count = 0;
    int64_t previous_ns = 0; // when the last dump was taken (CLOCK_BOOTTIME)
    std::vector<std::pair<std::string, int>> indexes;      // interface names and their ifindex
    std::vector<std::pair<std::string, std::string>> said; // the reason last printed per name
    std::string text;                                      // the lines being made
};

// Refresh's baseline: the dump and the reading the first sample compares against.
void start_breakdown(FaultBreakdown& breakdown, const CounterTable& reading, int count,
                     int64_t boottime_ns);
// The lines of one sample for the listed rows, the reading the table came from; printed and
// flushed.
void print_breakdown(FaultBreakdown& breakdown, const std::vector<RateRow>& listed,
                     const CounterTable& reading, int count, int64_t boottime_ns,
                     FILE* out = stdout);
