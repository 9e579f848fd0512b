#include "toolkit/render/render_limits.h"
#include "toolkit/widgets/graph.h"
#include "toolkit/widgets/paint_list.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

constexpr int plot_top = 6;       // plot top below the widget's top edge
constexpr int plot_v_gaps = 12;   // top gap plus the gap above the axis band
constexpr int margin_pad = 14;    // left margin beyond the widest y label
constexpr int y_label_gap = 6;    // y labels end this far left of the plot
constexpr int y_label_drop = 4;   // baseline below the grid line
constexpr int x_label_px = 90;    // pixels per x label slot
constexpr int one_slot_max = 179; // plots this narrow get a single slot
constexpr int x_tick_len = 4;
constexpr int x_label_baseline = 16; // below the axis
constexpr int legend_top = 22;       // first legend baseline below the widget's top
constexpr int legend_step = 16;
constexpr int legend_swatch_x0 = 8, legend_swatch_x1 = 26, legend_text_x = 32;
constexpr int legend_swatch_rise = 4; // swatch line above the text baseline
constexpr int legend_inset = 4;       // the legend's box around its swatches and texts
constexpr int readout_gap = 12;       // read-out box beside the pointer, off the sample's points
constexpr int readout_inset = 4;      // text inside the box
constexpr int readout_edge_gap = 2;   // box inside the plot's edges
constexpr int readout_height = 16, readout_baseline = 12; // baseline below the box's top
constexpr int text_rise_nofont = 11, text_drop_nofont = 2;
constexpr int series_line_width = 2; // polylines and legend swatches; everything else 1
constexpr int max_ticks = 100;       // a step lost in the rounding of huge values must not spin
constexpr double body_share = 0.6;   // candlestick body width per sample
constexpr double tick_share = 0.35;  // OHLC open and close tick length per sample

int to_coord(double v) {
    if (!(v >= -coord_limit)) return -coord_limit; // NaN too
    if (v > coord_limit) return coord_limit;
    return int(v);
}

// One y grid line with its label, formatted and measured once per paint.
struct Tick {
    double value = 0;
    std::string label;
    int width = 0;
};

std::vector<Tick> make_ticks(GraphRange range, const Style& style) {
    std::vector<double> values;
    graph_ticks(range, values);
    std::vector<Tick> ticks(values.size());
    for (std::size_t k = 0; k < values.size(); ++k) {
        Tick& t = ticks[k];
        t.value = values[k];
        t.label = format_value(t.value);
        t.width = text_width(style.font, t.label);
    }
    return ticks;
}

// The y labels decide how much room the plot leaves on its left.
int left_margin_for(const Graph& g, const std::vector<Tick>& ticks) {
    int widest = 0;
    for (const Tick& t : ticks) widest = std::max(widest, t.width);
    const int w = g.x2 - g.x1;
    int wanted = std::max(g.min_left_margin, widest + margin_pad);
    return w / 3 < wanted ? std::max(w / 3, g.min_left_margin) : wanted;
}

Style graph_style(const Graph& graph) {
    return graph.styles ? find_style(*graph.styles, graph.style_name) : Style{};
}

// Everything one paint derives from the record.
struct Canvas {
    Canvas(const Graph& graph, DisplayList& list)
        : g(graph), out(list), style(graph_style(graph)) {}
    const Graph& g;
    DisplayList& out;
    Style style;
    FontRef font = nullptr;
    GraphRange range;
    int w = 0, h = 0;
    int margin = 0;
    int px = 0, pw = 0, py = 0, ph = 0, ay = 0;
    SampleSpan span;
    double sw = 0;

    int y_of(double v) const {
        return to_coord(g.y1 + std::trunc(ph * ((range.hi - v) / (range.hi - range.lo))) +
                        plot_top);
    }
    int x_of(long i) const { return to_coord(px + std::trunc((i - g.view_start + 0.5) * sw)); }
    void text(int x, int baseline, const std::string& s) const {
        add_text(out, x, baseline, font, style.fg_rgb, s, text_width(style.font, s));
    }
    void line(int xa, int ya, int xb, int yb, Rgb colour) const {
        add_line(out, xa, ya, xb, yb, colour, 1);
    }
};

void place_plot(Canvas& c, const std::vector<Tick>& ticks) {
    const Graph& g = c.g;
    c.margin = left_margin_for(g, ticks);
    c.px = g.x1 + c.margin;
    c.pw = c.w - c.margin - graph_plot_right_gap;
    c.py = g.y1 + plot_top;
    c.ph = c.h - g.axis_band - plot_v_gaps;
    c.ay = c.py + c.ph;
    const double count = visible_count(g);
    c.sw = count > 0 ? c.pw / count : c.pw;
}

