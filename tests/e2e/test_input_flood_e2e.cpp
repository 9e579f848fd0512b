// A steady flood of pointer motions (about 13,000 a second, evenly spread, so that more arrive
// during every repaint of the modern look and the queue never runs dry) must not hold the live
// samples back: they keep coming about once a second. The motions are the server's own (the
// pointer warped over the graph), not sent events.
#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/xvfb.h"

#include <chrono>
#include <thread>

TEST(InputFlood, SamplesKeepComingWhilePointerMotionsFloodTheWindow) {
    RunSetup setup;
    setup.fake_counters = false;             // this machine's counters: a table every second
    setup.args = {"--theme", "github-dark"}; // the slower repaint: events queue up behind it
    ProgramRun run(setup);
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    ASSERT_TRUE(run.wait_for_out(console_table_header, 20)) << run.err();

    Display* d = test_display();
    int root_x = 0, root_y = 0;
    Window child;
    XTranslateCoordinates(d, run.window(), DefaultRootWindow(d), centre_x(window_layout.graph),
                          centre_y(window_layout.graph), &root_x, &root_y, &child);
    const int tables_before = count_occurrences(run.out(), console_table_header);
    constexpr int flood_seconds = 6, motions_per_tick = 13; // a tick is 1 ms: no pause
    const auto start = std::chrono::steady_clock::now();
    for (int tick = 0; tick < flood_seconds * 1000; ++tick) {
        for (int i = 0; i < motions_per_tick; ++i)
            XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, root_x + i % 2, root_y);
        XFlush(d);
        std::this_thread::sleep_until(start + std::chrono::milliseconds(tick + 1));
    }
    XSync(d, False);
    const int tables = count_occurrences(run.out(), console_table_header) - tables_before;
    EXPECT_GE(tables, flood_seconds / 2) << "samples taken while the motions flooded the window";
    EXPECT_TRUE(run.running());
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0);
}
