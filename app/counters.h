#pragma once
// Reading the kernel's per-interface counters (/proc/net/dev format). No display needed.
#include <cstdint>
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
};

// As many entries as the largest reading it has held: it grows to fit a reading and never shrinks,
// so a table reused from sample to sample allocates nothing once it has grown.
using CounterTable = std::vector<InterfaceCounters>;

// Fills entries 0..count-1 in file order, one per valid interface line however many there are
// (growing the table where it is shorter; later entries are left as they were); returns the count,
// or -1 when the file cannot be opened or is no regular file (a FIFO, device or directory).
int read_counters(CounterTable& table, const char* path = default_counter_path);

// A reader that remembers the pieces of its previous reading: a line unchanged since then gives
// the entry it gave then without being parsed again (most interfaces of a busy host are quiet).
// Its readings are those of read_counters.
struct CounterReader {
    // A larger file is read as read_counters reads it, without keeping it.
    static constexpr std::size_t max_kept_size = std::size_t{16} << 20;

    CounterTable table;                  // the last reading, entries 0..count-1
    std::string text;                    // its file, followed by unused room
    std::size_t body_start = 0;          // where the pieces after the header begin in text
    std::vector<std::size_t> piece_ends; // where each of them ends
    std::vector<int32_t> piece_entry;    // the entry each piece gave; -1 for a skipped line
    std::vector<int32_t> changed; // entries of the last reading not as they were in the one before
    std::string next_text;        // the reading being made (kept for its memory)
    std::vector<std::size_t> next_ends;
    std::vector<int32_t> next_entry;
};

// read_counters into reader.table.
int read_counters(CounterReader& reader, const char* path = default_counter_path);

// Decimal sums of the receive and transmit byte counters over every interface line
// ("0", "0" when the file cannot be opened or is no regular file).
std::vector<std::string> read_byte_totals(const char* path = default_counter_path);

// Sum of the eight fault counters.
uint64_t counter_total(const InterfaceCounters& c);
