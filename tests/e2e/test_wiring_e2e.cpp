// How the window's parts are wired together, seen from outside: what a live sample leaves in the
// status line, the summary line, the graph and the Stop report; Refresh's baseline; which mouse
// and key input runs a button's command; what a sample does to the table's selection; the x
// labels of the graph; where messages go when standard error was closed at start.
#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/xvfb.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <unistd.h>

namespace {

const std::string& table_header = console_table_header;
const Rgb rx_rgb{200, 30, 30}, tx_rgb{30, 80, 200};
const Rgb selection_rgb{180, 205, 240}; // the table's selected row without a theme
const Rgb text_rgb{20, 20, 20};         // the default style's text without a theme

// The live summary line for every sample count a test may see.
std::vector<std::string> live_summaries(const std::string& peak_and_errors) {
    std::vector<std::string> texts;
    for (int samples = 1; samples < 100; ++samples)
        texts.push_back("live: " + std::to_string(samples) + " samples; " + peak_and_errors);
    return texts;
}

int pixels_of_colour(ProgramRun& run, int x, int y, int width, int height, Rgb colour) {
    return count_rgb(test_display(), run.window(), x, y, width, height, colour);
}

// Keeps the pointer moving over an empty part of the window, so no quiet second passes and no
// sample is taken, until the band shows the text.
bool hold_off_samples_until(ProgramRun& run, const TextBand& band, const std::string& text) {
    for (int i = 0; i < 200; ++i) {
        run.move_pointer(800 + i % 2, 650);
        if (run.shows_text(band, text)) return true;
        pause_ms(50);
    }
    return false;
}

// The last "ifpulse: stopped after ..." line printed so far, without its line feed.
std::string last_stop_message(const std::string& out) {
    size_t at = out.rfind("ifpulse: stopped after ");
    if (at == std::string::npos) return "";
    return out.substr(at, out.find('\n', at) - at);
}

class Wiring : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!can_fake_counters()) GTEST_SKIP() << "needs root for a private mount namespace";
    }
    static std::unique_ptr<ProgramRun> start(RunSetup setup) {
        auto run = std::make_unique<ProgramRun>(setup);
        EXPECT_NE(run->wait_for_window(), 0u) << run->err();
        return run;
    }
    static std::unique_ptr<ProgramRun> start(const std::string& counters) {
        RunSetup setup;
        setup.counters = counters;
        return start(setup);
    }
};

} // namespace

