#include "app/counters.h"

#include "app/counter_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

namespace {

constexpr int counter_line_size = 1024;
constexpr int byte_total_line_size = 512;
constexpr int counter_columns = 16; // numbers after the colon

constexpr std::size_t counter_read_size = 16384; // the whole file of a busy host in one read

// Opens only a regular file: a FIFO, a device or a directory in the counter file's place would
// block the reader or never end, so it counts as a file that cannot be opened. -1 then.
int open_regular_fd(const char* path) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) return fd;
    close(fd);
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
    int fd;
    explicit Descriptor(const char* path) : fd(open_regular_fd(path)) {}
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
    return true;
}

int read_counters_from(int fd, CounterTable& table) {
    PieceReader reader(fd);
    char line[counter_line_size];
    for (int header = 0; header < 2; ++header)
        if (!reader.next(line, sizeof line)) return 0;
    std::size_t count = 0;
    InterfaceCounters extra;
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

int read_counters(CounterTable& table, const char* path) {
    Descriptor file(path);
    if (file.fd < 0) return -1;
    return read_counters_from(file.fd, table);
}

namespace {

enum class WholeRead { complete, failed, too_large };

// The whole file into buffer[0..size) (the buffer only grows, so its memory is kept from call to
// call); after a read error, what was read before it.
WholeRead read_whole(int fd, std::string& buffer, std::size_t& size) {
    size = 0;
    for (;;) {
        if (size >= CounterReader::max_kept_size) return WholeRead::too_large;
        if (buffer.size() - size < counter_read_size)
            buffer.resize(2 * buffer.size() + counter_read_size);
        ssize_t n = read(fd, buffer.data() + size, buffer.size() - size);
        if (n == 0) return WholeRead::complete;
        if (n < 0) return WholeRead::failed;
        size += static_cast<std::size_t>(n);
    }
}

// The length of the piece that fgets with a line buffer of counter_line_size bytes takes from
// text at `at`: up to and with a newline, at most counter_line_size - 1 bytes.
std::size_t piece_length(const char* text, std::size_t size, std::size_t at) {
    std::size_t n = std::min(size - at, static_cast<std::size_t>(counter_line_size - 1));
    const void* newline = std::memchr(text + at, '\n', n);
    return newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - text) - at + 1
                   : n;
}

} // namespace

int read_counters(CounterReader& reader, const char* path) {
    Descriptor file(path);
    if (file.fd < 0) return -1;
    std::size_t size = 0;
    WholeRead whole = read_whole(file.fd, reader.next_text, size);
    if (whole == WholeRead::too_large) {
        // Read as read_counters does, keeping nothing to compare with next time.
        reader.text.clear();
        reader.piece_ends.clear();
        reader.piece_entry.clear();
        reader.changed.clear();
        int count =
            lseek(file.fd, 0, SEEK_SET) == 0 ? read_counters_from(file.fd, reader.table) : 0;
        for (int i = 0; i < count; ++i) reader.changed.push_back(i);
        return count;
    }
    const bool complete = whole == WholeRead::complete;
    const char* text = reader.next_text.data();
    CounterTable& table = reader.table;
    reader.next_ends.clear();
    reader.next_entry.clear();
    reader.changed.clear();
    char line[counter_line_size];
    std::size_t count = 0;
    std::size_t at = 0;
    for (int header = 0; header < 2 && at < size; ++header) at += piece_length(text, size, at);
    const std::size_t body = at; // pieces are compared from here on
    std::size_t n = 0;           // pieces after the header
    for (; at < size; ++n) {
        // The piece of the previous reading at this place, when this reading has the same bytes
        // there: it ends at the same place (it holds one newline, at its end, or none and is as
        // long as a piece can be or ends the file), so it needs no search for its end.
        bool same = false;
        std::size_t length = 0;
        if (n < reader.piece_ends.size()) {
            std::size_t start = n ? reader.piece_ends[n - 1] : reader.body_start;
            std::size_t old_length = reader.piece_ends[n] - start;
            const char* old_piece = reader.text.data() + start;
            same = old_length <= size - at && std::memcmp(old_piece, text + at, old_length) == 0 &&
                   (old_piece[old_length - 1] == '\n' || old_length == counter_line_size - 1 ||
                    at + old_length == size);
            if (same) length = old_length;
        }
        if (!same) length = piece_length(text, size, at);
        // After a read error fgets returns nothing for the piece it was filling.
        if (!complete && at + length == size && text[size - 1] != '\n' &&
            length < counter_line_size - 1)
            break;
        const char* piece = text + at;
        at += length;
        int32_t entry = -1;
        int32_t before = same ? reader.piece_entry[n] : -1;
        // The old entry is still there unless a later one of this reading took its place.
        if (same && before >= 0 && count <= static_cast<std::size_t>(before)) {
            if (count != static_cast<std::size_t>(before)) {
                table[count] = table[before];
                reader.changed.push_back(static_cast<int32_t>(count));
            }
            entry = static_cast<int32_t>(count++);
        } else if (!same || before >= 0) {
            std::memcpy(line, piece, length);
            line[length] = '\0';
            if (count == table.size()) table.emplace_back();
            if (parse_counter_line(line, length, table[count])) {
                reader.changed.push_back(static_cast<int32_t>(count));
                entry = static_cast<int32_t>(count++);
            }
        }
        reader.next_ends.push_back(at);
        reader.next_entry.push_back(entry);
    }
    // A header cut short leaves no pieces: nothing of this reading is compared next time.
    reader.body_start = body;
    reader.text.swap(reader.next_text);
    reader.piece_ends.swap(reader.next_ends);
    reader.piece_entry.swap(reader.next_entry);
    return static_cast<int>(count);
}

std::vector<std::string> read_byte_totals(const char* path) {
    File file(path);
    if (!file.handle) return {"0", "0"};
    char line[byte_total_line_size];
    for (int header = 0; header < 2; ++header)
        if (!std::fgets(line, sizeof line, file.handle)) break;
    unsigned long long rx_sum = 0, tx_sum = 0;
    while (std::fgets(line, sizeof line, file.handle)) {
        uint64_t rx = 0, tx = 0;
        if (scan_byte_line(line, rx, tx)) {
            rx_sum += rx;
            tx_sum += tx;
        }
    }
    return {std::to_string(rx_sum), std::to_string(tx_sum)};
}

uint64_t counter_total(const InterfaceCounters& c) {
    return c.rx_errs + c.rx_drop + c.rx_fifo + c.rx_frame + c.tx_errs + c.tx_drop + c.tx_fifo +
           c.tx_carrier;
}
