// Rates that stay true from outside: samples keep their schedule while the pointer moves over
// the window, every interface of a host with hundreds of them is watched, the kernel's own
// counters of a real fault come out at the rate it happens, and the X connection may lie on any
// descriptor number.
#include <gtest/gtest.h>

#include "app/counters.h"
#include "support/e2e.h"
#include "support/netns.h"
#include "support/xvfb.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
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

namespace {

// When the program opens its counter file: the fixture's directory is watched for opens of "dev"
// (the test's own writes go through another name).
class CounterOpens {
  public:
    explicit CounterOpens(const std::string& dir) : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        inotify_add_watch(fd_, dir.c_str(), IN_OPEN);
    }
    ~CounterOpens() { close(fd_); }
    CounterOpens(const CounterOpens&) = delete;
    CounterOpens& operator=(const CounterOpens&) = delete;

    // Opens seen so far are forgotten.
    void forget() { read_opens_of_dev(); }
    // The moment of the next open not forgotten; none after the timeout.
    std::optional<Clock::time_point> next(double timeout_seconds) {
        auto start = Clock::now();
        for (double left; (left = timeout_seconds - seconds_since(start)) > 0;) {
            pollfd ready{fd_, POLLIN, 0};
            if (poll(&ready, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
            auto seen = Clock::now();
            if (read_opens_of_dev() > 0) return seen;
        }
        return std::nullopt;
    }

  private:
    int read_opens_of_dev() {
        alignas(inotify_event) char buffer[4096];
        int opens = 0;
        for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + n;) {
                auto* event = reinterpret_cast<inotify_event*>(at);
                if (event->len && std::string(event->name) == "dev") ++opens;
                at += sizeof(inotify_event) + event->len;
            }
        return opens;
    }
    int fd_;
};

void sleep_until(Clock::time_point when) {
    std::this_thread::sleep_until(when);
}

} // namespace

// A sample held back by stopping the program so that it comes the given time after the one
// before: on schedule (up to 5 % late) its increase stands, later it is divided by the seconds
// it covers. Before: 1.06 s and 1.3 s of drops were shown as one second's.
TEST_F(Rates, ASampleMoreThanFivePercentLateIsDividedByItsElapsedTime) {
    struct Gap {
        double seconds;
        bool divided;
    };
    const Gap gaps[] = {{1.04, false}, {1.06, true}, {1.3, true}, {1.6, true}};
    constexpr double drops = 1000;                                 // added between the two samples
    constexpr double on_schedule_until = 1.045, late_from = 1.055; // the 5 % bound, measured
    RunSetup setup;
    setup.counters = std::string(counter_file_header) + fault_line("eth0", 0, 0, 0, 0);
    ProgramRun run(setup);
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    ASSERT_TRUE(run.wait_for_out(table_header, 20, 1)) << run.err();
    CounterOpens opens(run.dir() + "/net");
    unsigned long long total = 0;
    for (const Gap& gap : gaps) {
        SCOPED_TRACE(gap.seconds);
        bool measured = false;
        // The stop only holds the sample back; the gap is what the test saw, and a gap too near
        // the bound to tell is tried again.
        for (int attempt = 0; attempt < 5 && !measured; ++attempt) {
            opens.forget();
            std::optional<Clock::time_point> taken = opens.next(5);
            ASSERT_TRUE(taken) << "no sample";
            total += static_cast<unsigned long long>(drops);
            run.set_counters(std::string(counter_file_header) + fault_line("eth0", 0, 0, 0, total));
            sleep_until(*taken + std::chrono::milliseconds(500));
            kill(run.pid(), SIGSTOP);
            int tables = count_occurrences(run.out(), table_header);
            sleep_until(*taken + std::chrono::microseconds(static_cast<long>(gap.seconds * 1e6)));
            opens.forget();
            kill(run.pid(), SIGCONT);
            std::optional<Clock::time_point> next = opens.next(5);
            ASSERT_TRUE(next) << "no sample after the stop";
            ASSERT_TRUE(run.wait_for_out(table_header, 10, tables + 1));
            double elapsed = std::chrono::duration<double>(*next - *taken).count();
            std::vector<double> eth0 =
                console_row(nth_console_table(run.out(), tables + 1), "eth0");
            ASSERT_EQ(eth0.size(), 5u);
            if (gap.divided ? elapsed < late_from || elapsed > gap.seconds + 0.03
                            : elapsed > on_schedule_until)
                continue;
            measured = true;
            if (gap.divided)
                EXPECT_NEAR(eth0[3], drops / elapsed, drops / elapsed * 0.01) << elapsed << " s";
            else
                EXPECT_EQ(eth0[3], drops) << elapsed << " s";
        }
        EXPECT_TRUE(measured) << "the gap could not be made";
    }
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0);
}

