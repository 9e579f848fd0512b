// The interface detail in the window: opened from a table row by Return or a double-click and
// closed again with the row still selected; on a real veth in a network namespace its counters
// and rates are the kernel's (as `ip -s -s -j link` measures them), the counter that rose is
// marked, the driver's counters are listed; an interface the kernel does not know shows the
// counter file's columns and why.
#include <gtest/gtest.h>

#include "app/commands.h"
#include "app/detail_view.h"
#include "app/interface_detail.h"
#include "app/rate_model.h"
#include "app/sample_schedule.h"
#include "support/monitor_scene.h"
#include "support/netns.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Pure rows first: what rose comes first among the driver's counters, zeros are left out, and
// the peak holds the highest rate since the open.
TEST(DetailRows, DriverCountersThatRoseFirstAndPeaksKept) {
    InterfaceDetail detail;
    detail.driver_names = {"peer_ifindex", "rx_queue_0_xdp_drops", "rx_queue_0_xdp_packets"};
    update_driver_rows(detail, {7, 0, 100}, 1.0);
    ASSERT_EQ(detail.driver.size(), 2u);
    EXPECT_FALSE(detail.driver[0].rose); // no earlier reading: nothing rose yet
    update_driver_rows(detail, {7, 0, 130}, 1.0);
    ASSERT_EQ(detail.driver.size(), 2u);
    EXPECT_EQ(detail.driver[0].name, "rx_queue_0_xdp_packets");
    EXPECT_TRUE(detail.driver[0].rose);
    EXPECT_EQ(detail.driver[0].rate, 30.0);
    EXPECT_EQ(detail.driver[1].name, "peer_ifindex");
    update_driver_rows(detail, {7, 0, 140}, 1.0);
    EXPECT_EQ(detail.driver[0].rate, 10.0);
    EXPECT_EQ(detail.driver[0].peak, 30.0);
}

TEST(DetailRows, KernelRowsMarkWhatRoseInTheList) {
    InterfaceDetail detail;
    detail.name = "eth0";
    LinkStats first, second;
    first.has_otherhost = second.has_otherhost = true;
    update_kernel_rows(detail, first, 1.0);
    second.stats.rx_crc_errors = 3;
    second.stats.rx_errors = 3;
    update_kernel_rows(detail, second, 1.0);
    ListView list;
    show_detail(list, detail, Rgb{200, 30, 30});
    ASSERT_EQ(list.rows.size(), fault_counter_count);
    ASSERT_EQ(list.marked.size(), list.rows.size());
    std::vector<std::string> marked;
    for (std::size_t i = 0; i < list.rows.size(); ++i)
        if (list.marked[i]) marked.push_back(list.rows[i][0]);
    EXPECT_EQ(marked, (std::vector<std::string>{"rx_errors", "rx_crc_errors"}));
    EXPECT_EQ(list.columns[0].title, "eth0");
    EXPECT_EQ(list.rows[0], (ListRow{"rx_errors", "3.0", "3.0", "3"}));
}

// The window's scene turned to live data from `path`, with every interface listed.
class DetailWindow : public ::testing::Test {
  protected:
    void SetUp() override { scene_ = std::make_unique<MonitorScene>(960, 680, nullptr); }
    void TearDown() override { scene_.reset(); }

    MonitorApp& app() { return scene_->app; }
    ListView& table() { return *app().rate_table; }

    void go_live(const std::string& path) {
        app().counter_path = path;
        silently([this] { refresh(app()); });
        ASSERT_TRUE(app().model.watching);
        next_sample(); // rows come with the first sample
    }
    // One sample once it is due, as the event loop takes it.
    void next_sample() {
        const RateModel& model = app().model;
        while (!sample_is_due(model.sample_due_ns, monotonic_now_ns()))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        silently([this] { update_live_sample(app()); });
    }
    int row_of(const std::string& name) {
        for (std::size_t i = 0; i < table().rows.size(); ++i)
            if (table().rows[i][0] == name) return static_cast<int>(i);
        return -1;
    }
    // The centre of a table row, in window coordinates.
    static int row_y(int row) { return 300 + 20 + 2 + 18 * row + 9; }