void paint_grid(const Canvas& c, const std::vector<Tick>& ticks) {
    for (const Tick& t : ticks) {
        int y = c.y_of(t.value);
        c.line(c.px, y, c.px + c.pw, y, c.g.grid_rgb);
        c.text(c.px - t.width - y_label_gap, y + y_label_drop, t.label);
    }
}

void paint_line_series(const Canvas& c, const GraphSeries& s, std::vector<ListPoint>& points) {
    points.clear();
    long end = std::min<long>(c.span.last, long(s.values.size()));
    for (long i = std::max(c.span.first, 0L); i < end; ++i)
        points.push_back(ListPoint{int16_t(c.x_of(i)), int16_t(c.y_of(s.values[i]))});
    add_polyline(c.out, points.data(), points.size(), s.color, series_line_width);
}

void paint_candle_series(const Canvas& c, const GraphSeries& s) {
    int bw = std::max(1, to_coord(std::trunc(c.sw * body_share)));
    int k = std::max(1, to_coord(std::trunc(c.sw * tick_share)));
    double lo = c.range.lo, hi = c.range.hi;
    long end = std::min<long>(c.span.last, long(s.candles.size()));
    for (long i = std::max(c.span.first, 0L); i < end; ++i) {
        const Candle& cd = s.candles[i];
        int x = c.x_of(i);
        const Rgb colour = cd.close >= cd.open ? s.up_rgb : s.down_rgb;
        c.line(x, c.y_of(cd.high), x, c.y_of(cd.low), colour);
        if (s.kind == SeriesKind::ohlc_bars) {
            c.line(to_coord(double(x) - k), c.y_of(cd.open), x, c.y_of(cd.open), colour);
            c.line(x, c.y_of(cd.close), to_coord(double(x) + k), c.y_of(cd.close), colour);
            continue;
        }
        double top = std::trunc((hi - std::max(cd.open, cd.close)) / (hi - lo) * c.ph);
        double bottom = std::trunc((hi - std::min(cd.open, cd.close)) / (hi - lo) * c.ph);
        int ya = to_coord(c.g.y1 + top + plot_top), yb = to_coord(c.g.y1 + bottom + plot_top);
        add_fill_rect(c.out, to_coord(double(x) - bw / 2), ya, bw, std::max(1, yb - ya), colour);
    }
}

void paint_series(const Canvas& c) {
    std::vector<ListPoint> points;
    for (const GraphSeries& s : c.g.series) {
        if (s.kind == SeriesKind::line)
            paint_line_series(c, s, points);
        else
            paint_candle_series(c, s);
    }
}

void paint_axis(const Canvas& c) {
    c.line(c.px, c.ay, c.px + c.pw, c.ay, c.g.axis_rgb);
}

void paint_x_labels(const Canvas& c) {
    double count = visible_count(c.g);
    if (!(count > 0)) return;
    int slots = c.pw <= one_slot_max ? 1 : c.pw / x_label_px;
    long step = long(std::ceil(count / slots));
    long i = c.span.first;
    if (i < 0) i += (-i + step - 1) / step * step; // first non-negative index of the stride
    long size = long(c.g.x_labels.size());
    for (; i < c.span.last && i < size; i += step) {
        int x = c.x_of(i);
        if (x < c.px || x > c.px + c.pw) continue; // a sample panned partly out of the plot
        c.line(x, c.ay, x, c.ay + x_tick_len, c.g.axis_rgb);
        const std::string& label = c.g.x_labels[i];
        c.text(x - text_width(c.style.font, label) / 2, c.ay + x_label_baseline, label);
    }
}

void paint_plot_frame(const Canvas& c) {
    add_outline_rect(c.out, c.px, c.py, std::max(c.pw, 0), std::max(c.ph, 0), c.g.axis_rgb, 1);
}

std::string legend_text(const GraphSeries& s) {
    std::string text = s.name;
    bool line_kind = s.kind == SeriesKind::line;
    if (line_kind ? !s.values.empty() : !s.candles.empty()) {
        text += ' ';
        text += format_value(line_kind ? s.values.back() : s.candles.back().close);
    }
    return text;
}

