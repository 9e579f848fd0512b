#pragma once
// Reading the kernel's per-interface counters (/proc/net/dev format). No display needed.
#include "app/counter_scan.h"
#include "app/interface_identity.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr const char* default_counter_path = "/proc/net/dev";

struct InterfaceCounters {
    char name[64]; // NUL-terminated, at most 63 characters
    uint64_t rx_errs;
    uint64_t rx_drop;
    uint64_t rx_fifo;
    uint64_t rx_frame;
    uint64_t tx_errs;
    uint64_t tx_drop;
    uint64_t tx_fifo;
    uint64_t tx_carrier;
    // The kernel's index of the interface where the file is the kernel's (interface_identity.h):
    // 0 not known (the entry pairs by name), -1 changed while the file was read.
    int64_t link_index;
};

// As many entries as the largest reading it has held: it grows to fit a reading and never shrinks,
// so a table reused from sample to sample allocates nothing once it has grown.
using CounterTable = std::vector<InterfaceCounters>;

// Fills entries 0..count-1 in file order, one per valid interface line however many there are
// (growing the table where it is shorter; later entries are left as they were); returns the count,
// or -1 when the file cannot be opened (errno says why) or is no regular file (a FIFO, device or
// directory; errno 0). With `identity`, where the opened file is the kernel's (on proc, whatever
// its path), every entry gets its interface's index; otherwise link_index is 0.
int read_counters(CounterTable& table, const char* path = default_counter_path,
                  InterfaceIdentity* identity = nullptr);
// The same from a counter file already open, read from where its offset stands, without
// interface indexes (link_index 0: its entries pair by name).
int read_counters_fd(CounterTable& table, int fd);

// Decimal sums of the receive and transmit byte counters over every interface line; two empty
// texts when the file cannot be opened or is no regular file (nothing was counted, which 0
// would not say).
std::vector<std::string> read_byte_totals(const char* path = default_counter_path);
// The same, then with `with_faults` the sums of the receive errs and drop and the transmit errs
// and drop columns (every value empty when the file cannot be read).
std::vector<std::string> read_log_totals(const char* path, bool with_faults);
// Adds to `sums` the receive and transmit bytes, then with `with_faults` the four fault columns,
// of each interface line of an open counter file (past its two header lines) that `keep(line)`
// accepts.
template <typename Keep>
void add_line_totals(std::FILE* file, bool with_faults, unsigned long long (&sums)[6], Keep keep);

// Sum of the eight fault counters.
uint64_t counter_total(const InterfaceCounters& c);

template <typename Keep>
void add_line_totals(std::FILE* file, bool with_faults, unsigned long long (&sums)[6], Keep keep) {
    char line[512]; // longer than any interface line the kernel writes
    for (int header = 0; header < 2; ++header)
        if (!std::fgets(line, sizeof line, file)) return;
    while (std::fgets(line, sizeof line, file)) {
        if (!keep(static_cast<const char*>(line))) continue;
        uint64_t rx = 0, tx = 0, faults[4];
        if (scan_byte_line(line, rx, tx)) {
            sums[0] += rx;
            sums[1] += tx;
        }
        if (with_faults && scan_fault_line(line, faults))
            for (int i = 0; i < 4; ++i) sums[2 + i] += faults[i];
    }
}
