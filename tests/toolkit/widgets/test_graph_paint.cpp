#include <gtest/gtest.h>

#include "tests/toolkit/widgets/text_ink.h"
#include "toolkit/render/shapes.h"
#include "toolkit/widgets/graph.h"

#include <cmath>
#include <string>
#include <vector>

using namespace widget_test;

namespace {

constexpr Rgb chart_bg{252, 251, 236};
constexpr Rgb grid{205, 215, 225};
constexpr Rgb axis{95, 105, 115};
constexpr Rgb red{200, 30, 30};
constexpr Rgb blue{30, 80, 200};
constexpr int left = 9, top = 7; // odd offsets of the graph in its window

// A graph without demo content in a window 20 px larger, painted in the fixture colours.
struct GraphScene {
    Scene scene;
    Graph g;
    GraphScene(int w, int h, bool with_style = true) : scene(w + 20, h + 20, with_style) {
        create_graph(g, scene.win.display(), scene.set.screen, scene.win.window(), scene.win.gc(),
                     &scene.set, left, top, w, h);
        graph_clear_series(g);
        graph_set_labels(g, {});
        g.bg_rgb = chart_bg;
        g.grid_rgb = grid;
        g.axis_rgb = axis;
    }
    Display* display() { return scene.win.display(); }
    int px() const { return g.x1 + g.left_margin; }
    int pw() const { return plot_width(g); }
    int py() const { return g.y1 + 6; }
    int ph() const { return g.y2 - g.y1 - g.axis_band - 12; }
    int ay() const { return py() + ph(); }
    // Where the paint puts a value and a sample, by the same rules.
    int y_of(double v) const {
        GraphRange r = graph_value_range(g);
        return g.y1 + int(std::trunc(ph() * ((r.hi - v) / (r.hi - r.lo)))) + 6;
    }
    int x_of(int i) const {
        return px() + int(std::trunc((i - g.view_start + 0.5) * sample_width(g)));
    }
    Snapshot paint() {
        paint_graph(g);
        return Snapshot(scene.win);
    }
};

// Wide lines may leave out the pixel of an end point, never all of its neighbours.
bool near(const Snapshot& shot, int x, int y, Rgb c) {
    for (int j = y - 1; j <= y + 1; ++j)
        for (int i = x - 1; i <= x + 1; ++i)
            if (shot.at(i, j) == c) return true;
    return false;
}

// The legend's box as the paint places it: the first outline inside the clip.
Box legend_box(const Graph& g) {
    DisplayList list;
    paint_graph(g, list);
    int clips = 0;
    for (const DrawCommand& c : list.commands) {
        if (c.op == DrawOp::clip_push) ++clips;
        if (clips == 1 && c.op == DrawOp::outline_rect)
            return Box{c.x, c.y, c.x + c.width, c.y + c.height};
    }
    return Box{};
}

bool inside(const Box& b, int x, int y) {
    return x >= b.left - 1 && x <= b.right + 1 && y >= b.top - 1 && y <= b.bottom + 1;
}

TEST(GraphPaint, LineSeriesFollowTheirSamplesInTheirColours) {
    GraphScene s(301, 157);
    graph_add_series(s.g, "up", red, {0, 1, 2, 3, 4});
    graph_add_series(s.g, "down", blue, {4, 3, 2, 1, 0});
    Snapshot shot = s.paint();
    const Box legend = legend_box(s.g); // the lines run under it
    ASSERT_FALSE(legend.empty());
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        if (i != 2 && !inside(legend, s.x_of(i), s.y_of(i))) {
            EXPECT_TRUE(near(shot, s.x_of(i), s.y_of(i), red));
        }
        if (!inside(legend, s.x_of(i), s.y_of(4 - i))) {
            EXPECT_TRUE(
                near(shot, s.x_of(i), s.y_of(4 - i), blue)); // drawn last, wins the crossing
        }
    }
    EXPECT_EQ(shot.at(s.x_of(1), s.y_of(1)), red);
    EXPECT_EQ(shot.at(s.x_of(2), s.y_of(2)), blue);
    Box up = bounds(shot, red, s.px() + 1, s.py() + 1, s.pw() - 1, s.ph() - 1);
    EXPECT_LE(up.left, s.x_of(0) + 1);
    EXPECT_GE(up.right, s.x_of(4) - 1);
    EXPECT_GE(shot.count(red, s.px(), s.py(), s.pw(), s.ph()), 3 * (s.x_of(4) - s.x_of(0)) / 2);
    // Legend swatches, one line per series.
    EXPECT_TRUE(near(shot, s.px() + 17, s.g.y1 + 18, red));
    EXPECT_TRUE(near(shot, s.px() + 17, s.g.y1 + 34, blue));
}