// On a box of the graph's face, so that no line runs through its text.
void paint_legend(const Canvas& c) {
    if (c.g.series.empty()) return;
    const int rise = c.style.font ? c.style.font->ascent : text_rise_nofont;
    const int drop = c.style.font ? c.style.font->descent : text_drop_nofont;
    int widest = 0;
    for (const GraphSeries& s : c.g.series)
        widest = std::max(widest, text_width(c.style.font, legend_text(s)));
    const int first = c.g.y1 + legend_top;
    const int last = first + legend_step * int(c.g.series.size() - 1);
    const int bx = c.px + legend_swatch_x0 - legend_inset, by = first - rise - legend_inset + 1;
    const int bw = legend_text_x - legend_swatch_x0 + widest + 2 * legend_inset;
    const int bh = last + drop + legend_inset - by;
    add_fill_rect(c.out, bx, by, bw, bh, c.g.bg_rgb);
    add_outline_rect(c.out, bx, by, bw, bh, c.g.axis_rgb, 1);
    int ly = first;
    for (const GraphSeries& s : c.g.series) {
        int y = ly - legend_swatch_rise;
        add_line(c.out, c.px + legend_swatch_x0, y, c.px + legend_swatch_x1, y, s.color,
                 series_line_width);
        c.text(c.px + legend_text_x, ly, legend_text(s));
        ly += legend_step;
    }
}

void append_value(std::string& out, const char* prefix, double v) {
    out += prefix;
    out += format_value(v);
}

// The sample under the pointer in a plot left_margin from the graph's left edge; -1: none.
long hovered_sample(const Graph& g, int left_margin) {
    const double count = visible_count(g);
    const int pw = g.x2 - g.x1 - left_margin - graph_plot_right_gap;
    const double sw = count > 0 ? pw / count : pw;
    double jd = sw > 0 ? std::floor((g.hover_x - g.x1 - left_margin) / sw + g.view_start) : -1;
    long j = jd >= 0 && jd < 1e15 ? long(jd) : -1;
    const long n = longest_series(g);
    if (j == n && g.hover_x <= g.x1 + left_margin + pw) j = n - 1; // the plot's right edge
    return j < n ? j : -1;
}

// The sample's age ("now", "-12 s") where samples are timed, else its x label.
void append_sample_name(const Graph& g, long j, std::string& out) {
    if (!(g.sample_seconds > 0)) {
        if (j < long(g.x_labels.size())) out += g.x_labels[j];
        return;
    }
    const double age = double(longest_series(g) - 1 - j) * g.sample_seconds;
    if (!(age > 0)) {
        out += "now";
        return;
    }
    out += '-';
    out += format_value(age);
    out += " s";
}

void readout_text(const Graph& g, int left_margin, std::string& out) {
    out.clear();
    const long j = hovered_sample(g, left_margin);
    if (j < 0) return;
    append_sample_name(g, j, out);
    for (const GraphSeries& s : g.series) {
        const bool line = s.kind == SeriesKind::line;
        if (j >= long(line ? s.values.size() : s.candles.size())) continue;
        if (!out.empty()) out += "  ";
        if (line) {
            out += s.name;
            append_value(out, " ", s.values[j]);
        } else {
            const Candle& c = s.candles[j];
            append_value(out, "O ", c.open);
            append_value(out, " H ", c.high);
            append_value(out, " L ", c.low);
            append_value(out, " C ", c.close);
        }
    }
}

// The highest and lowest point the series draw for sample j.
std::pair<int, int> sample_extent(const Canvas& c, long j) {
    int top = c.ay, bottom = c.py;
    for (const GraphSeries& s : c.g.series) {
        if (s.kind == SeriesKind::line) {
            if (j >= long(s.values.size())) continue;
            const int y = c.y_of(s.values[j]);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        } else if (j < long(s.candles.size())) {
            top = std::min(top, c.y_of(s.candles[j].high));
            bottom = std::max(bottom, c.y_of(s.candles[j].low));
        }
    }
    return {top, bottom};
}

// Beside the pointer, above the sample's points, or below them where there is no room above;
// where neither fits, beside the points.
void place_readout(const Canvas& c, long j, int bw, int& bx, int& by) {
    const Graph& g = c.g;
    const int left = c.px + readout_edge_gap, right = c.px + c.pw - readout_edge_gap - bw;
    bx = g.hover_x + readout_gap <= right ? g.hover_x + readout_gap : g.hover_x - readout_gap - bw;
    bx = std::max(std::min(bx, right), left);
    const auto [top, bottom] = sample_extent(c, j);
    const int above = top - readout_gap - readout_height, below = bottom + readout_gap;
    if (above >= c.py + readout_edge_gap) {
        by = above;
    } else if (below + readout_height <= c.ay - readout_edge_gap) {
        by = below;
    } else {
        by = c.py + readout_edge_gap;
        const int x = c.x_of(j);
        bx = x + readout_gap <= right ? x + readout_gap : std::max(x - readout_gap - bw, left);
    }
}

