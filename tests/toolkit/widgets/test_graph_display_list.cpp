// The graph's paint as display-list commands, state by state, in the fixture's style (the 7 x 13
// font) without the modern style.
#include <gtest/gtest.h>

#include "tests/toolkit/widgets/text_ink.h"
#include "toolkit/render/xrenderer.h"
#include "toolkit/widgets/graph.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace widget_test;

namespace {

constexpr Rgb chart_bg{252, 251, 236};
constexpr Rgb grid{205, 215, 225};
constexpr Rgb axis{95, 105, 115};
constexpr Rgb red{200, 30, 30};
constexpr Rgb blue{30, 80, 200};

// Returns copies in paint order. A command's points and text are looked up through its list, so
// the list must still be there, unchanged, when they are asked for.
std::vector<DrawCommand> commands_of(const DisplayList& list, DrawOp op) {
    std::vector<DrawCommand> found;
    for (const DrawCommand& c : list.commands)
        if (c.op == op) found.push_back(c);
    return found;
}

// The strings are copied out of the list, so they stay valid when it is cleared for another paint.
std::vector<std::string> texts_of(const DisplayList& list) {
    std::vector<std::string> found;
    for (const DrawCommand& c : list.commands)
        if (c.op == DrawOp::text) found.emplace_back(command_text(list, c));
    return found;
}

// A 400 x 200 graph at (10, 20) without demo content, in the fixture colours.
struct GraphList {
    // Declared before the graph, so the connection, window and style it is created with exist
    // first and are destroyed after it.
    Scene scene{440, 240};
    Graph g;
    DisplayList list;
    GraphList() {
        create_graph(g, scene.win.display(), scene.set.screen, scene.win.window(), scene.win.gc(),
                     &scene.set, 10, 20, 400, 200);
        // create_graph fills in demo series and labels; both go, so each case sees only what it
        // adds.
        graph_clear_series(g);
        graph_set_labels(g, {});
        // Set after create_graph, which chooses these colours itself and would overwrite earlier
        // ones.
        g.bg_rgb = chart_bg;
        g.grid_rgb = grid;
        g.axis_rgb = axis;
    }
    // May be called again after a change: the margin is worked out afresh from the graph as it
    // then stands, and the list is emptied so that it holds the commands of one paint only.
    void paint() {
        g.left_margin = graph_left_margin(g);
        clear_display_list(list);
        paint_graph(g, list);
    }
};

// One series rises and the other falls, so their newest values differ: 9 for "rx" and 0 for "tx".
void two_series(Graph& g) {
    graph_add_series(g, "rx", red, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    graph_add_series(g, "tx", blue, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0});
}

// change runs before the paint and may be null; check gets the whole fixture, so it can read the
// graph as well as the list.
struct StateCase {
    const char* name;
    std::function<void(Graph&)> change;
    std::function<void(const GraphList&)> check;
};

const StateCase state_cases[] = {
    {"empty: panel first, its flat outline last, grid and frame between", nullptr,
     [](const GraphList& s) {
         const DisplayList& l = s.list;
         // An assertion that stops the check, because front() and back() of an empty vector are
         // undefined.
         ASSERT_GE(l.commands.size(), 3u);
         EXPECT_EQ(l.commands.front().op, DrawOp::panel);
         EXPECT_EQ(l.commands.front().colour, chart_bg);
         EXPECT_EQ(l.commands.back().op, DrawOp::panel_outline);
         EXPECT_EQ(l.commands.back().colour, edge);
         EXPECT_TRUE(commands_of(l, DrawOp::polyline).empty());
         std::vector<DrawCommand> frames = commands_of(l, DrawOp::outline_rect);
         // The plot's frame is the only outlined rectangle: without series there is no legend box,
         // and without a pointer no read-out.
         ASSERT_EQ(frames.size(), 1u);
         EXPECT_EQ(frames[0].colour, axis);
     }},
    {"two line series: one polyline each, in their colours, inside one clip",
     [](Graph& g) { two_series(g); },
     [](const GraphList& s) {
         const DisplayList& l = s.list;
         std::vector<DrawCommand> lines = commands_of(l, DrawOp::polyline);
         ASSERT_EQ(lines.size(), 2u);
         EXPECT_EQ(lines[0].colour, red);
         EXPECT_EQ(lines[1].colour, blue);
         // One point for each of the ten samples, as the full view shows them all.
         EXPECT_EQ(lines[0].point_count, 10u);
         EXPECT_EQ(lines[0].line_width, 2);
         // Walks the list as a painter would, keeping the number of clips in force. Exactly 1 at a
         // polyline means it is neither drawn unclipped nor inside a second, nested clip.
         int depth = 0;
         for (const DrawCommand& c : l.commands) {
             if (c.op == DrawOp::clip_push) ++depth;
             if (c.op == DrawOp::clip_pop) --depth;
             if (c.op == DrawOp::polyline) {
                 EXPECT_EQ(depth, 1);
             }
         }
         // Every push has its pop, so no clip is left on for what is painted later.
         EXPECT_EQ(depth, 0);
     }},
    {"a hovered plot: a dashed crosshair and a boxed read-out",
     [](Graph& g) {
         two_series(g);
         g.hovering = true;
         // The graph covers x 10 to 410 and y 20 to 220, so (200, 100) is well within the plot.
         g.hover_x = 200;
         g.hover_y = 100;
     },
     [](const GraphList& s) {
         int dashed = 0;
         for (const DrawCommand& c : commands_of(s.list, DrawOp::line))
             if (c.dashed) {
                 ++dashed;
                 EXPECT_EQ(c.colour, axis);
             }
         // One line for each direction. Lines that are not dashed, such as the grid's, are passed
         // over by the loop.
         EXPECT_EQ(dashed, 2);
         // The plot's frame, the legend's box, the read-out's box.
         EXPECT_EQ(commands_of(s.list, DrawOp::outline_rect).size(), 3u);
     }},
    {"a pointer left of the plot: no crosshair",
     [](Graph& g) {
         two_series(g);
         g.hovering = true;
         // x 12 is inside the graph, which starts at 10, but still in the label margin. So
         // hovering alone must not bring up the crosshair.
         g.hover_x = 12;
         g.hover_y = 100;
     },
     [](const GraphList& s) {
         for (const DrawCommand& c : commands_of(s.list, DrawOp::line)) EXPECT_FALSE(c.dashed);
     }},
    {"candlesticks: wicks and bodies in the up and down colours, inside the clip",
     [](Graph& g) {
         GraphSeries candles;
         candles.kind = SeriesKind::candlesticks;
         // The order is open, high, low, close: the first candle rises from 1 to 2 and the second
         // falls from 2 to 1, giving one body in each colour.
         candles.candles = {{1, 3, 0, 2}, {2, 2.5, 0.5, 1}};
         g.series.push_back(candles);
     },
     [](const GraphList& s) {
         std::vector<DrawCommand> bodies = commands_of(s.list, DrawOp::fill_rect);
         // Rectangles filled in the chart's background colour are not candle bodies, so they are
         // dropped before counting.
         std::erase_if(bodies, [](const DrawCommand& c) { return c.colour == chart_bg; });
         ASSERT_EQ(bodies.size(), 2u);
         // These are the up and down colours a GraphSeries has by default; the case sets neither.
         EXPECT_EQ(bodies[0].colour, (Rgb{0, 150, 0}));
         EXPECT_EQ(bodies[1].colour, (Rgb{200, 30, 30}));
     }},
    {"hidden: nothing", [](Graph& g) { g.visible = false; },
     [](const GraphList& s) { EXPECT_TRUE(s.list.commands.empty()); }},
};

class GraphDisplayList : public ::testing::TestWithParam<StateCase> {};

TEST_P(GraphDisplayList, GivesTheCommands) {
    const StateCase& c = GetParam();
    GraphList s;
    ASSERT_NE(s.scene.font(), nullptr);
    if (c.change) c.change(s.g);
    s.paint();
    // The lambda's failures carry the painted list with them, as the trace is in force while check
    // runs.
    SCOPED_TRACE(describe(s.list));
    c.check(s);
}

INSTANTIATE_TEST_SUITE_P(States, GraphDisplayList, ::testing::ValuesIn(state_cases),
                         [](const auto& info) { return case_name(info.param.name); });

TEST(GraphDisplayListText, LegendNamesEachSeriesWithItsNewestValue) {
    GraphList s;
    two_series(s.g);
    s.paint();
    // Only presence is looked for, since the axis labels are in the same list of texts.
    std::vector<std::string> texts = texts_of(s.list);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "rx 9"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "tx 0"), texts.end());
}

} // namespace

