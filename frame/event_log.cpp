#include "frame/event_log.h"

#include "frame/output_file.h"
#include "toolkit/render/text_escape.h"

#include <fcntl.h>
#include <sys/file.h>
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
    std::fprintf(stderr, "error: cannot write logging file %s: %s\n",
                 escape_controls(log.path).c_str(), std::strerror(error_number));
}

// Writes one line with a single write(), so a row into a pipe (at most PIPE_BUF bytes) arrives
// whole or not at all, never split by stdio buffering. The descriptor does not block: a reader
// that stops reading costs the rows that do not fit, never a stuck thread holding log_mutex.
// The first failure is reported, logging goes on. A line cut short (a full disk) is taken back,
// so the file never holds a torn row. `before`: the file's state now (none: no regular file).
void write_whole(CsvEventLog& log, const std::string& line, const struct stat* before) {
    int fd = fileno(log.file);
    ssize_t written;
    do {
        written = write(fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    bool whole = written == static_cast<ssize_t>(line.size());
    int error_number = written < 0 ? errno : ENOSPC;
    if (!whole && written > 0) { // the rest once more: done, or the reason (EFBIG past ulimit -f)
        const size_t rest = line.size() - static_cast<size_t>(written);
        ssize_t more = write(fd, line.data() + written, rest);
        whole = more == static_cast<ssize_t>(rest);
        if (more < 0) error_number = errno;
    }
    if (whole) {
        if (before) log.known_size = before->st_size + static_cast<long long>(line.size());
        return;
    }
    if (before && written > 0) {
        int restored = ftruncate(fd, before->st_size);
        (void)restored; // failing that too, the report below is all there is
    }
    report_write_error(log, error_number);
}

// fstat of a regular file; false for anything else.
bool regular_state(const CsvEventLog& log, struct stat& state) {
    return fstat(fileno(log.file), &state) == 0 && S_ISREG(state.st_mode);
}

// An advisory lock on the log while its header is decided, so that programs writing one log
// write the header once. A holder that never lets go (any reader of the file can take it) is
// waited for only so long; the decision is then made without the lock.
class HeaderLock {
  public:
    explicit HeaderLock(int fd) : fd_(fd) {
        for (int waited_ms = 0; flock(fd_, LOCK_EX | LOCK_NB) != 0; waited_ms += lock_poll_ms) {
            if (errno != EWOULDBLOCK || waited_ms >= lock_wait_ms) {
                fd_ = -1;
                return;
            }
            usleep(lock_poll_ms * 1000);
        }
    }
    ~HeaderLock() {
        if (fd_ >= 0) flock(fd_, LOCK_UN);
    }
    HeaderLock(const HeaderLock&) = delete;
    HeaderLock& operator=(const HeaderLock&) = delete;

  private:
    static constexpr int lock_poll_ms = 5;
    static constexpr int lock_wait_ms = 1000;
    int fd_;
};

bool ends_inside_a_line(const std::string& path);
std::FILE* open_for_rows(const std::string& path);

// The start of a regular file that is empty or shrank under the program (logrotate's
// copytruncate): the header again when nothing is left, else a line feed when a torn line is
// left, so the next row starts a line of its own.
void mend_start(CsvEventLog& log) {
    HeaderLock lock(fileno(log.file));
    struct stat now;
    if (!regular_state(log, now)) return;
    if (now.st_size == 0)
        write_whole(log, log.header + "\n", &now);
    else if (ends_inside_a_line(log.path))
        write_whole(log, "\n", &now);
    else
        log.known_size = now.st_size;
}

// The file was deleted under the program: its rows would be lost in it. A new file at the path
// takes them from here on; false when none can be made (reported as a failed write).
bool make_again(CsvEventLog& log) {
    make_parent_dirs(log.path);
    std::FILE* file = open_for_rows(log.path);
    if (!file) {
        report_write_error(log, errno);
        return false;
    }
    std::fclose(log.file);
    log.file = file;
    log.known_size = 0; // so that the start is mended
    if (!log.recreation_reported) {
        log.recreation_reported = true;
        std::fprintf(stderr, "warning: logging file %s was deleted; created it again\n",
                     log.path.c_str());
    }
    return true;
}

// A line at the end of the log, the file looked at first: deleted, emptied or cut short under
// the program.
void put_line(CsvEventLog& log, const std::string& line) {
    struct stat before;
    if (!regular_state(log, before)) return write_whole(log, line, nullptr);
    if (before.st_nlink == 0 && make_again(log) && !regular_state(log, before))
        return write_whole(log, line, nullptr);
    if (before.st_size == 0 || before.st_size < log.known_size) {
        mend_start(log);
        if (!regular_state(log, before)) return write_whole(log, line, nullptr);
    }
    write_whole(log, line, &before);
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

namespace {

std::string different_header_error(const std::string& path, const std::string& found,
                                   const std::string& header) {
    return "logging file " + path + " exists with different header '" + escape_controls(found) +
           "', expected '" + header + "'; refusing to append/truncate";
}

} // namespace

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
    // Looked at before the open too: a foreign file is refused as it is, whatever its mode.
    HeaderState state = check_header(path, header, found);
    if (state == HeaderState::different) {
        error = different_header_error(path, found, header);
        return false;
    }
    std::FILE* file = open_for_rows(path);
    if (!file) {
        error = "cannot open logging file " + path + ": " + std::strerror(errno);
        return false;
    }
    log.file = file;
    log.path = path;
    log.header = header;
    log.closed = false;
    log.write_failed = false;
    log.known_size = 0;
    struct stat now;
    if (!regular_state(log, now)) {
        if (state == HeaderState::missing) write_whole(log, header + "\n", nullptr);
        return true;
    }
    // Decided again under the lock: another program may have written the file since.
    HeaderLock lock(fileno(file));
    state = check_header(path, header, found);
    if (state == HeaderState::different) {
        std::fclose(file);
        log.file = nullptr;
        log.closed = true;
        error = different_header_error(path, found, header);
        return false;
    }
    if (!regular_state(log, now)) return true;
    log.known_size = now.st_size;
    if (state == HeaderState::missing)
        write_whole(log, header + "\n", &now);
    else if (ends_inside_a_line(path))
        write_whole(log, "\n", &now); // rows must not join the last line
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
