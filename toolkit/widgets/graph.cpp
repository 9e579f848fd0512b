/*
 * Holds series of samples and a view on them, and answers zoom, pan and hover input. The view is
 * view_start and view_count, both in samples and possibly fractional; a view_count of 0 stands for
 * the whole history, which visible_count resolves. Wheel, keys and drags change the view within
 * the data and then report it through on_view_changed, with sample_width turning pixels into
 * samples. When the data changes in length, graph_keep_view takes the earlier length and holds the
 * view on the same samples.
 */
#include "toolkit/widgets/graph.h"

#include "toolkit/render/theme.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double min_visible = 5;   // zoom never shows fewer samples
constexpr double zoom_in = 0.8;     // wheel up and "+"
constexpr double zoom_out = 1.25;   // wheel down and "-"
constexpr double key_pan = 0.1;     // arrow keys move by this share of the view
constexpr double range_pad = 0.06;  // share of the data span added above and below
constexpr double flat_pad = 1e-9;   // keeps a flat window from being an empty range
constexpr double span_limit = 1e15; // view positions beyond this are nonsense; keeps casts sane
constexpr double view_edge_slack = 1e-6; // a view ending this close to the newest sample shows it

constexpr int demo_candles = 48;
constexpr uint32_t demo_seed = 12345;
constexpr int demo_first_minute = 570; // 9:30
constexpr int demo_minute_step = 30;

// The classic C library generator, so the demo looks the same everywhere.
struct DemoRandom {
    uint32_t state = demo_seed;
    double next() {
        // Unsigned arithmetic wraps by the language's rules, so the sequence is the same on each
        // machine. The 15 bits taken below reach 32767, so a result of exactly 1 is possible.
        state = state * 1103515245u + 12345u;
        return ((state >> 16) & 0x7fff) / 32767.0;
    }
};

std::vector<Candle> demo_candle_data() {
    std::vector<Candle> candles;
    candles.reserve(demo_candles);
    DemoRandom random;
    double open = 100;
    for (int i = 0; i < demo_candles; ++i) {
        Candle c;
        c.open = open;
        // Each candle opens at the previous close. Subtracting 0.46 instead of 0.5 makes the steps
        // run from -1.84 to 2.16, a mean rise of 0.16 per candle.
        c.close = open + (random.next() - 0.46) * 4;
        c.high = std::max(c.open, c.close) + random.next() * 1.2;
        c.low = std::min(c.open, c.close) - random.next() * 1.2;
        candles.push_back(c);
        open = c.close;
    }
    return candles;
}

std::vector<double> moving_average(const std::vector<Candle>& candles, int window) {
    std::vector<double> mean(candles.size());
    for (std::size_t i = 0; i < candles.size(); ++i) {
        // The first samples have fewer predecessors than the window, and an unsigned subtraction
        // would wrap there. With a window of 5, sample 2 averages samples 0 to 2 and sample 6
        // averages 2 to 6; the divisor is the number really summed.
        std::size_t from = i >= std::size_t(window - 1) ? i - (window - 1) : 0;
        double sum = 0;
        for (std::size_t k = from; k <= i; ++k) sum += candles[k].close;
        mean[i] = sum / double(i - from + 1);
    }
    return mean;
}

std::vector<std::string> clock_labels(int count) {
    std::vector<std::string> labels;
    labels.reserve(count);
    for (int i = 0; i < count; ++i) {
        int t = demo_first_minute + i * demo_minute_step;
        char buf[16];
        std::snprintf(buf, sizeof buf, "%d:%02d", t / 60, t % 60);
        labels.emplace_back(buf);
    }
    return labels;
}

void add_demo_content(Graph& graph) {
    GraphSeries demo;
    demo.name = "DEMO";
    demo.color = Rgb{60, 60, 60};
    demo.kind = SeriesKind::candlesticks;
    demo.candles = demo_candle_data();
    GraphSeries average;
    average.name = "MA(5)";
    average.color = Rgb{230, 126, 34};
    // Has to be computed before the candles are moved into the graph below, which leaves demo
    // without them.
    average.values = moving_average(demo.candles, 5);
    graph.series.push_back(std::move(demo));
    graph.series.push_back(std::move(average));
    graph.x_labels = clock_labels(demo_candles);
}

int series_length(const GraphSeries& s) {
    return int(std::max(s.values.size(), s.candles.size()));
}

// Upper bound of view_start that still fills the view.
double last_start(const Graph& graph) {
    // With 100 samples and 30 visible this is 70; with the whole history visible it is 0, so there
    // is nowhere to pan.
    return std::max(longest_series(graph) - visible_count(graph), 0.0);
}

// Reports the count in effect, because view_count itself may be 0. It runs after the new view is
// stored, so the callback gets the new values.
void view_changed(Graph& graph) {
    if (graph.on_view_changed) graph.on_view_changed(graph.view_start, visible_count(graph));
}

} // namespace