// Before: the interface on line 207 was never listed and its drops left out of the sums.
TEST_F(Rates, EveryInterfaceOfAHostWithHundredsIsWatched) {
    RunSetup setup;
    std::vector<std::pair<int, int>> faults = {{0, 0},   {3, 10},  {40, 0}, {90, 0},
                                               {127, 0}, {206, 5}, {399, 0}};
    setup.counters = host_counters(400, faults);
    setup.wait_scale = fast_waits;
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

namespace {

// The sum of every interface's eight fault counters in the network namespace of a process.
uint64_t namespace_total(pid_t pid) {
    CounterTable table;
    std::string path = "/proc/" + std::to_string(pid) + "/net/dev";
    int count = read_counters(table, path.c_str());
    uint64_t total = 0;
    for (int i = 0; i < count; ++i) total += counter_total(table[static_cast<std::size_t>(i)]);
    return total;
}

// "peak P errors/s, N new errors" of Stop's line.
bool stop_figures(const std::string& out, double& peak, unsigned long long& new_errors) {
    size_t at = out.find("ifpulse: stopped after ");
    if (at == std::string::npos) return false;
    return std::sscanf(out.c_str() + at,
                       "ifpulse: stopped after %*d samples; peak %lf errors/s, %llu", &peak,
                       &new_errors) == 2;
}

} // namespace

// Two interfaces swap names while one of them drops 50 frames a second: each name whose
// interface changed is new for a sample, so no rate, peak or new-error count ever holds the
// other interface's counters. Before: the quiet one's name showed the busy one's whole count as
// one second's (a spike of hundreds), kept in the peak and the new errors.
TEST(RealCounters, InterfacesThatSwapNamesShowNoSpike) {
    if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    VethPair pair;
    const std::string in_near = "ip -n " + pair.near_namespace() + " ";
    // A second pair beside the first, quiet: busy vnear and quiet vquiet swap names below.
    bool second = pair.ok() &&
                  run_quietly(in_near + "link add vquiet type veth peer name vfar2 netns " +
                              pair.far_namespace()) &&
                  run_quietly(in_near + "link set vquiet up") &&
                  run_quietly("ip -n " + pair.far_namespace() + " link set vfar2 mtu 1000 up");
    if (!second) GTEST_SKIP() << "network namespaces or veth pairs cannot be made here";
    constexpr int rate = 50;
    // The far end refuses the frames: the kernel counts tx drops.
    PacedSender sender(pair.near_namespace(), rate, ethernet_frames(VethPair::near_name, 1400));
    pause_ms(3000); // a count of 150 or so before the program starts
    RunSetup setup;
    setup.fake_counters = false;
    setup.launcher = {"ip", "netns", "exec", pair.near_namespace()};
    ProgramRun run(setup);
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    uint64_t total_at_start = namespace_total(run.pid());
    ASSERT_TRUE(run.wait_for_out(table_header, 20, 3)) << run.out() << run.err();
    int tables_before = count_occurrences(run.out(), table_header);
    ASSERT_TRUE(run_quietly("printf 'link set vnear down\\nlink set vquiet down\\n"
                            "link set vnear name vswap\\nlink set vquiet name vnear\\n"
                            "link set vswap name vquiet\\nlink set vnear up\\n"
                            "link set vquiet up\\n' | " +
                            in_near + "-batch -"));
    ASSERT_TRUE(run.wait_for_out(table_header, 20, tables_before + 5)) << run.err();
    run.click(stop_x, bottom_row_y);
    ASSERT_TRUE(run.wait_for_out("ifpulse: stopped after ", 10));
    uint64_t total_at_end = namespace_total(run.pid());
    std::string out = run.out();
    std::vector<std::string> tables = tables_from(out, 2);
    for (const std::string& table : tables)
        for (const char* name : {"vnear", "vquiet"}) {
            std::vector<double> row = console_row(table, name);
            if (row.empty()) continue; // no faults counted yet
            EXPECT_LE(row[3], rate * 1.25) << name << " spiked:\n" << table;
        }
    // The busy interface, now called vquiet, at its own rate; the quiet one, now vnear, at none.
    std::string last = tables.back();
    std::vector<double> busy = console_row(last, "vquiet");
    ASSERT_EQ(busy.size(), 5u) << last;
    EXPECT_GE(busy[3], rate * 0.7) << last;
    std::vector<double> quiet = console_row(last, "vnear");
    EXPECT_TRUE(quiet.empty() || quiet[3] == 0) << last;
    double peak = 0;
    unsigned long long new_errors = 0;
    ASSERT_TRUE(stop_figures(out, peak, new_errors)) << out;
    EXPECT_LE(peak, rate * 1.25);
    EXPECT_LE(new_errors, total_at_end - total_at_start + 10) << "more than the kernel counted";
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
    setup.wait_scale = fast_waits;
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