    bool press(int x, int y, Time time) {
        XEvent event{};
        event.type = ButtonPress;
        event.xbutton.display = app().display;
        event.xbutton.x = x;
        event.xbutton.y = y;
        event.xbutton.button = Button1;
        event.xbutton.time = time;
        return dispatch_input(app(), event);
    }
    bool key(KeySym keysym) {
        XEvent event{};
        event.type = KeyPress;
        event.xkey.display = app().display;
        event.xkey.keycode = XKeysymToKeycode(app().display, keysym);
        return dispatch_input(app(), event);
    }
    std::string title() { return table().columns.at(0).title; }
    const DetailRow* counter(const std::string& name) {
        for (const DetailRow& row : app().detail->detail.counters)
            if (row.name == name) return &row;
        return nullptr;
    }

    std::unique_ptr<MonitorScene> scene_;
};

TEST_F(DetailWindow, AnInterfaceTheKernelDoesNotKnowShowsTheFilesColumns) {
    TempDir dir("ifpulse-detail");
    std::string path = dir.file("dev");
    std::ofstream(path) << "Inter-|   Receive                            |  Transmit\n"
                           " face |bytes    packets errs drop fifo frame compressed multicast|"
                           "bytes    packets errs drop fifo colls carrier compressed\n"
                           "wlan9: 1000 10 1 2 3 4 5 6 2000 20 7 8 9 10 11 12\n";
    go_live(path);
    int row = row_of("wlan9");
    ASSERT_GE(row, 0);
    press(100, row_y(row), 1000);
    EXPECT_TRUE(key(XK_Return));
    ASSERT_TRUE(app().detail->open);
    EXPECT_EQ(title(), "wlan9");
    ASSERT_EQ(table().rows.size(), 1 + counter_file_columns);
    EXPECT_EQ(table().rows[0][0], "no kernel split: no interface of that name in the kernel; the "
                                  "counter file's columns");
    EXPECT_EQ(table().rows[1], (ListRow{"rx_bytes", "0.0", "0.0", "1000"}));
    EXPECT_EQ(table().rows[16], (ListRow{"tx_compressed", "0.0", "0.0", "12"}));
    EXPECT_TRUE(key(XK_BackSpace));
    EXPECT_FALSE(app().detail->open);
    EXPECT_EQ(title(), "INTERFACE");
}

TEST_F(DetailWindow, ReturnOnlyOpensFromTheTableAndExampleDataHasNoDetail) {
    // The scene shows the example: its interfaces are not the kernel's.
    press(100, row_y(0), 1000);
    EXPECT_FALSE(key(XK_Return) && app().detail->open);
    EXPECT_FALSE(app().detail->open);
}

// The process's thread enters a network namespace for the test and comes back after.
class InNamespace {
  public:
    explicit InNamespace(const std::string& name) {
        home_ = open("/proc/self/ns/net", O_RDONLY);
        int ns = open(("/run/netns/" + name).c_str(), O_RDONLY);
        ok_ = home_ >= 0 && ns >= 0 && setns(ns, CLONE_NEWNET) == 0;
        if (ns >= 0) close(ns);
    }
    ~InNamespace() {
        if (home_ >= 0) {
            setns(home_, CLONE_NEWNET);
            close(home_);
        }
    }
    bool ok() const { return ok_; }

  private:
    int home_ = -1;
    bool ok_ = false;
};