void paint_readout(const Canvas& c) {
    const Graph& g = c.g;
    if (!g.hovering || g.hover_x < c.px || g.hover_x > c.px + c.pw || g.hover_y < c.py ||
        g.hover_y > c.ay)
        return;
    add_line(c.out, g.hover_x, c.py, g.hover_x, c.ay, g.axis_rgb, 1, true);
    add_line(c.out, c.px, g.hover_y, c.px + c.pw, g.hover_y, g.axis_rgb, 1, true);

    std::string text;
    readout_text(g, c.margin, text);
    if (text.empty()) return;
    int tw = text_width(c.style.font, text);
    int bw = tw + 2 * readout_inset;
    int bx = 0, by = 0;
    place_readout(c, hovered_sample(g, c.margin), bw, bx, by);
    add_fill_rect(c.out, bx, by, bw, readout_height, g.bg_rgb);
    add_outline_rect(c.out, bx, by, std::max(bw, 0), readout_height, g.axis_rgb, 1);
    c.text(bx + readout_inset, by + readout_baseline, text);
}

} // namespace

std::string format_value(double x) {
    char buf[512]; // %.2f of 1e308 needs 312
    int n = std::snprintf(buf, sizeof buf, "%.2f", x);
    std::string s(buf, std::size_t(std::clamp(n, 0, int(sizeof buf) - 1)));
    if (s.find('.') == std::string::npos) return s; // inf, nan
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    if (s == "-0") s = "0"; // a value that rounds to nothing has no sign
    return s;
}

double nice_step(double span) {
    double a = span / 6;
    double b = std::pow(10.0, std::floor(std::log10(a)));
    double r = a / b;
    if (r < 1.5) return b;
    if (r < 3.5) return 2 * b;
    if (r < 7.5) return 5 * b;
    return 10 * b;
}

void graph_ticks(GraphRange range, std::vector<double>& ticks) {
    ticks.clear();
    double step = nice_step(range.hi - range.lo);
    if (!(step > 0) || !std::isfinite(step)) return; // empty or reversed range
    double t = std::ceil(range.lo / step) * step;
    while (t <= range.hi && int(ticks.size()) < max_ticks) {
        ticks.push_back(t);
        double next = t + step;
        if (next == t) break;
        t = next;
    }
}

void graph_readout_text(const Graph& g, std::string& out) {
    readout_text(g, g.left_margin, out);
}

int graph_left_margin(const Graph& graph) {
    return left_margin_for(graph, make_ticks(graph_value_range(graph), graph_style(graph)));
}

void paint_graph(const Graph& graph, DisplayList& out) {
    if (!graph.visible) return;
    Canvas c(graph, out);
    c.font = font_ref(c.style.font);
    c.w = graph.x2 - graph.x1;
    c.h = graph.y2 - graph.y1;
    c.span = visible_samples(graph);

    add_panel(out, graph.x1, graph.y1, graph.x2, graph.y2, graph.bg_rgb, c.style.fill_rgb,
              c.style.border_rgb, c.font);
    c.range = graph_value_range(graph);
    const std::vector<Tick> ticks = make_ticks(c.range, c.style);
    place_plot(c, ticks);
    paint_grid(c, ticks);
    paint_axis(c);
    paint_x_labels(c);
    paint_plot_frame(c);
    // Whatever the view, the series draw inside the frame only; the legend and the read-out too,
    // where a small plot leaves them no room.
    add_clip_push(out, c.px + 1, c.py + 1, c.pw - 1, c.ph - 1);
    paint_series(c);
    paint_legend(c);
    paint_readout(c);
    add_clip_pop(out);
    add_panel_outline(out, graph.x1, graph.y1, std::max(c.w, 0), std::max(c.h, 0),
                      c.style.border_rgb);
}

void paint_graph(Graph& graph) {
    if (!graph.visible) return;
    graph.left_margin = graph_left_margin(graph); // the input operations place the plot by it
    paint_on_window<Graph>(graph, paint_graph);
}
