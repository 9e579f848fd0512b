// The table keeps the user's view while live samples come: the selected interface stays
// selected wherever it moves in the order, the scroll position stays, and with hundreds of
// faulting interfaces every row can be reached with the wheel, the scroll bar and End. Read
// from the window's pixels in the flat look, the order from the console's tables.
#include <gtest/gtest.h>

#include "support/e2e.h"

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The table's report lines (window_layout.table at (20, 300), 920 x 230): eleven of 18 pixels
// from y 322; the scroll bar's trough at x 926-937 from y 322, 206 high.
constexpr int first_line_y = window_layout.table.y + 22;
constexpr int line_height = 18;
constexpr int shown_lines = 11;
constexpr int row_probe_x = 900; // right of every column's text
constexpr int bar_x = window_layout.table.x + window_layout.table.width - 2 - 6;
constexpr int trough_height = 206;
constexpr unsigned long selection_pixel = 0xb4cdf0; // the flat look's
constexpr unsigned long thumb_pixel = 0x969696;
constexpr int wheel_down = 5;

int line_y(int line) {
    return first_line_y + line * line_height + line_height / 2;
}

// The shown line that is lit as selected, -1 for none.
int selected_line(Window window) {
    const std::vector<unsigned long> column =
        window_pixels(window, row_probe_x, first_line_y, 1, shown_lines * line_height);
    if (column.size() != size_t(shown_lines * line_height)) return -1;
    for (int k = 0; k < shown_lines; ++k)
        if (column[size_t(k * line_height + 5)] == selection_pixel) return k;
    return -1;
}

// The scroll bar thumb's top, as pixels below the trough's top; -1 without a thumb.
int thumb_offset(Window window) {
    const std::vector<unsigned long> column =
        window_pixels(window, bar_x, first_line_y, 1, trough_height);
    for (size_t y = 0; y < column.size(); ++y)
        if (column[y] == thumb_pixel) return int(y);
    return -1;
}

// The last pixel of the thumb, as pixels below the trough's top; -1 without a thumb.
int thumb_end(Window window) {
    const std::vector<unsigned long> column =
        window_pixels(window, bar_x, first_line_y, 1, trough_height);
    for (size_t y = column.size(); y-- > 0;)
        if (column[y] == thumb_pixel) return int(y);
    return -1;
}

bool eventually(const std::function<bool()>& holds, double seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (holds()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return holds();
}

// The interfaces of the n-th console table, in its order.
std::vector<std::string> listed(const std::string& out, int n) {
    std::vector<std::string> names;
    std::vector<std::string> lines = lines_of(nth_console_table(out, n));
    for (size_t i = 1; i < lines.size(); ++i) {
        std::istringstream words(lines[i]);
        std::string name;
        if (words >> name && name[0] != '(') names.push_back(name);
    }
    return names;
}

int index_of(const std::vector<std::string>& names, const std::string& name) {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return int(i);
    return -1;
}

class TableViewRun : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!can_fake_counters()) GTEST_SKIP() << "needs root for a private mount namespace";
    }
    std::unique_ptr<ProgramRun> start(const std::string& counters) {
        RunSetup setup;
        setup.counters = counters;
        setup.wait_scale = paced_waits; // room to change the counters between two samples
        auto run = std::make_unique<ProgramRun>(setup);
        EXPECT_NE(run->wait_for_window(), 0u) << run->err();
        return run;
    }
    // Waits for the next console table after the `seen` ones; its order.
    std::vector<std::string> next_table(ProgramRun& run, int& seen) {
        EXPECT_TRUE(run.wait_for_out(console_table_header, 20, seen + 1)) << run.err();
        seen = count_occurrences(run.out(), console_table_header);
        return listed(run.out(), seen);
    }
};

// Five interfaces with fixed totals and eth3 rising past one of them at every step: from the
// last place (step 0) to the first (step 5).
std::string climbing_counters(int step) {
    const unsigned long long s = step;
    return counters_of({{"eth0", 500 + s, 0},
                        {"eth1", 400 + s, 0},
                        {"eth2", 300 + s, 0},
                        {"eth4", 200 + s, 0},
                        {"eth5", 100 + s, 0},
                        {"eth3", 50 + 110 * s, 0}});
}

// Many faulting interfaces, each its own total so that the order is fixed: if000 first.
std::string many_counters(int count, int rise) {
    std::vector<Faults> interfaces;
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "if%03d", i);
        interfaces.push_back({name, static_cast<unsigned long long>(10 * (count - i) + rise), 0});
    }
    return counters_of(interfaces);
}

} // namespace

TEST_F(TableViewRun, SelectionFollowsTheInterfaceByNameAsItMovesInTheOrder) {
    auto run = start(climbing_counters(0));
    int seen = 0;
    ASSERT_EQ(index_of(next_table(*run, seen), "eth3"), 5);
    run->click(row_probe_x, line_y(5));
    ASSERT_TRUE(eventually([&] { return selected_line(run->window()) == 5; }));
    for (int step = 1; step <= 5; ++step) {
        SCOPED_TRACE(step);
        run->set_counters(climbing_counters(step));
        // The first table that shows the new order, and the selection on eth3's new line.
        std::vector<std::string> order;
        ASSERT_TRUE(eventually([&] {
            order = next_table(*run, seen);
            return index_of(order, "eth3") == 5 - step;
        }));
        EXPECT_TRUE(eventually([&] { return selected_line(run->window()) == 5 - step; }))
            << "lit: line " << selected_line(run->window());
    }
    // The Show all toggle starts again from the first row.
    run->click(row_probe_x, line_y(3));
    ASSERT_TRUE(eventually([&] { return selected_line(run->window()) == 3; }));
    run->click(show_all_x, bottom_row_y);
    EXPECT_TRUE(eventually([&] { return selected_line(run->window()) == 0; }));
    run->close_window();
    EXPECT_EQ(run->wait_exit(), 0);
}

