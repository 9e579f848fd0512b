// An Expose must never bring back pixels the frame cache did not copy from a complete frame:
// repaints made while part of the window is covered, off the screen, or while the window is
// unmapped, in every render mode.
#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/xvfb.h"

#include <string>
#include <vector>

namespace {

const std::vector<std::vector<std::string>> render_modes = {
    {"--render-mode", "immediate"},
    {"--render-mode", "dirty"},
    {"--render-mode", "retained"},
    {"--prerender"},
};

std::string mode_name(const std::vector<std::string>& args) {
    return args.back();
}

// The program's window is at (20, 20) with a border of 1.
constexpr int window_x = 21, window_y = 21;

class StaleCache : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!can_fake_counters()) GTEST_SKIP() << "needs root and mount namespaces";
    }
    static RunSetup setup(std::vector<std::string> args, bool counters) {
        RunSetup s;
        s.args = std::move(args);
        s.counters_present = counters;
        s.counters = counters_a();
        return s;
    }
    // Window shown and painted once; without a counter file nothing samples afterwards.
    static void settle(ProgramRun& run) {
        ASSERT_NE(run.wait_for_window(), 0u) << run.err();
        pause_ms(800);
    }
};

} // namespace

// Typing into the entry while a window covers it: when the cover goes, the entry must show
// what a fresh repaint shows, not the frame from before the keys.
TEST_F(StaleCache, KeysTypedUnderACoverShowWhenItGoes) {
    for (const auto& mode : render_modes) {
        SCOPED_TRACE(mode_name(mode));
        ProgramRun run(setup(mode, false));
        settle(run);
        run.click(top_entry_x, bottom_row_y);
        pause_ms(300);
        const auto before = settled_pixels(run.window(), window_layout.top_entry);
        {
            CoverWindow cover(window_x, window_y + 530, 300, 70);
            run.key("5 7");
            pause_ms(500);
        }
        const auto exposed = settled_pixels(run.window(), window_layout.top_entry);
        run.move_pointer(top_entry_x + 1, bottom_row_y); // any motion repaints everything
        pause_ms(300);
        const auto repainted = settled_pixels(run.window(), window_layout.top_entry);
        EXPECT_TRUE(repainted != before) << "the keys changed the entry";
        EXPECT_TRUE(exposed == repainted) << "the Expose brought back an older entry";
    }
}

// Parts that were off the screen when the frame was captured come into view: they must show
// the window's white background, not the pixmap's unwritten pixels.
TEST_F(StaleCache, AWindowMovedPartlyOffTheScreenShowsItsBackgroundWhereItComesIntoView) {
    for (const auto& mode : render_modes) {
        SCOPED_TRACE(mode_name(mode));
        std::vector<std::string> args = mode;
        args.insert(args.end(), {"--geometry", "1400x1100"});
        ProgramRun run(setup(args, false));
        settle(run);
        XMoveWindow(test_display(), run.window(), -300, -200);
        XSync(test_display(), False);
        pause_ms(800);
        // Window (1280..1399, 1030..1099) was off the screen and is now in view.
        EXPECT_EQ(count_rgb(test_display(), run.window(), 1280, 1030, 120, 70, Rgb{255, 255, 255}),
                  120 * 70);
    }
}

// A live sample repaints while the window is unmapped: mapped again, it must show the new
// table, not the frame captured before.
TEST_F(StaleCache, ASampleTakenWhileUnmappedShowsWhenMappedAgain) {
    for (const auto& mode : render_modes) {
        SCOPED_TRACE(mode_name(mode));
        RunSetup sampled = setup(mode, true);
        sampled.wait_scale = paced_waits;
        ProgramRun run(sampled);
        ASSERT_NE(run.wait_for_window(), 0u) << run.err();
        ASSERT_TRUE(run.wait_for_out(console_table_header, 20, 2)) << run.err();
        pause_ms(200);
        const auto before = settled_pixels(run.window(), window_layout.table);
        XUnmapWindow(test_display(), run.window());
        XSync(test_display(), False);
        run.set_counters(counters_b());
        ASSERT_TRUE(run.wait_for_out("       10.0       20.0", 20)) << run.out();
        XMapWindow(test_display(), run.window());
        XSync(test_display(), False);
        // Every frame after the sample lists the new fault totals.
        EXPECT_TRUE(settled_pixels(run.window(), window_layout.table) != before)
            << "the table of before the sample came back";
    }
}
