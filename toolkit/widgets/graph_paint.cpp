#include "toolkit/render/paint_pass.h"
#include "toolkit/render/render_limits.h"
#include "toolkit/render/shapes.h"
#include "toolkit/widgets/draw_context.h"
#include "toolkit/widgets/graph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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
constexpr int readout_gap = 12;       // read-out box right of the pointer
constexpr int readout_inset = 4;      // text inside the box
constexpr int readout_right_gap = 2;  // box end inside the plot's right edge
constexpr int readout_top = 12, readout_height = 16, readout_baseline = 24;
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

// Buffers reused by every paint; painting runs on every pointer motion.
struct Scratch {
    std::vector<XPoint> points;
    std::vector<double> values;
    std::vector<Tick> ticks;
    std::string text;
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

// Everything one paint derives from the record.
struct Canvas {
    Canvas(Graph& graph, Style s) : g(graph), dc(draw_context(graph)), style(std::move(s)) {}
    Graph& g;
    DrawContext dc;
    Style style;
    unsigned long bg = 0, grid = 0, axis = 0;
    GraphRange range;
    int w = 0, h = 0;
    int px = 0, pw = 0, py = 0, ph = 0, ay = 0;
    SampleSpan span;
    double sw = 0;

    int y_of(double v) const {
        return to_coord(g.y1 + std::trunc(ph * ((range.hi - v) / (range.hi - range.lo))) +
                        widget_length(g, plot_top));
    }
    int x_of(long i) const {
        return to_coord(g.x1 + g.left_margin + std::trunc((i - g.view_start + 0.5) * sw));
    }
};

void draw_text(const Canvas& c, int x, int y, const std::string& s) {
    draw_text(c.dc, c.style, x, y, s);
}

void line(const Canvas& c, int xa, int ya, int xb, int yb) {
    draw_line(c.dc, xa, ya, xb, yb);
}

// Thin solid lines in one colour, as everything but the series and the crosshair is drawn.
void pen(const Canvas& c, unsigned long pixel) {
    set_pen(c.dc, pixel, 1);
}

// True when it is a soft box.
bool paint_background(const Canvas& c) {
    set_fill(c.dc, c.bg); // the flat box fills with the foreground
    return fill_color_box(c.dc.display, c.dc.drawable, c.dc.gc, c.style, c.g.bg_rgb, true, 1.0,
                          c.g.x1, c.g.y1, c.g.x2, c.g.y2, true);
}

std::vector<Tick>& make_ticks(const Canvas& c) {
    Scratch& s = scratch();
    graph_ticks(c.range, s.values);
    s.ticks.resize(s.values.size());
    for (std::size_t k = 0; k < s.values.size(); ++k) {
        Tick& t = s.ticks[k];
        t.value = s.values[k];
        t.label = format_value(t.value);
        t.width = text_width(c.style.font, t.label);
    }
    return s.ticks;
}

// The y labels decide how much room the plot leaves on its left.
void choose_left_margin(Canvas& c, const std::vector<Tick>& ticks) {
    Graph& g = c.g;
    int widest = 0;
    for (const Tick& t : ticks) widest = std::max(widest, t.width);
    int wanted = std::max(g.min_left_margin, widest + widget_length(g, margin_pad));
    g.left_margin = c.w / 3 < wanted ? std::max(c.w / 3, g.min_left_margin) : wanted;
    c.px = g.x1 + g.left_margin;
    c.pw = plot_width(g);
    c.py = g.y1 + widget_length(g, plot_top);
    c.ph = c.h - g.axis_band - widget_length(g, plot_v_gaps);
    c.ay = c.py + c.ph;
    c.sw = sample_width(g);
}

// Every grid line; a label only where it clears the last one drawn, so a low plot does not
// print its labels over each other.
void paint_grid(const Canvas& c, const std::vector<Tick>& ticks) {
    const int label_height = font_height(c.style);
    bool labelled = false;
    int last_label_y = 0;
    for (const Tick& t : ticks) {
        int y = c.y_of(t.value);
        pen(c, c.grid);
        line(c, c.px, y, c.px + c.pw, y);
        if (labelled && std::abs(y - last_label_y) < label_height) continue;
        draw_text(c, c.px - t.width - widget_length(c.g, y_label_gap),
                  y + widget_length(c.g, y_label_drop), t.label);
        labelled = true;
        last_label_y = y;
    }
}

void paint_line_series(const Canvas& c, const GraphSeries& s) {
    std::vector<XPoint>& points = scratch().points;
    points.clear();
    long end = std::min<long>(c.span.last, long(s.values.size()));
    for (long i = std::max(c.span.first, 0L); i < end; ++i)
        points.push_back(XPoint{short(c.x_of(i)), short(c.y_of(s.values[i]))});
    if (points.size() < 2) return;
    unsigned long pixel = pixel_of(c.dc, s.color);
    set_pen(c.dc, pixel, widget_length(c.g, series_line_width));
    XDrawLines(c.dc.display, c.dc.drawable, c.dc.gc, points.data(), int(points.size()),
               CoordModeOrigin);
    pen(c, pixel); // thin again: sent with the next colour change, not in a request of its own
}

void paint_candle_series(const Canvas& c, const GraphSeries& s) {
    unsigned long up = pixel_of(c.dc, s.up_rgb), down = pixel_of(c.dc, s.down_rgb);
    int bw = std::max(1, to_coord(std::trunc(c.sw * body_share)));
    int k = std::max(1, to_coord(std::trunc(c.sw * tick_share)));
    double lo = c.range.lo, hi = c.range.hi;
    long end = std::min<long>(c.span.last, long(s.candles.size()));
    for (long i = std::max(c.span.first, 0L); i < end; ++i) {
        const Candle& cd = s.candles[i];
        int x = c.x_of(i);
        pen(c, cd.close >= cd.open ? up : down);
        line(c, x, c.y_of(cd.high), x, c.y_of(cd.low));
        if (s.kind == SeriesKind::ohlc_bars) {
            line(c, to_coord(double(x) - k), c.y_of(cd.open), x, c.y_of(cd.open));
            line(c, x, c.y_of(cd.close), to_coord(double(x) + k), c.y_of(cd.close));
            continue;
        }
        double top = std::trunc((hi - std::max(cd.open, cd.close)) / (hi - lo) * c.ph);
        double bottom = std::trunc((hi - std::min(cd.open, cd.close)) / (hi - lo) * c.ph);
        int ya = to_coord(c.g.y1 + top + widget_length(c.g, plot_top)),
            yb = to_coord(c.g.y1 + bottom + widget_length(c.g, plot_top));
        XFillRectangle(c.dc.display, c.dc.drawable, c.dc.gc, to_coord(double(x) - bw / 2), ya,
                       unsigned(bw), unsigned(std::max(1, yb - ya)));
    }
}

void paint_series(const Canvas& c) {
    for (const GraphSeries& s : c.g.series) {
        if (s.kind == SeriesKind::line)
            paint_line_series(c, s);
        else
            paint_candle_series(c, s);
    }
}

void paint_axis(const Canvas& c) {
    pen(c, c.axis);
    line(c, c.px, c.ay, c.px + c.pw, c.ay);
}

void paint_x_labels(const Canvas& c) {
    double count = visible_count(c.g);
    if (!(count > 0)) return;
    int slots =
        c.pw <= widget_length(c.g, one_slot_max) ? 1 : c.pw / widget_length(c.g, x_label_px);
    long step = long(std::ceil(count / slots));
    long i = c.span.first;
    if (i < 0) i += (-i + step - 1) / step * step; // first non-negative index of the stride
    long size = long(c.g.x_labels.size());
    for (; i < c.span.last && i < size; i += step) {
        int x = c.x_of(i);
        pen(c, c.axis);
        line(c, x, c.ay, x, c.ay + widget_length(c.g, x_tick_len));
        const std::string& label = c.g.x_labels[i];
        draw_text(c, x - text_width(c.style.font, label) / 2,
                  c.ay + widget_length(c.g, x_label_baseline), label);
    }
}

void paint_plot_frame(const Canvas& c) {
    pen(c, c.axis);
    draw_rect(c.dc, c.px, c.py, c.pw, c.ph);
}

void paint_legend(const Canvas& c) {
    int ly = c.g.y1 + widget_length(c.g, legend_top);
    std::string& text = scratch().text;
    for (const GraphSeries& s : c.g.series) {
        unsigned long pixel = pixel_of(c.dc, s.color);
        set_pen(c.dc, pixel, widget_length(c.g, series_line_width));
        int y = ly - widget_length(c.g, legend_swatch_rise);
        line(c, c.px + widget_length(c.g, legend_swatch_x0), y,
             c.px + widget_length(c.g, legend_swatch_x1), y);
        pen(c, pixel);
        text = s.name;
        bool line_kind = s.kind == SeriesKind::line;
        if (line_kind ? !s.values.empty() : !s.candles.empty()) {
            text += ' ';
            text += format_value(line_kind ? s.values.back() : s.candles.back().close);
        }
        draw_text(c, c.px + widget_length(c.g, legend_text_x), ly, text);
        ly += widget_length(c.g, legend_step);
    }
}

void paint_readout(const Canvas& c) {
    const Graph& g = c.g;
    if (!g.hovering || g.hover_x < c.px || g.hover_x > c.px + c.pw || g.hover_y < c.py ||
        g.hover_y > c.ay)
        return;
    set_pen(c.dc, c.axis, 1, LineOnOffDash);
    line(c, g.hover_x, c.py, g.hover_x, c.ay);
    line(c, c.px, g.hover_y, c.px + c.pw, g.hover_y);
    pen(c, c.axis);

    std::string& text = scratch().text;
    graph_readout_text(g, c.range, text);
    int tw = text_width(c.style.font, text);
    int bw = tw + 2 * widget_length(g, readout_inset);
    int bx = std::min(g.hover_x + widget_length(g, readout_gap),
                      c.px + c.pw - bw - widget_length(g, readout_right_gap));
    fill_rect(c.dc, c.bg, bx, g.y1 + widget_length(g, readout_top), bw,
              widget_length(g, readout_height));
    pen(c, c.axis);
    draw_rect(c.dc, bx, g.y1 + widget_length(g, readout_top), bw, widget_length(g, readout_height));
    draw_text(c, bx + widget_length(g, readout_inset), g.y1 + widget_length(g, readout_baseline),
              text);
}

// A soft background already carries its own rounded border.
void paint_outline(const Canvas& c, bool soft_background) {
    pen(c, c.style.border_pixel);
    if (soft_background) return;
    draw_rect(c.dc, c.g.x1, c.g.y1, c.w, c.h);
}

void append_value(std::string& out, const char* prefix, double v) {
    out += prefix;
    out += format_value(v);
}

} // namespace