TEST(GraphPaint, ASingleVisiblePointDrawsNoLine) {
    GraphScene s(201, 121);
    graph_add_series(s.g, "", red, {3});
    Snapshot shot = s.paint();
    EXPECT_EQ(shot.count(red, s.px() + 30, s.py() + 1, s.pw() - 30, s.ph() - 1), 0);
}

TEST(GraphPaint, GridLinesAndRightAlignedValueLabels) {
    GraphScene s(301, 157); // no series: ticks every 0.2 from 0 to 1
    Snapshot shot = s.paint();
    int mid = s.px() + s.pw() / 2;
    std::vector<double> ticks;
    graph_ticks(graph_value_range(s.g), ticks);
    ASSERT_EQ(ticks.size(), 6u);
    for (std::size_t k = 1; k + 1 < ticks.size(); ++k) {
        double t = ticks[k];
        SCOPED_TRACE(t);
        int y = s.y_of(t);
        EXPECT_EQ(shot.at(mid, y), grid);
        EXPECT_EQ(shot.at(s.px() + s.pw() - 1, y), grid);
        EXPECT_NE(shot.at(mid, y - 1), grid);
        // Label ink ends 6 px left of the plot and sits on the line's level.
        Box label = bounds(shot, ink, s.g.x1, y - 12, s.g.left_margin, 20);
        ASSERT_FALSE(label.empty());
        EXPECT_LE(label.right, s.px() - 7);
        EXPECT_GE(label.right, s.px() - 9);
        EXPECT_LE(label.top, y);
        EXPECT_GE(label.bottom, y);
    }
    // The outer ticks coincide with the frame and the axis.
    EXPECT_EQ(shot.at(mid, s.py()), axis);
    EXPECT_EQ(shot.at(mid, s.ay()), axis);
}

TEST(GraphPaint, FixedEqualRangeDrawsNoGrid) {
    GraphScene s(301, 157);
    s.g.auto_range = false;
    s.g.range_min = s.g.range_max = 4;
    Snapshot shot = s.paint();
    EXPECT_EQ(shot.count(grid), 0);
    EXPECT_TRUE(bounds(shot, ink, s.g.x1, s.py(), s.g.left_margin, s.ph()).empty());
}

TEST(GraphPaint, BackgroundPlotFrameAxisAndOutline) {
    GraphScene s(263, 141);
    Snapshot shot = s.paint();
    int right = s.px() + s.pw();
    for (auto [x, y] : {std::pair{s.px(), s.py()},
                        {right, s.py()},
                        {s.px(), s.ay()},
                        {right, s.ay()},
                        {s.px(), s.py() + 50},
                        {right, s.py() + 50}})
        EXPECT_EQ(shot.at(x, y), axis) << x << "," << y;
    EXPECT_EQ(shot.at(right + 1, s.py() + 50), chart_bg);
    EXPECT_EQ(shot.at(s.px() - 1, s.py() + 50), chart_bg);
    // The outline's right and bottom edges lie one pixel outside the widget.
    for (auto [x, y] : {std::pair{s.g.x1, s.g.y1},
                        {s.g.x2, s.g.y2},
                        {s.g.x2, s.g.y1 + 70},
                        {s.g.x1 + 100, s.g.y2}})
        EXPECT_EQ(shot.at(x, y), edge) << x << "," << y;
    EXPECT_EQ(shot.at(s.g.x1 + 1, s.g.y2 - 1), chart_bg);
    EXPECT_EQ(shot.at(s.g.x2 + 1, s.g.y2 + 1), paper);
}

TEST(GraphPaint, SoftBackgroundSkipsTheFlatOutline) {
    ModernLook modern;
    GraphScene s(263, 141);
    s.scene.set.modern = modern.modern;
    Snapshot shot = s.paint();
    EXPECT_NE(shot.at(s.g.x2, s.g.y1 + 70), edge);
    EXPECT_EQ(shot.at(s.px(), s.py() + 50), axis);
}

