// The counter readers against things that are not a counter file: each must answer at once as
// for a missing file, never wait for a writer or read without end.
#include <gtest/gtest.h>

#include "app/counters.h"
#include "support/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

class NotAFile : public ::testing::Test {
  protected:
    // `error`: the reason the reading gives in errno (0: the file is there but no regular file).
    void expect_missing(int error = 0) {
        CounterTable table(1);
        table[0].rx_errs = 77;
        EXPECT_EQ(read_counters(table, path.c_str()), -1);
        EXPECT_EQ(table[0].rx_errs, 77u);
        EXPECT_EQ(read_byte_totals(path.c_str()), (std::vector<std::string>{"", ""}));
        errno = EINVAL;
        int count = read_counters(table, path.c_str());
        int reason = errno;
        EXPECT_EQ(count, -1);
        EXPECT_EQ(reason, error);
    }
    TempDir dir{"ifpulse-counters"};
    std::string path = dir.file("dev");
};

TEST_F(NotAFile, FifoWithoutWriter) {
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    expect_missing();
}

TEST_F(NotAFile, Directory) {
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    expect_missing();
}

TEST_F(NotAFile, EndlessDevice) {
    ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
    expect_missing();
}

TEST_F(NotAFile, DanglingSymlinkAndSymlinkLoop) {
    ASSERT_EQ(symlink("nowhere", path.c_str()), 0);
    expect_missing(ENOENT);
    unlink(path.c_str());
    ASSERT_EQ(symlink("dev", path.c_str()), 0);
    expect_missing(ELOOP);
}

} // namespace