TEST_F(DetailWindow, TxDropsOfARealVethAtTheKernelsRateWithItsDriversCounters) {
    if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    VethPair pair(1500, 1000);
    if (!pair.ok()) GTEST_SKIP() << "network namespaces or veth pairs cannot be made here";
    run_quietly("ip netns exec " + pair.near_namespace() +
                " sysctl -w net.ipv6.conf.all.disable_ipv6=1");
    constexpr int rate = 40;
    PacedSender sender(pair.near_namespace(), rate, ethernet_frames(VethPair::near_name, 1400));
    InNamespace inside(pair.near_namespace());
    ASSERT_TRUE(inside.ok());
    go_live(default_counter_path);
    int row = row_of(VethPair::near_name);
    ASSERT_GE(row, 0);

    // A double-click on the row opens the detail.
    press(100, row_y(row), 5000);
    EXPECT_FALSE(app().detail->open);
    press(100, row_y(row), 5200);
    ASSERT_TRUE(app().detail->open);
    EXPECT_EQ(title(), "vnear  driver veth  10000 Mb/s  up");
    EXPECT_EQ(app().detail->detail.missing, "");

    next_sample(); // the first covers the time since the open
    auto before = ip_link_counters(pair.near_namespace(), VethPair::near_name);
    Clock::time_point start = Clock::now();
    std::vector<double> rates;
    constexpr int samples = 5;
    for (int i = 0; i < samples; ++i) {
        next_sample();
        const DetailRow* dropped = counter("tx_dropped");
        ASSERT_NE(dropped, nullptr);
        rates.push_back(dropped->rate);
        EXPECT_TRUE(dropped->rose);
        // The table's figure of the same sample: the kernel's counter read right after the file.
        const std::vector<RateRow>& rows = app().model.rows;
        auto model_row = std::find_if(rows.begin(), rows.end(),
                                      [](const RateRow& r) { return r.name == "vnear"; });
        ASSERT_NE(model_row, rows.end());
        EXPECT_NEAR(dropped->rate, model_row->tx_drop_rate, 2.0);
        for (const DetailRow& other : app().detail->detail.counters)
            if (other.name != "tx_dropped") {
                EXPECT_FALSE(other.rose) << other.name;
            }
    }
    auto after = ip_link_counters(pair.near_namespace(), VethPair::near_name);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_TRUE(before && after);
    double ip_rate = double((*after)["tx_dropped"] - (*before)["tx_dropped"]) / seconds;
    std::sort(rates.begin(), rates.end());
    double shown = rates[rates.size() / 2];
    EXPECT_NEAR(shown, ip_rate, 0.1 * ip_rate);
    EXPECT_NEAR(shown, rate, 0.15 * rate);
    const DetailRow* dropped = counter("tx_dropped");
    EXPECT_GE(dropped->peak, shown);
    EXPECT_NEAR(double(dropped->total), double((*after)["tx_dropped"]), 2.0 * rate);

    // The rows the list shows: the risen counter marked, then the veth driver's counters.
    int marked_row = -1;
    for (std::size_t i = 0; i < table().rows.size(); ++i)
        if (table().marked[i]) marked_row = static_cast<int>(i);
    ASSERT_GE(marked_row, 0);
    EXPECT_EQ(table().rows[static_cast<std::size_t>(marked_row)][0], "tx_dropped");
    auto peer = std::find_if(table().rows.begin(), table().rows.end(),
                             [](const ListRow& r) { return r[0] == "peer_ifindex"; });
    ASSERT_NE(peer, table().rows.end());
    EXPECT_NE((*peer)[3], "0");
    EXPECT_NE(
        std::find(table().rows.begin(), table().rows.end(), ListRow{"driver counters (veth)"}),
        table().rows.end());

    // Escape goes back with the row selected; the same double-click opens and closes again.
    EXPECT_TRUE(key(XK_Escape));
    EXPECT_FALSE(app().detail->open);
    EXPECT_EQ(title(), "INTERFACE");
    ASSERT_GE(table().selected, 0);
    EXPECT_EQ(table().rows[static_cast<std::size_t>(table().selected)][0], "vnear");
    row = table().selected;
    press(100, row_y(row), 9000);
    press(100, row_y(row), 9100);
    EXPECT_TRUE(app().detail->open);
    press(100, row_y(0), 9900);
    press(100, row_y(0), 10000);
    EXPECT_FALSE(app().detail->open);
    EXPECT_EQ(table().rows[static_cast<std::size_t>(table().selected)][0], "vnear");

    // The interface goes while its detail is open: the detail says so, nothing else changes.
    press(100, row_y(table().selected), 11000);
    press(100, row_y(table().selected), 11100);
    ASSERT_TRUE(app().detail->open);
    ASSERT_TRUE(run_quietly("ip -n " + pair.near_namespace() + " link del vnear"));
    next_sample();
    EXPECT_EQ(app().detail->detail.missing, "no line of that interface in the counter file");
    EXPECT_EQ(table().rows.at(0).at(0),
              "no kernel split: no line of that interface in the counter file");
}

} // namespace