TEST(GraphPaint, LeftMarginMakesRoomForTheWidestValueLabel) {
    struct Case {
        int width;
        double lo, hi;
        int margin;
    } cases[] = {
        {920, 0, 1, 56},               // labels of at most 3 characters keep the minimum
        {920, 1000000, 1000000.3, 94}, // "1000000.05": 80 px without a font, plus 14
        {200, 1000000, 1000000.3, 66}, // capped at a third of the width
        {150, 1000000, 1000000.3, 56}, // never below the minimum
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " px, " << c.hi);
        GraphScene s(c.width, 121, false); // no style: 8 px per character
        s.g.auto_range = false;
        s.g.range_min = c.lo;
        s.g.range_max = c.hi;
        Snapshot shot = s.paint();
        EXPECT_EQ(s.g.left_margin, c.margin);
        EXPECT_EQ(shot.at(left + c.margin, s.py() + 20), axis);
        EXPECT_NE(shot.at(left + c.margin - 1, s.py() + 20), axis);
    }
}

TEST(GraphPaint, XLabelTicksEverySlotWidthOfSamples) {
    struct Case {
        int plot, samples, stride;
    } cases[] = {
        {850, 120, 14}, // 9 slots
        {179, 10, 10},  // narrow plots get one slot
        {180, 10, 5},   // 2 slots
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "plot " << c.plot);
        GraphScene s(c.plot + 64, 121);
        graph_add_series(s.g, "", red, std::vector<double>(c.samples, 1.0));
        graph_set_labels(s.g, std::vector<std::string>(c.samples));
        Snapshot shot = s.paint();
        ASSERT_EQ(s.pw(), c.plot);
        for (int i = 0; i < c.samples; ++i)
            EXPECT_EQ(shot.at(s.x_of(i), s.ay() + 3) == axis, i % c.stride == 0) << i;
        EXPECT_NE(shot.at(s.x_of(0), s.ay() + 5), axis);
    }
}

TEST(GraphPaint, XLabelsAreCentredUnderTheirTicksAndOnlyWhereGiven) {
    GraphScene s(604, 121); // 6 slots: every sample gets a tick
    graph_add_series(s.g, "", red, {1, 2, 3, 4, 5, 6});
    graph_set_labels(s.g, {"10:00", "", "x"}); // samples 3 .. 5 have no label
    Snapshot shot = s.paint();
    auto ink_between = [&](int i) { // the band under sample i, half way to its neighbours
        int from = s.x_of(i) - 44;
        return bounds(shot, ink, from, s.ay() + 4, 88, 16);
    };
    Box first = ink_between(0);
    ASSERT_FALSE(first.empty());
    EXPECT_NEAR((first.left + first.right) / 2.0, s.x_of(0), 3);
    EXPECT_TRUE(ink_between(1).empty());
    Box third = ink_between(2);
    ASSERT_FALSE(third.empty());
    EXPECT_NEAR((third.left + third.right) / 2.0, s.x_of(2), 3);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(shot.at(s.x_of(i), s.ay() + 3) == axis, i < 3) << i;
}

int axis_run(const Snapshot& shot, int x0, int y0, int dx, int dy, int n) {
    int count = 0;
    for (int k = 0; k < n; ++k) count += shot.at(x0 + k * dx, y0 + k * dy) == axis;
    return count;
}

bool dashed(int run, int length) {
    return run > length / 3 && run < length * 2 / 3;
}

TEST(GraphPaint, CrosshairIsDashedAndOnlyInsideThePlot) {
    GraphScene inside(321, 167);
    int x = inside.px() + 100, y = inside.py() + 70;
    graph_motion(inside.g, x, y);
    Snapshot shot = inside.paint();
    int ph = inside.ph() - 1, pw = inside.pw() - 1; // interior lengths
    EXPECT_TRUE(dashed(axis_run(shot, x, inside.py() + 1, 0, 1, ph), ph));
    EXPECT_TRUE(dashed(axis_run(shot, inside.px() + 1, y, 1, 0, pw), pw));

    // Every scene below has the same plot: px .. px + pw, py .. ay.
    const int px = inside.px(), py = inside.py(), ay = inside.ay(), right = px + inside.pw();
    struct Case {
        const char* where;
        int x, y;
        bool drawn;
    } cases[] = {
        {"on the bottom-left corner", px, ay, true}, // both edges count as inside
        {"on the top-right corner", right, py, true},
        {"in the left margin", px - 1, py + 70, false},
        {"right of the plot", right + 1, py + 70, false},
        {"below the axis", px + 100, ay + 1, false},
        {"above the plot", px + 100, py - 1, false},
    };
    // With a sample under the pointer, so that its read-out shows.
    GraphScene still(321, 167);
    graph_add_series(still.g, "rx", red, {1, 2, 3, 4});
    const int unhovered = still.paint().count(axis, px + 1, py + 1, pw, ph);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        GraphScene s(321, 167);
        graph_add_series(s.g, "rx", red, {1, 2, 3, 4});
        graph_motion(s.g, c.x, c.y);
        Snapshot corner = s.paint();
        // Inside the frame only the crosshair and the read-out box add the axis colour.
        EXPECT_EQ(corner.count(axis, px + 1, py + 1, pw, ph) > unhovered, c.drawn);
    }
}

