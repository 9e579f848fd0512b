// --breakdown against real kernel faults in network namespaces: each fault shows under the
// counter the kernel counts it in, at the rate `ip -s -s -j link` measures over the same seconds,
// and agrees with the table's folded column; a counter file that is not the kernel's falls back
// to its own columns and says why.
#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/netns.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int fault_rate = 40; // faults a second
constexpr int measured_tables = 6;

// The breakdown lines of one console table: counter -> rate, for one interface.
std::map<std::string, double> breakdown_of(const std::string& table, const std::string& name) {
    std::map<std::string, double> rates;
    for (const std::string& line : lines_of(table)) {
        if (line.rfind("  " + name + " ", 0) != 0) continue;
        std::istringstream fields(line);
        std::string interface, counter, rate;
        if (fields >> interface >> counter >> rate && rate.size() > 2 &&
            rate.substr(rate.size() - 2) == "/s")
            rates[counter] = std::stod(rate.substr(0, rate.size() - 2));
    }
    return rates;
}

double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One real fault: where it happens, what makes it, the counters it must raise on the watched
// interface and the table column that folds them.
struct FaultCase {
    const char* name;
    int far_mtu;                     // of the veth pair's far end
    bool from_far;                   // frames sent from the far end towards the near one
    std::size_t frame_size;          // 0: VXLAN datagrams with an ECN error instead
    std::string interface;           // watched, in the near namespace
    std::set<std::string> raised;    // the kernel counters that must rise, and only they
    int table_column;                // RX-ERR/s 0, RX-DROP/s 1, TX-ERR/s 2, TX-DROP/s 3
    std::vector<std::string> folded; // the counters that column sums
};

const FaultCase fault_cases[] = {
    {"OversizeFramesToAPeerWithASmallerMtu",
     1000,
     false,
     1400,
     "vnear",
     {"tx_dropped"},
     3,
     {"tx_dropped"}},
    {"FramesOfAnEthertypeNoProtocolTakes",
     1500,
     true,
     60,
     "vnear",
     {"rx_dropped"},
     1,
     {"rx_dropped", "rx_missed_errors"}},
    {"VxlanOuterEcnCeAroundAPacketNotEcnCapable",
     1500,
     false,
     0,
     "vx0",
     {"rx_errors", "rx_frame_errors"},
     0,
     {"rx_errors"}},
};

class FaultSplit : public ::testing::TestWithParam<FaultCase> {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    }
};

TEST_P(FaultSplit, ShowsUnderItsCounterAtTheKernelsRate) {
    const FaultCase& c = GetParam();
    VethPair pair(1500, c.far_mtu);
    if (!pair.ok()) GTEST_SKIP() << "network namespaces or veth pairs cannot be made here";
    const std::string& near = pair.near_namespace();
    // No IPv6 chatter: router solicitations would raise counters of their own.
    for (const std::string& ns : {near, pair.far_namespace()})
        run_quietly("ip netns exec " + ns + " sysctl -w net.ipv6.conf.all.disable_ipv6=1");
    std::unique_ptr<PacedSender> sender;
    if (c.frame_size == 0) {
        ASSERT_TRUE(run_quietly("ip -n " + near + " link set lo up") &&
                    run_quietly("ip -n " + near +
                                " link add vx0 type vxlan id 42 dstport 4789 local 127.0.0.1") &&
                    run_quietly("ip -n " + near + " link set vx0 up"));
        sender = std::make_unique<PacedSender>(near, fault_rate, vxlan_ecn_errors());
    } else if (c.from_far) {
        sender = std::make_unique<PacedSender>(pair.far_namespace(), fault_rate,
                                               ethernet_frames(VethPair::far_name, c.frame_size));
    } else {
        sender = std::make_unique<PacedSender>(near, fault_rate,
                                               ethernet_frames(VethPair::near_name, c.frame_size));
    }

    RunSetup setup;
    setup.fake_counters = false;
    setup.args = {"--breakdown"};
    setup.launcher = {"ip", "netns", "exec", near};
    ProgramRun run(setup);
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    ASSERT_TRUE(run.wait_for_out(console_table_header, 20, 2)) << run.out() << run.err();
    int first = count_occurrences(run.out(), console_table_header) + 1;
    auto ip_before = ip_link_counters(near, c.interface);
    Clock::time_point start = Clock::now();
    ASSERT_TRUE(run.wait_for_out(console_table_header, 30, first + measured_tables))
        << run.out() << run.err();
    auto ip_after = ip_link_counters(near, c.interface);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_TRUE(ip_before && ip_after);

    std::map<std::string, std::vector<double>> rates;
    std::set<std::string> seen;
    for (int n = first; n < first + measured_tables; ++n) {
        std::string table = nth_console_table(run.out(), n);
        std::map<std::string, double> lines = breakdown_of(table, c.interface);
        double folded = 0;
        for (const auto& [counter, rate] : lines) {
            rates[counter].push_back(rate);
            seen.insert(counter);
            if (std::count(c.folded.begin(), c.folded.end(), counter)) folded += rate;
        }
        // The table's column and the kernel's counters behind it, read right after the file.
        std::vector<double> row = console_row(table, c.interface);
        ASSERT_EQ(row.size(), 5u) << table;
        EXPECT_NEAR(row[c.table_column], folded, 2 + 0.1 * folded) << table;
    }
    EXPECT_EQ(seen, c.raised) << run.out();
    for (const std::string& counter : c.raised) {
        double ip_rate = ((*ip_after)[counter] - (*ip_before)[counter]) / seconds;
        double shown = median(rates[counter]);
        EXPECT_NEAR(shown, ip_rate, 0.1 * ip_rate) << counter << " over " << seconds << " s";
        EXPECT_NEAR(shown, fault_rate, 0.15 * fault_rate) << counter;
    }
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0);
    EXPECT_EQ(run.err(), "");
}