void create_graph(Graph& graph, Display* display, int screen, Window window, GC gc,
                  StyleSet* styles, int x, int y, int width, int height) {
    init_widget(graph, display, screen, window, gc, styles, x, y, width, height, "XGraph", "Graph");
    const Theme* theme = widget_theme(graph);
    graph.series.clear();
    graph.x_labels.clear();
    graph.view_start = 0;
    graph.view_count = 0;
    graph.auto_range = true;
    graph.from_zero = false;
    graph.sample_seconds = 0;
    graph.range_min = 0;
    graph.range_max = 1;
    graph.min_left_margin = 56;
    graph.left_margin = 56;
    graph.axis_band = 20;
    graph.dragging = false;
    graph.drag_x = 0;
    graph.drag_start = 0;
    graph.hovering = false;
    graph.hover_x = 0;
    graph.hover_y = 0;
    graph.bg_rgb = theme_or(theme, slot_background, Rgb{255, 255, 255});
    graph.grid_rgb = theme_or(theme, slot_border, Rgb{225, 225, 225});
    graph.axis_rgb = theme_or(theme, slot_muted, Rgb{150, 150, 150});
    graph.on_view_changed = nullptr;
    // Stays until the owner calls graph_clear_series; graph_add_series only appends beside it.
    add_demo_content(graph);
}

void graph_add_series(Graph& graph, std::string name, Rgb color,
                      const std::vector<double>& values) {
    GraphSeries s;
    s.name = std::move(name);
    s.color = color;
    s.values = values;
    graph.series.push_back(std::move(s));
}

void graph_clear_series(Graph& graph) {
    // The view and the labels are kept, so a refill can hold its place through graph_keep_view.
    graph.series.clear();
}

void graph_set_labels(Graph& graph, std::vector<std::string> labels) {
    graph.x_labels = std::move(labels);
}

void graph_reset_view(Graph& graph) {
    graph.view_start = 0;
    graph.view_count = 0;
}

// Call it after the series have changed: previous_length is the length before, dropped the samples
// removed at the front. With 100 samples, 10 dropped and 10 added, a view of 20 starting at 60
// moves to 50 and shows the same samples; one starting at 80 showed the newest and stays at 80.
void graph_keep_view(Graph& graph, double previous_length, double dropped) {
    const double count = graph.view_count;
    if (count <= 0 || count >= previous_length) {
        graph_reset_view(graph); // the whole history, whatever it holds now
        return;
    }
    const double n = longest_series(graph);
    double start = graph.view_start - dropped;
    if (graph.view_start + count >= previous_length - view_edge_slack)
        start = n - count; // showed the newest sample: shows the newest again
    start = std::clamp(start, 0.0, std::max(n - count, 0.0));
    const double moved = start - graph.view_start;
    graph.view_start = start;
    // graph_motion computes the view from drag_start, so without this shift the next motion event
    // would undo the move.
    graph.drag_start += moved; // a pan under way goes on from the samples it holds
}

int longest_series(const Graph& graph) {
    int n = 0;
    for (const GraphSeries& s : graph.series) n = std::max(n, series_length(s));
    return n;
}

double visible_count(const Graph& graph) {
    double n = longest_series(graph);
    // A count larger than the data, as after the series were replaced by shorter ones, also means
    // the whole history. Without samples the result is 0.
    return graph.view_count > 0 && graph.view_count <= n ? graph.view_count : n;
}

int plot_width(const Graph& graph) {
    // Zero or negative when the graph is narrower than its margins, so callers test it before
    // dividing.
    return graph.x2 - graph.x1 - graph.left_margin - widget_length(graph, graph_plot_right_gap);
}

double sample_width(const Graph& graph) {
    double count = visible_count(graph);
    return count > 0 ? plot_width(graph) / count : plot_width(graph);
}

SampleSpan visible_samples(const Graph& graph) {
    double start = std::clamp(graph.view_start, -span_limit, span_limit);
    double end = std::clamp(graph.view_start + visible_count(graph), -span_limit, span_limit);
    // A NaN passes through the clamp, as comparisons with it are false, and converting one to long
    // is undefined.
    if (std::isnan(start) || std::isnan(end)) return SampleSpan{};
    // Rounded outwards to take in partly visible samples; last is exclusive. A start of 10.3 with
    // 20 visible ends at 30.3 and gives 10 to 31.
    return SampleSpan{long(std::floor(start)), long(std::ceil(end))};
}

GraphRange graph_value_range(const Graph& graph) {
    if (!graph.auto_range) return GraphRange{graph.range_min, graph.range_max};
    SampleSpan span = visible_samples(graph);
    // Start values beyond real data, so hi stays below lo when no sample is in view. Below, the
    // running value is the first argument of min and max, so a NaN sample fails the comparison and
    // is skipped; swapping the arguments would let it through.
    double lo = 1e300, hi = -1e300;
    for (const GraphSeries& s : graph.series) {
        // A series may also hold data of the other shape: read only as far as the vector its
        // kind uses.
        const bool line = s.kind == SeriesKind::line;
        long end = std::min<long>(span.last, long(line ? s.values.size() : s.candles.size()));
        for (long i = std::max(span.first, 0L); i < end; ++i) {
            if (line) {
                lo = std::min(lo, s.values[i]);
                hi = std::max(hi, s.values[i]);
            } else {
                lo = std::min(lo, s.candles[i].low);
                hi = std::max(hi, s.candles[i].high);
            }
        }
    }
    if (graph.from_zero) {
        // Counts of things: the axis starts at 0, and a graph of nothing but zeros reads 0 to 1.
        const double top = hi > 0 ? hi : 1;
        // Only the top is padded: a highest value of 50 gives 0 to 53.
        return GraphRange{0, top + top * range_pad};
    }
    if (hi < lo) return GraphRange{0, 1};
    // Values from 100 to 150 get a pad of about 3 and an axis from 97 to 153.
    double pad = (hi - lo) * range_pad + flat_pad;
    return GraphRange{lo - pad, hi + pad};
}