// The read-out's box as the paint places it: the outline drawn after the dashed crosshair.
Box readout_box(const Graph& g) {
    DisplayList list;
    paint_graph(g, list);
    bool crosshair = false;
    for (const DrawCommand& c : list.commands) {
        if (c.op == DrawOp::line && c.dashed) crosshair = true;
        if (crosshair && c.op == DrawOp::outline_rect)
            return Box{c.x, c.y, c.x + c.width, c.y + c.height};
    }
    return Box{};
}

TEST(GraphPaint, ReadoutBoxIsFramedFilledAndHoldsItsText) {
    for (bool at_right : {false, true}) {
        SCOPED_TRACE(at_right ? "near the right edge" : "left part");
        GraphScene s(321, 167);
        graph_add_series(s.g, "rx", red, {1, 2, 3, 4});
        graph_set_labels(s.g, {"0s", "", "", "3s"});
        int x = at_right ? s.px() + s.pw() - 3 : s.px() + 40;
        graph_motion(s.g, x, s.py() + 90);
        Snapshot shot = s.paint();
        std::string text;
        graph_readout_text(s.g, text);
        EXPECT_EQ(text, at_right ? "3s  rx 4" : "0s  rx 1");
        const Box box = readout_box(s.g);
        ASSERT_FALSE(box.empty());
        int tw = text_width(s.scene.font(), text);
        EXPECT_EQ(box.right - box.left, tw + 8);
        EXPECT_EQ(box.bottom - box.top, 16);
        if (at_right) {
            EXPECT_LT(box.right, x); // no room right of the pointer: left of it
        } else {
            EXPECT_EQ(box.left, x + 12);
        }
        EXPECT_GE(box.left, s.px());
        EXPECT_LE(box.right, s.px() + s.pw());
        EXPECT_EQ(axis_run(shot, box.left, box.top, 0, 1, 17), 17);
        EXPECT_EQ(axis_run(shot, box.right, box.top, 0, 1, 17), 17);
        EXPECT_EQ(axis_run(shot, box.left, box.top, 1, 0, tw + 9), tw + 9);
        EXPECT_EQ(axis_run(shot, box.left, box.bottom, 1, 0, tw + 9), tw + 9);
        EXPECT_EQ(shot.at(box.left + 1, box.top + 14), chart_bg);
        Box words = bounds(shot, ink, box.left + 1, box.top + 1, tw + 7, 15);
        ASSERT_FALSE(words.empty());
        EXPECT_GE(words.left, box.left + 4);
        EXPECT_LE(words.right, box.left + 4 + tw);
    }
}

TEST(GraphPaint, CandlesticksInUpAndDownColours) {
    GraphScene s(221, 157);
    GraphSeries candles;
    candles.kind = SeriesKind::candlesticks;
    candles.color = Rgb{60, 60, 60};
    candles.candles = {{1, 4, 0, 3}, {3, 3.5, 1, 1.5}};
    s.g.series.push_back(candles);
    s.g.auto_range = false; // keeps the candles clear of the legend rows
    s.g.range_min = -1;
    s.g.range_max = 8;
    Snapshot shot = s.paint();
    int bw = int(sample_width(s.g) * 0.6);
    const Rgb colours[] = {candles.up_rgb, candles.down_rgb};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Candle& c = candles.candles[i];
        int x = s.x_of(i);
        int ymid = s.y_of((c.open + c.close) / 2);
        EXPECT_EQ(shot.at(x, ymid), colours[i]);
        EXPECT_EQ(shot.at(x - bw / 2, ymid), colours[i]);
        EXPECT_EQ(shot.at(x - bw / 2 + bw - 1, ymid), colours[i]);
        EXPECT_NE(shot.at(x - bw / 2 - 1, ymid), colours[i]);
        EXPECT_NE(shot.at(x - bw / 2 + bw, ymid), colours[i]);
        EXPECT_EQ(shot.at(x, s.y_of(c.high) + 1), colours[i]); // wick
        EXPECT_EQ(shot.at(x, s.y_of(c.low) - 1), colours[i]);
        EXPECT_NE(shot.at(x + 2, s.y_of(c.high) + 1), colours[i]);
    }
}