namespace {

// The points sample j's series draw at, and the read-out's box, from the list.
struct Readout {
    // Of several texts after the crosshair's first line, the last one is kept.
    std::string text;
    int x = 0, y = 0, width = -1, height = -1; // the box
};

// Relies on paint order: the read-out comes after the crosshair's dashed lines, while the legend
// and the axis labels come before them. Without a dashed line the result keeps its empty text and
// a width of -1.
Readout readout_of(const DisplayList& list) {
    Readout r;
    bool crosshair = false;
    for (const DrawCommand& c : list.commands) {
        if (c.op == DrawOp::line && c.dashed) crosshair = true;
        if (!crosshair) continue;
        // The negative width marks a box not yet found, so only the first outline after the
        // crosshair is taken.
        if (c.op == DrawOp::outline_rect && r.width < 0) {
            r.x = c.x;
            r.y = c.y;
            r.width = c.width;
            r.height = c.height;
        }
        if (c.op == DrawOp::text) r.text = command_text(list, c);
    }
    return r;
}

// One pointer position over two series, with the read-out it must bring up. Shares rather than
// pixels keep the cases independent of the margin, which depends on the labels.
struct ReadoutCase {
    const char* name;
    std::vector<double> rx, tx;
    int x_share, y_share; // the pointer, in hundredths of the plot's width and height
    const char* text;
};

// Ten samples a second apart: the newest is "now".
const ReadoutCase readout_cases[] = {
    {"low points: the box above them",
     {1, 1, 1, 1, 1, 1, 1, 1, 1, 10},
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     25,
     50,
     "-7 s  rx 1  tx 0"},
    {"high points: the box below them",
     {9, 9, 10, 9, 9, 9, 9, 9, 9, 9},
     {8, 8, 8, 8, 8, 8, 8, 8, 8, 8},
     25,
     10,
     "-7 s  rx 10  tx 8"},
    {"points far apart: below both",
     {0, 0, 0, 0, 0, 10, 0, 0, 0, 0},
     {0, 0, 0, 0, 0, 0.5, 0, 0, 0, 0},
     55,
     90,
     "-4 s  rx 10  tx 0.5"},
    {"the newest sample at the right edge: the box left of the pointer",
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     99,
     50,
     "now  rx 9  tx 0"},
    {"an all-zero graph", std::vector<double>(10, 0), std::vector<double>(10, 0), 50, 50,
     "-4 s  rx 0  tx 0"},
};

class GraphReadoutList : public ::testing::TestWithParam<ReadoutCase> {};

// The pointer's share picks the sample: 25 hundredths of ten samples is 2.5, so sample 2, which is
// 9 - 2 = 7 seconds older than the newest and reads "-7 s".
TEST_P(GraphReadoutList, NamesTheSampleAndCoversNoneOfItsPoints) {
    const ReadoutCase& c = GetParam();
    GraphList s;
    s.g.from_zero = true;
    // One second per sample makes the read-out start with the sample's age.
    s.g.sample_seconds = 1;
    graph_add_series(s.g, "rx", red, c.rx);
    graph_add_series(s.g, "tx", blue, c.tx);
    // The plot's left edge and width follow from the margin, so it has to be settled before px and
    // pw are taken. paint works it out again from the same series.
    s.g.left_margin = graph_left_margin(s.g);
    const int px = s.g.x1 + s.g.left_margin, pw = plot_width(s.g);
    // The plot keeps 6 pixels clear at the top and 6 above the axis band, hence 12 in the height.
    const int py = s.g.y1 + 6, ph = s.g.y2 - s.g.y1 - s.g.axis_band - 12;
    s.g.hovering = true;
    s.g.hover_x = px + pw * c.x_share / 100;
    s.g.hover_y = py + ph * c.y_share / 100;
    s.paint();
    SCOPED_TRACE(describe(s.list));
    const Readout r = readout_of(s.list);
    EXPECT_EQ(r.text, c.text);
    // A width still at -1 means no box was found, and the bounds below would say nothing.
    ASSERT_GE(r.width, 0);
    EXPECT_GE(r.x, px);
    EXPECT_LE(r.x + r.width, px + pw);
    EXPECT_GE(r.y, py);
    EXPECT_LE(r.y + r.height, py + ph);
    // Sample j's points, as the polylines give them.
    const long j = long((s.g.hover_x - px) / sample_width(s.g));
    for (const DrawCommand& line : commands_of(s.list, DrawOp::polyline)) {
        // The sample number can index the points directly because the full view starts at sample 0
        // and each sample has one point.
        const ListPoint p = command_points(s.list, line)[std::size_t(j)];
        // The edges count as covered, so a point lying just on the box's outline fails too.
        EXPECT_FALSE(p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height)
            << "covers the point at " << p.x << "," << p.y;
    }
}

INSTANTIATE_TEST_SUITE_P(Pointers, GraphReadoutList, ::testing::ValuesIn(readout_cases),
                         [](const auto& info) { return case_name(info.param.name); });

// No label of the y axis reads "-0", in any view of a graph of counts.
TEST(GraphDisplayListText, NoAxisLabelHasASignOfZero) {
    // One series is all zeros and the other mostly so, with values that put windows of quite
    // different heights above zero.
    const std::vector<std::vector<double>> series = {std::vector<double>(40, 0),
                                                     {0, 0, 3, 0, 0, 0, 0, 12, 0, 0, 0, 0.5, 0, 0}};
    for (const std::vector<double>& values : series)
        for (double start : {0.0, 3.5, 1e9}) {
            SCOPED_TRACE(start);
            GraphList s;
            s.g.from_zero = true;
            graph_add_series(s.g, "rx", red, values);
            s.g.view_count = 5;
            // The view must not start past the last five samples: 1e9 becomes 35 for the 40 values
            // and 9 for the 14. The 5.0 makes the subtraction one of doubles; 3.5 begins the view
            // between two samples.
            s.g.view_start = std::min(start, values.size() - 5.0);
            s.paint();
            std::vector<std::string> texts = texts_of(s.list);
            EXPECT_EQ(std::count(texts.begin(), texts.end(), "-0"), 0) << describe(s.list);
            // The legend's text carries the series name, as in "rx 0", so a bare "0" can only be
            // the axis label, and it must be there once.
            EXPECT_EQ(std::count(texts.begin(), texts.end(), "0"), 1) << describe(s.list);
        }
}

// Off the graph or out of the window the crosshair and its read-out go.
TEST(GraphDisplayListText, LeavingTakesTheCrosshairAway) {
    // The two ways a pointer goes: an explicit leave, which reports that it took something away,
    // and a motion to a place 3 pixels right of the graph.
    struct Case {
        const char* name;
        std::function<void(Graph&)> leave;
    } cases[] = {
        {"out of the window", [](Graph& g) { EXPECT_TRUE(graph_leave(g)); }},
        {"off the graph", [](Graph& g) { graph_motion(g, g.x2 + 3, g.y1 + 50); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphList s;
        two_series(s.g);
        graph_motion(s.g, 200, 100);
        s.paint();
        // Makes sure there was a read-out to lose; otherwise the checks after leaving would pass
        // on a graph that never had one.
        ASSERT_FALSE(readout_of(s.list).text.empty());
        c.leave(s.g);
        s.paint();
        for (const DrawCommand& line : commands_of(s.list, DrawOp::line)) EXPECT_FALSE(line.dashed);
        // After either way out the graph holds no hover state, so a further leave reports false.
        EXPECT_FALSE(graph_leave(s.g)) << "nothing left to take away";
    }
}

} // namespace
