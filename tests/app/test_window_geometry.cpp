// Where the window goes on screens of every size, before any of it reaches X.
#include <gtest/gtest.h>

#include "app/driver.h"
#include "frame/options.h"

namespace {

TEST(WindowGeometry, SizesOnScreensOfEverySize) {
    struct Case {
        const char* name;
        bool fullscreen;
        int width, height; // --geometry, 0: the default
        int screen_width, screen_height;
        std::optional<WindowGeometry> expected;
        // The scale in quarters: 8 is scale 2. Rows that leave it out run at scale 1.
        int quarters = scale_one;
    };
    // A window is placed at 20,20. The default 960x680 grows with the scale and is cut to the
    // screen less 40 a side, then raised to the minimum of 760x428, also scaled: on 640x480 that
    // leaves 600x440, and the width goes up to 760. A given size is neither scaled nor cut to the
    // screen, only raised, so 960x680 at scale 2 becomes 1520x856. Full screen is the screen less
    // 2 a side at any scale, with its own floor of 200x150, below which there is no geometry.
    const Case cases[] = {
        {"full screen", true, 0, 0, 1280, 1024, WindowGeometry{0, 0, 1278, 1022}},
        {"full screen at the floor", true, 0, 0, 202, 152, WindowGeometry{0, 0, 200, 150}},
        {"full screen a pixel narrower", true, 0, 0, 201, 152, std::nullopt},
        {"full screen a pixel lower", true, 0, 0, 202, 151, std::nullopt},
        {"full screen 2x2 (width 0)", true, 0, 0, 2, 2, std::nullopt},
        {"full screen 1x1 (width -1)", true, 0, 0, 1, 1, std::nullopt},
        {"default size", false, 0, 0, 1280, 1024, WindowGeometry{20, 20, 960, 680}},
        {"given size", false, 1280, 800, 1280, 1024, WindowGeometry{20, 20, 1280, 800}},
        {"one side given, raised to the minimum", false, 300, 0, 1280, 1024,
         WindowGeometry{20, 20, 760, 680}},
        {"below the minimum: raised", false, 480, 360, 1280, 1024,
         WindowGeometry{20, 20, 760, 428}},
        {"the minimum", false, 760, 428, 1280, 1024, WindowGeometry{20, 20, 760, 428}},
        {"default on an 800x600 screen", false, 0, 0, 800, 600, WindowGeometry{20, 20, 760, 560}},
        {"default on a 640x480 screen: the minimum", false, 0, 0, 640, 480,
         WindowGeometry{20, 20, 760, 440}},
        {"default at scale 2", false, 0, 0, 2560, 1600, WindowGeometry{20, 20, 1920, 1360}, 8},
        {"default at scale 2 on a 1920x1080 screen", false, 0, 0, 1920, 1080,
         WindowGeometry{20, 20, 1880, 1040}, 8},
        {"given size at scale 2, raised", false, 960, 680, 3840, 2160,
         WindowGeometry{20, 20, 1520, 856}, 8},
        {"full screen at scale 2", true, 0, 0, 1920, 1080, WindowGeometry{0, 0, 1918, 1078}, 8},
        {"larger than the screen", false, 900, 600, 640, 480, WindowGeometry{20, 20, 900, 600}},
        {"window on a 1x1 screen", false, 0, 0, 1, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh options for each row, so the fields not set here keep their defaults and nothing
        // carries over.
        CommonOptions options;
        options.fullscreen = c.fullscreen;
        options.width = c.width;
        options.height = c.height;
        std::optional<WindowGeometry> got =
            window_geometry(options, c.screen_width, c.screen_height, c.quarters);
        // Has to come before the fields are read: it stops the test when only one side has a
        // value, so after the check for an empty result below both can be dereferenced.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (!got) continue;
        EXPECT_EQ(got->x, c.expected->x);
        EXPECT_EQ(got->y, c.expected->y);
        EXPECT_EQ(got->width, c.expected->width);
        EXPECT_EQ(got->height, c.expected->height);
    }
}

} // namespace
