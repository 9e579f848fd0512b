// Rates that stay true from outside: samples keep their schedule while the pointer moves over
// the window, every interface of a host with hundreds of them is watched, the kernel's own
// counters of a real fault come out at the rate it happens, and the X connection may lie on any
// descriptor number.
#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/netns.h"
#include "support/xvfb.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const std::string& table_header = console_table_header;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The tables printed from the n-th on (from 1), as far as they have been printed.
std::vector<std::string> tables_from(const std::string& out, int first) {
    std::vector<std::string> tables;
    for (int n = first;; ++n) {
        std::string table = nth_console_table(out, n);
        if (table.empty()) return tables;
        tables.push_back(table);
    }
}

// A host's counter file: `count` interfaces veth0.., those in `faults` with the given tx drops
// and one rx error each, every other one quiet.
std::string host_counters(int count, const std::vector<std::pair<int, int>>& faults) {
    std::string text = counter_file_header;
    for (int i = 0; i < count; ++i) {
        unsigned long long tx_drop = 0, rx_errs = 0;
        for (auto [line, drops] : faults)
            if (line == i) tx_drop = drops, rx_errs = 1;
        text += fault_line("veth" + std::to_string(i), rx_errs, 0, 0, tx_drop);
    }
    return text;
}

class Rates : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!can_fake_counters()) GTEST_SKIP() << "needs root for a private mount namespace";
    }
};

} // namespace

// What may come between two samples; after each, every table still gives the true rate.
struct Disturbance {
    const char* what;
    void (*apply)(ProgramRun& run);
    bool samples_meanwhile; // samples go on about once a second during it
};

const Disturbance disturbances[] = {
    // Before: no sample at all while the pointer moved, then one sample holding every fault of
    // the motion as one second's.
    {"six seconds of pointer motion over the graph",
     [](ProgramRun& run) {
         std::string moves = "xdotool";
         for (int i = 0; i < 120; ++i)
             moves += " mousemove --window " + std::to_string(run.window()) + " " +
                      std::to_string(100 + (i * 37) % 700) + " " +
                      std::to_string(120 + (i * 13) % 140) + " sleep 0.05";
         EXPECT_EQ(run_command(moves), 0);
     },
     true},
    // Before: the sample after the stop gave four seconds of faults as one second's.
    {"stopped for four seconds",
     [](ProgramRun& run) {
         kill(run.pid(), SIGSTOP);
         pause_ms(4000);
         kill(run.pid(), SIGCONT);
     },
     false},
};

TEST_F(Rates, SamplesStayOnScheduleAndPerSecond) {
    for (const Disturbance& d : disturbances) {
        SCOPED_TRACE(d.what);
        RunSetup setup;
        setup.counters = std::string(counter_file_header) + fault_line("eth0", 0, 0, 0, 0);
        ProgramRun run(setup);
        ASSERT_NE(run.wait_for_window(), 0u) << run.err();
        ASSERT_TRUE(run.wait_for_out(table_header, 20, 1)) << run.err();
        // 50 tx drops a second, the file rewritten every 20 ms.
        std::atomic<bool> counting{true};
        auto start = Clock::now();
        std::thread counter([&] {
            while (counting) {
                auto drops = static_cast<unsigned long long>(50 * seconds_since(start));
                run.set_counters(std::string(counter_file_header) +
                                 fault_line("eth0", 0, 0, 0, drops));
                pause_ms(20);
            }
        });
        pause_ms(1200);
        int before = count_occurrences(run.out(), table_header);
        auto disturbed = Clock::now();
        d.apply(run);
        double lasted = seconds_since(disturbed);
        int during = count_occurrences(run.out(), table_header) - before;
        bool more = run.wait_for_out(table_header, 10, before + during + 2);
        counting = false;
        counter.join();
        ASSERT_TRUE(more) << "no samples after it";
        if (d.samples_meanwhile) {
            EXPECT_GE(during, static_cast<int>(lasted * 0.6))
                << lasted << " s, " << during << " samples";
        }
        for (const std::string& table : tables_from(run.out(), before + 1)) {
            std::vector<double> eth0 = console_row(table, "eth0");
            ASSERT_EQ(eth0.size(), 5u) << table;
            EXPECT_GE(eth0[3], 40.0) << table;
            EXPECT_LE(eth0[3], 65.0) << table;
        }
        run.close_window();
        EXPECT_EQ(run.wait_exit(), 0);
    }
}

