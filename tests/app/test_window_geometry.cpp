// Where the window goes on screens of every size, before any of it reaches X.
#include <gtest/gtest.h>

#include "app/driver.h"
#include "frame/options.h"

namespace {

TEST(WindowGeometry, ScreensTooSmallForTheSmallestWindowAreRefused) {
    struct Case {
        const char* name;
        bool fullscreen;
        int width, height; // --geometry, 0: the default
        int screen_width, screen_height;
        std::optional<WindowGeometry> expected;
    };
    const Case cases[] = {
        {"full screen", true, 0, 0, 1280, 1024, WindowGeometry{0, 0, 1278, 1022}},
        {"full screen at the floor", true, 0, 0, 202, 152, WindowGeometry{0, 0, 200, 150}},
        {"full screen a pixel narrower", true, 0, 0, 201, 152, std::nullopt},
        {"full screen a pixel lower", true, 0, 0, 202, 151, std::nullopt},
        {"full screen 2x2 (width 0)", true, 0, 0, 2, 2, std::nullopt},
        {"full screen 1x1 (width -1)", true, 0, 0, 1, 1, std::nullopt},
        {"default size", false, 0, 0, 1280, 1024, WindowGeometry{20, 20, 960, 680}},
        {"given size", false, 1280, 800, 1280, 1024, WindowGeometry{20, 20, 1280, 800}},
        {"one side given", false, 300, 0, 1280, 1024, WindowGeometry{20, 20, 300, 680}},
        {"larger than the screen", false, 900, 600, 640, 480, WindowGeometry{20, 20, 900, 600}},
        {"window on a 1x1 screen", false, 0, 0, 1, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommonOptions options;
        options.fullscreen = c.fullscreen;
        options.width = c.width;
        options.height = c.height;
        std::optional<WindowGeometry> got =
            window_geometry(options, c.screen_width, c.screen_height);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (!got) continue;
        EXPECT_EQ(got->x, c.expected->x);
        EXPECT_EQ(got->y, c.expected->y);
        EXPECT_EQ(got->width, c.expected->width);
        EXPECT_EQ(got->height, c.expected->height);
    }
}

} // namespace
