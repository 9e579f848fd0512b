/*
 * Tests how network namespaces are found, labelled and sampled for interface errors, using strings
 * and temporary files in place of containers and real counters. The scan is given a directory tree
 * shaped like /proc, where the inode of a process's net/dev file stands for its namespace, so hard
 * links put several processes into one. The sampling tests replace a single counter file between
 * calls and compare the resulting rates and totals. Time is passed in as nanoseconds, so a test
 * steps the clock itself instead of waiting, and new counters must be in place before the sample
 * meant to see them.
 */
#include "app/namespaces.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Container ids are 64 hex digits; the label expected for one is its first 12, here 3f9a1b2c4d5e.
const std::string docker_id = "3f9a1b2c4d5e6f7a8b9c0d1e2f3a4b5c6d7e8f9a0b1c2d3e4f5a6b7c8d9e0f1a";
const std::string podman_id = "9e8d7c6b5a4f3e2d1c0b9a8f7e6d5c4b3a2f1e0d9c8b7a6f5e4d3c2b1a0f9e8d";
const std::string pod_uid = "0f3c2a1e-7b6d-4c5e-9f8a-1b2c3d4e5f60";
// The uid above with underscores, since a dash in a systemd slice name separates levels. The label
// expected is the dashed form either way, so container_label has to turn the underscores back.
const std::string pod_uid_systemd = "0f3c2a1e_7b6d_4c5e_9f8a_1b2c3d4e5f60";

void write_file(const std::string& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the caller goes on. A failed open goes unreported, so the directory has to exist first.
    std::ofstream(path) << text;
}

const char* counter_header =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    "
    "packets errs drop fifo colls carrier compressed\n";

// An interface line: bytes, then rx errs/drop and tx errs/drop; the other counters 0.
std::string line(const std::string& name, int bytes, int rx_errs, int rx_drop, int tx_errs,
                 int tx_drop) {
    auto n = [](int v) { return " " + std::to_string(v); };
    // Sent bytes are twice the received ones, so swapped directions would show: 100 gives 100 and
    // 200. The sixteen counters follow the header's columns, eight per direction.
    return name + ":" + n(bytes) + " 0" + n(rx_errs) + n(rx_drop) + " 0 0 0 0" + n(2 * bytes) +
           " 0" + n(tx_errs) + n(tx_drop) + " 0 0 0 0\n";
}

} // namespace

TEST(ContainerLabel, FromRecordedCgroupPaths) {
    struct Case {
        const char* what;
        std::string cgroup;
        std::string label;
    };
    const std::string docker12 = docker_id.substr(0, 12), podman12 = podman_id.substr(0, 12);
    // A pod's uid wins over the container id that stands in the same path. With several cgroup
    // lines, one that names no container must not hide one that does, as in the fourth case, where
    // a bare root follows the docker line.
    const Case cases[] = {
        {"docker, cgroup v2 (systemd)", "0::/system.slice/docker-" + docker_id + ".scope\n",
         docker12},
        {"docker, cgroup v1",
         "12:pids:/docker/" + docker_id + "\n11:memory:/docker/" + docker_id +
             "\n1:name=systemd:/docker/" + docker_id + "\n",
         docker12},
        {"docker, cgroup v2 (cgroupfs)", "0::/docker/" + docker_id + "\n", docker12},
        {"docker, cgroup v1 (systemd)",
         "4:memory:/system.slice/docker-" + docker_id + ".scope\n0::/\n", docker12},
        {"podman, cgroup v2 rootless",
         "0::/user.slice/user-1000.slice/user@1000.service/user.slice/libpod-" + podman_id +
             ".scope/container\n",
         podman12},
        {"podman, cgroup v1", "1:name=systemd:/machine.slice/libpod-" + podman_id + ".scope\n",
         podman12},
        {"podman, cgroupfs", "0::/libpod_parent/libpod-" + podman_id + "\n", podman12},
        {"podman's monitor is no container",
         "0::/machine.slice/libpod-conmon-" + podman_id + ".scope\n", ""},
        {"kubernetes, cgroup v1",
         "11:memory:/kubepods/burstable/pod" + pod_uid + "/" + docker_id + "\n", pod_uid},
        {"kubernetes, guaranteed pod", "0::/kubepods/pod" + pod_uid + "/" + docker_id + "\n",
         pod_uid},
        {"kubernetes, cgroup v2 (systemd)",
         "0::/kubepods.slice/kubepods-besteffort.slice/kubepods-besteffort-pod" + pod_uid_systemd +
             ".slice/cri-containerd-" + docker_id + ".scope\n",
         pod_uid},
        {"kubernetes pod run by docker",
         "0::/kubepods.slice/kubepods-pod" + pod_uid_systemd + ".slice/docker-" + docker_id +
             ".scope\n",
         pod_uid},
        {"a login session", "0::/user.slice/user-1000.slice/session-2.scope\n", ""},
        {"the root cgroup", "0::/\n", ""},
        {"an id too short", "0::/system.slice/docker-3f9a1b2c.scope\n", ""},
        {"a unit that only starts like docker", "0::/system.slice/mydocker-" + docker_id + "\n",
         ""},
        {"nothing", "", ""},
        {"no newline at the end", "0::/docker/" + docker_id, docker12},
    };
    for (const Case& c : cases) EXPECT_EQ(container_label(c.cgroup), c.label) << c.what;
}

