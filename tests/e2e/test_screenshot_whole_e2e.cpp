// The --screenshot holds the whole window wherever it is: on a screen smaller than the window,
// moved partly off the screen, covered by another window. Its pixels are those of the same run
// on a large screen, in the flat look and a theme.
#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include "app/driver.h"
#include "support/e2e.h"
#include "support/png_read.h"
#include "support/xvfb.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

const char* const looks[] = {"flat", "github-dark"};

RunSetup screenshot_setup(const std::string& look, const std::string& display) {
    RunSetup setup;
    setup.counters_present = false; // the window holds still
    setup.wait_scale = paced_waits; // a settle of 500 ms: painted long before
    setup.display = display;
    setup.args = {"--screenshot", "shot.png"};
    if (look != "flat") setup.args.insert(setup.args.end(), {"--theme", look});
    return setup;
}

// The screenshot of a run that ended; not ok when the run failed.
DecodedPng shot_of(ProgramRun& run) {
    const int status = run.wait_exit(60);
    EXPECT_EQ(status, 0) << run.err();
    DecodedPng png = decode_png(read_bytes(run.dir() + "/shot.png"));
    EXPECT_TRUE(png.ok) << png.error;
    return png;
}

::testing::AssertionResult same_picture(const DecodedPng& got, const DecodedPng& want) {
    if (!got.ok || !want.ok) return ::testing::AssertionFailure() << "no picture";
    if (got.width != want.width || got.height != want.height)
        return ::testing::AssertionFailure()
               << got.width << "x" << got.height << ", not " << want.width << "x" << want.height;
    std::size_t wrong = 0, first = 0;
    for (std::size_t k = 0; k < got.rgb.size(); k += 3)
        if ((got.rgb[k] != want.rgb[k] || got.rgb[k + 1] != want.rgb[k + 1] ||
             got.rgb[k + 2] != want.rgb[k + 2]) &&
            wrong++ == 0)
            first = k / 3;
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " pixels differ, first at "
                                         << first % want.width << "," << first / want.width;
}

} // namespace

TEST(ScreenshotWhole, OnAScreenSmallerThanTheWindowItHoldsTheWholeWindow) {
    if (!can_fake_counters()) GTEST_SKIP() << "needs root and mount namespaces";
    for (const char* look : looks) {
        SCOPED_TRACE(look);
        ExtraXServer large("1280x1024x24"), small("800x600x24");
        ASSERT_FALSE(large.name().empty());
        ASSERT_FALSE(small.name().empty());
        ProgramRun on_large(screenshot_setup(look, large.name()));
        ProgramRun on_small(screenshot_setup(look, small.name()));
        const DecodedPng want = shot_of(on_large);
        const DecodedPng got = shot_of(on_small);
        EXPECT_EQ(got.width, default_window_width);
        EXPECT_EQ(got.height, default_window_height);
        EXPECT_TRUE(same_picture(got, want));
    }
}

TEST(ScreenshotWhole, AWindowMovedPartlyOffTheScreenOrCoveredIsCapturedWhole) {
    if (!can_fake_counters()) GTEST_SKIP() << "needs root and mount namespaces";
    struct Case {
        const char* name;
        int move_x, move_y; // where the window is moved once it is mapped
        bool covered;       // another window over its middle
    };
    const int screen_width = DisplayWidth(test_display(), DefaultScreen(test_display()));
    const Case cases[] = {
        {"300 px off the left edge", -300, 0, false},
        {"past the right edge", screen_width - 400, 0, false},
        {"above the top edge", 0, -200, false},
        {"covered", window_origin, window_origin, true},
    };
    for (const char* look : looks) {
        SCOPED_TRACE(look);
        ExtraXServer reference_server("1280x1024x24");
        ASSERT_FALSE(reference_server.name().empty());
        ProgramRun reference(screenshot_setup(look, reference_server.name()));
        const DecodedPng want = shot_of(reference);
        // One at a time on the test's own server, where the test can move and cover them.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ProgramRun run(screenshot_setup(look, ""));
            const Window window = run.wait_for_window();
            ASSERT_NE(window, 0u);
            Display* d = test_display();
            XMoveWindow(d, top_level_of(window), c.move_x, c.move_y);
            std::optional<CoverWindow> cover;
            if (c.covered) cover.emplace(c.move_x + 100, c.move_y + 80, 500, 400);
            XSync(d, False);
            EXPECT_TRUE(same_picture(shot_of(run), want));
        }
    }
}