// A run whose counters rise: every report shows the real sums, a Refresh starts from its own
// reading, and a Refresh that finds no counter file ends watching.
TEST_F(Wiring, LiveSumsReachEveryReportAndRefreshStartsFromItsOwnReading) {
    auto run = start(counters_a());
    ASSERT_TRUE(run->wait_for_out(table_header, 20, 1)) << run->err();
    run->set_counters(counters_b()); // eth0 +10 rx errors +20 rx drops, the new wlan0 +5 +7
    ASSERT_TRUE(run->wait_for_out(table_header, 20, 2));

    // Only eth0 and wlan0 have errors; lo counts in neither figure.
    EXPECT_EQ(run->wait_for_text(status_band, {"live: 2 interfaces with errors; 52 total errors"}),
              0);
    EXPECT_GE(
        run->wait_for_text(summary_band, live_summaries("peak 42.00 errors/s, 42 new errors")), 0);
    // Both series rise below the legend.
    EXPECT_GT(pixels_of_colour(*run, 76, 112, 854, 150, rx_rgb), 20);
    EXPECT_GT(pixels_of_colour(*run, 76, 112, 854, 150, tx_rgb), 20);

    run->click(stop_x, bottom_row_y);
    ASSERT_TRUE(run->wait_for_out("ifpulse: stopped after ", 10));
    std::string stopped = last_stop_message(run->out());
    EXPECT_TRUE(std::regex_match(
        stopped, std::regex(R"(ifpulse: stopped after \d+ samples; peak 42\.00 errors/s, )"
                            R"(42 new errors)")))
        << stopped;
    EXPECT_EQ(run->wait_for_text(summary_band, {stopped}, 5), 0);
    EXPECT_TRUE(run->shows_text(status_band, "stopped"));

    // Faults while stopped belong to no run; those after the Refresh are measured against its
    // own reading.
    const std::string refreshed = std::string(counter_file_header) + fault_line("lo", 0, 0, 0, 0) +
                                  fault_line("eth0", 111, 22, 3, 4) +
                                  fault_line("wlan0", 5, 0, 0, 7);
    const std::string later = std::string(counter_file_header) + fault_line("lo", 0, 0, 0, 0) +
                              fault_line("eth0", 113, 22, 3, 4) + fault_line("wlan0", 5, 0, 4, 7);
    run->set_counters(refreshed);
    int tables = count_occurrences(run->out(), table_header);
    run->click(refresh_x, bottom_row_y);
    ASSERT_TRUE(hold_off_samples_until(*run, status_band, "watching live..."));
    run->set_counters(later);
    // The moving pointer kept this sample from coming on time: its rates may be spread over
    // the longer span, its counts may not.
    ASSERT_TRUE(run->wait_for_out(table_header, 20, tables + 1));
    std::string first = nth_console_table(run->out(), tables + 1);
    std::smatch rates;
    ASSERT_TRUE(
        std::regex_match(first, rates,
                         std::regex(table_header + R"(eth0 +(\d+\.\d) +0\.0 +0\.0 +0\.0 +142\n)" +
                                    R"(wlan0 +0\.0 +0\.0 +(\d+\.\d) +0\.0 +16\n)")))
        << first;
    EXPECT_GT(std::stod(rates[1]), 0); // 2 rx errors
    EXPECT_LE(std::stod(rates[1]), 2);
    EXPECT_GT(std::stod(rates[2]), 0); // 4 tx errors
    EXPECT_LE(std::stod(rates[2]), 4);
    run->click(stop_x, bottom_row_y);
    ASSERT_TRUE(run->wait_for_out("ifpulse: stopped after ", 10, 2));
    stopped = last_stop_message(run->out());
    EXPECT_TRUE(std::regex_match(
        stopped,
        std::regex(R"(ifpulse: stopped after \d+ samples; peak \d+\.\d\d errors/s, 6 new errors)")))
        << stopped;

    // Refresh without a counter file: watching is off, so the message stays and Stop has no
    // run to report.
    run->remove_counters();
    tables = count_occurrences(run->out(), table_header);
    run->click(refresh_x, bottom_row_y);
    const std::string missing = "ifpulse: /proc/net/dev not available on this system";
    EXPECT_EQ(run->wait_for_text(status_band, {missing}, 5), 0);
    EXPECT_EQ(run->wait_for_text(summary_band, {"(no samples yet)"}, 5), 0);
    pause_ms(2500);
    EXPECT_TRUE(run->shows_text(status_band, missing));
    run->click(stop_x, bottom_row_y);
    pause_ms(1000);
    EXPECT_EQ(count_occurrences(run->out(), "ifpulse: stopped after "), 2);
    EXPECT_EQ(count_occurrences(run->out(), table_header), tables);
    EXPECT_TRUE(run->shows_text(status_band, missing));
    run->close_window();
    EXPECT_EQ(run->wait_exit(), 0);
    EXPECT_EQ(run->err(), "");
}