// Before: the interface on line 207 was never listed and its drops left out of the sums.
TEST_F(Rates, EveryInterfaceOfAHostWithHundredsIsWatched) {
    RunSetup setup;
    std::vector<std::pair<int, int>> faults = {{0, 0},   {3, 10},  {40, 0}, {90, 0},
                                               {127, 0}, {206, 5}, {399, 0}};
    setup.counters = host_counters(400, faults);
    ProgramRun run(setup);
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    ASSERT_TRUE(run.wait_for_out(table_header, 20, 1)) << run.err();
    faults[1].second += 2;
    faults[5].second += 30;
    run.set_counters(host_counters(400, faults));
    int tables = count_occurrences(run.out(), table_header);
    ASSERT_TRUE(run.wait_for_out(table_header, 20, tables + 1));
    std::string table = nth_console_table(run.out(), tables + 1);
    // Sorted by total; the quiet interfaces are not listed.
    const char* want =
        "veth206                 0.0        0.0        0.0       30.0           36\n"
        "veth3                   0.0        0.0        0.0        2.0           13\n";
    EXPECT_EQ(table.substr(0, table_header.size() + std::string(want).size()), table_header + want)
        << table;
    EXPECT_EQ(lines_of(table).size(), 1 + faults.size()) << table;
    for (const char* name : {"veth0", "veth127", "veth399"})
        EXPECT_EQ(console_row(table, name), (std::vector<double>{0, 0, 0, 0, 1})) << name;
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0);
}

namespace {

// The highest descriptor of the process that is a socket (its X connection); -1 without one.
int highest_socket(pid_t pid) {
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    int highest = -1;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::error_code error;
        std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target.rfind("socket:", 0) == 0)
            highest = std::max(highest, std::stoi(entry.path().filename().string()));
    }
    return highest;
}

} // namespace

TEST(RealCounters, TxDropsOfAVethPairShowAtTheRateTheyHappen) {
    if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    VethPair pair;
    if (!pair.ok()) GTEST_SKIP() << "network namespaces or veth pairs cannot be made here";
    constexpr int rate = 40;
    // The far end refuses the frames: the kernel counts tx drops, and sendto says ENOBUFS.
    PacedSender sender(pair.near_namespace(), rate, ethernet_frames(VethPair::near_name, 1400));
    RunSetup setup;
    setup.fake_counters = false;
    setup.launcher = {"ip", "netns", "exec", pair.near_namespace()};
    ProgramRun run(setup);
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    ASSERT_TRUE(run.wait_for_out(table_header, 20, 6)) << run.out() << run.err();
    std::vector<double> rates;
    for (const std::string& table : tables_from(run.out(), 2)) {
        std::vector<double> row = console_row(table, VethPair::near_name);
        ASSERT_EQ(row.size(), 5u) << table;
        rates.push_back(row[3]);
    }
    std::sort(rates.begin(), rates.end());
    double median = rates[rates.size() / 2];
    EXPECT_GE(median, rate * 0.85) << "median of " << rates.size() << " samples";
    EXPECT_LE(median, rate * 1.15) << "median of " << rates.size() << " samples";
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0);
    EXPECT_EQ(run.err(), "");
}

// Before: the wait's fd_set was written past its end (a crash under a fortified or sanitized
// build).
TEST_F(Rates, AConnectionOnADescriptorPast1024) {
    constexpr int last_open = 1100;
    if (!can_open_files_through(last_open))
        GTEST_SKIP() << "the hard limit on open files cannot be raised above " << last_open;
    RunSetup setup;
    setup.counters = counters_a();
    setup.open_files_through = last_open;
    ProgramRun run(setup);
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    EXPECT_GT(highest_socket(run.pid()), 1024) << "the connection is not where it should be ";
    ASSERT_TRUE(run.wait_for_out(table_header, 20, 1)) << run.err();
    run.set_counters(counters_b());
    int tables = count_occurrences(run.out(), table_header);
    ASSERT_TRUE(run.wait_for_out(table_header, 20, tables + 1)) << run.err();
    run.click(example_x, bottom_row_y); // input is read from the connection too
    EXPECT_TRUE(run.wait_for_out("example: ok", 10)) << run.err();
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0);
    EXPECT_EQ(run.err(), "");
}
