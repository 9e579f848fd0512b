// Other network namespaces and filtered interfaces, from outside: the program run against
// namespaces made here (a process of the test in one of its own, named ones from ip netns) with
// real veth pairs and their transmit drops, and against a fixture counter file for the filters.
#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/netns.h"
#include "support/xvfb.h"

#include <X11/Xutil.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
const std::string& table_header = console_table_header;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Gives the title that window managers show, or an empty string when the window has none. Xlib
// allocates the name, so it is copied into a std::string first and then released with XFree.
std::string window_name(Window window) {
    char* name = nullptr;
    // XFetchName can report failure and leave the pointer null, and a std::string must not be
    // built from null, hence both checks.
    if (!XFetchName(test_display(), window, &name) || !name) return {};
    std::string text = name;
    XFree(name);
    return text;
}

// The newest whole console table of a running program (its last but one, the last may be
// partly written); "" before two.
std::string latest_table(ProgramRun& run) {
    // Tables count from 1, so with five headers printed this asks for the fourth. The output is
    // read twice, but a table printed in between lands at the end and does not shift the number
    // asked for.
    int tables = count_occurrences(run.out(), table_header);
    return tables < 2 ? std::string() : nth_console_table(run.out(), tables - 1);
}

// Waits until the newest table satisfies `holds`; false after the timeout.
template <typename Holds> bool wait_for_table(ProgramRun& run, double timeout, Holds holds) {
    // The predicate sees an empty string until two tables are out, so it has to cope with that.
    // The time is checked before each look, and the looks are 100 ms apart.
    auto start = Clock::now();
    while (seconds_since(start) < timeout) {
        if (holds(latest_table(run))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// A row parses into five numbers, four rates and a total. The tests below use index 3, the
// transmit drop rate, and index 4, the total; checking for size 5 first keeps those indexes in
// range.
bool has_row(const std::string& table, const std::string& name) {
    return console_row(table, name).size() == 5;
}

// Makes the console tables (and the window's) hold up to 100 rows.
void show_top_100(ProgramRun& run) {
    // The click puts the keyboard focus in the entry. End and two BackSpaces clear a number of up
    // to two digits; a longer one would leave digits in front of the 100.
    run.click(top_entry_x, bottom_row_y);
    run.key("End BackSpace BackSpace 1 0 0");
}

// A cgroup named as Docker names a container's scope (cgroup v2 under systemd, else v1's
// /docker/ID), for processes of the test; removed with the object once they have ended.
class DockerLikeCgroup {
  public:
    explicit DockerLikeCgroup(int n) {
        // For n = 10 this gives d0c4e, then 1000010, then 52 times the letter a: 5 + 7 + 52 = 64.
        // The count holds while n stays below 9000000, which keeps the middle part at seven
        // digits.
        id_ = "d0c4e" + std::to_string(1000000 + n) + std::string(52, 'a'); // 64 hex digits
        // The first place where the directory can be made wins. On a system without one of these
        // hierarchies the mkdir fails and the next is tried; if all three fail, dir_ stays empty
        // and add() returns false.
        for (std::string dir : {"/sys/fs/cgroup/unified/system.slice/docker-" + id_ + ".scope",
                                "/sys/fs/cgroup/system.slice/docker-" + id_ + ".scope",
                                "/sys/fs/cgroup/pids/docker/" + id_}) {
            std::string parent = dir.substr(0, dir.rfind('/'));
            // The result is ignored on purpose of the next call: an existing parent is fine, and a
            // parent that could not be made shows up as the failure of the mkdir below it.
            mkdir(parent.c_str(), 0755);
            // A directory left by an earlier run with the same n counts as made, so a leftover
            // does not push the test to another hierarchy.
            if (mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST) {
                dir_ = dir;
                return;
            }
        }
    }
    // The kernel refuses to remove a cgroup that still has a live process in it, and both results
    // are ignored, so the holders have to end before this runs or the directory stays behind.
    ~DockerLikeCgroup() {
        if (dir_.empty()) return;
        rmdir(dir_.c_str());
        rmdir(dir_.substr(0, dir_.rfind('/')).c_str()); // only when it was made here, empty
    }
    // The destructor removes the directory, so a copy would take it away from under the original.
    DockerLikeCgroup(const DockerLikeCgroup&) = delete;
    DockerLikeCgroup& operator=(const DockerLikeCgroup&) = delete;
    // Writing a pid to cgroup.procs moves that process into the cgroup. The endl flushes the write
    // at once, so a refusal by the kernel is already in the stream's state when good() is asked.
    bool add(pid_t pid) {
        if (dir_.empty()) return false;
        std::ofstream procs(dir_ + "/cgroup.procs");
        procs << pid << std::endl;
        return procs.good();
    }
    // The first 12 characters take in the fixed prefix and all seven digits, so labels differ
    // between objects with different n: n = 10 gives d0c4e1000010.
    std::string label() const { return id_.substr(0, 12); }

  private:
    std::string id_, dir_;
};

class RealNamespaces : public ::testing::Test {
  protected:
    // Skips instead of failing where the machine cannot do this. The probe tries the very setup
    // the tests depend on, since being root is not enough in some containers, and it is gone again
    // when SetUp returns.
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
        NamespaceHolder probe(0);
        if (!probe.ok()) GTEST_SKIP() << "network namespaces or veth pairs cannot be made here";
    }
    // Turns the fixture counter file off, so the program reads the kernel's own counters.
    // Everything else keeps the defaults of RunSetup.
    static RunSetup real_setup(std::vector<std::string> args) {
        RunSetup setup;
        setup.fake_counters = false;
        setup.args = std::move(args);
        return setup;
    }
};

} // namespace

// Adds up the drop rates of consecutive tables and compares the sum with what ip counted over the
// same stretch. Rates per second add up to a count because the samples are about one second apart.
TEST_F(RealNamespaces, PidShowsThatNamespacesFaultsAtTheRateIpCounts) {
    constexpr int rate = 40;
    NamespaceHolder holder(rate);
    ASSERT_TRUE(holder.ok());
    const std::string pid = std::to_string(holder.pid());
    ProgramRun run(real_setup({"--pid=" + pid}));
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    EXPECT_EQ(window_name(run.window()), "ifpulse - toolbench (netns of pid " + pid + ")");
    ASSERT_TRUE(run.wait_for_out(table_header, 20, 2)) << run.err();
    int first = count_occurrences(run.out(), table_header);
    // Both readings of ip come right after a count of the tables, here and at the end, so the
    // delay between sample and reading is much the same on both sides and largely cancels out.
    auto before = ip_link_counters_of(holder.pid(), NamespaceHolder::faulting);
    ASSERT_TRUE(run.wait_for_out(table_header, 20, first + 6)) << run.err();
    // Counted again because more than six tables may have come out by now, and the sum has to
    // cover each one up to the second reading of ip.
    int last = count_occurrences(run.out(), table_header);
    auto after = ip_link_counters_of(holder.pid(), NamespaceHolder::faulting);
    ASSERT_TRUE(before && after) << "ip -s link cannot be read";
    double shown = 0;
    for (int n = first + 1; n <= last; ++n) {
        std::string table = nth_console_table(run.out(), n);
        std::vector<double> row = console_row(table, NamespaceHolder::faulting);
        ASSERT_EQ(row.size(), 5u) << table;
        EXPECT_FALSE(has_row(table, "eth0")) << "the host's interfaces are not this namespace's";
        shown += row[3];
    }
    double counted = static_cast<double>(after->at("tx_dropped") - before->at("tx_dropped"));
    // At 40 drops a second, six samples count about 240, which allows a difference of 240 * 0.1 +
    // 4 = 28. The fixed 4 keeps a small count from leaving almost no room.
    EXPECT_NEAR(shown, counted, counted * 0.1 + 4) << (last - first) << " samples";

    holder.end();
    const std::string gone = "ifpulse: the network namespace of pid " + pid + " went away";
    EXPECT_EQ(run.wait_for_text(status_band, {gone}), 0) << "the process ended";
    // A counter file held open would keep the namespace, its veth pair with it, alive.
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(run.pid()) + "/fd")) {
        // A descriptor may be closed between the listing and this read. With an error code the
        // call then yields an empty path, which passes the check, instead of throwing.
        std::error_code error;
        std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        EXPECT_EQ(target.find("/proc/" + pid + "/"), std::string::npos) << target;
    }
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0);
    EXPECT_EQ(run.err(), "");
}