void graph_zoom(Graph& graph, double factor, double anchor) {
    double n = longest_series(graph);
    if (n < 1) return;
    double cur = visible_count(graph);
    // The minimum is applied last and may exceed n: with 3 samples count becomes 5, start 0, and
    // visible_count then answers 3.
    double count = std::max(std::min(factor * cur, n), min_visible);
    // Keeps the sample under the anchor in place. With 50 visible from 20 and an anchor of 0.5
    // that is sample 45; zooming in to 40 gives a start of 45 - 20 = 25.
    double start = anchor * cur + graph.view_start - anchor * count;
    start = std::max(std::min(start, n - count), 0.0);
    graph.view_count = count;
    graph.view_start = start;
    view_changed(graph);
}

bool graph_press(Graph& graph, int x, int y, int button) {
    int w = graph.x2 - graph.x1, h = graph.y2 - graph.y1;
    const ModernStyle& modern = widget_modern(graph);
    if (!graph.visible ||
        !hit_test_rounded(modern, x, y, graph.x1, graph.y1, graph.x2, graph.y2,
                          corner_radius(modern, w, h, 0)) ||
        !graph.sensitive)
        return false;
    // Any button pressed inside gives the graph the focus, also one that is answered with false
    // below.
    graph.focused = true;
    int pw = plot_width(graph);
    // The pointer's share of the plot width: 100 pixels into a plot of 400 is 0.25. Over the
    // margins it becomes 0 or 1, so the wheel there zooms about the edge of the view.
    double anchor =
        pw > 0 ? std::clamp(double(x - graph.x1 - graph.left_margin) / pw, 0.0, 1.0) : 0.0;
    switch (button) {
    case Button4:
        graph_zoom(graph, zoom_in, anchor);
        return true;
    case Button5:
        graph_zoom(graph, zoom_out, anchor);
        return true;
    case Button1:
        graph.drag_x = x;
        graph.drag_start = graph.view_start;
        graph.dragging = true;
        return true;
    default:
        return false;
    }
}

bool graph_key(Graph& graph, unsigned long keysym) {
    if (!graph.focused || !graph.sensitive) return false;
    double n = longest_series(graph);
    // A tenth of what is visible, so an arrow key moves the picture equally far at each zoom
    // level.
    double step = key_pan * visible_count(graph);
    switch (keysym) {
    case XK_plus:
    case XK_equal:
        graph_zoom(graph, zoom_in, 0.5);
        return true;
    case XK_minus:
        graph_zoom(graph, zoom_out, 0.5);
        return true;
    case XK_R:
    case XK_r:
    case XK_Home:
        graph_reset_view(graph); // the full view, which follows new samples
        if (graph.on_view_changed) graph.on_view_changed(0, n);
        return true;
    case XK_Left:
        graph.view_start = std::max(graph.view_start - step, 0.0);
        view_changed(graph);
        return true;
    case XK_Right:
        // Right needs only the upper bound and Left only 0, since each moves towards that one.
        graph.view_start = std::min(graph.view_start + step, last_start(graph));
        view_changed(graph);
        return true;
    default:
        return false;
    }
}

void graph_motion(Graph& graph, int x, int y) {
    // Off the graph the crosshair goes; a drag pans on wherever the pointer is.
    graph.hovering = x >= graph.x1 && x < graph.x2 && y >= graph.y1 && y < graph.y2;
    graph.hover_x = x;
    graph.hover_y = y;
    if (!graph.dragging) return;
    double sw = sample_width(graph);
    if (!(sw > 0)) return; // no plot to pan in
    // Counted from the press, not from the last event, so a pointer that ran past the end of the
    // data and comes back meets the same samples again. At 10 pixels per sample, dragging from 300
    // to 250 moves the view 5 samples later.
    double start = graph.drag_start + (graph.drag_x - x) / sw;
    graph.view_start = std::clamp(start, 0.0, last_start(graph));
    view_changed(graph);
}

// Ends only the hover; a drag goes on until graph_release. True means the crosshair was showing
// and a repaint is due.
bool graph_leave(Graph& graph) {
    if (!graph.hovering) return false;
    graph.hovering = false;
    return true;
}

bool graph_release(Graph& graph) {
    if (!graph.dragging) return false;
    graph.dragging = false;
    return true;
}
