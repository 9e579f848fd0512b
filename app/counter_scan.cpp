#include "app/counter_scan.h"

namespace {

constexpr std::size_t max_name_length = 63; // the %63[^:] of the format
constexpr int byte_line_numbers = 9;
constexpr int fault_line_numbers = 12; // through the transmit drop column

} // namespace

int scan_counter_numbers(const char* text, uint64_t* values, int count) {
    CounterScanner scan{text, text + std::strlen(text) + 1};
    int converted = 0;
    while (converted < count && scan.number(values[converted])) ++converted;
    return converted;
}

namespace {

// The numbers after the line's name as " %63[^:]:" reads it; nullptr when that fails.
const char* after_name(const char* line) {
    const char* s = line;
    while (is_space(*s)) ++s;
    std::size_t n = 0;
    while (n < max_name_length && s[n] != '\0' && s[n] != ':') ++n;
    if (n == 0 || s[n] != ':') return nullptr;
    return s + n + 1;
}

} // namespace

bool scan_byte_line(const char* line, uint64_t& rx_bytes, uint64_t& tx_bytes) {
    const char* numbers = after_name(line);
    uint64_t v[byte_line_numbers];
    if (!numbers || scan_counter_numbers(numbers, v, byte_line_numbers) != byte_line_numbers)
        return false;
    rx_bytes = v[0];
    tx_bytes = v[8];
    return true;
}

bool scan_fault_line(const char* line, uint64_t faults[4]) {
    const char* numbers = after_name(line);
    uint64_t v[fault_line_numbers];
    if (!numbers || scan_counter_numbers(numbers, v, fault_line_numbers) != fault_line_numbers)
        return false;
    faults[0] = v[2];  // receive errs
    faults[1] = v[3];  // receive drop
    faults[2] = v[10]; // transmit errs
    faults[3] = v[11]; // transmit drop
    return true;
}