// Runs the program three times on one namespace: as root by name, without privilege by name, which
// must be refused, and without privilege through the pid that the refusal suggests.
TEST_F(RealNamespaces, NetnsJoinsANamedNamespaceAsRootAndTellsOthersWhatToDo) {
    VethPair pair;
    ASSERT_TRUE(pair.ok());
    const std::string& name = pair.near_namespace();
    constexpr int rate = 40;
    // Lives outside the block below because the last run needs it too: its drops are what the
    // tables show, and its pid is the process inside the namespace.
    PacedSender sender(name, rate, ethernet_frames(VethPair::near_name, 1400));
    {
        ProgramRun run(real_setup({"--netns=" + name}));
        ASSERT_NE(run.wait_for_window(), 0u) << run.err();
        EXPECT_EQ(window_name(run.window()), "ifpulse - toolbench (netns " + name + ")");
        ASSERT_TRUE(run.wait_for_out(table_header, 20, 6)) << run.err();
        std::vector<double> rates;
        // Starts at the second table, since the first compares the start-up reading with itself
        // and shows zero rates.
        for (int n = 2; n <= 6; ++n) {
            std::vector<double> row = console_row(nth_console_table(run.out(), n), "vnear");
            ASSERT_EQ(row.size(), 5u) << run.out();
            rates.push_back(row[3]);
        }
        std::sort(rates.begin(), rates.end());
        // After sorting five rates, index 2 is the median, so up to two samples disturbed by a
        // busy machine do not matter. The tolerance is 40 * 0.15 = 6, which accepts 34 to 46.
        EXPECT_NEAR(rates[2], rate, rate * 0.15) << "median of 5 samples";
        run.close_window();
        EXPECT_EQ(run.wait_exit(), 0);
        EXPECT_EQ(run.err(), "");
    }
    RunSetup nobody = real_setup({"--netns=" + name});
    // Drops to an unprivileged user and group and clears the supplementary groups, so the program
    // itself lacks the right to join a namespace by name.
    nobody.launcher = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    ProgramRun refused(nobody);
    EXPECT_EQ(refused.wait_exit(), 1);
    EXPECT_EQ(refused.err(), "ifpulse: cannot join network namespace " + name +
                                 ": needs root: use --pid=PID of a process inside it\n");
    EXPECT_EQ(refused.out(), "");

    // What it advises works without privilege: the namespace through a process inside it.
    nobody.args = {"--pid=" + std::to_string(sender.pid())};
    ProgramRun advised(nobody);
    ASSERT_NE(advised.wait_for_window(), 0u) << advised.err();
    EXPECT_TRUE(wait_for_table(advised, 20,
                               [&](const std::string& t) {
                                   std::vector<double> row = console_row(t, "vnear");
                                   return row.size() == 5 && row[3] > rate / 2;
                               }))
        << advised.out() << advised.err();
    advised.close_window();
    EXPECT_EQ(advised.wait_exit(), 0);
}

