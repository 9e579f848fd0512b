#include "app/counters.h"

#include "app/counter_scan.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int counter_line_size = 1024;
constexpr int counter_columns = 16; // numbers after the colon

constexpr std::size_t counter_read_size = 16384; // the whole file of a busy host in one read

// Opens only a regular file: a FIFO, a device or a directory in the counter file's place would
// block the reader or never end, so it counts as a file that cannot be opened. -1 then, with
// errno the open's error, or 0 for a file that is no regular file. `device`: the file system's
// device number of the file opened.
int open_regular_fd(const char* path, dev_t* device = nullptr) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        if (device) *device = info.st_dev;
        return fd;
    }
    close(fd);
    errno = 0;
    return -1;
}

FILE* open_regular(const char* path) {
    int fd = open_regular_fd(path);
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, "r");
    if (!file) close(fd);
    return file;
}

struct Descriptor {
    dev_t device = 0; // before fd, which the open fills it with
    int fd;
    explicit Descriptor(const char* path) : fd(open_regular_fd(path, &device)) {}
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// The file cut into the pieces that fgets with a buffer of `size` bytes returns: at most
// size - 1 bytes, ending after a newline or at the end of the file, NUL-terminated. Read
// straight from the descriptor: the live sample runs every second, and stdio's stream and buffer
// cost as much as the rest of the reading.
class PieceReader {
  public:
    explicit PieceReader(int fd) : fd_(fd) {}

    // The length of the next piece; 0 at the end of the file and after a read error (as fgets,
    // even with bytes read).
    std::size_t next(char* line, std::size_t size) {
        std::size_t count = 0;
        while (count + 1 < size) {
            if (pos_ == end_ && !fill()) break;
            std::size_t n = std::min(end_ - pos_, size - 1 - count);
            const char* start = buffer_ + pos_;
            if (const void* newline = std::memchr(start, '\n', n))
                n = static_cast<std::size_t>(static_cast<const char*>(newline) - start) + 1;
            std::memcpy(line + count, start, n);
            count += n;
            pos_ += n;
            if (line[count - 1] == '\n') break;
        }
        if (failed_ || count == 0) return 0;
        line[count] = '\0';
        return count;
    }

  private:
    bool fill() {
        if (failed_) return false;
        ssize_t n = read(fd_, buffer_, sizeof buffer_);
        if (n < 0) failed_ = true;
        pos_ = 0;
        end_ = n > 0 ? static_cast<std::size_t>(n) : 0;
        return end_ > 0;
    }

    int fd_;
    char buffer_[counter_read_size];
    std::size_t pos_ = 0, end_ = 0;
    bool failed_ = false;
};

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

// The columns kept, by position from 0: errs, drop, fifo and frame of both directions (colls
// aside) and carrier. The long byte and packet counts are only checked.
constexpr uint32_t kept_columns =
    1u << 2 | 1u << 3 | 1u << 4 | 1u << 5 | 1u << 10 | 1u << 11 | 1u << 12 | 1u << 14;

// Stores one interface line (length bytes before its NUL) into entry; false when the line is not
// a valid interface line.
bool parse_counter_line(const char* line, std::size_t length, InterfaceCounters& entry) {
    const char* colon = static_cast<const char*>(std::memchr(line, ':', length));
    if (!colon || std::memchr(line, '\0', static_cast<std::size_t>(colon - line))) return false;
    const char* begin = line;
    const char* end = colon;
    while (begin < end && is_blank(*begin)) ++begin;
    while (end > begin && is_blank(end[-1])) --end;
    std::size_t name_length = static_cast<std::size_t>(end - begin);
    if (name_length > 63) return false;
    uint64_t v[counter_columns];
    CounterScanner scan{colon + 1, line + length + 1};
    for (int i = 0; i < counter_columns; ++i)
        if (!(kept_columns >> i & 1 ? scan.number(v[i]) : scan.skip_number())) return false;
    std::memcpy(entry.name, begin, name_length);
    entry.name[name_length] = '\0';
    entry.rx_errs = v[2];
    entry.rx_drop = v[3];
    entry.rx_fifo = v[4];
    entry.rx_frame = v[5];
    entry.tx_errs = v[10];
    entry.tx_drop = v[11];
    entry.tx_fifo = v[12];
    entry.tx_carrier = v[14];
    entry.link_index = 0; // given by the reading where the file is the kernel's
    return true;
}

int read_counters_from(int fd, CounterTable& table) {
    PieceReader reader(fd);
    char line[counter_line_size];
    for (int header = 0; header < 2; ++header)
        if (!reader.next(line, sizeof line)) return 0;
    std::size_t count = 0;
    InterfaceCounters extra{};
    while (std::size_t length = reader.next(line, sizeof line)) {
        if (count < table.size()) {
            if (parse_counter_line(line, length, table[count])) ++count;
        } else if (parse_counter_line(line, length, extra)) {
            table.push_back(extra);
            ++count;
        }
    }
    return static_cast<int>(count);
}

} // namespace

namespace {

// The kernel's own counter file, told by the opened file itself (a test or a benchmark may mount
// another file in its place): its file system is proc. Asked once per file system.
bool is_kernel_file(InterfaceIdentity& identity, int fd, dev_t device) {
    if (identity.checked_device == static_cast<int64_t>(device)) return identity.on_proc;
    struct statfs info;
    identity.on_proc = fstatfs(fd, &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
    identity.checked_device = static_cast<int64_t>(device);
    return identity.on_proc;
}

} // namespace

int read_counters(CounterTable& table, const char* path, InterfaceIdentity* identity) {
    Descriptor file(path);
    if (file.fd < 0 && (errno == EMFILE || errno == ENFILE) && identity &&
        identity->watch_fd >= 0) {
        close_identity(*identity); // the counters come first
        file.fd = open_regular_fd(path, &file.device);
    }
    if (file.fd < 0) return -1;
    const bool kernel = identity && is_kernel_file(*identity, file.fd, file.device);
    if (kernel) identity_before_reading(*identity);
    int count = read_counters_from(file.fd, table);
    if (kernel) identity_after_reading(*identity, table, count);
    return count;
}

int read_counters_fd(CounterTable& table, int fd) {
    return read_counters_from(fd, table);
}

std::vector<std::string> read_byte_totals(const char* path) {
    return read_log_totals(path, false);
}

std::vector<std::string> read_log_totals(const char* path, bool with_faults) {
    unsigned long long sums[6] = {}; // rx and tx bytes, then the four fault columns
    const std::size_t columns = with_faults ? 6 : 2;
    File file(path);
    // Nothing counted is no total of 0: the values stay empty.
    if (!file.handle) return std::vector<std::string>(columns);
    add_line_totals(file.handle, with_faults, sums, [](const char*) { return true; });
    std::vector<std::string> totals;
    for (std::size_t i = 0; i < columns; ++i) totals.push_back(std::to_string(sums[i]));
    return totals;
}

uint64_t counter_total(const InterfaceCounters& c) {
    return c.rx_errs + c.rx_drop + c.rx_fifo + c.rx_frame + c.tx_errs + c.tx_drop + c.tx_fifo +
           c.tx_carrier;
}
