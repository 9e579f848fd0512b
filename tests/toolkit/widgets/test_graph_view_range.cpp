// The automatic y range after the view was panned or zoomed takes in exactly the samples of the
// view: from floor(view_start) up to but not including ceil(view_start + count), whatever lies
// just outside. No display needed.
#include <gtest/gtest.h>

#include "toolkit/widgets/graph.h"

#include <X11/keysym.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

// Few enough samples that a view of 10 leaves some out on both sides once it has moved.
constexpr int samples = 40;
constexpr double base = 1, spike = 100;

// A 1000 px plot over 40 samples of 1, one of them a spike, with the view moved by `move`.
Graph moved_graph(int spike_at, const std::function<void(Graph&)>& move) {
    Graph g;
    // The width is the 1000 px plot plus 56 and 8 px beside it, so a sample takes 25 px in the
    // full view and 100 px once view_count is 10.
    create_graph(g, nullptr, 0, 0, nullptr, nullptr, 7, 3, 1000 + 56 + 8, 151);
    // Leaves the series added below as the only one whose values can enter the range.
    graph_clear_series(g);
    std::vector<double> values(samples, base);
    // An index outside 0 to 39, such as -1, leaves the series flat.
    if (spike_at >= 0 && spike_at < samples) values[spike_at] = spike;
    graph_add_series(g, "rx", Rgb{200, 30, 30}, values);
    g.focused = true;
    move(g);
    return g;
}

int plot_x(const Graph& g, double share) {
    return g.x1 + g.left_margin + int(share * plot_width(g));
}

} // namespace

TEST(GraphViewRange, OnlyTheSamplesOfAPannedOrZoomedViewCount) {
    struct Case {
        const char* name;
        std::function<void(Graph&)> move;
    };
    const Case cases[] = {
        {"panned right by keys",
         [](Graph& g) {
             g.view_count = 10;
             graph_key(g, XK_Right);
             graph_key(g, XK_Right);
             graph_key(g, XK_Right);
         }},
        {"panned back left by a key",
         [](Graph& g) {
             g.view_count = 10;
             g.view_start = 20;
             graph_key(g, XK_Left);
         }},
        {"dragged by a fraction of a sample",
         [](Graph& g) {
             g.view_count = 10;
             int x = plot_x(g, 0.5);
             graph_press(g, x, 50, Button1);
             // 237 px at 100 px a sample is 2.37 samples. From a start of 0 the view becomes 2.37
             // to 12.37, so floor and ceil have to widen it to samples 2 to 12.
             graph_motion(g, x - 237, 50);
             graph_release(g);
         }},
        {"zoomed in by the wheel",
         [](Graph& g) {
             graph_press(g, plot_x(g, 0.5), 50, Button4);
             graph_press(g, plot_x(g, 0.5), 50, Button4);
         }},
        {"zoomed in by keys, then panned",
         [](Graph& g) {
             graph_key(g, XK_plus);
             graph_key(g, XK_plus);
             graph_key(g, XK_Right);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A graph without a spike replays the move to find where the view ends up. Each spike
        // below gets a fresh graph and the same move, so the view must not depend on the values.
        Graph view = moved_graph(-1, c.move);
        long first = long(std::floor(view.view_start));
        long last = long(std::ceil(view.view_start + visible_count(view)));
        ASSERT_GE(first, 1) << "the case must leave a sample left of the view";
        ASSERT_LT(last, samples) << "the case must leave a sample right of the view";
        struct Spike {
            long at;
            bool counts;
        };
        // Probes both sides of each edge: for a view of 2.37 to 12.37, first is 2 and last is 13,
        // so spikes at 2 and 12 count and those at 1 and 13 do not.
        for (Spike s : {Spike{first - 1, false}, Spike{first, true}, Spike{last - 1, true},
                        Spike{last, false}}) {
            GraphRange r = graph_value_range(moved_graph(int(s.at), c.move));
            // Samples of 1 alone keep the top far below 100. The strict comparison also asks for
            // some room above a spike that counts.
            EXPECT_EQ(r.hi > spike, s.counts) << "spike at " << s.at << " of " << first << ".."
                                              << last << ": " << r.lo << ", " << r.hi;
        }
    }
}