TEST_F(RealNamespaces, AllNamespacesLabelsEveryOneAndFollowsThemComingAndGoing) {
    constexpr int namespaces = 50;
    constexpr int in_containers = 5; // every tenth
    // Declared before the holders and so destroyed after them: even when an assertion returns
    // early, the processes are gone before their cgroups are removed.
    std::vector<std::unique_ptr<DockerLikeCgroup>> cgroups;
    std::vector<std::unique_ptr<NamespaceHolder>> holders;
    std::vector<std::string> rows; // LABEL/vA of each
    for (int i = 0; i < namespaces; ++i) {
        auto& holder = holders.emplace_back(std::make_unique<NamespaceHolder>(5));
        ASSERT_TRUE(holder->ok()) << i;
        std::string label = "holder:" + std::to_string(holder->pid());
        // 50 / 5 = 10, so holders 0, 10, 20, 30 and 40 go into a cgroup. Holders 1 and 2, used
        // further down, keep their process label.
        if (i % (namespaces / in_containers) == 0) {
            auto& cgroup = cgroups.emplace_back(std::make_unique<DockerLikeCgroup>(i));
            // A holder that could not be moved into its cgroup is still expected in the table,
            // under its process name and pid.
            if (cgroup->add(holder->pid())) label = cgroup->label();
        }
        rows.push_back(label + "/" + NamespaceHolder::faulting);
    }
    // The far ends count the frames as receive drops: left out, so that the table's 100 rows
    // hold every near end.
    ProgramRun run(real_setup({"--all-namespaces", "--exclude=*/vB"}));
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    EXPECT_EQ(window_name(run.window()), "ifpulse - toolbench (all network namespaces)");
    show_top_100(run);
    std::string missing;
    bool all = wait_for_table(run, 20, [&](const std::string& table) {
        // Rebuilt for each table, so that after a timeout the message names what the last table
        // lacked and not what earlier ones did. A row with a zero rate counts as missing, because
        // a namespace seen for the first time has no rate yet.
        missing.clear();
        for (const std::string& row : rows)
            if (console_row(table, row).size() != 5 || console_row(table, row)[3] <= 0)
                missing += row + " ";
        return missing.empty();
    });
    EXPECT_TRUE(all) << "not shown, or without their drops: " << missing << "\n"
                     << latest_table(run);
    EXPECT_LE(cgroups.size(), static_cast<std::size_t>(in_containers));
    if (all) {
        EXPECT_NE(latest_table(run).find(cgroups[0]->label() + "/vA"), std::string::npos);
    }

    auto started = Clock::now();
    NamespaceHolder latecomer(5, "latecomer");
    ASSERT_TRUE(latecomer.ok());
    const std::string late_row = "latecomer:" + std::to_string(latecomer.pid()) + "/vA";
    EXPECT_TRUE(wait_for_table(run, 15, [&](const std::string& t) { return has_row(t, late_row); }))
        << "a namespace made while it runs: " << late_row << "\n"
        << latest_table(run);
    std::printf("picked up after %.1f s\n", seconds_since(started));

    started = Clock::now();
    holders[1]->end();
    EXPECT_TRUE(wait_for_table(run, 15, [&](const std::string& t) {
        // The neighbour's row must still be there, so a table that is empty or has lost everything
        // does not pass for one that dropped the ended namespace.
        return !t.empty() && !has_row(t, rows[1]) && has_row(t, rows[2]);
    })) << "a namespace that ended";
    std::printf("dropped after %.1f s\n", seconds_since(started));
    // Searches all output since the start, so a far end shown in just one early table is caught
    // too.
    EXPECT_EQ(run.out().find("/vB "), std::string::npos) << "excluded by label and name";
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0);
    // Looks for a crash report and does not ask for empty error output, unlike the tests that
    // watch a single namespace.
    expect_no_crash_report(run.err());
    holders.clear(); // before their cgroups go
}

