// The graph's model needs no display: records are built with a null connection.
// gtest before the X headers, whose None and Bool macros break it.
#include <gtest/gtest.h>

#include "toolkit/render/theme.h"
#include "toolkit/widgets/graph.h"

#include <X11/keysym.h>

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

namespace {

// 100 px wide plot unless asked otherwise: x1 = 7, default margin 56, right gap 8.
Graph make_graph(int samples, int plot = 1000) {
    // The default plot is 1000 pixels wide, so 100 samples take 10 pixels each. The height of 151
    // puts y2 at 154.
    Graph g;
    create_graph(g, nullptr, 0, 0, nullptr, nullptr, 7, 3, plot + 56 + 8, 151);
    // Removes the demo series that create_graph adds, so that only the caller's samples count.
    graph_clear_series(g);
    std::vector<double> values(samples);
    for (int i = 0; i < samples; ++i) values[i] = i % 7;
    // Added even for 0 samples: such a graph has one empty series, and what a test adds next is at
    // index 1.
    graph_add_series(g, "rx", Rgb{200, 30, 30}, values);
    return g;
}

int plot_left(const Graph& g) {
    return g.x1 + g.left_margin;
}
// (3 + 154) / 2 = 78 with make_graph's sizes, which is inside the plot.
int mid_y(const Graph& g) {
    return (g.y1 + g.y2) / 2;
}

// What the view callback last reported and how often it ran. The -1 values cannot come from a real
// view, so they show that it never ran.
struct ViewChange {
    int calls = 0;
    double start = -1, count = -1;
};

// The callback holds a reference, so the ViewChange must outlive every later call on the graph
// that may move its view.
void record_changes(Graph& g, ViewChange& change) {
    g.on_view_changed = [&change](double start, double count) {
        ++change.calls;
        change.start = start;
        change.count = count;
    };
}

// A step in shows 0.8 of the samples, 100 to 80, and the 20 that go are shared out by the
// pointer's place. Halfway across, half of them go on the left, so the view starts at 10; at the
// right edge it starts at 20.
TEST(GraphModel, WheelUpKeepsTheSampleUnderThePointer) {
    struct Case {
        const char* where;
        int offset; // pixels right of the plot's left edge
        double count, start;
    } cases[] = {
        {"left edge", 0, 80, 0},
        {"right edge", 1000, 80, 20},
        {"middle", 500, 80, 10},
        {"left of the plot clamps to 0", -30, 80, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        Graph g = make_graph(100);
        ViewChange change;
        record_changes(g, change);
        // X reports a turn of the wheel as a button press: Button4 is up and Button5 down.
        EXPECT_TRUE(graph_press(g, plot_left(g) + c.offset, mid_y(g), Button4));
        EXPECT_DOUBLE_EQ(g.view_count, c.count);
        EXPECT_DOUBLE_EQ(g.view_start, c.start);
        // One press gives one report, already holding the new view.
        EXPECT_EQ(change.calls, 1);
        EXPECT_DOUBLE_EQ(change.start, c.start);
        EXPECT_DOUBLE_EQ(change.count, c.count);
    }
}

// The lower limit of 5 wins over the series length, so 3 samples are shown in a view of 5
// whichever way the wheel turns.
TEST(GraphModel, ZoomStaysBetweenFiveSamplesAndTheSeriesLength) {
    struct Case {
        int samples, button;
        double count;
    } cases[] = {
        {100, Button5, 100}, // wheel down on a full view
        {3, Button5, 5},     // never fewer than 5, even beyond the series
        {3, Button4, 5},     // zooming into 3 samples
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.samples << " samples, button " << c.button);
        Graph g = make_graph(c.samples);
        EXPECT_TRUE(graph_press(g, plot_left(g) + 700, mid_y(g), c.button));
        EXPECT_DOUBLE_EQ(g.view_count, c.count);
        // A view at least as long as the series has no room to move, so its start stays at 0
        // although the pointer is at 700.
        EXPECT_DOUBLE_EQ(g.view_start, 0);
    }

    Graph g = make_graph(100);
    // Far more presses than needed: 100 x 0.8^14 is about 4.4, so the limit is met at the 14th.
    // The rest must change nothing.
    for (int i = 0; i < 40; ++i) graph_press(g, plot_left(g) + 1000, mid_y(g), Button4);
    EXPECT_DOUBLE_EQ(g.view_count, 5);
    // The pointer at the right edge holds the end of the series in place: 100 - 5 = 95.
    EXPECT_DOUBLE_EQ(g.view_start, 95);
    EXPECT_DOUBLE_EQ(visible_count(g), 5);
}

TEST(GraphModel, ZoomWithoutSeriesDoesNothing) {
    Graph g = make_graph(0);
    ViewChange change;
    record_changes(g, change);
    // The press counts as handled although there is nothing to zoom, and no view change is
    // reported.
    EXPECT_TRUE(graph_press(g, plot_left(g), mid_y(g), Button4));
    EXPECT_DOUBLE_EQ(g.view_count, 0);
    EXPECT_EQ(change.calls, 0);
}

TEST(GraphModel, VisibleCountFallsBackToTheLongestSeries) {
    Graph g = make_graph(30);
    GraphSeries candles;
    candles.kind = SeriesKind::candlesticks;
    // 42 candles against 30 values: the length comes from the longest series of whatever kind.
    candles.candles.resize(42);
    g.series.push_back(candles);
    EXPECT_EQ(longest_series(g), 42);
    struct Case {
        double view_count, visible;
    } cases[] = {{0, 42}, {-3, 42}, {10.5, 10.5}, {42, 42}, {43, 42}};
    // A count of 0 or less stands for every sample, and one above the series length is cut to it;
    // a fraction such as 10.5 is kept.
    for (const Case& c : cases) {
        g.view_count = c.view_count;
        EXPECT_DOUBLE_EQ(visible_count(g), c.visible) << c.view_count;
    }
    g.view_count = 21;
    EXPECT_EQ(plot_width(g), 1000);
    EXPECT_DOUBLE_EQ(sample_width(g), 1000.0 / 21);
    graph_clear_series(g);
    EXPECT_EQ(longest_series(g), 0);
    EXPECT_DOUBLE_EQ(sample_width(g), 1000); // no samples: the whole plot
}

// A view of 20 moves by 2 samples per key, from 78 to 80, where the last full view of 100 samples
// begins.
TEST(GraphModel, ArrowKeysPanByATenthOfTheViewWithinTheSeries) {
    Graph g = make_graph(100);
    g.focused = true;
    g.view_count = 20;
    g.view_start = 78;
    ViewChange change;
    record_changes(g, change);
    EXPECT_TRUE(graph_key(g, XK_Right));
    EXPECT_DOUBLE_EQ(g.view_start, 80);
    EXPECT_TRUE(graph_key(g, XK_Right));
    EXPECT_DOUBLE_EQ(g.view_start, 80); // never past the last full view
    // The second key was stopped by the limit and is reported all the same.
    EXPECT_EQ(change.calls, 2);
    EXPECT_DOUBLE_EQ(change.count, 20);

    // 1 - 2 would be -1; the start is held at 0.
    g.view_start = 1;
    EXPECT_TRUE(graph_key(g, XK_Left));
    EXPECT_DOUBLE_EQ(g.view_start, 0);
    EXPECT_TRUE(graph_key(g, XK_Left));
    EXPECT_DOUBLE_EQ(g.view_start, 0);
}

// Keys have no pointer to zoom about, so the view's middle stays put. In: 20 x 0.8 = 16 and 50 + 4
// / 2 = 52. Out: 20 / 0.8 = 25 and 50 - 5 / 2 = 47.5.
TEST(GraphModel, ZoomAndResetKeys) {
    struct Case {
        unsigned long keysym;
        double count, start;
    } cases[] = {
        {XK_plus, 16, 52}, {XK_equal, 16, 52}, {XK_minus, 25, 47.5},
        {XK_R, 100, 0},    {XK_r, 100, 0},     {XK_Home, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "keysym " << std::hex << c.keysym);
        Graph g = make_graph(100);
        g.focused = true;
        g.view_count = 20;
        g.view_start = 50;
        ViewChange change;
        record_changes(g, change);
        EXPECT_TRUE(graph_key(g, c.keysym));
        // Compared through visible_count because a reset stores 0 for "all" in view_count, while
        // the callback is given the 100 samples that are shown.
        EXPECT_DOUBLE_EQ(visible_count(g), c.count);
        EXPECT_DOUBLE_EQ(g.view_start, c.start);
        EXPECT_EQ(change.calls, 1);
        EXPECT_DOUBLE_EQ(change.start, c.start);
        EXPECT_DOUBLE_EQ(change.count, c.count);
    }
}

TEST(GraphModel, ResetShowsEverySampleAndKeysNeedFocusAndSensitivity) {
    Graph g = make_graph(100);
    // The same key is declined without focus, then without sensitivity, so each condition is tried
    // while the other holds.
    EXPECT_FALSE(graph_key(g, XK_r)); // not focused
    g.focused = true;
    EXPECT_FALSE(graph_key(g, XK_a));
    EXPECT_FALSE(graph_key(g, XK_Up));
    g.sensitive = false;
    EXPECT_FALSE(graph_key(g, XK_r));
    g.sensitive = true;

    g.view_count = 20;
    EXPECT_TRUE(graph_key(g, XK_Home));
    // A reset that stored 100 as the count would now leave the last 50 samples out.
    graph_add_series(g, "longer", Rgb{1, 2, 3}, std::vector<double>(150, 1.0));
    EXPECT_DOUBLE_EQ(visible_count(g), 150); // the full view takes in the new samples

    Graph empty = make_graph(0);
    empty.focused = true;
    // A leftover count on a graph without samples: the reset still handles the key and clears it.
    empty.view_count = 7;
    EXPECT_TRUE(graph_key(empty, XK_r));
    EXPECT_DOUBLE_EQ(empty.view_count, 0);
}

TEST(GraphModel, DragPansByPixelsOverSampleWidth) {
    Graph g = make_graph(100, 500);
    g.view_count = 50; // 10 px per sample
    ViewChange change;
    record_changes(g, change);
    EXPECT_TRUE(graph_press(g, 300, mid_y(g), Button1));
    EXPECT_TRUE(g.dragging);
    // 30 pixels left of the press at 10 pixels a sample: 3 samples later.
    graph_motion(g, 270, 40);
    EXPECT_DOUBLE_EQ(g.view_start, 3); // pointer left shows later samples
    EXPECT_EQ(change.calls, 1);
    EXPECT_DOUBLE_EQ(change.count, 50);
    // 5 pixels right of the press would start the view at -0.5, so it is held at 0.
    graph_motion(g, 305, 40);
    EXPECT_DOUBLE_EQ(g.view_start, 0);
    // 2300 pixels left would be 230 samples; the last full view starts at 100 - 50 = 50.
    graph_motion(g, -2000, 40);
    EXPECT_DOUBLE_EQ(g.view_start, 50);
    EXPECT_FALSE(g.hovering); // off the graph: no crosshair, the pan goes on
    EXPECT_EQ(g.hover_x, -2000);
    EXPECT_EQ(g.hover_y, 40);

    // The result tells whether a pan was under way, so a second release gives false.
    EXPECT_TRUE(graph_release(g));
    EXPECT_FALSE(graph_release(g));
    graph_motion(g, 400, 41);
    EXPECT_DOUBLE_EQ(g.view_start, 50); // hover only
    EXPECT_EQ(g.hover_x, 400);
    // Each of the three motions of the pan was reported, and the motion after the release was not.
    EXPECT_EQ(change.calls, 3);
}

// With a plot width of 0 there are no pixels per sample to divide by, so the pan must leave the
// start alone instead of making it infinite or not a number.
TEST(GraphModel, DragOverAPlotWithoutWidthDoesNotMoveTheView) {
    Graph g = make_graph(100, 0);
    EXPECT_TRUE(graph_press(g, g.x1 + 2, mid_y(g), Button1));
    graph_motion(g, g.x1 - 50, mid_y(g));
    EXPECT_DOUBLE_EQ(g.view_start, 0);
}

TEST(GraphModel, PressesOutsideOrOnADisabledGraphAreDeclined) {
    Graph g = make_graph(100);
    // One pixel past the right edge, then one above the top: both are outside and must not take
    // the focus.
    EXPECT_FALSE(graph_press(g, g.x2 + 1, mid_y(g), Button1));
    EXPECT_FALSE(graph_press(g, g.x1, g.y1 - 1, Button1));
    EXPECT_FALSE(g.focused);

    // A middle press is declined yet still gives the graph the focus: false means the press had no
    // action, not that it had no effect.
    EXPECT_FALSE(graph_press(g, g.x2, g.y2, Button2)); // edges count as inside
    EXPECT_TRUE(g.focused);
    EXPECT_FALSE(g.dragging);

    Graph hidden = make_graph(100);
    hidden.visible = false;
    EXPECT_FALSE(graph_press(hidden, plot_left(hidden), mid_y(hidden), Button4));
    Graph disabled = make_graph(100);
    disabled.sensitive = false;
    // The wheel too is declined while insensitive, with neither focus nor zoom changed.
    EXPECT_FALSE(graph_press(disabled, plot_left(disabled), mid_y(disabled), Button4));
    EXPECT_FALSE(disabled.focused);
    EXPECT_DOUBLE_EQ(disabled.view_count, 0);
}

// The padding is 6 hundredths of the data's span at each end, plus 1e-9. Here the visible 0 to 10
// give 0.6, so the range runs from -0.6 to 10.6.
TEST(GraphModel, AutoRangePadsTheVisibleData) {
    Graph g = make_graph(0);
    graph_add_series(g, "a", Rgb{}, {5, 0, 10, 3, 50});
    g.view_count = 3.5; // samples 0 .. 3; 50 lies outside
    GraphRange r = graph_value_range(g);
    EXPECT_DOUBLE_EQ(r.lo, -0.6 - 1e-9);
    EXPECT_DOUBLE_EQ(r.hi, 10.6 + 1e-9);

    // A sample that is only partly in view counts, so the start of 3.5 takes in sample 3. The view
    // would end at 7, but only samples up to 4 exist: values 3 and 50, a span of 47.
    g.view_start = 3.5; // samples 3 .. 4
    r = graph_value_range(g);
    EXPECT_DOUBLE_EQ(r.lo, 3 - 47 * 0.06 - 1e-9);
    EXPECT_DOUBLE_EQ(r.hi, 50 + 47 * 0.06 + 1e-9);
}

TEST(GraphModel, RangeOfCandlesFlatDataFixedRangeAndNoData) {
    Graph g = make_graph(0);
    GraphSeries s;
    s.kind = SeriesKind::ohlc_bars;
    // The lows and highs count, not just opens and closes: 1 to 4, a span of 3 and a padding of
    // 0.18.
    s.candles = {{2, 4, 1, 3}, {3, 3.5, 2.5, 3}};
    g.series.push_back(s);
    GraphRange r = graph_value_range(g);
    EXPECT_DOUBLE_EQ(r.lo, 1 - 0.18 - 1e-9);
    EXPECT_DOUBLE_EQ(r.hi, 4 + 0.18 + 1e-9);

    Graph flat = make_graph(0);
    // Equal values have no span, so the 1e-9 is all that keeps the range from being empty.
    graph_add_series(flat, "flat", Rgb{}, {7, 7, 7});
    r = graph_value_range(flat);
    EXPECT_DOUBLE_EQ(r.lo, 7 - 1e-9);
    EXPECT_DOUBLE_EQ(r.hi, 7 + 1e-9);

    // A fixed range is taken as it stands, without padding and whatever the data.
    flat.auto_range = false;
    flat.range_min = -4;
    flat.range_max = 9;
    r = graph_value_range(flat);
    EXPECT_DOUBLE_EQ(r.lo, -4);
    EXPECT_DOUBLE_EQ(r.hi, 9);

    // An empty series gives the fallback of 0 to 1, the same as having no value in view.
    Graph none = make_graph(0);
    r = graph_value_range(none);
    EXPECT_DOUBLE_EQ(r.lo, 0);
    EXPECT_DOUBLE_EQ(r.hi, 1);
    graph_add_series(none, "short", Rgb{}, {1, 2});
    none.view_start = 5; // window past the data
    r = graph_value_range(none);
    EXPECT_DOUBLE_EQ(r.lo, 0);
    EXPECT_DOUBLE_EQ(r.hi, 1);
}

TEST(GraphModel, DataOperations) {
    Graph g = make_graph(0);
    std::vector<double> values{1.5, 2.5};
    graph_add_series(g, "tx err+drop/s", Rgb{30, 80, 200}, values);
    // Changing the caller's vector afterwards must not reach the graph, since the series keeps its
    // own copy.
    values[0] = 99;
    ASSERT_EQ(g.series.size(), 2u);
    // The reference points into the series vector, so it holds only as long as no series is added.
    const GraphSeries& s = g.series[1];
    EXPECT_EQ(s.name, "tx err+drop/s");
    EXPECT_EQ(s.color, (Rgb{30, 80, 200}));
    EXPECT_EQ(s.kind, SeriesKind::line);
    EXPECT_EQ(s.values, (std::vector<double>{1.5, 2.5}));
    EXPECT_TRUE(s.candles.empty());
    EXPECT_EQ(s.up_rgb, (Rgb{0, 150, 0}));
    EXPECT_EQ(s.down_rgb, (Rgb{200, 30, 30}));

    graph_set_labels(g, {"0s", ""});
    EXPECT_EQ(g.x_labels, (std::vector<std::string>{"0s", ""}));
    g.view_start = 3;
    g.view_count = 9;
    // Zero for both is the full view, whatever the number of samples.
    graph_reset_view(g);
    EXPECT_DOUBLE_EQ(g.view_start, 0);
    EXPECT_DOUBLE_EQ(g.view_count, 0);
}

TEST(GraphModel, ConstructorFrameDefaultsAndDemoContent) {
    Graph g;
    // The last four numbers are x, y, width and height, so the far corner is 20 + 920 = 940 and 70
    // + 220 = 290.
    create_graph(g, nullptr, 2, 0, nullptr, nullptr, 20, 70, 920, 220);
    EXPECT_EQ(g.class_name, "XGraph");
    EXPECT_EQ(g.text, "Graph");
    EXPECT_EQ(g.screen, 2);
    EXPECT_EQ(g.x2, 940);
    EXPECT_EQ(g.y2, 290);
    EXPECT_TRUE(g.auto_range);
    EXPECT_EQ(g.left_margin, 56);
    EXPECT_EQ(g.axis_band, 20);
    EXPECT_EQ(g.bg_rgb, (Rgb{255, 255, 255})); // no theme selected
    EXPECT_EQ(g.grid_rgb, (Rgb{225, 225, 225}));
    EXPECT_EQ(g.axis_rgb, (Rgb{150, 150, 150}));

    ASSERT_EQ(g.series.size(), 2u);
    const GraphSeries& demo = g.series[0];
    EXPECT_EQ(demo.name, "DEMO");
    EXPECT_EQ(demo.kind, SeriesKind::candlesticks);
    EXPECT_EQ(demo.color, (Rgb{60, 60, 60}));
    ASSERT_EQ(demo.candles.size(), 48u);
    EXPECT_TRUE(demo.values.empty());
    EXPECT_DOUBLE_EQ(demo.candles[0].open, 100);
    EXPECT_DOUBLE_EQ(demo.candles[0].close, 100.78068544572282);
    // Checks what must hold for each candle rather than 48 fixed numbers: it opens where the one
    // before closed, and its wicks reach at most 1.2 beyond the body.
    for (std::size_t i = 0; i < demo.candles.size(); ++i) {
        const Candle& c = demo.candles[i];
        if (i > 0) {
            EXPECT_DOUBLE_EQ(c.open, demo.candles[i - 1].close);
        }
        EXPECT_GE(c.high, std::max(c.open, c.close));
        EXPECT_LE(c.high, std::max(c.open, c.close) + 1.2);
        EXPECT_LE(c.low, std::min(c.open, c.close));
        EXPECT_GE(c.low, std::min(c.open, c.close) - 1.2);
    }

    const GraphSeries& ma = g.series[1];
    EXPECT_EQ(ma.name, "MA(5)");
    EXPECT_EQ(ma.kind, SeriesKind::line);
    EXPECT_EQ(ma.color, (Rgb{230, 126, 34}));
    ASSERT_EQ(ma.values.size(), 48u);
    EXPECT_DOUBLE_EQ(ma.values[0], demo.candles[0].close);
    // Until five closes exist the average takes those there are: one for the first value, two for
    // the second.
    EXPECT_DOUBLE_EQ(ma.values[1], (demo.candles[0].close + demo.candles[1].close) / 2);
    double sum = 0;
    // From then on it covers the sample and the four before it, so value 7 averages closes 3 to 7.
    for (int i = 3; i <= 7; ++i) sum += demo.candles[i].close;
    EXPECT_DOUBLE_EQ(ma.values[7], sum / 5);

    ASSERT_EQ(g.x_labels.size(), 48u);
    EXPECT_EQ(g.x_labels[0], "9:30");
    EXPECT_EQ(g.x_labels[1], "10:00");
    EXPECT_EQ(g.x_labels[2], "10:30");
    // Half-hour steps from 9:30: 47 of them are 23 and a half hours, and the hour runs on to 33
    // instead of starting again at 24.
    EXPECT_EQ(g.x_labels[47], "33:00");
}

TEST(GraphModel, ColoursComeFromTheSelectedTheme) {
    // The chart takes three of the palette's entries: the first for the background, the sixth for
    // the grid and the seventh for the axis. Those between are left at zero.
    const Theme theme = {"t", "T", "", 1, {{1, 2, 3}, {}, {}, {}, {}, {4, 5, 6}, {7, 8, 9}}};
    StyleSet themed;
    // Only the address is stored, so the theme has to live as long as the set is used.
    themed.theme = &theme;
    Graph g;
    create_graph(g, nullptr, 0, 0, nullptr, &themed, 0, 0, 100, 100);
    EXPECT_EQ(g.bg_rgb, (Rgb{1, 2, 3}));
    EXPECT_EQ(g.grid_rgb, (Rgb{4, 5, 6}));
    EXPECT_EQ(g.axis_rgb, (Rgb{7, 8, 9}));
}

// Trailing zeros after the point go, those before it stay, as in 100. The rounding follows the
// stored double: 0.105 is held slightly below that value and gives 0.1, while -0.005 is slightly
// beyond it and gives -0.01.
TEST(GraphFormat, ValuesKeepAtMostTwoDecimals) {
    struct Case {
        double x;
        const char* text;
    } cases[] = {
        {2.5, "2.5"},          {3, "3"},
        {0.004, "0"},          {-0.001, "0"}, // rounds to nothing: no sign
        {-0.0, "0"},           {-0.005, "-0.01"},
        {100, "100"},          {-2.5, "-2.5"},
        {1234.567, "1234.57"}, {0.2, "0.2"},
        {0.105, "0.1"},        {1e20, "100000000000000000000"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_value(c.x), c.text) << c.x;
    // 1e300 has 301 digits before the point, and none may be cut off.
    EXPECT_EQ(format_value(1e300).size(), 301u);
}

TEST(GraphFormat, NiceStepIsOneTwoOrFiveTimesAPowerOfTen) {
    struct Case {
        double span, step;
    } cases[] = {
        {11.2, 2}, {1, 0.2},   {6, 1},   {8.99, 1},  {9, 2},        {20.99, 2},
        {21, 5},   {44.99, 5}, {45, 10}, {600, 100}, {2e-9, 2e-10}, {0.3, 0.05},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(nice_step(c.span), c.step) << c.span;
}

// Takes a range through the ticks to the text a reader sees, so that a test can catch a wrong step
// and a wrong format alike.
std::vector<std::string> tick_labels(GraphRange range) {
    std::vector<double> ticks;
    graph_ticks(range, ticks);
    std::vector<std::string> labels;
    for (double t : ticks) labels.push_back(format_value(t));
    return labels;
}

// For values 0 and 10 the padded range is -0.6 to 10.6, a span of 11.2, so the step is 2 and the
// ticks inside are 0 to 10.
TEST(GraphTicks, RangesOfTheUsualSituations) {
    struct Case {
        const char* name;
        bool from_zero;
        std::vector<double> values; // none: no series
        std::vector<std::string> labels;
    } cases[] = {
        {"data", false, {0, 10}, {"0", "2", "4", "6", "8", "10"}},
        {"no series", false, {}, {"0", "0.2", "0.4", "0.6", "0.8", "1"}},
        {"counts: data from 0", true, {3, 10}, {"0", "2", "4", "6", "8", "10"}},
        {"counts: all zero reads 0 to 1", true, {0, 0, 0}, {"0", "0.2", "0.4", "0.6", "0.8", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Graph g = make_graph(0);
        g.from_zero = c.from_zero;
        // Without values the graph keeps only make_graph's empty series, which gives no data to
        // take a range from.
        if (!c.values.empty()) graph_add_series(g, "a", Rgb{}, c.values);
        EXPECT_EQ(tick_labels(graph_value_range(g)), c.labels);
        // With from_zero the lower end is exactly 0, with no padding below it.
        if (c.from_zero) {
            EXPECT_EQ(graph_value_range(g).lo, 0);
        }
    }

    // A flat window of another graph keeps a range about its value: no label shows a sign.
    Graph zeros = make_graph(0);
    graph_add_series(zeros, "z", Rgb{}, {0, 0, 0});
    std::vector<std::string> labels = tick_labels(graph_value_range(zeros));
    // The range is 1e-9 either side of 0, a span of 2e-9 with a step of 2e-10, which gives eleven
    // ticks. Five of them are negative, and all must round to a plain "0".
    ASSERT_EQ(labels.size(), 11u);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(labels[i], "0") << i;
}

TEST(GraphTicks, EmptyReversedAndUnresolvableRangesGiveFewOrNoTicks) {
    EXPECT_TRUE(tick_labels(GraphRange{3, 3}).empty());
    EXPECT_TRUE(tick_labels(GraphRange{5, 1}).empty());
    // Every ordered comparison with NaN is false, so this range also shows that the ticks end when
    // the upper limit cannot be compared.
    EXPECT_TRUE(tick_labels(GraphRange{0, NAN}).empty());
    // A step below the spacing of doubles this large cannot advance the ticks.
    std::vector<double> ticks;
    // Doubles near 1e18 lie 128 apart, while a span of 256 asks for a step of 50. Adding 50 gives
    // the same number back, so a loop that only waits for the upper end would never finish.
    graph_ticks(GraphRange{1e18, 1e18 + 256}, ticks);
    EXPECT_LE(ticks.size(), 100u);
    EXPECT_FALSE(ticks.empty());
}

TEST(GraphReadout, NamesTheSampleUnderThePointerAndEverySeriesValueThere) {
    Graph g = make_graph(0, 100); // plot 100 px from x = 63
    graph_add_series(g, "rx", Rgb{}, {1, 2, 3, 4});
    // Has a value for sample 0 only, so the read-out leaves it out at the later samples.
    graph_add_series(g, "short", Rgb{}, {9});
    GraphSeries candles;
    // The name must not turn up in the text: candles are read out by their four prices alone.
    candles.name = "not shown";
    candles.kind = SeriesKind::candlesticks;
    candles.candles = {{1, 4, 0.5, 2}, {2, 3.25, 1.75, 1.5}};
    g.series.push_back(candles);
    graph_set_labels(g, {"0s", "", "", ""});
    // 4 samples of 25 px; the pointer's height does not matter.
    struct Case {
        const char* where;
        int x;
        double sample_seconds;
        const char* text;
    } cases[] = {
        {"an unlabelled sample", 63 + 30, 0, "rx 2  O 2 H 3.25 L 1.75 C 1.5"},
        {"a labelled one", 63, 0, "0s  rx 1  short 9  O 1 H 4 L 0.5 C 2"},
        {"the plot's right edge: the last sample", 63 + 100, 0, "rx 4"},
        {"right of the plot", 63 + 101, 0, ""},
        {"left of the plot", 60, 0, ""},
        {"a timed sample by its age", 63 + 30, 1, "-2 s  rx 2  O 2 H 3.25 L 1.75 C 1.5"},
        {"half-second samples", 63, 0.5, "-1.5 s  rx 1  short 9  O 1 H 4 L 0.5 C 2"},
        {"the newest", 63 + 99, 1, "now  rx 4"},
    };
    // The offset over 25 pixels gives the sample: 30 / 25 is 1.2, so sample 1. The right edge
    // would be sample 4 and is taken as 3. With a sample time the age replaces the label: sample 0
    // is 3 before the newest, and 3 x 0.5 gives "-1.5 s".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        g.hover_x = c.x;
        g.hover_y = 3 + 6 + 119 / 2;
        g.sample_seconds = c.sample_seconds;
        // Starts with old text to show that the call replaces it, and empties it when the pointer
        // is off the plot.
        std::string text = "stale";
        graph_readout_text(g, text);
        EXPECT_EQ(text, c.text);
    }
}

TEST(GraphModel, RangeReadsOnlyTheVectorTheSeriesKindDraws) {
    // Each series also holds data of the other shape: it counts for the length of the view, but
    // the range comes from the vector its kind draws (and nothing is read past its end).
    Graph g = make_graph(0);
    GraphSeries candles;
    candles.kind = SeriesKind::candlesticks;
    candles.candles = {{2, 4, 1, 3}};
    // Three values against one candle make the view 3 samples long, so samples 1 and 2 have no
    // candle to read.
    candles.values = {100, 200, 300};
    g.series.push_back(candles);
    GraphSeries line;
    // No kind is set: a new series is a line, and its candles down to -60 must not widen the
    // range.
    line.values = {5};
    line.candles = {{0, 0, 0, 0}, {-50, 50, -60, 0}};
    g.series.push_back(line);
    EXPECT_EQ(longest_series(g), 3);
    GraphRange r = graph_value_range(g);
    // What counts is the candle's 1 to 4 and the line's 5: a span of 4 and a padding of 0.24.
    EXPECT_DOUBLE_EQ(r.lo, 1 - 0.24 - 1e-9);
    EXPECT_DOUBLE_EQ(r.hi, 5 + 0.24 + 1e-9);
}

} // namespace

namespace {

// A view before a sample, and where it must be after: the series grows from `before` to `after`
// samples and `dropped` of the oldest leave.
struct KeptViewCase {
    // A start and count of 0 stand for the full view. dropped is in samples, like the start it is
    // taken from.
    const char* name;
    double start, count; // before
    int before, after;
    double dropped;
    double want_start, want_count;
};

const KeptViewCase kept_view_cases[] = {
    {"the full view stays full", 0, 0, 50, 51, 0, 0, 0},
    {"a view zoomed out to every sample stays full", 0, 50, 50, 51, 0, 0, 0},
    {"a zoom at the newest sample follows it", 40, 10, 50, 51, 0, 41, 10},
    {"a zoom at the newest sample follows it in a full history", 110, 10, 120, 120, 1, 110, 10},
    {"a fractional zoom at the newest sample follows it", 42.5, 7.5, 50, 51, 0, 43.5, 7.5},
    {"a view back in time stays while the history grows", 10, 10, 50, 51, 0, 10, 10},
    {"a view back in time moves back with its samples", 10, 10, 120, 120, 1, 9, 10},
    {"three samples in one go", 10, 10, 120, 120, 3, 7, 10},
    {"a view whose samples left shows the oldest", 0.5, 10, 120, 120, 1, 0, 10},
};

class GraphKeptView : public ::testing::TestWithParam<KeptViewCase> {};

// A view that ended at the newest sample is moved to end there again: 40 + 10 = 50 becomes 41 + 10
// = 51. Any other zoomed view goes back by the samples dropped, 10 to 9, but not below 0; one that
// showed every sample becomes the full view.
TEST_P(GraphKeptView, AcrossASample) {
    const KeptViewCase& c = GetParam();
    Graph g = make_graph(c.before);
    g.view_start = c.start;
    g.view_count = c.count;
    // Set as if a pan had begun at this view, so the test can see it shifted along with the start.
    g.drag_start = c.start;
    std::vector<double> values(c.after, 1.0);
    // The series gets its new length before graph_keep_view is called, and the old length is
    // passed in, as the graph no longer knows it.
    g.series[0].values = values;
    graph_keep_view(g, c.before, c.dropped);
    EXPECT_DOUBLE_EQ(g.view_start, c.want_start);
    EXPECT_DOUBLE_EQ(g.view_count, c.want_count);
    // A pan works from drag_start, so if it stayed behind, the next motion would make the view
    // jump by the shift.
    EXPECT_DOUBLE_EQ(g.drag_start, c.want_start) << "a pan under way keeps its samples";
}

INSTANTIATE_TEST_SUITE_P(Views, GraphKeptView, ::testing::ValuesIn(kept_view_cases),
                         [](const auto& info) {
                             // gtest takes only letters, digits and underscores in a test name, so
                             // the spaces and punctuation are dropped. The cast is there because
                             // isalnum is undefined for a negative char.
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

} // namespace
