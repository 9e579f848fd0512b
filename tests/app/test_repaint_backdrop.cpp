// The full repaint blends its soft boxes over what it knows it drew, and keeps the boxes it
// blended on the server; the window must come out pixel for pixel as when every soft box reads
// the window back under it. Every theme and the flat look, with focus, a pressed button, a
// selection and the crosshair shown, at the default size and at smaller windows, wider and
// taller than they are long, that cut widgets off; the first tracked repaint (boxes uploaded)
// and the next (boxes copied).
#include <gtest/gtest.h>

#include "frame/themes.h"
#include "support/monitor_scene.h"
#include "toolkit/render/backdrop.h"
#include "toolkit/render/theme.h"

#include <string>
#include <vector>

namespace {

std::string first_difference(const std::vector<unsigned long>& a,
                             const std::vector<unsigned long>& b, int width) {
    for (size_t k = 0; k < a.size() && k < b.size(); ++k)
        if (a[k] != b[k])
            return "first at " + std::to_string(k % width) + "," + std::to_string(k / width);
    return a.size() == b.size() ? "" : "sizes differ";
}

void expect_tracked_as_read_back(const Theme* theme) {
    struct Size {
        int width, height;
    };
    // Wider and taller than long: a clip that mixes up the sides runs past the copy.
    for (Size size : {Size{default_window_width, default_window_height}, Size{700, 560},
                      Size{900, 500}, Size{560, 820}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        MonitorScene scene(size.width, size.height, theme, modern_style_for(theme));
        const std::vector<unsigned long> read_back = scene.repaint(false);
        ASSERT_FALSE(read_back.empty());
        for (const char* pass : {"uploaded", "copied"}) {
            SCOPED_TRACE(pass);
            const std::vector<unsigned long> tracked = scene.repaint(true);
            EXPECT_TRUE(tracked == read_back) << first_difference(tracked, read_back, size.width);
        }
    }
}

} // namespace

TEST(RepaintBackdrop, FlatLookIsTheSameTrackedAndReadBack) {
    expect_tracked_as_read_back(nullptr);
}

TEST(RepaintBackdrop, EveryThemeIsTheSameTrackedAndReadBack) {
    for (const Theme& theme : theme_table) {
        SCOPED_TRACE(theme.name);
        expect_tracked_as_read_back(&theme);
    }
}