std::string format_value(double x) {
    char buf[512]; // %.2f of 1e308 needs 312
    int n = std::snprintf(buf, sizeof buf, "%.2f", x);
    std::string s(buf, std::size_t(std::clamp(n, 0, int(sizeof buf) - 1)));
    if (s.find('.') == std::string::npos) return s; // inf, nan
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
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

void graph_readout_text(const Graph& g, GraphRange range, std::string& out) {
    out.clear();
    double sw = sample_width(g);
    double jd = sw > 0 ? std::floor((g.hover_x - g.x1 - g.left_margin) / sw + g.view_start) : -1;
    long j = jd >= 0 && jd < 1e15 ? long(jd) : -1;
    if (j >= 0 && j < long(g.x_labels.size())) out += g.x_labels[j];
    int ph = g.y2 - g.y1 - g.axis_band - widget_length(g, plot_v_gaps);
    double v = ph != 0 ? range.hi - double(g.hover_y - g.y1 - widget_length(g, plot_top)) / ph *
                                        (range.hi - range.lo)
                       : range.hi;
    append_value(out, "  v=", v);
    if (j < 0) return;
    for (const GraphSeries& s : g.series) {
        if (s.kind == SeriesKind::line) {
            if (j >= long(s.values.size())) continue;
            out += "  ";
            out += s.name;
            append_value(out, " ", s.values[j]);
        } else {
            if (j >= long(s.candles.size())) continue;
            const Candle& c = s.candles[j];
            append_value(out, "  O ", c.open);
            append_value(out, " H ", c.high);
            append_value(out, " L ", c.low);
            append_value(out, " C ", c.close);
        }
    }
}

void paint_graph(Graph& graph) {
    if (!graph.visible) return;
    Canvas c(graph, graph.styles ? find_style(*graph.styles, graph.style_name) : Style{});
    c.bg = pixel_of(c.dc, graph.bg_rgb);
    c.grid = pixel_of(c.dc, graph.grid_rgb);
    c.axis = pixel_of(c.dc, graph.axis_rgb);
    c.w = graph.x2 - graph.x1;
    c.h = graph.y2 - graph.y1;
    c.span = visible_samples(graph);

    const bool soft_background = paint_background(c);
    c.range = graph_value_range(graph);
    std::vector<Tick>& ticks = make_ticks(c);
    choose_left_margin(c, ticks);
    paint_grid(c, ticks);
    paint_series(c);
    paint_axis(c);
    paint_x_labels(c);
    paint_plot_frame(c);
    paint_legend(c);
    paint_readout(c);
    paint_outline(c, soft_background);
    flush_paint(c.dc.display);
}
