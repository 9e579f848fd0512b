#pragma once
// The suite's append-only CSV event log: a fixed header checked before appending, sampled rows,
// one final shutdown row. No display needed.
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct CsvEventLog {
    std::FILE* file = nullptr; // none until a successful open, and again after the shutdown row
    std::string path;
    std::string app;                  // the app column of every row
    std::vector<std::string> columns; // the application's extra columns
    std::string header;               // its first line, written again into a file that has lost it
    bool closed = true;
    bool write_failed = false;        // a write error has been reported; later ones stay silent
    long long known_size = 0;         // a regular file's size after the last line written to it
    bool recreation_reported = false; // a deleted file made again has been reported

    CsvEventLog() = default;
    CsvEventLog(const CsvEventLog&) = delete;
    CsvEventLog& operator=(const CsvEventLog&) = delete;
    ~CsvEventLog(); // last-resort close: the shutdown row without the lock if still open
};

// The process-wide log (process lifetime, docs/ARCHITECTURE.md); a hook registered at its
// creation does the destructor's last-resort close instead.
CsvEventLog& event_log();
// Serialises every row of the process-wide log and its close.
std::mutex& log_mutex();

// "timestamp,app,event" and ",column" for each extra column.
std::string expected_header(const std::vector<std::string>& columns);

enum class HeaderState { missing, same, different };
// The first line of the file (at most 4095 bytes, trailing CR and LF removed); none when the
// file cannot be read, is empty or is no regular file (a FIFO or a device has no header).
std::optional<std::string> read_first_line(const std::string& path);
// Compares the file's first line with `expected`; `found` receives the line.
HeaderState check_header(const std::string& path, const std::string& expected, std::string& found);

// Opens the log for appending after the header check; writes the header into a new or empty
// file, deciding under an advisory lock (flock) on it, so that programs starting on one new log
// write one header. `app` and `columns` are stored whatever the outcome. False with `error`
// filled on a foreign header or when the file cannot be opened.
bool open(CsvEventLog& log, const std::string& path, const std::string& app,
          const std::vector<std::string>& columns, std::string& error);
// One timestamped row, written at once; missing values are empty, surplus ones dropped. Does
// nothing when the log is not open. The caller holds log_mutex for the process-wide log.
// A regular file that shrank since the last row (cut by logrotate's copytruncate) gets its header
// again first; one that was deleted is made again at its path, with its header (said once on
// standard error).
void write_row(CsvEventLog& log, const std::vector<std::string>& values, const std::string& event);
// The shutdown row and the close under log_mutex, once; later calls do nothing.
void write_shutdown(CsvEventLog& log);
