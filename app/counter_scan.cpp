#include "app/counter_scan.h"

namespace {

constexpr std::size_t max_name_length = 63; // the %63[^:] of the format
constexpr int byte_line_numbers = 9;

} // namespace

int scan_counter_numbers(const char* text, uint64_t* values, int count) {
    CounterScanner scan{text, text + std::strlen(text) + 1};
    int converted = 0;
    while (converted < count && scan.number(values[converted])) ++converted;
    return converted;
}

bool scan_byte_line(const char* line, uint64_t& rx_bytes, uint64_t& tx_bytes) {
    const char* s = line;
    while (is_space(*s)) ++s;
    std::size_t n = 0;
    while (n < max_name_length && s[n] != '\0' && s[n] != ':') ++n;
    if (n == 0 || s[n] != ':') return false;
    uint64_t v[byte_line_numbers];
    if (scan_counter_numbers(s + n + 1, v, byte_line_numbers) != byte_line_numbers) return false;
    rx_bytes = v[0];
    tx_bytes = v[8];
    return true;
}