// Paired by name across namespaces, the moved interface's old drops would show as one second's.
TEST_F(RealNamespaces, AnInterfaceMovedToAnotherNamespaceIsNewThere) {
    constexpr int rate = 40;
    // The first holder drops 40 frames a second; the second is made with rate 0, so that the moved
    // interface's figures stand out there.
    NamespaceHolder from(rate), to(0);
    ASSERT_TRUE(from.ok() && to.ok());
    const std::string from_label = "holder:" + std::to_string(from.pid());
    const std::string to_label = "holder:" + std::to_string(to.pid());
    ProgramRun run(real_setup(
        {"--all-namespaces", "--include=" + from_label + "/vA", "--include=" + to_label + "/*"}));
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    ASSERT_TRUE(wait_for_table(run, 20, [&](const std::string& t) {
        std::vector<double> row = console_row(t, from_label + "/vA");
        // Waits for a total above 3 * 40 = 120. Were the old total taken for one second's drops
        // after the move, the rate would then exceed 120, well over the limit of 60 checked below.
        return row.size() == 5 && row[3] > rate / 2 && row[4] > 3 * rate;
    })) << latest_table(run);
    int before = count_occurrences(run.out(), table_header);
    // Renamed on the way because the target namespace has a vA of its own, and two interfaces in
    // one namespace cannot share a name.
    ASSERT_EQ(run_command("nsenter -t " + std::to_string(from.pid()) + " -n ip link set vA netns " +
                          std::to_string(to.pid()) + " name vM"),
              0);
    const std::string moved = to_label + "/vM";
    ASSERT_TRUE(wait_for_table(run, 20, [&](const std::string& t) { return has_row(t, moved); }))
        << latest_table(run);
    bool first = true;
    // Stops short of the newest table, which may be partly written. The count is taken again on
    // each turn, so tables printed meanwhile are checked as well.
    for (int n = before + 1; n < count_occurrences(run.out(), table_header); ++n) {
        std::string table = nth_console_table(run.out(), n);
        std::vector<double> row = console_row(table, moved);
        // Tables from before the program noticed the move have no such row yet and are passed
        // over.
        if (row.size() != 5) continue;
        EXPECT_GT(row[4], 3.0 * rate) << "its counters moved with it";
        if (first) {
            // With no earlier reading in this namespace to compare against, the first rate has to
            // be zero although the total is already above 120.
            EXPECT_EQ(row[3], 0.0) << "new in its namespace: " << table;
        }
        EXPECT_LE(row[3], 1.5 * rate) << table;
        EXPECT_FALSE(has_row(table, from_label + "/vA")) << table;
        first = false;
    }
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0);
}

