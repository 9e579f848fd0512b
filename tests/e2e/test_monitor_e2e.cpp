// The monitor's whole job, watched from outside: live tables on standard output, the commands,
// the row rules, a counter file that is missing or goes away, and what the window shows.
#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/xvfb.h"

#include <chrono>
#include <thread>

namespace {

const std::string& table_header = console_table_header;
const std::string no_rows = "(no interface has recorded any errors or drops)\n";

class MonitorRun : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!can_fake_counters()) GTEST_SKIP() << "needs root for a private mount namespace";
    }
    // On the shortened schedule unless a real one is asked for (wait_scale 0).
    std::unique_ptr<ProgramRun> start(std::vector<std::string> args = {},
                                      bool counters_present = true,
                                      double wait_scale = fast_waits) {
        RunSetup setup;
        setup.args = std::move(args);
        setup.counters = counters_a();
        setup.counters_present = counters_present;
        setup.wait_scale = wait_scale;
        auto run = std::make_unique<ProgramRun>(setup);
        EXPECT_NE(run->wait_for_window(), 0u) << run->err();
        return run;
    }
};

} // namespace

TEST_F(MonitorRun, LiveTablesShowTheRatesSinceTheLastSampleSortedByTotal) {
    auto run = start();
    ASSERT_TRUE(run->wait_for_out(table_header, 20, 1)) << run->err();
    // The first sample compares the start-up reading with itself.
    EXPECT_EQ(nth_console_table(run->out(), 1),
              table_header + "eth0                    0.0        0.0        0.0  "
                             "      0.0           10\n");
    run->set_counters(counters_b());
    ASSERT_TRUE(run->wait_for_out(table_header, 20, 2));
    EXPECT_EQ(nth_console_table(run->out(), 2),
              table_header +
                  "eth0                   10.0       20.0        0.0        0.0           40\n"
                  "wlan0                   5.0        0.0        0.0        7.0           12\n");
    ASSERT_TRUE(run->wait_for_out(table_header, 20, 3));
    EXPECT_EQ(nth_console_table(run->out(), 3),
              table_header +
                  "eth0                    0.0        0.0        0.0        0.0           40\n"
                  "wlan0                   0.0        0.0        0.0        0.0           12\n");
    run->close_window();
    EXPECT_EQ(run->wait_exit(), 0);
    EXPECT_EQ(run->err(), "");
}

TEST_F(MonitorRun, StopReportsOnceAndEndsSampling) {
    auto run = start();
    ASSERT_TRUE(run->wait_for_out(table_header, 20, 1));
    run->click(stop_x, bottom_row_y);
    ASSERT_TRUE(run->wait_for_out("ifpulse: stopped after ", 10));
    std::string out = run->out();
    size_t at = out.find("ifpulse: stopped after ");
    EXPECT_NE(out.find(" samples; peak 0.00 errors/s, 0 new errors\n", at), std::string::npos);
    int tables = count_occurrences(out, table_header);
    run->click(stop_x, bottom_row_y);
    pause_ms(fast_periods_ms(5));
    EXPECT_EQ(count_occurrences(run->out(), "stopped after"), 1);
    EXPECT_EQ(count_occurrences(run->out(), table_header), tables);
    // Refresh starts watching again.
    run->click(refresh_x, bottom_row_y);
    EXPECT_TRUE(run->wait_for_out(table_header, 20, tables + 1));
}

TEST_F(MonitorRun, ExamplePrintsEightTablesAndItsSummary) {
    auto run = start();
    ASSERT_TRUE(run->wait_for_out(table_header, 20, 1));
    run->click(example_x, bottom_row_y);
    ASSERT_TRUE(run->wait_for_out("example: ok (8 samples, synthetic error sequence)\n", 10));
    std::string out = run->out();
    size_t first = out.find(table_header +
                            "eth0                    0.5        0.2        0.0        0.0         "
                            "5001\n"
                            "wlan0                   0.0        0.1        0.0        0.0         "
                            "1200\n");
    ASSERT_NE(first, std::string::npos) << out;
    std::string example = out.substr(first);
    EXPECT_EQ(count_occurrences(example, table_header), 8);
    EXPECT_EQ(count_occurrences(example, "\nlo "), 0);
    EXPECT_NE(example.find("eth0                    0.8        0.4        0.0        0.0         "
                           "5173\n"
                           "wlan0                   0.0        0.2        0.0        0.0         "
                           "1241\n"
                           "peak 111.00 errors/s, 214 new errors during run\n"
                           "example: ok (8 samples, synthetic error sequence)\n"),
              std::string::npos)
        << example;
    // The example leaves live watching off: no more tables, and Stop does nothing.
    pause_ms(fast_periods_ms(5));
    run->click(stop_x, bottom_row_y);
    pause_ms(fast_periods_ms(5));
    EXPECT_EQ(run->out().substr(first), example);

    // Pixels: the selected first row, both series in the legend and graph, no theme colours.
    EXPECT_EQ(run->pixel(150, 330), (Rgb{180, 205, 240}));
    EXPECT_EQ(run->pixel(90, 88), (Rgb{200, 30, 30}));
    EXPECT_EQ(run->pixel(90, 104), (Rgb{30, 80, 200}));
    EXPECT_GT(count_rgb(test_display(), run->window(), 80, 76, 850, 190, Rgb{200, 30, 30}), 100);
    EXPECT_GT(count_rgb(test_display(), run->window(), 80, 76, 850, 190, Rgb{30, 80, 200}), 100);
}

