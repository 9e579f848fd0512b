// What a burst of pointer motions costs the real program over a network connection (a TCP link in
// front of the private server, counting the bytes the program sends): a few frames, not one per
// batch of events the server delivers, in the flat look and the modern one; and its last
// position is drawn right after it.
#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/xvfb.h"
#include "x_link.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int burst_batches = 50; // 1000 motions within about 80 ms
constexpr int motions_per_batch = 20;
constexpr auto batch_gap = std::chrono::microseconds(1600);
constexpr double frame_interval_ms = 20; // the program's pace: at most 50 frames a second

struct Point {
    int x, y;
};
const LayoutRect& graph = window_layout.graph;
const Point rest_point{graph.x + 60, graph.y + 40};
const Point last_point{graph.x + 300, graph.y + 90};

uint64_t sent_by_program(const XLink& link) {
    return link.counts().client_bytes;
}

// Until nothing has crossed the link for 200 ms: what the program was drawing is drawn.
void wait_quiet(const XLink& link) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    uint64_t seen = ~uint64_t{0};
    while (Clock::now() < deadline) {
        const uint64_t now = link.counts().client_bytes + link.counts().server_bytes;
        if (now == seen) return;
        seen = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

// The motions as the server delivers a real pointer's: the server grabbed while it takes them,
// so they reach the program together.
void send_motions(Window window, const std::vector<Point>& points) {
    Display* d = test_display();
    XGrabServer(d);
    for (Point p : points) {
        XEvent event{};
        XMotionEvent& m = event.xmotion;
        m.type = MotionNotify;
        m.window = window, m.root = DefaultRootWindow(d), m.x = p.x, m.y = p.y;
        m.x_root = p.x + 21, m.y_root = p.y + 21, m.same_screen = True;
        XSendEvent(d, window, False, PointerMotionMask, &event);
    }
    XSync(d, False);
    XUngrabServer(d);
    XFlush(d);
}

// The crosshair's column and row through the point, across the graph.
std::vector<unsigned long> crosshair(Window window, Point p) {
    std::vector<unsigned long> pixels = window_pixels(window, p.x, graph.y, 1, graph.height);
    std::vector<unsigned long> row = window_pixels(window, graph.x, p.y, graph.width, 1);
    pixels.insert(pixels.end(), row.begin(), row.end());
    return pixels;
}

} // namespace

// Each batch of motions that found the queue empty cost a whole frame: about 200 frames for 1000
// motions in 80 ms over a local TCP connection in the flat look. Motions queued together count
// as their last one and frames come at most every 20 ms.
TEST(InputPace, ABurstOfMotionsCostsAFewFramesAndEndsAtItsLastPosition) {
    struct Look {
        const char* name;
        std::vector<std::string> args;
    };
    for (const Look& look : {Look{"flat", {}}, Look{"modern", {"--theme", "github-dark"}}}) {
        SCOPED_TRACE(look.name);
        XLink link(test_display_name(), LinkParams{});
        ASSERT_FALSE(link.display_name().empty());
        RunSetup setup;
        setup.args = look.args;
        setup.fake_counters = can_fake_counters();
        setup.counters = counters_a();
        setup.display = link.display_name();
        ProgramRun run(setup);
        ASSERT_NE(run.wait_for_window(), 0u) << run.err();
        ASSERT_TRUE(run.wait_for_out(console_table_header, 20)) << run.err();
        run.click(example_x, bottom_row_y); // example data: no sample changes the picture
        ASSERT_TRUE(run.wait_for_out("example: ok", 20)) << run.err();
        wait_quiet(link);

        send_motions(run.window(), {last_point});
        wait_quiet(link);
        const std::vector<unsigned long> want = crosshair(run.window(), last_point);
        send_motions(run.window(), {rest_point});
        wait_quiet(link);
        uint64_t before = sent_by_program(link);
        send_motions(run.window(), {last_point});
        wait_quiet(link);
        const uint64_t frame = sent_by_program(link) - before;
        ASSERT_GT(frame, 0u);
        send_motions(run.window(), {rest_point});
        wait_quiet(link);

        before = sent_by_program(link);
        const auto burst_start = Clock::now();
        for (int b = 0; b < burst_batches; ++b) {
            std::vector<Point> batch;
            for (int i = 0; i < motions_per_batch; ++i) {
                const int k = b * motions_per_batch + i;
                batch.push_back({graph.x + 100 + k % 500, graph.y + 20 + k % 140});
            }
            if (b + 1 == burst_batches) batch.back() = last_point;
            std::this_thread::sleep_until(burst_start + b * batch_gap); // 0 .. 78.4 ms
            send_motions(run.window(), batch);
        }
        const uint64_t at_last_motion = sent_by_program(link);
        const double burst_ms =
            std::chrono::duration<double, std::milli>(Clock::now() - burst_start).count();
        wait_quiet(link);
        const uint64_t burst = sent_by_program(link) - before;
        // 5 frames when the burst took its 80 ms; a loaded machine that spread it wider gets
        // the frames of that span.
        const auto frames_allowed =
            1 + static_cast<uint64_t>(std::ceil(std::max(burst_ms, 80.0) / frame_interval_ms));
        EXPECT_LE(burst, frames_allowed * frame) << burst << " bytes for the burst, " << frame
                                                 << " for one frame; sent in " << burst_ms << " ms";
        // Drawn once more at most after its last motion, and that frame shows it. A frame the
        // program was still sending when the last motion came (on a loaded machine) is counted
        // here too: it began before the motion, so it is not one more.
        EXPECT_LE(sent_by_program(link) - at_last_motion, 2 * frame + frame / 4);
        EXPECT_EQ(crosshair(run.window(), last_point), want);
        run.close_window();
        EXPECT_EQ(run.wait_exit(), 0);
        EXPECT_EQ(run.err(), "");
    }
}
