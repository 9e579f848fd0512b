// The full repaint blends its soft boxes over what it knows it drew, and keeps the boxes it
// blended on the server; the window must come out pixel for pixel as when every soft box reads
// the window back under it. Every theme and the flat look, with focus, a pressed button, a
// selection and the crosshair shown, at the default size and at a smaller window that cuts
// widgets off; the first tracked repaint (boxes uploaded) and the next (boxes copied).
#include <gtest/gtest.h>

#include "app/commands.h"
#include "app/driver.h"
#include "app/window.h"
#include "frame/themes.h"
#include "support/xvfb.h"
#include "toolkit/render/backdrop.h"
#include "toolkit/render/frame_cache.h"
#include "toolkit/render/theme.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void silently(void (*run)()) {
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
    run();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
}

struct Scene {
    TestWindow window;
    MonitorApp& app = monitor_app();

    Scene(int width, int height, Rgb background) : window(width, height, background) {
        app = MonitorApp{};
        app.display = window.display();
        app.screen = DefaultScreen(app.display);
        app.window = window.window();
        app.background_pixel = alloc_color(app.display, app.screen, background);
        track_window(app.window, width, height, DefaultDepth(app.display, app.screen));
        assemble_window(app);
        silently([] {
            cmd_example();
            check_toggle(*monitor_app().show_all_check);
        });
        app.top_entry->focused = true;
        entry_set_text(*app.top_entry, "20");
        app.top_entry->anchor = 0;
        app.top_entry->cursor = 2; // a selection in the entry
        app.rate_table->focused = true;
        app.rate_table->selected = 1;
        app.stop_button->focused = true;
        app.example_button->pressed = true;
        graph_motion(*app.rate_graph, 400, 150);
    }
    ~Scene() {
        delete app.title_label;
        delete app.status_label;
        delete app.top_label;
        delete app.summary_label;
        delete app.rate_graph;
        delete app.rate_table;
        delete app.top_entry;
        delete app.show_all_check;
        delete app.refresh_button;
        delete app.stop_button;
        delete app.example_button;
        clear_styles(app.styles);
        track_window(0, 0, 0, 0);
        app = MonitorApp{};
    }

    std::vector<unsigned long> repaint(bool tracking) {
        backdrop_tracking() = tracking;
        XClearWindow(app.display, app.window);
        repaint_all();
        backdrop_tracking() = true;
        return read_pixels(app.display, app.window, 0, 0, window.width(), window.height());
    }
};

std::string first_difference(const std::vector<unsigned long>& a,
                             const std::vector<unsigned long>& b, int width) {
    for (size_t k = 0; k < a.size() && k < b.size(); ++k)
        if (a[k] != b[k])
            return "first at " + std::to_string(k % width) + "," + std::to_string(k / width);
    return a.size() == b.size() ? "" : "sizes differ";
}

void expect_tracked_as_read_back(const Theme* theme) {
    current_theme = theme;
    apply_modern_style(theme);
    const Rgb background = theme ? theme_rgb(*theme, slot_background) : Rgb{255, 255, 255};
    struct Size {
        int width, height;
    };
    for (Size size : {Size{default_window_width, default_window_height}, Size{700, 560}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        Scene scene(size.width, size.height, background);
        const std::vector<unsigned long> read_back = scene.repaint(false);
        ASSERT_FALSE(read_back.empty());
        for (const char* pass : {"uploaded", "copied"}) {
            SCOPED_TRACE(pass);
            const std::vector<unsigned long> tracked = scene.repaint(true);
            EXPECT_TRUE(tracked == read_back) << first_difference(tracked, read_back, size.width);
        }
    }
    current_theme = nullptr;
    apply_modern_style(nullptr);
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
