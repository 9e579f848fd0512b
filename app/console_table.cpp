#include "app/console_table.h"

#include "toolkit/render/text_escape.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr double whole_rate_limit = 1e15; // whole numbers below it print exactly as integers

bool whole_rate(double rate) {
    return rate >= 0 && rate < whole_rate_limit && rate == std::trunc(rate) && !std::signbit(rate);
}

} // namespace

std::size_t format_rate(double rate, char* out, std::size_t size) {
    // Live rates are whole numbers (counter increases): digits and ".0", as "%.1f" prints them.
    if (whole_rate(rate) && size > 3) {
        auto [end, error] = std::to_chars(out, out + size - 3, static_cast<uint64_t>(rate));
        if (error == std::errc{}) {
            std::memcpy(end, ".0", 3);
            return static_cast<std::size_t>(end + 2 - out);
        }
    }
    int n = std::snprintf(out, size, "%.1f", rate);
    return n < 0 ? 0 : std::min(static_cast<std::size_t>(n), size - 1);
}

namespace {

constexpr std::size_t name_column = 16; // characters, as "%-16s" pads an ASCII name

// The interface's name as the terminal may see it (the kernel takes control bytes in names),
// padded to its column by characters, not bytes.
void append_name(std::string& line, const std::string& name) {
    if (is_plain_ascii(name)) {
        line.append(name);
        if (name.size() < name_column) line.append(name_column - name.size(), ' ');
        return;
    }
    const std::string shown = escape_controls(name);
    line.append(shown);
    const std::size_t characters = utf8_characters(shown);
    if (characters < name_column) line.append(name_column - characters, ' ');
}

// One console row in the layout "%-16s %10.1f %10.1f %10.1f %10.1f %12llu\n", built without the
// printf machinery when every rate is a whole number; false leaves the row to fprintf.
bool format_console_row(const RateRow& row, std::string& line) {
    char cell[32];
    line.clear();
    append_name(line, row.name);
    for (double rate : {row.rx_err_rate, row.rx_drop_rate, row.tx_err_rate, row.tx_drop_rate}) {
        if (!whole_rate(rate)) return false;
        std::size_t n = format_rate(rate, cell, sizeof cell);
        line.append(n < 10 ? 11 - n : 1, ' ');
        line.append(cell, n);
    }
    auto end = std::to_chars(cell, cell + sizeof cell, row.total).ptr;
    std::size_t n = static_cast<std::size_t>(end - cell);
    line.append(n < 12 ? 13 - n : 1, ' ');
    line.append(cell, n);
    line.push_back('\n');
    return true;
}

} // namespace

void print_rate_table(const std::vector<RateRow>& rows, FILE* out) {
    std::fprintf(out, "%-16s %10s %10s %10s %10s %12s\n", "INTERFACE", "RX-ERR/s", "RX-DROP/s",
                 "TX-ERR/s", "TX-DROP/s", "TOTAL ERRORS");
    if (rows.empty()) std::fprintf(out, "(no interface has recorded any errors or drops)\n");
    static std::string line; // reused: a table is printed every second
    for (const RateRow& row : rows) {
        if (format_console_row(row, line)) {
            std::fwrite(line.data(), 1, line.size(), out);
        } else {
            line.clear();
            append_name(line, row.name);
            std::fprintf(out, "%s %10.1f %10.1f %10.1f %10.1f %12llu\n", line.c_str(),
                         row.rx_err_rate, row.rx_drop_rate, row.tx_err_rate, row.tx_drop_rate,
                         static_cast<unsigned long long>(row.total));
        }
    }
    std::fflush(out);
}