TEST_F(TableViewRun, ASelectedInterfaceThatLeavesTheTableIsNoLongerSelected) {
    auto run = start(climbing_counters(0));
    int seen = 0;
    next_table(*run, seen);
    run->click(row_probe_x, line_y(2)); // eth2
    ASSERT_TRUE(eventually([&] { return selected_line(run->window()) == 2; }));
    // eth2 goes quiet for good: removed from the file, the others stay.
    run->set_counters(counters_of(
        {{"eth0", 500, 0}, {"eth1", 400, 0}, {"eth4", 200, 0}, {"eth5", 100, 0}, {"eth3", 50, 0}}));
    ASSERT_TRUE(eventually([&] { return index_of(next_table(*run, seen), "eth2") < 0; }));
    EXPECT_TRUE(eventually([&] { return selected_line(run->window()) == -1; }))
        << "lit: line " << selected_line(run->window());
}

TEST_F(TableViewRun, ScrollPositionStaysAcrossSamplesUntilRefresh) {
    auto run = start(many_counters(20, 0));
    int seen = 0;
    ASSERT_EQ(next_table(*run, seen).size(), 20u);
    ASSERT_TRUE(eventually([&] { return thumb_offset(run->window()) == 0; }));
    run->click(row_probe_x, line_y(3), wheel_down);
    run->click(row_probe_x, line_y(3), wheel_down); // six rows down
    int scrolled = -1;
    ASSERT_TRUE(eventually([&] {
        scrolled = thumb_offset(run->window());
        return scrolled > 0;
    }));
    for (int sample = 1; sample <= 3; ++sample) {
        SCOPED_TRACE(sample);
        run->set_counters(many_counters(20, sample)); // rising, the order kept
        next_table(*run, seen);
        next_table(*run, seen); // its repaint is done once the next table comes
        EXPECT_EQ(thumb_offset(run->window()), scrolled);
    }
    run->click(refresh_x, bottom_row_y);
    EXPECT_TRUE(eventually([&] { return thumb_offset(run->window()) == 0; }));
}

class ManyInterfacesRun : public TableViewRun {
  protected:
    static constexpr int count = 400;
    void SetUp() override {
        TableViewRun::SetUp();
        if (IsSkipped()) return;
        run = start(many_counters(count, 0));
        ASSERT_EQ(next_table(*run, seen).size(), 20u); // the Top 20 by default
    }
    // "Top:" at 999, then Show all: every interface listed, the thumb of the least height at the
    // trough's top.
    void show_all() {
        run->click(top_entry_x, bottom_row_y);
        run->key("End BackSpace BackSpace BackSpace 9 9 9");
        run->click(show_all_x, bottom_row_y);
        ASSERT_TRUE(eventually([&] {
            return next_table(*run, seen).size() == size_t(count + 1) &&
                   thumb_offset(run->window()) == 0 && thumb_end(run->window()) < 16;
        })) << "thumb "
            << thumb_offset(run->window()) << "-" << thumb_end(run->window());
    }
    // The thumb at the trough's end shows the last row on the last line; selected, it stays
    // selected across samples while the counters rise.
    void expect_last_row_selected_across_samples() {
        ASSERT_TRUE(eventually([&] { return thumb_end(run->window()) == trough_height - 1; }))
            << "thumb " << thumb_offset(run->window()) << "-" << thumb_end(run->window());
        ASSERT_TRUE(eventually([&] { return selected_line(run->window()) == shown_lines - 1; }));
        for (int sample = 1; sample <= 2; ++sample) {
            run->set_counters(many_counters(count, sample));
            next_table(*run, seen);
            next_table(*run, seen); // the sample before it has been painted
            EXPECT_EQ(selected_line(run->window()), shown_lines - 1) << "sample " << sample;
        }
        next_table(*run, seen);
        EXPECT_EQ(selected_line(run->window()), shown_lines - 1);
        EXPECT_EQ(thumb_end(run->window()), trough_height - 1);
    }
    std::unique_ptr<ProgramRun> run;
    int seen = 0;
};

TEST_F(ManyInterfacesRun, WheelReachesTheLastRow) {
    show_all();
    const int notches = (count + 1 - shown_lines + 2) / 3;
    for (int i = 0; i < notches; ++i) run->click(row_probe_x, line_y(5), wheel_down);
    ASSERT_TRUE(eventually([&] { return thumb_end(run->window()) == trough_height - 1; }));
    run->click(row_probe_x, line_y(shown_lines - 1));
    expect_last_row_selected_across_samples();
}

TEST_F(ManyInterfacesRun, ScrollBarDragReachesTheLastRow) {
    show_all();
    run->press(bar_x, first_line_y + 4);
    run->move_pointer(bar_x, first_line_y + 100);
    run->move_pointer(bar_x, first_line_y + trough_height + 40); // past the trough's end
    run->release(bar_x, first_line_y + trough_height + 40);
    ASSERT_TRUE(eventually([&] { return thumb_end(run->window()) == trough_height - 1; }));
    run->click(row_probe_x, line_y(shown_lines - 1));
    expect_last_row_selected_across_samples();
}

TEST_F(ManyInterfacesRun, EndSelectsTheLastRow) {
    show_all();
    run->click(row_probe_x, line_y(0)); // the table takes the focus
    ASSERT_TRUE(eventually([&] { return selected_line(run->window()) == 0; }));
    run->key("End");
    expect_last_row_selected_across_samples();
}
