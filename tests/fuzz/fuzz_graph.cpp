// The graph's view arithmetic (zoom, pan, value range, read-out, ticks) on arbitrary series,
// geometry and input. Only the model: no display.
#include "tests/fuzz/fuzz_support.h"
#include "toolkit/render/color.h"
#include "toolkit/widgets/graph.h"

#include <X11/keysym.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

constexpr int max_steps = 200;

// Zoom, reset and pan keys, mixed with others such as XK_Up; the key step takes half of its
// keysyms from here.
constexpr unsigned long keys[] = {XK_plus, XK_equal, XK_minus, XK_R,  XK_r,
                                  XK_Home, XK_Left,  XK_Right, XK_Up, XK_End};

// Of the four choices, one gives a special value, one a finite double of any size, and two give
// eighths from -125 to 125. The eighths are exact in binary and look like ordinary data, so runs
// are not made up of extremes alone.
double pick_double(FuzzedDataProvider& in) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double specials[] = {0,
                                   1,
                                   -1,
                                   0.5,
                                   1e300,
                                   -1e300,
                                   inf,
                                   -inf,
                                   NAN,
                                   std::numeric_limits<double>::max(),
                                   std::numeric_limits<double>::denorm_min()};
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        return in.PickValueInArray(specials);
    case 1:
        return in.ConsumeFloatingPoint<double>();
    default:
        return in.ConsumeIntegralInRange(-1000, 1000) / 8.0;
    }
}

// Like pick_double, but NaN and the infinities become 0; used where the graph is only promised a
// finite number.
double pick_finite(FuzzedDataProvider& in) {
    double v = pick_double(in);
    return std::isfinite(v) ? v : 0;
}

// A view position or count as an owner could set it: eighths of a sample, a few beyond the data.
double pick_view(FuzzedDataProvider& in) {
    // This spans -500 to 500 samples, while add_series makes series of at most 400 entries, so
    // views before the start and past the end both occur.
    return in.ConsumeIntegralInRange(-4000, 4000) / 8.0;
}

// Appends one series of random kind and length. Values may be NaN or infinite, and the series may
// be empty.
void add_series(Graph& g, FuzzedDataProvider& in) {
    GraphSeries s;
    s.name = in.ConsumeRandomLengthString(8);
    const int32_t kinds[] = {0, 1, 2, -3, 7};
    s.kind = static_cast<SeriesKind>(in.PickValueInArray(kinds));
    const int length = in.ConsumeIntegralInRange(0, 300);
    // Stops when the input runs out; the provider would otherwise go on returning fixed fallback
    // values and pad the series with them.
    for (int i = 0; i < length && in.remaining_bytes() > 0; ++i) {
        // Any kind other than line is filled as candles, including the odd numbers -3 and 7.
        if (s.kind == SeriesKind::line) {
            s.values.push_back(pick_double(in));
        } else {
            Candle c;
            // The four prices are drawn independently, so high may lie below low or below open.
            c.open = pick_double(in);
            c.high = pick_double(in);
            c.low = pick_double(in);
            c.close = pick_double(in);
            s.candles.push_back(c);
        }
    }
    // A series may carry data of the other shape too; only its length counts then.
    if (in.ConsumeIntegralInRange(0, 7) == 0) s.values.resize(in.ConsumeIntegralInRange(0, 400));
    g.series.push_back(std::move(s));
}

// The furthest start that still fills the window: 100 samples with 30 visible give 70. It is 0
// when all samples are visible.
double last_start(const Graph& g) {
    return std::max(longest_series(g) - visible_count(g), 0.0);
}

// Records whether view_start can be held to its limits. An owner may store any position, so the
// limits count only after the graph has set the view itself.
struct Tracked {
    bool view_sound = false; // the last view change came from the graph's own operations
    int calls = 0;
};

// Checks the derived values after each step. The caller passes in ticks and text so that their
// storage is reused from step to step.
void check(const Graph& g, const Tracked& t, std::vector<double>& ticks, std::string& text) {
    const double n = longest_series(g);
    const double count = visible_count(g);
    // Comparisons with NaN are false, so this also fails on a count that is not a number.
    FUZZ_CHECK(count >= 0 && count <= n);
    FUZZ_CHECK(std::isfinite(sample_width(g)));
    if (t.view_sound) {
        FUZZ_CHECK(std::isfinite(g.view_start));
        FUZZ_CHECK(g.view_start >= 0 && g.view_start <= last_start(g));
    }
    const GraphRange range = graph_value_range(g);
    // With auto_range off, the range comes from range_min and range_max, which the input may have
    // set in reverse order or to NaN.
    if (g.auto_range) FUZZ_CHECK(range.lo <= range.hi);
    graph_ticks(range, ticks);
    FUZZ_CHECK(ticks.size() <= 100);
    for (size_t i = 0; i < ticks.size(); ++i) {
        // If range.hi is NaN this fails for any tick, so such a range must give no ticks at all.
        FUZZ_CHECK(std::isfinite(ticks[i]) && ticks[i] <= range.hi);
        // Strictly rising ticks also rule out duplicates, which could arise when the step is too
        // small to change a very large value.
        if (i > 0) FUZZ_CHECK(ticks[i] > ticks[i - 1]);
        FUZZ_CHECK(format_value(ticks[i]) != "-0");
    }
    if (g.auto_range && g.from_zero) FUZZ_CHECK(range.lo == 0 && range.hi > 0);
    // The text is not compared with anything; the call is made so that a crash or sanitizer report
    // inside it shows up.
    graph_readout_text(g, text);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    unsetenv("SLATEUI_ROUNDED");
    return 0;
}

