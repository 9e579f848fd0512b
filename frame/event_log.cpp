#include "frame/event_log.h"

#include "frame/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr size_t header_line_max = 4095; // bytes of the first line compared with the header

void report_write_error(CsvEventLog& log, int error_number) {
    if (log.write_failed) return;
    log.write_failed = true;
    std::fprintf(stderr, "error: cannot write logging file %s: %s\n", log.path.c_str(),
                 std::strerror(error_number));
}

// Writes one line with a single write(), so a row into a pipe (at most PIPE_BUF bytes) arrives
// whole or not at all, never split by stdio buffering. The descriptor does not block: a reader
// that stops reading costs the rows that do not fit, never a stuck thread holding log_mutex.
// The first failure is reported, logging goes on. A line cut short (a full disk) is taken back,
// so the file never holds a torn row.
void put_line(CsvEventLog& log, const std::string& line) {
    int fd = fileno(log.file);
    struct stat before;
    bool regular = fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
    ssize_t written;
    do {
        written = write(fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    if (written == static_cast<ssize_t>(line.size())) return;
    int error_number = written < 0 ? errno : ENOSPC;
    if (written > 0) { // the rest once more: done, or the reason (EFBIG past ulimit -f)
        const size_t rest = line.size() - static_cast<size_t>(written);
        ssize_t more = write(fd, line.data() + written, rest);
        if (more == static_cast<ssize_t>(rest)) return;
        if (more < 0) error_number = errno;
    }
    if (regular && written > 0) {
        int restored = ftruncate(fd, before.st_size);
        (void)restored; // failing that too, the report below is all there is
    }
    report_write_error(log, error_number);
}

std::string utc_timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm utc;
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string row_line(const CsvEventLog& log, const std::vector<std::string>& values,
                     const std::string& event) {
    std::string line = utc_timestamp() + "," + log.app + "," + event;
    for (size_t i = 0; i < log.columns.size(); ++i) {
        line += ',';
        if (i < values.size()) line += values[i];
    }
    return line + "\n";
}

// The shutdown row and the close, without locking.
void finish(CsvEventLog& log) {
    if (!log.file || log.closed) return;
    put_line(log, row_line(log, {}, "shutdown"));
    if (std::fclose(log.file) != 0) report_write_error(log, errno);
    log.file = nullptr;
    log.closed = true;
}

// The file is not empty and does not end in a line feed.
bool ends_inside_a_line(const std::string& path) {
    std::FILE* in = std::fopen(path.c_str(), "r");
    if (!in) return false;
    bool inside = std::fseek(in, -1, SEEK_END) == 0 && std::getc(in) != '\n';
    std::fclose(in);
    return inside;
}

// Opened without blocking: a FIFO that nobody reads yet is opened for reading too, so its rows
// wait in the pipe for a reader that comes later instead of start-up waiting for one.
std::FILE* open_for_rows(const std::string& path) {
    constexpr int flags = O_APPEND | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | flags, 0666);
    if (fd < 0 && errno == ENXIO) {
        struct stat info;
        if (stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode))
            fd = ::open(path.c_str(), O_RDWR | flags);
        else
            errno = ENXIO;
    }
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "a"); // holds the descriptor; rows bypass its buffer
    if (!file) {
        int saved = errno;
        close(fd);
        errno = saved;
    }
    return file;
}

void finish_event_log_at_exit() {
    std::lock_guard<std::mutex> lock(log_mutex());
    finish(event_log());
}

} // namespace

CsvEventLog::~CsvEventLog() {
    finish(*this);
}

CsvEventLog& event_log() {
    static CsvEventLog* log = [] {
        auto* created = new CsvEventLog; // lives until the process has ended
        // Registered before any later exit hook, so it runs after them, where a destructor of a
        // static object would.
        std::atexit(finish_event_log_at_exit);
        return created;
    }();
    return *log;
}

std::mutex& log_mutex() {
    static auto* mutex = new std::mutex; // still usable by the worker during static destruction
    return *mutex;
}

std::string expected_header(const std::vector<std::string>& columns) {
    std::string header = "timestamp,app,event";
    for (const std::string& column : columns) header += "," + column;
    return header;
}

std::optional<std::string> read_first_line(const std::string& path) {
    // Only a regular file has a header: a FIFO would wait for a writer, a device such as
    // /dev/full reads without end.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info;
    std::FILE* file = nullptr;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) file = fdopen(fd, "r");
    if (!file) {
        close(fd);
        return std::nullopt;
    }
    std::string line;
    int c = 0;
    while (line.size() < header_line_max && (c = std::getc(file)) != EOF) {
        line += static_cast<char>(c);
        if (c == '\n') break;
    }
    std::fclose(file);
    if (line.empty()) return std::nullopt;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

HeaderState check_header(const std::string& path, const std::string& expected, std::string& found) {
    std::optional<std::string> line = read_first_line(path);
    if (!line) return HeaderState::missing;
    found = *line;
    return found == expected ? HeaderState::same : HeaderState::different;
}

std::string escape_control_bytes(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string shown;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            shown += c;
        } else {
            shown += "\\x";
            shown += digits[byte >> 4];
            shown += digits[byte & 15];
        }
    }
    return shown;
}

bool open(CsvEventLog& log, const std::string& path, const std::string& app,
          const std::vector<std::string>& columns, std::string& error) {
    log.app = app;
    log.columns = columns;
    // The kernel follows the path's links; where its own rule for sticky directories is off,
    // this one stands in (and keeps a planted link's target from being read as a header).
    std::string reason;
    if (!links_are_trusted(path, reason)) {
        error = "cannot open logging file " + path + ": " + reason;
        return false;
    }
    make_parent_dirs(path);
    std::string header = expected_header(columns);
    std::string found;
    HeaderState state = check_header(path, header, found);
    if (state == HeaderState::different) {
        error = "logging file " + path + " exists with different header '" +
                escape_control_bytes(found) + "', expected '" + header +
                "'; refusing to append/truncate";
        return false;
    }
    std::FILE* file = open_for_rows(path);
    if (!file) {
        error = "cannot open logging file " + path + ": " + std::strerror(errno);
        return false;
    }
    log.file = file;
    log.path = path;
    log.closed = false;
    log.write_failed = false;
    if (state == HeaderState::missing)
        put_line(log, header + "\n");
    else if (ends_inside_a_line(path))
        put_line(log, "\n"); // rows must not join the last line
    return true;
}

void write_row(CsvEventLog& log, const std::vector<std::string>& values, const std::string& event) {
    if (!log.file) return;
    put_line(log, row_line(log, values, event));
}

void write_shutdown(CsvEventLog& log) {
    std::lock_guard<std::mutex> lock(log_mutex());
    finish(log);
}