TEST(ShortenLabelMiddle, KeepsTheInterfaceNameAndBothEndsOfTheLabel) {
    // The limit counts bytes, not characters, so the ellipsis uses up three of them.
    auto within = [](std::size_t n) { return [n](const std::string& s) { return s.size() <= n; }; };
    EXPECT_EQ(shorten_label_middle("eth0", within(2)), "eth0"); // no label: left as it is
    EXPECT_EQ(shorten_label_middle("web/eth0", within(20)), "web/eth0");
    // 41 bytes go in; 6 + 3 + 6 for the label and 5 for "/eth0" make exactly 20.
    EXPECT_EQ(shorten_label_middle(pod_uid + "/eth0", within(20)), "0f3c2a\u20264e5f60/eth0");
    EXPECT_EQ(shorten_label_middle("abcdefgh/eth0", within(12)), "ab\u2026gh/eth0");
    // Even the bare ellipsis with the name takes 8 bytes, over the limit of 3: when nothing fits,
    // the shortest form is returned, and the interface name is never cut.
    EXPECT_EQ(shorten_label_middle("abcdefgh/eth0", within(3)), "\u2026/eth0");
    // The last slash divides: a command name may hold one, an interface name never.
    EXPECT_EQ(shorten_label_middle("kworker/0:1:77/lo", within(12)), "kwo\u2026:77/lo");
    // Never inside a character: "é" is two bytes, "€" three.
    EXPECT_EQ(shorten_label_middle("\u00e9\u00e9\u20ac\u20ac/lo", within(11)),
              "\u00e9\u2026\u20ac/lo");
}

// A /proc of processes and namespaces made of plain files: one counter file per namespace,
// hard-linked into each of its processes.
class FakeProc : public ::testing::Test {
  protected:
    void SetUp() override {
        proc = dir.file("proc");
        mkdir(proc.c_str(), 0755);
        mkdir(dir.file("named").c_str(), 0755);
        // The namespace files come first because they create the pid directories that process()
        // then writes into.
        namespace_file("own", {"self", "100"});
        // 250 is listed before 200 so that picking the lowest pid cannot be confused with picking
        // the first one given.
        namespace_file("web", {"250", "200", "260"});
        namespace_file("box", {"300"});
        // 200 sits in a login session and 250 in a container, so the label of "web" tells which of
        // the two processes it was taken from.
        process("200", "nginx\n", "0::/user.slice/session-1.scope\n");
        process("250", "worker\n", "0::/system.slice/docker-" + docker_id + ".scope\n");
        process("300", "sleep\n", "0::/system.slice/docker-" + docker_id + ".scope\n");
        mkdir((proc + "/400").c_str(), 0755); // a process whose namespace cannot be read
        mkdir((proc + "/sys").c_str(), 0755);
    }
    void namespace_file(const std::string& name, const std::vector<std::string>& pids) {
        std::string file = dir.file(name + ".dev");
        write_file(file, counter_header);
        for (const std::string& pid : pids) {
            // Results are ignored because the directory may exist already, as /proc/200 does when
            // "box2" is linked into it later.
            mkdir((proc + "/" + pid).c_str(), 0755);
            mkdir((proc + "/" + pid + "/net").c_str(), 0755);
            // link() fails if the name exists, so a pid can be put into one namespace only; moving
            // it takes an unlink first. A failed ASSERT leaves just this helper, not the test that
            // called it.
            ASSERT_EQ(link(file.c_str(), (proc + "/" + pid + "/net/dev").c_str()), 0);
        }
    }
    void process(const std::string& pid, const std::string& comm, const std::string& cgroup) {
        write_file(proc + "/" + pid + "/comm", comm);
        write_file(proc + "/" + pid + "/cgroup", cgroup);
    }
    TempDir dir{"ifpulse-netns"};
    std::string proc;
};

