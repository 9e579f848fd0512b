#include "app/counters.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

const char* header =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    "
    "packets errs drop fifo colls carrier compressed\n";

class CounterFile {
  public:
    explicit CounterFile(const std::string& contents) {
        char name[] = "/tmp/ifpulse-counters-XXXXXX";
        int fd = mkstemp(name);
        path_ = name;
        if (write(fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size()))
            ADD_FAILURE() << "cannot write fixture";
        close(fd);
    }
    ~CounterFile() { unlink(path_.c_str()); }
    const char* path() const { return path_.c_str(); }

  private:
    std::string path_;
};

std::string line(const std::string& name, const std::string& numbers) {
    return name + ":" + numbers + "\n";
}

const std::string eth0 = line("  eth0", " 100 5 2 1 0 0 0 0 200 6 3 4 0 9 7 0");

} // namespace

TEST(ReadCounters, KeepsTheEightFaultColumnsOfAnInterfaceLine) {
    CounterFile file(header + eth0);
    CounterTable table{};
    ASSERT_EQ(read_counters(table, file.path()), 1);
    const InterfaceCounters& c = table[0];
    EXPECT_STREQ(c.name, "eth0");
    EXPECT_EQ(c.rx_errs, 2u);
    EXPECT_EQ(c.rx_drop, 1u);
    EXPECT_EQ(c.rx_fifo, 0u);
    EXPECT_EQ(c.rx_frame, 0u);
    EXPECT_EQ(c.tx_errs, 3u);
    EXPECT_EQ(c.tx_drop, 4u);
    EXPECT_EQ(c.tx_fifo, 0u);
    EXPECT_EQ(c.tx_carrier, 7u); // colls (9) is not kept
    EXPECT_EQ(counter_total(c), 17u);
}

TEST(ReadCounters, AcceptsAndSkipsLinesByTheirShape) {
    struct Case {
        const char* what;
        std::string body;
        int count;
        const char* first_name;
    };
    const std::string name63(63, 'n'), name64(64, 'n');
    const Case cases[] = {
        {"no blank after the colon", "lo:0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n", 1, "lo"},
        {"fifteen numbers", line("eth1", " 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15"), 0, nullptr},
        {"no colon", "eth2 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n" + eth0, 1, "eth0"},
        {"63-character name", line(name63, " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"), 1, name63.c_str()},
        {"64-character name", line(name64, " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"), 0, nullptr},
        {"empty name", line("   ", " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"), 1, ""},
        {"tab-padded name", line("\tppp0\t", " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"), 1, "ppp0"},
    };
    for (const Case& c : cases) {
        CounterFile file(header + c.body);
        CounterTable table{};
        EXPECT_EQ(read_counters(table, file.path()), c.count) << c.what;
        if (c.first_name && c.count > 0) {
            EXPECT_STREQ(table[0].name, c.first_name) << c.what;
        }
    }
}

TEST(ReadCounters, HeaderOnlyOneLineAndMissingFiles) {
    CounterTable table{};
    EXPECT_EQ(read_counters(table, CounterFile(header).path()), 0);
    EXPECT_EQ(read_counters(table, CounterFile("Inter-|\n").path()), 0);
    EXPECT_EQ(read_counters(table, CounterFile("").path()), 0);
    EXPECT_EQ(read_counters(table, "/nonexistent/ifpulse/dev"), -1);
}

TEST(ReadCounters, StopsAt128InFileOrderAndLeavesLaterEntriesUntouched) {
    std::string body = header;
    for (int i = 0; i < 130; ++i)
        body += line("if" + std::to_string(i),
                     " 0 0 " + std::to_string(i) + " 0 0 0 0 0 0 0 0 0 0 0 0 0");
    CounterFile many(body);
    CounterTable table{};
    ASSERT_EQ(read_counters(table, many.path()), 128);
    EXPECT_STREQ(table[0].name, "if0");
    EXPECT_STREQ(table[127].name, "if127");
    EXPECT_EQ(table[127].rx_errs, 127u);

    CounterTable marked;
    std::memset(&marked, 0xAB, sizeof marked);
    ASSERT_EQ(read_counters(marked, CounterFile(header + eth0).path()), 1);
    EXPECT_EQ(marked[1].rx_errs, 0xABABABABABABABABull);
    EXPECT_EQ(static_cast<unsigned char>(marked[1].name[0]), 0xAB);
}

TEST(ReadByteTotals, SumsEveryInterfaceLineIncludingShortOnes) {
    std::string body = header + eth0 + line("lo", " 1000 0 0 0 0 0 0 0 2000 0 0 0 0 0 0 0") +
                       line("short", " 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15") + "garbage line\n";
    EXPECT_EQ(read_byte_totals(CounterFile(body).path()),
              (std::vector<std::string>{"1101", "2209"}));
    EXPECT_EQ(read_byte_totals(CounterFile(header).path()), (std::vector<std::string>{"0", "0"}));
    EXPECT_EQ(read_byte_totals("/nonexistent/ifpulse/dev"), (std::vector<std::string>{"0", "0"}));
}

TEST(ReadByteTotals, SumsAllLinesBeyond128) {
    std::string body = header;
    for (int i = 0; i < 130; ++i)
        body += line("if" + std::to_string(i), " 1 0 0 0 0 0 0 0 2 0 0 0 0 0 0 0");
    EXPECT_EQ(read_byte_totals(CounterFile(body).path()), (std::vector<std::string>{"130", "260"}));
}