// Builds a graph with random geometry, range and series, gives it a starting view, then plays
// random input against it with check() after each step.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    static StyleSet styles; // no styles: no font
    styles.modern = ModernStyle{};
    styles.modern.modern = in.ConsumeBool();

    Graph g;
    const int x = in.ConsumeIntegralInRange(-50, 2000);
    const int y = in.ConsumeIntegralInRange(-50, 1000);
    const int width = in.ConsumeIntegralInRange(0, 2000);
    const int height = in.ConsumeIntegralInRange(0, 800);
    create_graph(g, nullptr, 0, 0, nullptr, &styles, x, y, width, height);
    g.left_margin = in.ConsumeIntegralInRange(0, 400);
    g.axis_band = in.ConsumeIntegralInRange(0, 60);
    g.focused = in.ConsumeBool();
    g.sensitive = in.ConsumeIntegralInRange(0, 7) != 0;
    g.auto_range = in.ConsumeIntegralInRange(0, 7) != 0;
    g.range_min = pick_double(in);
    g.range_max = pick_double(in);
    g.from_zero = in.ConsumeBool();
    g.sample_seconds = in.ConsumeBool() ? pick_double(in) : 0;
    if (!in.ConsumeBool()) { // else keep the demo series
        graph_clear_series(g);
        const int series = in.ConsumeIntegralInRange(0, 4);
        // The count may be 0, which leaves a graph without data; this is why several steps below
        // ask for longest_series(g) >= 1.
        for (int i = 0; i < series; ++i) add_series(g, in);
    }

    Tracked t;
    if (in.ConsumeBool()) {
        graph_reset_view(g);
        t.view_sound = true;
    } else {
        // The view is stored directly, as an owner could do it, so view_sound stays false until an
        // operation of the graph puts the view right.
        g.view_start = pick_view(in);
        g.view_count = pick_view(in);
    }
    g.on_view_changed = [&g, &t](double start, double count) {
        ++t.calls;
        // The equality requires the graph to store its new view before it calls back, so a
        // listener that reads the graph sees the same start it was passed.
        FUZZ_CHECK(std::isfinite(start) && start == g.view_start);
        FUZZ_CHECK(count >= 0 && count <= longest_series(g));
    };

    std::vector<double> ticks;
    std::string text;
    check(g, t, ticks, text);
    // Longer sequences find nothing new and slow every run down.
    for (int step = 0; step < max_steps && in.remaining_bytes() > 0; ++step) {
        switch (in.ConsumeIntegralInRange(0, 5)) {
        case 0: {
            const int px = in.ConsumeIntegralInRange(g.x1 - 20, g.x2 + 20);
            const int py = in.ConsumeIntegralInRange(g.y1 - 5, g.y2 + 5);
            const int button = in.ConsumeIntegralInRange(1, 7);
            // Buttons 4 and 5 are the X11 wheel. graph_press comes first in the condition, so it
            // runs for the other buttons too. Without a sample there is nothing to zoom, and the
            // view may stay as it was.
            if (graph_press(g, px, py, button) && (button == 4 || button == 5) &&
                longest_series(g) >= 1)
                t.view_sound = true;
            break;
        }
        case 1: {
            const unsigned long keysym =
                in.ConsumeBool() ? in.PickValueInArray(keys) : in.ConsumeIntegral<uint32_t>();
            const bool zooms = keysym == XK_plus || keysym == XK_equal || keysym == XK_minus;
            const bool resets = keysym == XK_R || keysym == XK_r || keysym == XK_Home;
            const bool consumed = graph_key(g, keysym);
            // A reset makes the view sound even without data, whereas a zoom needs at least one
            // sample.
            if (consumed && (resets || (zooms && longest_series(g) >= 1))) t.view_sound = true;
            // Only the lower limit is tested here: a view set to 450 over 300 samples may still
            // lie past the end after one pan to the left.
            if (consumed && keysym == XK_Left)
                FUZZ_CHECK(std::isfinite(g.view_start) && g.view_start >= 0);
            break;
        }
        case 2: {
            // Taken before the call, so it tells whether this motion was part of a drag. A drag
            // can turn pixels into samples only if a sample has some width.
            const bool dragging = g.dragging;
            graph_motion(g, in.ConsumeIntegral<int16_t>(), in.ConsumeIntegral<int16_t>());
            if (dragging && sample_width(g) > 0) t.view_sound = true;
            break;
        }
        case 3:
            graph_release(g);
            FUZZ_CHECK(!g.dragging);
            break;
        case 4: {
            // The two usual factors undo each other, as 0.8 * 1.25 = 1. The other branch also
            // gives 0, negative and huge factors.
            const double factor =
                in.ConsumeBool() ? (in.ConsumeBool() ? 0.8 : 1.25) : pick_finite(in);
            // A fraction of the plot width, or a little outside it.
            const double anchor = in.ConsumeBool() ? in.ConsumeProbability<double>()
                                                   : in.ConsumeIntegralInRange(-8, 16) / 8.0;
            if (longest_series(g) >= 1) t.view_sound = true;
            graph_zoom(g, factor, anchor);
            break;
        }
        case 5:
            graph_reset_view(g);
            t.view_sound = true;
            break;
        }
        // Runs after each kind of step, including those that leave view_sound unchanged, since a
        // pending unsound view must still give a finite sample width and orderly ticks.
        check(g, t, ticks, text);
    }
    return 0;
}