TEST_F(FakeProc, EveryNamespaceOnceThroughItsFirstProcessTheOwnFirstAndUnlabelled) {
    std::vector<NamedKey> named;
    std::vector<NamespaceRef> found = scan_namespaces(proc, dir.file("named"), named);
    // "own", "web" and "box"; neither the unreadable process 400 nor the non-numeric "sys" adds an
    // entry.
    ASSERT_EQ(found.size(), 3u);
    // Pid 0 marks the program's own namespace, although process 100 is in it as well.
    EXPECT_EQ(found[0].pid, 0);
    EXPECT_EQ(found[0].label, "");
    EXPECT_EQ(found[1].pid, 200); // the first process of the namespace, not the first listed
    EXPECT_EQ(found[1].label, "nginx:200");
    EXPECT_EQ(found[2].pid, 300);
    EXPECT_EQ(found[2].label, docker_id.substr(0, 12));
    EXPECT_NE(found[1].key, found[2].key);
    EXPECT_NE(found[0].key, found[1].key);
}

// The program's own namespace through its counter file, with a filter.
class FilteredOwnNamespace : public ::testing::Test {
  protected:
    // A watch whose own namespace's counter file is the fixture's.
    void own_file(NamespaceWatch& watch) { watch.own_counter_path = dir.file("dev"); }
    void counters(const std::string& body) {
        write_file(dir.file("dev.new"), counter_header + body);
        // The rename swaps in a complete file under the same name. A descriptor still open on the
        // old file would keep showing the old counters, so new ones are seen only by opening the
        // path again.
        rename(dir.file("dev.new").c_str(), dir.file("dev").c_str());
    }
    TempDir dir{"ifpulse-filter"};
};

TEST_F(FilteredOwnNamespace, AFilteredInterfaceIsInNoFigure) {
    counters(line("lo", 10, 0, 0, 0, 0) + line("eth0", 100, 1, 0, 0, 0) +
             line("veth1", 1000, 5, 0, 0, 50));
    WatchOptions options;
    options.filter.exclude = {"veth*"};
    NamespaceWatch watch;
    own_file(watch);
    std::string error;
    ASSERT_TRUE(open_watch(watch, options, error)) << error;
    ASSERT_TRUE(refresh_watch(watch, 0, 0));
    // lo and eth0 alone: 10 + 100 received and 20 + 200 sent. veth1 would have added 1000 and
    // 2000.
    EXPECT_EQ(watched_byte_totals(), (std::vector<std::string>{"110", "220"}));
    EXPECT_EQ(watched_fault_totals(), (std::vector<std::string>{"110", "220", "1", "0", "0", "0"}));
    // eth0 goes from 1 to 4 receive errors. The excluded veth1 rises too, by 4 receive errors and
    // 40 transmit drops, so a leak through the filter would change the figures below.
    counters(line("lo", 10, 0, 0, 0, 0) + line("eth0", 100, 4, 0, 0, 0) +
             line("veth1", 1000, 9, 0, 0, 90));
    RateModel model;
    // One second after the refresh at 0, so the 3 new errors make a rate of 3.0.
    ASSERT_TRUE(advance_watch(model, watch, 1'000'000'000, 1'000'000'000));
    ASSERT_EQ(model.rows.size(), 2u);
    EXPECT_EQ(model.rows[0].name, "eth0");
    EXPECT_EQ(model.rows[0].rx_err_rate, 3.0);
    EXPECT_EQ(model.rows[1].name, "lo");
    EXPECT_EQ(model.new_errors, 3u);
    EXPECT_EQ(model.rx_history, std::vector<double>{3.0});
    EXPECT_EQ(model.tx_history, std::vector<double>{0.0});
    EXPECT_EQ(model.samples, 1);
    // The total is eth0's whole counter, 4, not the 3 errors new in this sample; lo has none and
    // is not counted.
    EXPECT_EQ(watch_status_text(watch, model.rows),
              "live: 1 interfaces with errors; 4 total errors");
}

