// Soft boxes: rasterizing sprites, and drawing a cached sprite against the bare read-back and
// write of the same rectangle, which is the floor of what a soft box can cost. Drawing is
// measured on a 24-bit screen (pixels are 0x00RRGGBB words) and on a 30-bit one (pixels go
// through the visual's channel layout).
#include "support/window_renderer.h"
#include "support/xvfb.h"
#include "toolkit/render/color.h"
#include "toolkit/render/shapes.h"
#include "toolkit/render/soft_box.h"
#include "toolkit/render/theme.h"

#include <X11/Xutil.h>

#include <algorithm>

#include <benchmark/benchmark.h>

namespace {

const Theme bench_theme = {"bench-dark",
                           "Bench Dark",
                           "Dark palette for benchmarks.",
                           1,
                           {{0x0d, 0x11, 0x17}, {0xe6, 0xed, 0xf3}, {0x16, 0x1b, 0x22}}};

// Box sizes of a button and of the graph panel in the default 960 x 680 window.
struct BoxSize {
    int w, h;
};
constexpr BoxSize sizes[] = {{120, 34}, {920, 220}};

SoftBoxParams params(BoxSize size) {
    SoftBoxParams p;
    p.w = size.w;
    p.h = size.h;
    p.radius = corner_radius(modern_style_for(&bench_theme), size.w, size.h, 13);
    p.shadow_alpha = 0.45;
    p.top_color = Rgb{0x1e, 0x23, 0x2a};
    p.bottom_color = Rgb{0x15, 0x1a, 0x20};
    p.border_color = Rgb{0x30, 0x36, 0x3d};
    p.backdrop_color = Rgb{0x0d, 0x11, 0x17};
    return p;
}

void BM_RasterizeSoftBox(benchmark::State& state) {
    SoftBoxParams p = params(sizes[state.range(0)]);
    for (auto _ : state) benchmark::DoNotOptimize(rasterize_soft_box(p));
    state.SetLabel(std::to_string(p.w) + "x" + std::to_string(p.h));
}
BENCHMARK(BM_RasterizeSoftBox)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

TestWindow& window(int depth = 24) {
    static TestWindow at24(960, 680, Rgb{0x0d, 0x11, 0x17});
    if (depth == 24) return at24;
    static TestWindow at30(960, 680, Rgb{0x0d, 0x11, 0x17}, 0, 0, test_display(30));
    return at30;
}

std::string label(BoxSize size, int depth) {
    return std::to_string(size.w) + "x" + std::to_string(size.h) + " at " + std::to_string(depth) +
           " bits";
}

constexpr int box_x = 20, box_y = 40;

void BM_RenderSoftBoxCached(benchmark::State& state) {
    TestWindow& win = window(static_cast<int>(state.range(1)));
    WindowRenderer renderer(win, modern_style_for(&bench_theme));
    SoftBoxParams p = params(sizes[state.range(0)]);
    auto draw = [&] {
        render_soft_box(renderer.target(), box_x, box_y, box_x + p.w, box_y + p.h, p.radius,
                        p.top_color, p.bottom_color, p.border_color, 1.0);
        XSync(win.display(), False);
    };
    draw(); // rasterizes and caches the sprite
    for (auto _ : state) draw();
    state.SetLabel(label(sizes[state.range(0)], static_cast<int>(state.range(1))));
}
BENCHMARK(BM_RenderSoftBoxCached)->ArgsProduct({{0, 1}, {24, 30}})->Unit(benchmark::kMicrosecond);

// The same clipped sprite rectangle, read back and written again untouched.
void BM_BareGetPutImage(benchmark::State& state) {
    TestWindow& win = window(static_cast<int>(state.range(1)));
    BoxSize size = sizes[state.range(0)];
    int margin = 6 + 16 + 2;
    int x = std::max(box_x - margin, 0), y = std::max(box_y - margin, 0);
    int w = std::min(box_x + size.w + margin, win.width()) - x;
    int h = std::min(box_y + size.h + margin, win.height()) - y;
    for (auto _ : state) {
        XImage* image = XGetImage(win.display(), win.window(), x, y, w, h, AllPlanes, ZPixmap);
        XPutImage(win.display(), win.window(), win.gc(), image, 0, 0, x, y, w, h);
        XDestroyImage(image);
        XSync(win.display(), False);
    }
    state.SetLabel(label(size, static_cast<int>(state.range(1))));
}
BENCHMARK(BM_BareGetPutImage)->ArgsProduct({{0, 1}, {24, 30}})->Unit(benchmark::kMicrosecond);

// One round trip to the server: render_soft_box spends one more than the bare pair, on the
// drawable's geometry.
void BM_RoundTrip(benchmark::State& state) {
    TestWindow& win = window();
    for (auto _ : state) XSync(win.display(), False);
}
BENCHMARK(BM_RoundTrip)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