TEST(Filters, ExcludedInterfacesAreInNoTableStatusOrLogTotal) {
    if (!can_fake_counters()) GTEST_SKIP() << "needs root for a private mount namespace";
    // At step 4 eth0 stands at 5, veth1 at 5 + 7 * 4 = 33 and veth2 at 2 + 3 * 4 = 14. Either
    // veth, if let through, would raise the status line's interface count above 1.
    auto counters = [](int step) {
        return std::string(counter_file_header) + fault_line("lo", 0, 0, 0, 0) +
               fault_line("eth0", 1 + step, 0, 0, 0) + fault_line("veth1", 0, 0, 0, 5 + 7 * step) +
               fault_line("veth2", 2, 3 * step, 0, 0);
    };
    RunSetup setup;
    setup.args = {"--exclude=veth*", "--logging=log.csv", "--interval=0.5"};
    setup.counters = counters(0);
    setup.wait_scale = fast_waits;
    ProgramRun run(setup);
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    EXPECT_EQ(window_name(run.window()), "ifpulse - toolbench"); // still its own namespace
    ASSERT_TRUE(run.wait_for_out(table_header, 20, 1)) << run.err();
    run.set_counters(counters(4));
    int tables = count_occurrences(run.out(), table_header);
    // Waits for two more tables so that the first of them is complete when its eth0 row is checked
    // below.
    ASSERT_TRUE(run.wait_for_out(table_header, 20, tables + 2));
    EXPECT_EQ(run.wait_for_text(status_band, {"live: 1 interfaces with errors; 5 total errors"}),
              0);
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0);
    EXPECT_EQ(run.out().find("veth"), std::string::npos) << run.out();
    EXPECT_TRUE(has_row(nth_console_table(run.out(), tables + 1), "eth0")) << run.out();
    std::string log = read_file(run.dir() + "/log.csv");
    ASSERT_GE(expect_complete_log(log), 1u) << log;
    for (const std::string& line : lines_of(log))
        if (is_sample_row(line)) {
            EXPECT_TRUE(line.ends_with(",2000,4000")) << line;
        }
}

// The alerts run on the watched rows: an excluded interface raises nothing, however it faults.
TEST(Filters, AnExcludedInterfaceRaisesNoAlert) {
    if (!can_fake_counters()) GTEST_SKIP() << "needs root for a private mount namespace";
    RunSetup setup;
    setup.args = {"--exclude=veth*", "--alert=1", "--alert-for=1", "--on-alert=./record"};
    setup.counters = std::string(counter_file_header) + fault_line("eth0", 0, 0, 0, 0) +
                     fault_line("veth3", 0, 0, 0, 0);
    // Records the interface of every raise and clear the program reports.
    setup.files = {{"record", "#!/bin/sh\necho \"$IFPULSE_INTERFACE $IFPULSE_STATE\" >> alerts\n"}};
    // The program runs ./record itself, so the script needs its execute bit before the first
    // alert.
    setup.prepare = [](const std::string& dir) { chmod((dir + "/record").c_str(), 0755); };
    ProgramRun run(setup);
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    ASSERT_TRUE(run.wait_for_out(table_header, 20, 1)) << run.err();
    // 5 errors a second on eth0, 500 on veth3; three seconds more once eth0 has raised.
    auto start = Clock::now();
    double raised_at = -1;
    while (seconds_since(start) < 20) {
        double t = seconds_since(start);
        // Counters follow the elapsed time and not the number of turns, so the rate holds even
        // when a turn is slow: at t = 2.5 eth0 has 12 errors and veth3 has 1250.
        auto errors = [t](double per_second) {
            return static_cast<unsigned long long>(per_second * t);
        };
        run.set_counters(std::string(counter_file_header) + fault_line("eth0", errors(5), 0, 0, 0) +
                         fault_line("veth3", errors(500), 0, 0, 0));
        if (raised_at < 0 && read_file(run.dir() + "/alerts").find("eth0") != std::string::npos)
            raised_at = t;
        // The three extra seconds give veth3, far above the threshold of 1, time to raise as well.
        // Stopping at eth0's alert could end the run before a wrong one was written.
        if (raised_at >= 0 && t > raised_at + 3) break;
        pause_ms(50);
    }
    std::string alerts = read_file(run.dir() + "/alerts");
    EXPECT_NE(alerts.find("eth0 raised"), std::string::npos) << alerts;
    EXPECT_EQ(alerts.find("veth3"), std::string::npos) << alerts;
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0);
    EXPECT_EQ(run.out().find("veth3"), std::string::npos);
}
