// The graph's view across live samples of the real program: a view zoomed or panned back in time
// stays on its samples, one at the newest sample follows the new ones, and "r" goes back to the
// whole history. The counters rise once, so one sample's rate stands out above the rest: where
// it shows tells which samples the view holds.
#include <gtest/gtest.h>

#include "app/layout.h"
#include "support/e2e.h"
#include "support/xvfb.h"

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr Rgb rx_rgb{200, 30, 30};
constexpr LayoutRect graph_at = window_layout.graph;
// The plot inside the graph at its narrowest margin, and the points the wheel and the drag use.
constexpr int plot_left = graph_at.x + 56, plot_right = graph_at.x + graph_at.width - 8;
constexpr int plot_top = graph_at.y + 6, plot_bottom = graph_at.y + graph_at.height - 32;
constexpr int mid_y = (plot_top + plot_bottom) / 2;
constexpr int left_end_x = graph_at.x + 30; // left of the plot: zooms about its start
constexpr int right_end_x = graph_at.x + graph_at.width - 4; // right of it: about the newest sample
// Right of the legend, the upper half of the plot: only the stand-out sample reaches it.
constexpr LayoutRect peak_area = {plot_left + 240, plot_top + 1, plot_right - plot_left - 241,
                                  (plot_bottom - plot_top) / 2 - 10};
// The graph below its legend, with the y and x labels: what a view holding still keeps.
constexpr LayoutRect still_area = {graph_at.x + 1, plot_top + 45, graph_at.width - 2,
                                   graph_at.height - 52};

std::string quiet_counters(unsigned long long errors) {
    return counters_of({{"eth0", errors, 0}});
}

class GraphView : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!can_fake_counters()) GTEST_SKIP() << "needs root for a private mount namespace";
        RunSetup setup;
        setup.counters = quiet_counters(5);
        run = std::make_unique<ProgramRun>(setup);
        ASSERT_NE(run->wait_for_window(), 0u) << run->err();
    }

    int samples() const {
        const std::string out = run->out();
        int n = 0;
        for (size_t at = out.find(console_table_header); at != std::string::npos;
             at = out.find(console_table_header, at + 1))
            ++n;
        return n;
    }
    // Waits for `more` live samples after those printed so far.
    void await_samples(int more) {
        ASSERT_TRUE(run->wait_for_out(console_table_header, 20, samples() + more)) << run->err();
    }
    // The rise that stands out: one sample of 100 errors a second, then quiet again.
    void rise_once() {
        run->set_counters(quiet_counters(105));
        await_samples(1);
    }
    void zoom_in_at(int x, int notches) {
        for (int i = 0; i < notches; ++i) run->click(x, mid_y, 4);
        run->move_pointer(5, 5); // off the graph: no crosshair
    }
    std::vector<unsigned long> graph_pixels() {
        return read_pixels(test_display(), run->window(), graph_at.x, graph_at.y, graph_at.width,
                           graph_at.height);
    }
    // Waits until the graph reads the same three times in a row: no repaint under way.
    void settle() {
        std::vector<unsigned long> last = graph_pixels();
        for (int same = 0, tries = 0; same < 2 && tries < 100; ++tries) {
            pause_ms(20);
            std::vector<unsigned long> now = graph_pixels();
            same = now == last ? same + 1 : 0;
            last = std::move(now);
        }
    }
    bool shows_peak() {
        settle();
        return count_rgb(test_display(), run->window(), peak_area.x, peak_area.y, peak_area.width,
                         peak_area.height, rx_rgb) > 0;
    }
    std::vector<unsigned long> still_pixels() {
        settle();
        return read_pixels(test_display(), run->window(), still_area.x, still_area.y,
                           still_area.width, still_area.height);
    }
    // The graph's pixels are the same after each of `count` further samples.
    void expect_still_across(int count) {
        const std::vector<unsigned long> before = still_pixels();
        ASSERT_FALSE(before.empty());
        for (int i = 0; i < count; ++i) {
            await_samples(1);
            EXPECT_TRUE(still_pixels() == before) << "changed after sample " << i + 1;
        }
    }

    std::unique_ptr<ProgramRun> run;
};

} // namespace

TEST_F(GraphView, AZoomBackInTimeStaysOnItsSamples) {
    await_samples(2);
    rise_once();
    await_samples(4);
    zoom_in_at(left_end_x, 3); // the oldest five samples, the stand-out one among them
    await_samples(1);
    EXPECT_TRUE(shows_peak());
    expect_still_across(3);
    EXPECT_TRUE(shows_peak());
}

TEST_F(GraphView, APanBackInTimeStaysOnItsSamples) {
    await_samples(2);
    rise_once();
    await_samples(5);
    zoom_in_at(right_end_x, 4); // the newest five samples, without the stand-out one
    await_samples(1);
    EXPECT_FALSE(shows_peak());
    // Dragged right by three samples' width: back to the stand-out sample.
    const int sample_px = (plot_right - plot_left) / 5;
    run->press(plot_left + 100, mid_y);
    run->move_pointer(plot_left + 100 + sample_px, mid_y);
    run->move_pointer(plot_left + 100 + 3 * sample_px, mid_y);
    run->release(plot_left + 100 + 3 * sample_px, mid_y);
    run->move_pointer(5, 5);
    await_samples(1);
    EXPECT_TRUE(shows_peak());
    expect_still_across(3);
    EXPECT_TRUE(shows_peak());
}

TEST_F(GraphView, AZoomAtTheNewestSampleFollowsAndRShowsEverySampleAgain) {
    await_samples(7);
    zoom_in_at(right_end_x, 4); // the newest five samples, all quiet
    await_samples(1);
    EXPECT_FALSE(shows_peak());
    rise_once(); // the newest sample stands out: the view that follows shows it
    await_samples(1);
    EXPECT_TRUE(shows_peak());
    await_samples(6); // five quiet samples since: it has left the followed view
    EXPECT_FALSE(shows_peak());

    run->move_pointer(plot_left + 200, mid_y); // the graph has the keys since the wheel
    run->key("r");
    run->move_pointer(5, 5);
    await_samples(1);
    EXPECT_TRUE(shows_peak()) << "the whole history again";
    // The whole history takes in the new samples: the view goes on changing.
    const std::vector<unsigned long> before = still_pixels();
    await_samples(2);
    EXPECT_FALSE(still_pixels() == before);
}

namespace {

constexpr Rgb axis_rgb{150, 150, 150}; // the flat look's crosshair

} // namespace

// The crosshair follows the pointer over the graph and goes when the pointer leaves the graph
// or the window.
TEST_F(GraphView, TheCrosshairGoesWhenThePointerLeaves) {
    await_samples(3);
    const int x = plot_left + 301; // a column of nothing but the crosshair
    auto crosshair_shown = [&] {
        settle();
        return count_rgb(test_display(), run->window(), x, plot_top + 1, 1,
                         plot_bottom - plot_top - 1, axis_rgb) > 40;
    };
    struct Case {
        const char* name;
        int to_x, to_y; // in the window
    } cases[] = {
        {"off the graph, over the table", x, graph_at.y + graph_at.height + 60},
        {"out of the window", 1200, 900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run->move_pointer(x, mid_y);
        bool shown = false;
        for (int i = 0; i < 100 && !shown; ++i) shown = crosshair_shown();
        ASSERT_TRUE(shown);
        run->move_pointer(c.to_x, c.to_y);
        bool gone = false;
        for (int i = 0; i < 100 && !gone; ++i) gone = !crosshair_shown();
        EXPECT_TRUE(gone);
    }
}