TEST(GraphPaint, OhlcBarsTickOpenLeftAndCloseRight) {
    GraphScene s(221, 157);
    GraphSeries bars;
    bars.kind = SeriesKind::ohlc_bars;
    bars.candles = {{1, 4, 0, 3}, {3, 3.5, 1, 1.5}};
    s.g.series.push_back(bars);
    s.g.auto_range = false; // keeps the candles clear of the legend rows
    s.g.range_min = -1;
    s.g.range_max = 8;
    Snapshot shot = s.paint();
    int k = int(sample_width(s.g) * 0.35);
    const Rgb colours[] = {bars.up_rgb, bars.down_rgb};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Candle& c = bars.candles[i];
        int x = s.x_of(i);
        EXPECT_EQ(shot.at(x - k, s.y_of(c.open)), colours[i]);
        EXPECT_NE(shot.at(x + 2, s.y_of(c.open)), colours[i]);
        EXPECT_EQ(shot.at(x + k - 1, s.y_of(c.close)), colours[i]);
        EXPECT_NE(shot.at(x - 2, s.y_of(c.close)), colours[i]);
        EXPECT_EQ(shot.at(x, (s.y_of(c.high) + s.y_of(c.low)) / 2), colours[i]);
    }
}

// A point 65536 px above the plot would wrap to a 16-bit y inside it.
TEST(GraphPaint, PointsFarOutsideThePlotAreClampedNotWrapped) {
    GraphScene s(241, 157);
    s.g.auto_range = false; // 0 .. 1
    int target = s.g.y1 + 60;
    double far = 1 + (65536 - (target - s.g.y1 - 6) + 0.5) / s.ph();
    ASSERT_EQ(s.y_of(far), target - 65536);
    graph_add_series(s.g, "", red, {0.5, far, 0.5, -far});
    Snapshot shot = s.paint();
    EXPECT_NE(shot.at(s.x_of(1), target), red);
    Box row = bounds(shot, red, s.px() + 1, target, s.pw() - 1, 1);
    ASSERT_FALSE(row.empty());
    EXPECT_LE(row.left, s.x_of(0) + 2);
    EXPECT_LE(row.right, s.x_of(2) + 2); // only the two steep climbs cross this row
    EXPECT_EQ(shot.count(red, s.x_of(0) + 4, target, s.x_of(2) - s.x_of(0) - 8, 1), 0);
    // The drop to -far leaves straight down; nothing wraps back up into the legend rows.
    EXPECT_EQ(shot.count(red, s.x_of(2) + 4, s.g.y1 + 1, s.x_of(3) - s.x_of(2) - 4, 30), 0);
}

TEST(GraphPaint, HiddenGraphPaintsNothing) {
    GraphScene s(121, 81);
    s.g.visible = false;
    Snapshot shot = s.paint();
    EXPECT_EQ(shot.count(paper), shot.width() * shot.height());
}

} // namespace

