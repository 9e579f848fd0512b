// The graph's paint as display-list commands, state by state, in the fixture's style (the 7 x 13
// font) without the modern style.
#include <gtest/gtest.h>

#include "tests/toolkit/widgets/text_ink.h"
#include "toolkit/render/xrenderer.h"
#include "toolkit/widgets/graph.h"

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

std::vector<DrawCommand> commands_of(const DisplayList& list, DrawOp op) {
    std::vector<DrawCommand> found;
    for (const DrawCommand& c : list.commands)
        if (c.op == op) found.push_back(c);
    return found;
}

std::vector<std::string> texts_of(const DisplayList& list) {
    std::vector<std::string> found;
    for (const DrawCommand& c : list.commands)
        if (c.op == DrawOp::text) found.emplace_back(command_text(list, c));
    return found;
}

// A 400 x 200 graph at (10, 20) without demo content, in the fixture colours.
struct GraphList {
    Scene scene{440, 240};
    Graph g;
    DisplayList list;
    GraphList() {
        create_graph(g, scene.win.display(), scene.set.screen, scene.win.window(), scene.win.gc(),
                     &scene.set, 10, 20, 400, 200);
        graph_clear_series(g);
        graph_set_labels(g, {});
        g.bg_rgb = chart_bg;
        g.grid_rgb = grid;
        g.axis_rgb = axis;
    }
    void paint() {
        g.left_margin = graph_left_margin(g);
        clear_display_list(list);
        paint_graph(g, list);
    }
};

void two_series(Graph& g) {
    graph_add_series(g, "rx", red, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    graph_add_series(g, "tx", blue, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0});
}

struct StateCase {
    const char* name;
    std::function<void(Graph&)> change;
    std::function<void(const GraphList&)> check;
};

const StateCase state_cases[] = {
    {"empty: panel first, its flat outline last, grid and frame between", nullptr,
     [](const GraphList& s) {
         const DisplayList& l = s.list;
         ASSERT_GE(l.commands.size(), 3u);
         EXPECT_EQ(l.commands.front().op, DrawOp::panel);
         EXPECT_EQ(l.commands.front().colour, chart_bg);
         EXPECT_EQ(l.commands.back().op, DrawOp::panel_outline);
         EXPECT_EQ(l.commands.back().colour, edge);
         EXPECT_TRUE(commands_of(l, DrawOp::polyline).empty());
         std::vector<DrawCommand> frames = commands_of(l, DrawOp::outline_rect);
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
         EXPECT_EQ(lines[0].point_count, 10u);
         EXPECT_EQ(lines[0].line_width, 2);
         int depth = 0;
         for (const DrawCommand& c : l.commands) {
             if (c.op == DrawOp::clip_push) ++depth;
             if (c.op == DrawOp::clip_pop) --depth;
             if (c.op == DrawOp::polyline) {
                 EXPECT_EQ(depth, 1);
             }
         }
         EXPECT_EQ(depth, 0);
     }},
    {"a hovered plot: a dashed crosshair and a boxed read-out",
     [](Graph& g) {
         two_series(g);
         g.hovering = true;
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
         EXPECT_EQ(dashed, 2);
         EXPECT_EQ(commands_of(s.list, DrawOp::outline_rect).size(), 2u); // frame, read-out box
     }},
    {"a pointer left of the plot: no crosshair",
     [](Graph& g) {
         two_series(g);
         g.hovering = true;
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
         candles.candles = {{1, 3, 0, 2}, {2, 2.5, 0.5, 1}};
         g.series.push_back(candles);
     },
     [](const GraphList& s) {
         std::vector<DrawCommand> bodies = commands_of(s.list, DrawOp::fill_rect);
         ASSERT_EQ(bodies.size(), 2u);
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
    SCOPED_TRACE(describe(s.list));
    c.check(s);
}

INSTANTIATE_TEST_SUITE_P(States, GraphDisplayList, ::testing::ValuesIn(state_cases),
                         [](const auto& info) { return case_name(info.param.name); });

TEST(GraphDisplayListText, LegendNamesEachSeriesWithItsNewestValue) {
    GraphList s;
    two_series(s.g);
    s.paint();
    std::vector<std::string> texts = texts_of(s.list);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "rx 9"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "tx 0"), texts.end());
}

} // namespace
