// The event log against paths that are no regular file: no header is looked for in a FIFO or a
// device, and a device that refuses writes is reported once while logging goes on.
#include <gtest/gtest.h>

#include "frame/event_log.h"
#include "support/temp_dir.h"
#include "toolkit/render/text_escape.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>

namespace {

TEST(EventLogFaults, NoHeaderIsReadFromAFifoOrADevice) {
    TempDir dir("ifpulse-log");
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    EXPECT_EQ(read_first_line(fifo), std::nullopt); // no writer: must not wait for one
    for (const char* device : {"full", "zero"}) {   // copies of the nodes, never the machine's
        std::string copy = dir.device_copy(device);
        if (!copy.empty()) {
            EXPECT_EQ(read_first_line(copy), std::nullopt) << device;
        }
    }
    EXPECT_EQ(read_first_line(dir.path()), std::nullopt); // a directory
}

TEST(EventLogFaults, AFullDeviceOpensAndItsFirstFailedWriteIsReportedOnce) {
    TempDir dir("ifpulse-log");
    const std::string full = dir.device_copy("full"); // a copy of the node, never the machine's
    if (full.empty()) GTEST_SKIP() << "a copy of /dev/full needs root";
    CsvEventLog log;
    std::string error;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(open(log, full, "ifpulse", {"rx_bytes", "tx_bytes"}, error)) << error;
    write_row(log, {"1", "2"}, "sample");
    write_row(log, {"1", "2"}, "sample");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "error: cannot write logging file " + full + ": No space left on device\n");
    EXPECT_TRUE(log.write_failed);
}

TEST(EventLogFaults, ControlBytesOfAForeignHeaderAreShownEscaped) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"timestamp,app", "timestamp,app"},
        {std::string("time\0stamp", 10), "time\\x00stamp"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {"a\tb\rc\x7f", "a\\x09b\\x0dc\\x7f"},
        {"caf\xc3\xa9 \\x", "caf\xc3\xa9 \\x"}, // UTF-8 and backslashes stay as they are
    };
    for (const Case& c : cases) EXPECT_EQ(escape_controls(c.text), c.shown);
}

// Reads what is waiting in a FIFO without blocking.
std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    return text;
}

// A FIFO nobody reads yet opens at once; its rows wait for a reader that comes later. A reader
// that stops reading costs whole rows, reported once, and no write ever blocks.
TEST(EventLogFaults, FifoWithoutAReaderOrWhoseReaderStopsNeverBlocksNorTearsRows) {
    TempDir dir("ifpulse-log");
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    CsvEventLog log;
    std::string error;
    ASSERT_TRUE(open(log, fifo, "ifpulse", {"rx_bytes", "tx_bytes"}, error)) << error;
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const std::string value(20, '7');
    testing::internal::CaptureStderr();
    for (int i = 0; i < 2000; ++i) write_row(log, {value, value}, "sample"); // far beyond 64 KiB
    write_shutdown(log);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error: cannot write logging file " + fifo + ": Resource temporarily unavailable\n");
    std::string rows = drain(reader);
    close(reader);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.substr(0, 38), "timestamp,app,event,rx_bytes,tx_bytes\n");
    EXPECT_EQ(rows.back(), '\n');
    const std::regex whole_row("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ,ifpulse,"
                               "(sample," +
                               value + "," + value + "|shutdown,,)");
    std::istringstream lines(rows.substr(38));
    size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_TRUE(std::regex_match(line, whole_row)) << "torn row: " << line;
    EXPECT_GT(count, 100u);
    EXPECT_LT(count, 2000u);
}

} // namespace
