// The value labels beside the plot: at the window's default graph height each grid line has
// its label; on a lower plot, where they would run into each other, some are left out, and
// those drawn never overlap.
#include <gtest/gtest.h>

#include "tests/toolkit/widgets/text_ink.h"
#include "toolkit/widgets/graph.h"

#include <vector>

using namespace widget_test;

namespace {

constexpr Rgb chart_bg{252, 251, 236};
constexpr Rgb grid{205, 215, 225};
constexpr Rgb axis{95, 105, 115};

// The heights of the runs of rows that hold label ink left of the plot.
std::vector<int> label_runs(const Snapshot& shot, const Graph& g) {
    std::vector<int> runs;
    int run = 0;
    for (int y = g.y1 + 1; y < g.y2 - g.axis_band; ++y) {
        bool ink = false;
        for (int x = g.x1 + 2; x < g.x1 + g.left_margin - 2 && !ink; ++x) {
            const Rgb c = shot.at(x, y);
            ink = !(c == chart_bg) && !(c == grid);
        }
        if (ink) {
            ++run;
        } else if (run > 0) {
            runs.push_back(run);
            run = 0;
        }
    }
    if (run > 0) runs.push_back(run);
    return runs;
}

TEST(GraphAxisLabels, LabelsNeverOverlapAndTheDefaultHeightShowsThemAll) {
    struct Case {
        int height;
        std::vector<double> values;
        bool all_labelled;
    };
    const std::vector<double> rising{0, 37, 100, 12}, flat{0, 0};
    const Case cases[] = {{220, rising, true},
                          {120, rising, true},
                          {60, rising, false},
                          {220, flat, true},
                          {120, flat, false}}; // flat: eleven lines
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        Scene scene(960, c.height + 20);
        Graph g;
        create_graph(g, scene.win.display(), scene.set.screen, scene.win.window(), scene.win.gc(),
                     &scene.set, 10, 10, 920, c.height);
        graph_clear_series(g);
        graph_set_labels(g, {});
        g.bg_rgb = chart_bg;
        g.grid_rgb = grid;
        g.axis_rgb = axis;
        graph_add_series(g, "", Rgb{200, 30, 30}, c.values);
        paint_graph(g);
        Snapshot shot(scene.win);
        std::vector<double> ticks;
        graph_ticks(graph_value_range(g), ticks);
        const std::vector<int> runs = label_runs(shot, g);
        const int line = scene.font()->ascent + scene.font()->descent;
        for (int run : runs) EXPECT_LE(run, line) << "two labels ran into each other";
        if (c.all_labelled)
            EXPECT_EQ(runs.size(), ticks.size());
        else
            EXPECT_LT(runs.size(), ticks.size());
        EXPECT_GE(runs.size(), 2u);
    }
}

} // namespace