TEST_F(MonitorRun, ShowAllAndTheTopLimitChangeWhatIsListed) {
    auto run = start();
    ASSERT_TRUE(run->wait_for_out(table_header, 20, 1));
    run->click(show_all_x, bottom_row_y);
    int tables = count_occurrences(run->out(), table_header);
    ASSERT_TRUE(run->wait_for_out(table_header, 20, tables + 1));
    EXPECT_EQ(nth_console_table(run->out(), tables + 1),
              table_header +
                  "eth0                    0.0        0.0        0.0        0.0           10\n"
                  "lo                      0.0        0.0        0.0        0.0            0\n"
                  "wlan0                   0.0        0.0        0.0        0.0            0\n");

    run->click(top_entry_x, bottom_row_y);
    run->key("End BackSpace BackSpace 2");
    tables = count_occurrences(run->out(), table_header);
    ASSERT_TRUE(run->wait_for_out(table_header, 20, tables + 1));
    EXPECT_EQ(nth_console_table(run->out(), tables + 1),
              table_header +
                  "eth0                    0.0        0.0        0.0        0.0           10\n"
                  "lo                      0.0        0.0        0.0        0.0            0\n");
}

TEST_F(MonitorRun, MissingCounterFileAtStartThenRefreshRecovers) {
    auto run = start({}, false);
    pause_ms(fast_periods_ms(5));
    EXPECT_EQ(count_occurrences(run->out(), table_header), 0);
    run->click(example_x, bottom_row_y);
    ASSERT_TRUE(run->wait_for_out("example: ok", 10));
    int tables = count_occurrences(run->out(), table_header);
    EXPECT_EQ(tables, 8);
    run->set_counters(counters_a());
    run->click(refresh_x, bottom_row_y);
    EXPECT_TRUE(run->wait_for_out(table_header, 20, tables + 1));
    EXPECT_EQ(run->err(), "");
}

TEST_F(MonitorRun, ACounterFileThatGoesAwayAndComesBack) {
    auto run = start();
    ASSERT_TRUE(run->wait_for_out(table_header, 20, 1));
    using Clock = std::chrono::steady_clock;
    auto gone = Clock::now();
    run->remove_counters();
    EXPECT_EQ(run->wait_for_text(status_band, {"ifpulse: /proc/net/dev went away"}, 10), 0);
    pause_ms(fast_periods_ms(1)); // a sample that read the file just before has printed
    int tables = count_occurrences(run->out(), table_header);
    pause_ms(fast_periods_ms(5));
    EXPECT_LE(count_occurrences(run->out(), table_header), tables); // nothing sampled meanwhile
    EXPECT_TRUE(run->running());
    double away = std::chrono::duration<double>(Clock::now() - gone).count();
    run->set_counters(counters_b());
    ASSERT_TRUE(run->wait_for_out(table_header, 20, tables + 1));
    // Paired with the last reading before the file went away, per period of the gap.
    double gap = std::chrono::duration<double>(Clock::now() - gone).count();
    EXPECT_TRUE(shows_a_to_b_over(nth_console_table(run->out(), tables + 1), away / fast_waits,
                                  gap / fast_waits + 1.1));
}

TEST_F(MonitorRun, ThemedColoursReachTheWindowAndTheTable) {
    auto run = start({"--theme", "github-dark"});
    ASSERT_TRUE(run->wait_for_out(table_header, 20, 1));
    EXPECT_EQ(run->pixel(950, 670), (Rgb{0x0d, 0x11, 0x17})); // window background
    EXPECT_EQ(run->pixel(500, 500), (Rgb{0x16, 0x1b, 0x22})); // table background: surface
}

// The points' colours once two reads 100 ms apart agree: a live sample repaints once a second
// (the real schedule, so that the reads can fall between repaints), and a read in the middle of
// its repaint sees a shadow cleared but not yet blended again.
template <size_t N> std::vector<Rgb> settled_colours(ProgramRun& run, const int (&points)[N][2]) {
    std::vector<Rgb> last;
    for (int attempt = 0; attempt < 30; ++attempt) {
        std::vector<Rgb> now;
        for (auto& p : points) now.push_back(run.pixel(p[0], p[1]));
        if (now == last) break;
        last = std::move(now);
        pause_ms(100);
    }
    return last;
}

// Every repaint blends the soft boxes over what the window shows; their shadows must not blend
// over the shadows of the previous frame, or they darken with each pointer motion.
TEST_F(MonitorRun, ModernShadowsLookTheSameAfterManyRepaints) {
    auto run = start({"--theme", "github-light"}, true, 0);
    ASSERT_TRUE(run->wait_for_out(table_header, 20, 1));
    const int points[][2] = {{355, 584}, {490, 590}, {30, 296}, {480, 62}, {945, 180}};
    std::vector<Rgb> before = settled_colours(*run, points);
    for (int i = 0; i < 40; ++i) {
        run->move_pointer(100 + 3 * i, 150);
        pause_ms(20);
    }
    pause_ms(500);
    std::vector<Rgb> after = settled_colours(*run, points);
    for (size_t i = 0; i < std::size(points); ++i) {
        EXPECT_EQ(after[i], before[i]) << "at " << points[i][0] << "," << points[i][1];
    }
}