// The example button's command prints "example: ok" once per run of it.
TEST_F(Wiring, AButtonRunsItsCommandOnlyWhenReleasedInsideOrActivatedByKey) {
    const int outside_y = 640; // below the bottom row, inside the window
    struct Case {
        const char* name;
        std::function<void(ProgramRun&)> act;
        int commands;
    };
    const Case cases[] = {
        {"click", [](ProgramRun& r) { r.click(example_x, bottom_row_y); }, 1},
        {"released outside",
         [&](ProgramRun& r) {
             r.press(example_x, bottom_row_y);
             r.release(example_x, outside_y);
         },
         0},
        {"pressed outside, released inside",
         [&](ProgramRun& r) {
             r.press(example_x, outside_y);
             r.release(example_x, bottom_row_y);
         },
         0},
        {"middle button", [](ProgramRun& r) { r.click(example_x, bottom_row_y, 2); }, 0},
        // Only the release of the button that pressed it counts.
        {"wheel turned while held, released outside",
         [&](ProgramRun& r) {
             r.press(example_x, bottom_row_y);
             r.click(example_x, bottom_row_y, 4);
             r.click(example_x, bottom_row_y, 5);
             r.release(example_x, outside_y);
         },
         0},
        {"right button clicked while held, released outside",
         [&](ProgramRun& r) {
             r.press(example_x, bottom_row_y);
             r.click(example_x, bottom_row_y, 3);
             r.release(example_x, outside_y);
         },
         0},
        {"wheel turned while held, released inside",
         [&](ProgramRun& r) {
             r.press(example_x, bottom_row_y);
             r.click(example_x, bottom_row_y, 4);
             r.release(example_x, bottom_row_y);
         },
         1},
        {"space before any click", [](ProgramRun& r) { r.key("space"); }, 0},
        {"space after a click",
         [](ProgramRun& r) {
             r.click(example_x, bottom_row_y);
             r.key("space");
         },
         2},
        {"Return after a click",
         [](ProgramRun& r) {
             r.click(example_x, bottom_row_y);
             r.key("Return");
         },
         2},
        // The press focused the button, though its release ran nothing.
        {"space after a release outside",
         [&](ProgramRun& r) {
             r.press(example_x, bottom_row_y);
             r.release(example_x, outside_y);
             r.key("space");
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunSetup setup;
        setup.counters_present = false; // no samples: the example's output is all there is
        auto run = start(setup);
        pause_ms(300);
        c.act(*run);
        // The close request is handled after the input before it: once the program has ended,
        // every command the input ran has printed.
        run->close_window();
        EXPECT_EQ(run->wait_exit(), 0);
        EXPECT_EQ(count_occurrences(run->out(), "example: ok"), c.commands);
    }
}

TEST_F(Wiring, ASampleKeepsTheSelectedRowAndTheScroll) {
    std::string counters = counter_file_header;
    for (int i = 1; i <= 15; ++i) { // totals 99 down to 85: listed in this order
        char name[8];
        std::snprintf(name, sizeof name, "if%02d", i);
        counters += fault_line(name, 100 - i, 0, 0, 0);
    }
    auto run = start(counters);
    ASSERT_TRUE(run->wait_for_out(table_header, 20, 1)) << run->err();
    // Table lines are 18 pixels from y 322; eleven fit. Right of the columns only the
    // selection band paints.
    auto line_y = [](int line) { return 322 + 18 * line + 4; };
    const int band_x = 900;
    run->click(400, 322 + 18 * 2 + 9); // the third row
    run->key("Down Down Down Down Down Down Down Down Down Down Down Down Down Down");
    bool scrolled = false;
    for (int i = 0; i < 40 && !scrolled; ++i) {
        run->move_pointer(800 + i % 2, 650); // no sample meanwhile
        scrolled = run->pixel(band_x, line_y(10)) == selection_rgb &&
                   run->pixel(band_x, line_y(0)) != selection_rgb;
        pause_ms(50);
    }
    ASSERT_TRUE(scrolled) << "the keys did not move the selection to the last row";
    int tables = count_occurrences(run->out(), table_header);
    ASSERT_TRUE(run->wait_for_out(table_header, 20, tables + 1));
    // The next sample's repaint is done once the table after it comes; the order is unchanged.
    ASSERT_TRUE(run->wait_for_out(table_header, 20, tables + 2));
    EXPECT_EQ(run->pixel(band_x, line_y(10)), selection_rgb)
        << "the selected row is not shown selected after the sample";
    for (int line = 0; line < 10; ++line)
        EXPECT_NE(run->pixel(band_x, line_y(line)), selection_rgb) << "line " << line;
}

// The example's eight samples get one x label, "0s"; a label every ten samples.
TEST_F(Wiring, TheGraphLabelsEveryTenthSample) {
    RunSetup setup;
    setup.counters_present = false;
    auto run = start(setup);
    pause_ms(300);
    run->click(example_x, bottom_row_y);
    ASSERT_TRUE(run->wait_for_out("example: ok", 10));
    pause_ms(500);
    // The labels' baseline is 16 below the axis at y 264; "0s" sits under the plot's left end,
    // right of the y axis's "0".
    int first_ink = 76;
    while (first_ink < 940 && pixels_of_colour(*run, first_ink, 266, 1, 22, text_rgb) == 0)
        ++first_ink;
    ASSERT_LT(first_ink, 940) << "no x label at all";
    const int label_width = 2 * 7; // "0s" in the 7-pixel font
    EXPECT_EQ(pixels_of_colour(*run, first_ink + label_width, 266, 940 - first_ink - label_width,
                               22, text_rgb),
              0);
}

// Standard error closed at start: file 2 is reopened on /dev/null, so the screenshot
// confirmation lands neither in the X connection nor in the log, either of which would otherwise
// take that number.
TEST_F(Wiring, WithStandardErrorClosedMessagesGoNowhere) {
    RunSetup setup;
    setup.counters = counters_a();
    setup.close_stderr = true;
    setup.args = {"--logging", "x.csv", "--interval", "0.02", "--screenshot", "y.png"};
    setup.wait_scale = fast_waits;
    auto run = start(setup);
    char target[256] = {};
    std::string fd2 = "/proc/" + std::to_string(run->pid()) + "/fd/2";
    ssize_t n = readlink(fd2.c_str(), target, sizeof target - 1);
    EXPECT_EQ(std::string(target, n > 0 ? n : 0), "/dev/null");
    EXPECT_EQ(run->wait_exit(20), 0);
    EXPECT_TRUE(std::filesystem::exists(run->dir() + "/y.png"));
    std::vector<std::string> lines = lines_of(read_file(run->dir() + "/x.csv"));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "timestamp,app,event,rx_bytes,tx_bytes");
    const std::regex row(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ,ifpulse,(sample,\d+,\d+|shutdown,,))");
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], row)) << "row " << i << ": " << lines[i];
}

// The check rebuilds the table at once: with the example data no sample comes to do it.
TEST_F(Wiring, ShowAllChangesTheTableAtOnceWithTheExampleData) {
    RunSetup setup;
    setup.counters_present = false;
    auto run = start(setup);
    run->click(example_x, bottom_row_y);
    ASSERT_TRUE(run->wait_for_out("example: ok", 10));
    const std::vector<unsigned long> without_lo =
        settled_pixels(run->window(), window_layout.table);
    auto wait_for_table = [&](bool same_as_without_lo) {
        for (int i = 0; i < 100; ++i) {
            if ((window_pixels(run->window(), window_layout.table.x, window_layout.table.y,
                               window_layout.table.width,
                               window_layout.table.height) == without_lo) == same_as_without_lo)
                return true;
            pause_ms(50);
        }
        return false;
    };
    run->click(show_all_x, bottom_row_y);
    EXPECT_TRUE(wait_for_table(false)) << "the table did not change when Show all was checked";
    run->click(show_all_x, bottom_row_y);
    EXPECT_TRUE(wait_for_table(true)) << "the table did not change back when it was unchecked";
    run->close_window();
    EXPECT_EQ(run->wait_exit(), 0);
}
