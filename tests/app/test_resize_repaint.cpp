// A window shrunk or grown and laid out again shows exactly what a window made for the new
// size shows, in every render mode and look: the kept frame, the backdrop and the soft boxes'
// sprites follow the size, with no stale or stretched pixels left by the old one.
#include <gtest/gtest.h>

#include "frame/themes.h"
#include "support/monitor_scene.h"
#include "toolkit/render/render_mode.h"
#include "toolkit/render/style_rules.h"
#include "toolkit/render/theme.h"
#include "toolkit/render/xrenderer.h"

#include <string>
#include <vector>

namespace {

// Hands the window's events to the renderer as the event loop does, repainting when one asks.
void take_events(MonitorApp& app) {
    XSync(app.display, False);
    XEvent event;
    bool repaint_due = false;
    while (XCheckWindowEvent(app.display, app.window, StructureNotifyMask | ExposureMask, &event) ||
           XCheckTypedEvent(app.display, NoExpose, &event) ||
           XCheckTypedEvent(app.display, GraphicsExpose, &event))
        renderer_window_event(app.renderer, event, repaint_due);
    if (repaint_due) repaint_all(app);
    XSync(app.display, False);
}

// The scene's whole window after an Expose of all of it (served from the kept frame where the
// mode keeps one).
std::vector<unsigned long> exposed_pixels(MonitorApp& app, LayoutSize size) {
    XClearArea(app.display, app.window, 0, 0, 0, 0, True);
    take_events(app);
    return read_pixels(app.display, app.window, 0, 0, size.width, size.height);
}

void start_scene(MonitorScene& scene) {
    XSelectInput(scene.app.display, scene.app.window, StructureNotifyMask | ExposureMask);
    repaint_all(scene.app);
    take_events(scene.app);
}

struct Look {
    const char* name;
    const char* theme; // none: the flat look
};

TEST(ResizeRepaint, AShrunkOrGrownWindowShowsWhatOneOpenedAtThatSizeShows) {
    const LayoutSize sizes[] = {{800, 500}, {1200, 900}};
    for (RenderMode mode : {render_immediate, render_dirty, render_retained})
        for (Look look : {Look{"flat", nullptr}, Look{"modern", "github-dark"}})
            for (LayoutSize size : sizes) {
                SCOPED_TRACE(std::string(look.name) + ", mode " + std::to_string(mode) + ", " +
                             std::to_string(size.width) + "x" + std::to_string(size.height));
                const Theme* theme = look.theme ? find_theme(look.theme) : nullptr;
                const ModernStyle modern = modern_style_for(theme);
                std::vector<unsigned long> resized, opened;
                {
                    MonitorScene scene(default_window_width, default_window_height, theme, modern);
                    scene.app.renderer.render_mode = mode;
                    start_scene(scene);
                    XResizeWindow(scene.app.display, scene.app.window,
                                  static_cast<unsigned>(size.width),
                                  static_cast<unsigned>(size.height));
                    take_events(scene.app);
                    lay_out_widgets(scene.app, window_size(scene.app));
                    repaint_all(scene.app);
                    take_events(scene.app);
                    resized = exposed_pixels(scene.app, size);
                }
                {
                    MonitorScene scene(size.width, size.height, theme, modern, test_display(), 0, 0,
                                       scale_one, size);
                    scene.app.renderer.render_mode = mode;
                    start_scene(scene);
                    opened = exposed_pixels(scene.app, size);
                }
                ASSERT_EQ(resized.size(), opened.size());
                std::size_t differ = 0;
                for (std::size_t i = 0; i < resized.size(); ++i) differ += resized[i] != opened[i];
                EXPECT_EQ(differ, 0u);
            }
}

} // namespace