namespace {

// Pixels of the colour in the window outside the rectangle (inclusive edges).
int count_outside(const Snapshot& shot, Rgb colour, int width, int height, int left, int top,
                  int right, int bottom) {
    return shot.count(colour, 0, 0, width, height) -
           shot.count(colour, left, top, right - left + 1, bottom - top + 1);
}

struct PanCase {
    const char* name;
    bool all_zero;
    int direction; // -1: dragged left, to the newest samples; +1: right, to the oldest
};

const PanCase pan_cases[] = {
    {"all zero, to the newest", true, -1},
    {"all zero, to the oldest", true, 1},
    {"data, to the newest", false, -1},
    {"data, to the oldest", false, 1},
};

class GraphPan : public ::testing::TestWithParam<PanCase> {};

// Every frame of a drag over a zoomed view keeps the series inside the plot: nothing is left
// outside it, where no later paint of the graph would clear it.
TEST_P(GraphPan, LeavesNoSeriesOutsideThePlotNorTickBesideTheGraph) {
    const PanCase& c = GetParam();
    GraphScene s(401, 181);
    s.g.from_zero = true;
    std::vector<double> rx(40), tx(40);
    for (int i = 0; i < 40; ++i) {
        rx[i] = c.all_zero ? 0 : (i * 7) % 11;
        tx[i] = c.all_zero ? 0 : (i % 3) * 4.5;
    }
    graph_add_series(s.g, "rx", red, rx);
    graph_add_series(s.g, "tx", blue, tx);
    std::vector<std::string> labels(40);
    for (int i = 0; i < 40; i += 2) labels[i] = std::to_string(i) + "s";
    graph_set_labels(s.g, labels);
    s.g.view_count = 5.5;
    s.g.view_start = c.direction < 0 ? 10.25 : 24.75;
    s.paint();
    const int y = s.py() + s.ph() / 2;
    ASSERT_TRUE(graph_press(s.g, s.px() + s.pw() / 2, y, Button1));
    for (int step = 1; step <= 60; ++step) {
        graph_motion(s.g, s.px() + s.pw() / 2 + c.direction * step * 37, y);
        paint_graph(s.g);
    }
    graph_release(s.g);
    Snapshot shot = s.paint();
    EXPECT_DOUBLE_EQ(s.g.view_start, c.direction < 0 ? 40 - 5.5 : 0) << "panned to the end";
    const int width = 401 + 20, height = 181 + 20;
    for (Rgb colour : {red, blue}) {
        EXPECT_EQ(
            count_outside(shot, colour, width, height, s.px(), s.py(), s.px() + s.pw(), s.ay()), 0);
        EXPECT_GT(shot.count(colour, s.px(), s.py(), s.pw(), s.ph()), 0);
    }
    // Nor is an x tick or label of a sample panned out of the plot drawn beside the graph.
    for (Rgb colour : {axis, ink})
        EXPECT_EQ(
            count_outside(shot, colour, width, height, s.g.x1, s.g.y1, s.g.x2 - 1, s.g.y2 - 1), 0);
}

INSTANTIATE_TEST_SUITE_P(Ends, GraphPan, ::testing::ValuesIn(pan_cases),
                         [](const auto& info) { return case_name(info.param.name); });

} // namespace

// A line running through the legend passes under it: the legend's box in the graph's face,
// framed in the axis colour, shows only its swatches in the series' colours.
TEST(GraphPaint, TheLegendSitsOnTheGraphsFace) {
    GraphScene s(401, 181);
    s.g.from_zero = true;
    graph_add_series(s.g, "rx", red, std::vector<double>(20, 10)); // just below the plot's top
    graph_add_series(s.g, "tx", blue, std::vector<double>(20, 9.5));
    Snapshot shot = s.paint();
    const Box legend = legend_box(s.g);
    ASSERT_FALSE(legend.empty());
    ASSERT_LE(legend.top, s.y_of(10));
    ASSERT_GE(legend.bottom, s.y_of(9.5)) << "both lines run through the legend's rows";
    const int w = legend.right - legend.left + 1, h = legend.bottom - legend.top + 1;
    EXPECT_EQ(axis_run(shot, legend.left, legend.top, 1, 0, w), w);
    EXPECT_EQ(axis_run(shot, legend.left, legend.bottom, 1, 0, w), w);
    EXPECT_EQ(axis_run(shot, legend.left, legend.top, 0, 1, h), h);
    EXPECT_EQ(axis_run(shot, legend.right, legend.top, 0, 1, h), h);
    // The swatches: two pixels high from x + 8 to x + 26, 4 above each baseline.
    const int swatch_left = s.px() + 8, swatch_width = 26 - 8 + 1;
    for (auto [colour, baseline] : {std::pair{red, s.g.y1 + 22}, std::pair{blue, s.g.y1 + 38}}) {
        const int in_box = shot.count(colour, legend.left, legend.top, w, h);
        const int swatch = shot.count(colour, swatch_left, baseline - 6, swatch_width, 4);
        EXPECT_GT(swatch, 0);
        EXPECT_EQ(in_box, swatch) << "a line shows through the legend";
    }
    EXPECT_EQ(shot.at(legend.right - 2, s.y_of(10)), chart_bg);
    // Right of the legend the lines run on.
    EXPECT_TRUE(near(shot, legend.right + 20, s.y_of(10), red));
}
