// The event log against paths that are no regular file: no header is looked for in a FIFO or a
// device, and a device that refuses writes is reported once while logging goes on.
#include <gtest/gtest.h>

#include "frame/event_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

TEST(EventLogFaults, NoHeaderIsReadFromAFifoOrADevice) {
    char pattern[] = "/tmp/ifpulse-log-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string fifo = std::string(pattern) + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    EXPECT_EQ(read_first_line(fifo), std::nullopt); // no writer: must not wait for one
    EXPECT_EQ(read_first_line("/dev/full"), std::nullopt);
    EXPECT_EQ(read_first_line("/dev/zero"), std::nullopt);
    EXPECT_EQ(read_first_line(pattern), std::nullopt); // a directory
    unlink(fifo.c_str());
    rmdir(pattern);
}

TEST(EventLogFaults, AFullDeviceOpensAndItsFirstFailedWriteIsReportedOnce) {
    CsvEventLog log;
    std::string error;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(open(log, "/dev/full", "ifpulse", {"rx_bytes", "tx_bytes"}, error)) << error;
    write_row(log, {"1", "2"}, "sample");
    write_row(log, {"1", "2"}, "sample");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "error: cannot write logging file /dev/full: No space left on device\n");
    EXPECT_TRUE(log.write_failed);
}
