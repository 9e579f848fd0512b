// What measuring the window's texts costs: text_width over every text run of a frame of the
// window with the example data (in the font it is drawn in), against XTextWidth of the same
// texts, which is what it comes down to for plain ASCII. The two alternate iteration by
// iteration; medians and their ratio are reported. A second pair does the same for texts that
// are not plain ASCII (interface names from outside, drawn in the font's ISO 10646 face),
// against XTextWidth of their bytes as shown.
#include "app/commands.h"
#include "app/driver.h"
#include "app/window.h"
#include "support/xvfb.h"
#include "timing.h"
#include "toolkit/render/style.h"
#include "toolkit/render/text_escape.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

struct Text {
    XFontStruct* font;
    std::string text;
    std::string shown; // as escape_controls shows it
};

void add_runs(std::vector<Text>& texts, const DisplayList& list) {
    for (const DrawCommand& c : list.commands)
        if (c.op == DrawOp::text)
            texts.push_back({const_cast<XFontStruct*>(static_cast<const XFontStruct*>(c.font)),
                             std::string(command_text(list, c)),
                             {}});
}

// The text runs of one frame of the window with the example data, in paint order.
const std::vector<Text>& frame_texts() {
    static std::vector<Text> texts;
    if (!texts.empty()) return texts;
    static TestWindow window(default_window_width, default_window_height);
    static MonitorApp& app = *new MonitorApp; // as the program keeps it
    app.display = window.display();
    app.screen = DefaultScreen(app.display);
    app.window = window.window();
    app.background_pixel = WhitePixel(app.display, app.screen);
    start_window_renderer(app.renderer, app.display, app.window, default_window_width,
                          default_window_height, DefaultDepth(app.display, app.screen),
                          *app.background_pixel);
    assemble_window(app, {default_window_width, default_window_height}, nullptr);
    // The example's console table goes nowhere; the results to the standard output.
    std::fflush(stdout);
    const int results = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    show_example(app);
    std::fflush(stdout);
    dup2(results, STDOUT_FILENO);
    close(null);
    close(results);
    for (const MonitorWidget& widget : app.widgets) {
        DisplayList list;
        std::visit(
            [&list](auto* w) {
                using W = std::remove_pointer_t<decltype(w)>;
                if constexpr (std::is_same_v<W, Label>) paint_label(*w, list);
                if constexpr (std::is_same_v<W, Graph>) paint_graph(*w, list);
                if constexpr (std::is_same_v<W, ListView>) paint_list_view(*w, list);
                if constexpr (std::is_same_v<W, Entry>) paint_entry(*w, list);
                if constexpr (std::is_same_v<W, CheckButton>) paint_check_button(*w, list);
                if constexpr (std::is_same_v<W, Button>) paint_button(*w, list);
            },
            widget);
        add_runs(texts, list);
    }
    for (Text& t : texts) t.shown = escape_controls(t.text);
    return texts;
}

// The frame's texts with every interface name made one of outside bytes.
std::vector<Text> wide_texts() {
    std::vector<Text> texts = frame_texts();
    for (Text& t : texts)
        if (t.text.starts_with("eth") || t.text.starts_with("wl") || t.text.starts_with("en"))
            t.text = "w\xc3\xa4n-" + t.text + "\xe2\x86\x92" + "br";
    for (Text& t : texts) t.shown = escape_controls(t.text);
    return texts;
}

double timed_text_width(const std::vector<Text>& texts, int& sum) {
    const auto start = BenchClock::now();
    for (const Text& t : texts) sum += text_width(t.font, t.text);
    return micros_since(start);
}

double timed_x_text_width(const std::vector<Text>& texts, int& sum) {
    const auto start = BenchClock::now();
    for (const Text& t : texts)
        sum += XTextWidth(t.font, t.shown.data(), static_cast<int>(t.shown.size()));
    return micros_since(start);
}

void run_pair(benchmark::State& state, const std::vector<Text>& texts) {
    std::vector<double> widths, floors;
    int sum = 0;
    for (const Text& t : texts) sum += text_width(t.font, t.text); // as a frame before did
    for (auto _ : state) {
        const double t = timed_text_width(texts, sum);
        state.SetIterationTime(t / 1e6);
        widths.push_back(t);
        floors.push_back(timed_x_text_width(texts, sum));
    }
    benchmark::DoNotOptimize(sum);
    const double figure = median(widths), floor = median(floors);
    state.counters["texts"] = double(texts.size());
    state.counters["text_width_ns_per_text"] = figure * 1e3 / double(texts.size());
    state.counters["XTextWidth_ns_per_text"] = floor * 1e3 / double(texts.size());
    state.counters["ratio"] = figure / floor;
}

void BM_FrameTexts(benchmark::State& state) {
    run_pair(state, frame_texts());
}
BENCHMARK(BM_FrameTexts)->UseManualTime()->Iterations(20000)->Unit(benchmark::kMicrosecond);

void BM_FrameTextsNotAscii(benchmark::State& state) {
    run_pair(state, wide_texts());
}
BENCHMARK(BM_FrameTextsNotAscii)->UseManualTime()->Iterations(20000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