INSTANTIATE_TEST_SUITE_P(RealFaults, FaultSplit, ::testing::ValuesIn(fault_cases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                             return std::string(info.param.name);
                         });

class FileSplit : public CounterRunTest {};

// The fixture's counters are not the kernel's: its eth0 disagrees with the kernel's (or the
// kernel has none), its wlan0 is no interface here. Both fall back to the file's columns.
TEST_F(FileSplit, ACounterFileThatIsNotTheKernelsFallsBackToItsColumns) {
    ProgramRun run(fast_setup_with({"--breakdown"}));
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    ASSERT_TRUE(run.wait_for_out(console_table_header, 20, 1)) << run.err();
    run.set_counters(counters_b());
    ASSERT_TRUE(run.wait_for_out("  wlan0 tx_drop", 20)) << run.out();
    std::string out = run.out();
    EXPECT_NE(out.find("  eth0: no kernel split ("), std::string::npos) << out;
    EXPECT_NE(out.find("  wlan0: no kernel split (no interface of that name in the kernel); "
                       "counter file columns\n"),
              std::string::npos)
        << out;
    for (const char* line : {"  eth0 rx_errs 10.0/s\n", "  eth0 rx_drop 20.0/s\n",
                             "  wlan0 rx_errs 5.0/s\n", "  wlan0 tx_drop 7.0/s\n"})
        EXPECT_EQ(count_occurrences(out, line), 1) << line << out;
    EXPECT_EQ(count_occurrences(out, "  wlan0: no kernel split"), 1) << "said once: " << out;
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0);
}

TEST_F(FileSplit, WithoutTheOptionNothingIsAdded) {
    ProgramRun run(fast_setup_with({}));
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    ASSERT_TRUE(run.wait_for_out(console_table_header, 20, 1)) << run.err();
    run.set_counters(counters_b());
    ASSERT_TRUE(run.wait_for_out(console_table_header, 20, 3)) << run.err();
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0);
    EXPECT_EQ(run.out().find("  eth0"), std::string::npos) << run.out();
    EXPECT_EQ(run.out().find("kernel split"), std::string::npos) << run.out();
}

const std::string fault_log_header =
    "timestamp,app,event,rx_bytes,tx_bytes,rx_errors,rx_dropped,tx_errors,tx_dropped";

class FaultLog : public CounterRunTest {};

// The fixture's three lines hold bytes 1000 and 2000 each and eth0's faults 1, 2, 3, 4.
TEST_F(FaultLog, SamplesHoldTheFaultSumsUnderAHeaderOfTheirOwn) {
    ProgramRun run(setup_with({"--logging", "f.csv", "--interval", "0.2", "--log-faults"}));
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    const std::string path = run.dir() + "/f.csv";
    Clock::time_point start = Clock::now();
    while (read_file(path).find(",sample,") == std::string::npos &&
           Clock::now() - start < std::chrono::seconds(20))
        usleep(20'000); // the worker writes on its own schedule; nothing to wait on but the file
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0);
    std::vector<std::string> lines = lines_of(read_file(path));
    ASSERT_GE(lines.size(), 3u) << read_file(path);
    EXPECT_EQ(lines[0], fault_log_header);
    for (std::size_t i = 1; i + 1 < lines.size(); ++i)
        EXPECT_TRUE(lines[i].ends_with(",ifpulse,sample,3000,6000,1,2,3,4")) << lines[i];
    EXPECT_TRUE(lines.back().ends_with(",ifpulse,shutdown,,,,,,")) << lines.back();
}

// The header check keeps the two layouts in separate files, whichever came first.
TEST_F(FaultLog, APlainLogAndAFaultLogRefuseEachOther) {
    struct Case {
        std::string existing, expected;
        bool faults;
    };
    const Case cases[] = {{log_header, fault_log_header, true},
                          {fault_log_header, log_header, false}};
    for (const Case& c : cases) {
        RunSetup setup = setup_with({"--logging", "f.csv"});
        if (c.faults) setup.args.push_back("--log-faults");
        setup.files = {{"f.csv", c.existing + "\n"}};
        ProgramRun run(setup);
        EXPECT_EQ(run.wait_exit(20), 2);
        EXPECT_EQ(run.err(), "error: logging file f.csv exists with different header '" +
                                 c.existing + "', expected '" + c.expected +
                                 "'; refusing to append/truncate\n");
        EXPECT_EQ(read_file(run.dir() + "/f.csv"), c.existing + "\n");
    }
}

} // namespace
