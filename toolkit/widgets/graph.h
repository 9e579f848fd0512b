#pragma once
// A time-series chart: line and candle series over one sample axis, a zoomable and pannable
// view window, a y range following the visible data and a crosshair read-out.
// The model operations (graph.cpp) make no X calls; paint_graph (graph_paint.cpp) describes the
// chart as a display list.
#include "toolkit/render/color.h"
#include "toolkit/render/display_list.h"
#include "toolkit/render/style.h"
#include "toolkit/widgets/widget.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Candle {
    double open = 0, high = 0, low = 0, close = 0;
};

// Any kind other than line reads candles; only ohlc_bars draws bars, the rest candlesticks.
enum class SeriesKind : int32_t { line = 0, ohlc_bars = 1, candlesticks = 2 };

struct GraphSeries {
    std::string name;
    Rgb color;
    SeriesKind kind = SeriesKind::line;
    std::vector<double> values;  // line
    std::vector<Candle> candles; // every other kind
    Rgb up_rgb{0, 150, 0};       // close >= open
    Rgb down_rgb{200, 30, 30};
};

struct Graph : Widget {
    std::vector<GraphSeries> series;   // drawn in this order
    std::vector<std::string> x_labels; // label of sample i; empty: tick only
    double view_start = 0;             // first visible sample, may be fractional
    double view_count = 0;             // visible samples; 0 or less: all
    bool auto_range = true;            // y range follows the visible data
    bool from_zero = false;    // auto_range: values are never negative, the axis starts at 0
    double sample_seconds = 0; // > 0: samples come this far apart, the read-out names their age
    double range_min = 0, range_max = 1; // used while auto_range is clear
    int32_t min_left_margin = 56;
    int32_t left_margin = 56;         // chosen by the last paint, used by the input operations
    int32_t axis_band = 20;           // height under the plot for the x labels
    bool dragging = false;            // a button-1 drag is panning
    int32_t drag_x = 0;               // pointer x at the start of the drag
    double drag_start = 0;            // view_start at the start of the drag
    bool hovering = false;            // hover_x, hover_y hold a pointer position
    int32_t hover_x = 0, hover_y = 0; // window coordinates
    Rgb bg_rgb;                       // background and read-out fill
    Rgb grid_rgb;                     // horizontal grid lines
    Rgb axis_rgb;                     // x axis, plot frame, crosshair, read-out frame
    std::function<void(double start, double count)> on_view_changed; // after zoom and pan
};

constexpr int graph_plot_right_gap = 8; // pixels right of the plot

struct GraphRange {
    double lo = 0, hi = 1;
};

// Sample indices of the view: first = floor(view_start), last = ceil(view_start + count).
struct SampleSpan {
    long first = 0, last = 0;
};

// Construction and data.
void create_graph(Graph& graph, Display* display, int screen, Window window, GC gc,
                  StyleSet* styles, int x, int y, int width, int height);
void graph_add_series(Graph& graph, std::string name, Rgb color, const std::vector<double>& values);
void graph_clear_series(Graph& graph);
void graph_set_labels(Graph& graph, std::vector<std::string> labels);
// The full view of every sample, which follows the new ones.
void graph_reset_view(Graph& graph);
// After the series changed by samples coming and going: `previous_length` samples were there
// before and the `dropped` oldest of them are gone. A view that showed the newest sample follows
// the new ones, keeping its width; a view back in time stays on the same samples while they age,
// until they leave the series (it then shows the oldest); the full view stays full.
void graph_keep_view(Graph& graph, double previous_length, double dropped);

// View arithmetic shared by input and painting.
int longest_series(const Graph& graph);
double visible_count(const Graph& graph);
int plot_width(const Graph& graph);
double sample_width(const Graph& graph); // pixels per sample
SampleSpan visible_samples(const Graph& graph);
GraphRange graph_value_range(const Graph& graph);
// Keeps the sample under anchor (a fraction of the plot width) in place; 5 samples at least.
void graph_zoom(Graph& graph, double factor, double anchor);

// Input; true means consumed and the caller repaints.
bool graph_press(Graph& graph, int x, int y, int button);
bool graph_key(Graph& graph, unsigned long keysym);
void graph_motion(Graph& graph, int x, int y);
bool graph_release(Graph& graph);
// The pointer left the window: the crosshair goes. True when it was shown.
bool graph_leave(Graph& graph);

// Painting.
std::string format_value(double x); // two decimals, trailing zeros and point dropped
double nice_step(double span);      // 1, 2 or 5 times a power of ten, about span / 6
// The y grid values of a range, replacing the contents of ticks; none for an empty range.
void graph_ticks(GraphRange range, std::vector<double>& ticks);
// The read-out of the sample under the stored pointer position (its age where samples are
// timed, else its x label, then each series' value there), replacing the contents of out; empty
// where no sample is under it.
void graph_readout_text(const Graph& graph, std::string& out);
// The left margin the y labels of the current view need: where the plot begins.
int graph_left_margin(const Graph& graph);
void paint_graph(const Graph& graph, DisplayList& out);
// Draws the graph's list on its window; writes left_margin for the input operations.
void paint_graph(Graph& graph);
