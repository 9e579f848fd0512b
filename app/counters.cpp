#include "app/counters.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int counter_line_size = 1024;
constexpr int byte_total_line_size = 512;
constexpr int counter_columns = 16; // numbers after the colon

// Opens only a regular file: a FIFO, a device or a directory in the counter file's place would
// block the reader or never end, so it counts as a file that cannot be opened.
FILE* open_regular(const char* path) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info;
    FILE* file = nullptr;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) file = fdopen(fd, "r");
    if (!file) close(fd);
    return file;
}

struct File {
    FILE* handle;
    explicit File(const char* path) : handle(open_regular(path)) {}
    ~File() {
        if (handle) std::fclose(handle);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
};

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// isspace in the C locale, which the program never leaves.
bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// One %llu conversion: white space, an optional sign, at least one digit. Like strtoull, a
// magnitude beyond 64 bits gives the largest value whatever the sign, and a minus wraps.
const char* scan_u64(const char* s, uint64_t& out) {
    while (is_space(*s)) ++s;
    const bool negative = *s == '-';
    if (*s == '+' || *s == '-') ++s;
    if (!is_digit(*s)) return nullptr;
    uint64_t value = 0;
    bool overflow = false;
    for (; is_digit(*s); ++s) {
        const unsigned digit = static_cast<unsigned>(*s - '0');
        if (value > (UINT64_MAX - digit) / 10)
            overflow = true;
        else
            value = value * 10 + digit;
    }
    out = overflow ? UINT64_MAX : negative ? 0 - value : value;
    return s;
}

// Stores one interface line into entry; false when the line is not a valid interface line.
bool parse_counter_line(const char* line, InterfaceCounters& entry) {
    const char* colon = std::strchr(line, ':');
    if (!colon) return false;
    const char* begin = line;
    const char* end = colon;
    while (begin < end && is_blank(*begin)) ++begin;
    while (end > begin && is_blank(end[-1])) --end;
    size_t length = static_cast<size_t>(end - begin);
    if (length > 63) return false;
    uint64_t v[counter_columns];
    if (scan_counter_numbers(colon + 1, v, counter_columns) < counter_columns) return false;
    std::memcpy(entry.name, begin, length);
    entry.name[length] = '\0';
    entry.rx_errs = v[2];
    entry.rx_drop = v[3];
    entry.rx_fifo = v[4];
    entry.rx_frame = v[5];
    entry.tx_errs = v[10];
    entry.tx_drop = v[11];
    entry.tx_fifo = v[12];
    entry.tx_carrier = v[14];
    return true;
}

} // namespace

int scan_counter_numbers(const char* text, uint64_t* values, int count) {
    int converted = 0;
    for (; converted < count; ++converted) {
        text = scan_u64(text, values[converted]);
        if (!text) break;
    }
    return converted;
}

std::string& counter_path() {
    static std::string path = default_counter_path;
    return path;
}

int read_counters(CounterTable& table, const char* path) {
    File file(path);
    if (!file.handle) return -1;
    char line[counter_line_size];
    for (int header = 0; header < 2; ++header)
        if (!std::fgets(line, sizeof line, file.handle)) return 0;
    int count = 0;
    while (count < max_interfaces && std::fgets(line, sizeof line, file.handle))
        if (parse_counter_line(line, table[count])) ++count;
    return count;
}

std::vector<std::string> read_byte_totals(const char* path) {
    File file(path);
    if (!file.handle) return {"0", "0"};
    char line[byte_total_line_size];
    for (int header = 0; header < 2; ++header)
        if (!std::fgets(line, sizeof line, file.handle)) break;
    unsigned long long rx_sum = 0, tx_sum = 0;
    while (std::fgets(line, sizeof line, file.handle)) {
        char name[64];
        unsigned long long v[9];
        int converted =
            std::sscanf(line, " %63[^:]: %llu %llu %llu %llu %llu %llu %llu %llu %llu", name, &v[0],
                        &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]);
        if (converted == 10) {
            rx_sum += v[0];
            tx_sum += v[8];
        }
    }
    return {std::to_string(rx_sum), std::to_string(tx_sum)};
}

uint64_t counter_total(const InterfaceCounters& c) {
    return c.rx_errs + c.rx_drop + c.rx_fifo + c.rx_frame + c.tx_errs + c.tx_drop + c.tx_fifo +
           c.tx_carrier;
}