// With --all-namespaces a quiet namespace is read every quiet_read_every samples; a fault that
// starts meanwhile shows at its next reading, per second over the time it covers.
TEST_F(FilteredOwnNamespace, AQuietNamespaceIsReadLessOftenAndItsFaultsStayPerSecond) {
    counters(line("eth0", 100, 5, 0, 0, 0));
    NamespaceWatch watch;
    own_file(watch);
    watch.options.scope = NamespaceScope::every;
    // With no rescan ever due, the namespaces of the machine running the test stay out of the
    // model.
    watch.rescan_due_ns = INT64_MAX; // this namespace alone
    watch.spaces.emplace_back();     // the program's own
    RateModel model;
    int64_t second = 0;
    // Moves the clock on by one second, samples, and returns a copy of the first row; at() throws
    // if there is none.
    auto sample = [&] {
        second += 1'000'000'000;
        EXPECT_TRUE(advance_watch(model, watch, second, 0));
        return model.rows.at(0);
    };
    // The counters stay the same through these readings, which is what makes the namespace count
    // as quiet.
    for (int i = 0; i < quiet_readings_to_slow; ++i) sample();
    counters(line("eth0", 100, 13, 0, 0, 0)); // 8 more errors
    // Stops one sample short of the next reading, so each row still shows the old total of 5 and
    // no rate, though the file already says 13.
    for (int i = 1; i < quiet_read_every; ++i) {
        RateRow row = sample();
        EXPECT_EQ(row.total, 5u) << "not read in sample " << i;
        EXPECT_EQ(row.rx_err_rate, 0.0);
    }
    RateRow row = sample();
    EXPECT_EQ(row.total, 13u);
    // The 8 errors are spread over the seconds since the last reading, not put down to the last
    // one; an interval of 4 samples, say, would give 2.0. The count of new errors below stays at
    // the full 8.
    EXPECT_EQ(row.rx_err_rate, 8.0 / quiet_read_every);
    EXPECT_EQ(model.new_errors, 8u);
    counters(line("eth0", 100, 14, 0, 0, 0));
    // The fault ended the quiet spell: 14 - 13 is 1 error over a single second, where a slowed
    // reading would still have shown no change.
    EXPECT_EQ(sample().rx_err_rate, 1.0) << "read at every sample again";
}

TEST_F(FakeProc, AnOldProcessIsLookedUpAgainOnlyAtASweepOrWhenItsPidIsUsedAgain) {
    std::vector<NamedKey> named;
    ProcessMemory memory;
    // The same memory goes into each scan, since what is remembered about a process is what lets a
    // later scan skip it.
    auto namespaces = [&] { return scan_namespaces(proc, dir.file("named"), named, {}, &memory); };
    // After this many scans the processes no longer count as young and are not looked up each
    // time.
    for (int i = 0; i < young_process_scans; ++i) ASSERT_EQ(namespaces().size(), 3u);
    // Process 300 joins the program's namespace: an old process is not looked up again...
    const std::string dev = proc + "/300/net/dev";
    // Only net/dev is replaced; the directory /proc/300 stays the same one, so the process still
    // looks like the one remembered.
    unlink(dev.c_str());
    ASSERT_EQ(link(dir.file("own.dev").c_str(), dev.c_str()), 0);
    EXPECT_EQ(namespaces().size(), 3u);
    // ...until the sweep.
    while (memory.scan % full_sweep_scans != 0) namespaces();
    // 300 was the only process in "box", so its move leaves just the program's namespace and
    // "web".
    EXPECT_EQ(namespaces().size(), 2u) << "the sweep finds it moved";

    // A new process under the pid of one that ended (another /proc/PID) is looked up at once.
    // The new /proc/200 is made while the old one still exists, so that the file system cannot
    // give it the inode just freed (which would make it the same process).
    const std::string new_dir = dir.file("new-200");
    ASSERT_EQ(mkdir(new_dir.c_str(), 0755), 0);
    // All three processes of "web" go, or a remaining one would keep that namespace in the result
    // and make the count 3.
    std::system(("rm -rf '" + proc + "/200' '" + proc + "/250' '" + proc + "/260'").c_str());
    ASSERT_EQ(rename(new_dir.c_str(), (proc + "/200").c_str()), 0);
    // web.dev still exists in the temporary directory and holds its inode, so box2.dev cannot get
    // the same number and the key check below can tell the two apart.
    namespace_file("box2", {"200"});
    std::vector<NamespaceRef> found = namespaces();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].pid, 200);
    struct stat box2 {};
    ASSERT_EQ(stat(dir.file("box2.dev").c_str(), &box2), 0);
    EXPECT_EQ(found[1].key, box2.st_ino) << "not the namespace of the pid's former process";
}
