// A window partly off the screen draws exactly the frame it draws on it: the soft boxes take
// what lies under them from the back buffer, not from the parts of the window the server does
// not keep, locally (where they read it back) and over TCP (where they blend over the client's
// copy, and an Expose follows). Held against the same scene on the screen, in the flat look and
// two themes, at depths 24 and 30, on both connections, after an Expose in every render mode.
#include <gtest/gtest.h>

#include "frame/themes.h"
#include "support/monitor_scene.h"
#include "toolkit/render/backdrop.h"
#include "toolkit/render/render_mode.h"
#include "toolkit/render/theme.h"
#include "x_link.h"

#include <map>
#include <string>
#include <vector>

namespace {

constexpr int screen_width = 1280, screen_height = 1024; // the private servers' screens

struct Placement {
    const char* name;
    int x, y;
};
constexpr Placement off_screen[] = {
    {"300 px off the left edge", -300, 0},
    {"past the right edge", screen_width - 400, 0},
    {"past the bottom edge", 0, screen_height - 300},
};

const Theme* const looks[] = {nullptr, find_theme("github-dark"), find_theme("solarized-light")};

// The scene repainted as the program repaints it on that connection; the back buffer's pixels.
std::vector<unsigned long> repaint_as_the_program(MonitorScene& scene) {
    scene.app.renderer.client_copy = !connection_is_local(scene.app.display);
    repaint_all(scene.app);
    const XRenderer& r = scene.app.renderer;
    return read_pixels(scene.app.display, r.back_buffer, 0, 0, r.width, r.height);
}

// The Expose the server sends for the whole window, handled as the event loop does.
void expose_whole_window(MonitorScene& scene) {
    XEvent event{};
    event.xexpose.type = Expose;
    event.xexpose.display = scene.app.display;
    event.xexpose.window = scene.app.window;
    event.xexpose.width = scene.window.width();
    event.xexpose.height = scene.window.height();
    bool repaint_due = false;
    renderer_window_event(scene.app.renderer, event, repaint_due);
    if (repaint_due) repaint_as_the_program(scene);
}

::testing::AssertionResult same_frame(const std::vector<unsigned long>& got,
                                      const std::vector<unsigned long>& want) {
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() << " pixels, not " << want.size();
    std::size_t wrong = 0, first = 0;
    for (std::size_t k = 0; k < got.size(); ++k)
        if (got[k] != want[k] && wrong++ == 0) first = k;
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << wrong << " pixels differ, first at " << first % default_window_width << ","
           << first / default_window_width;
}

// What the screen shows of the window at that place is the frame's part there.
::testing::AssertionResult shows_its_part(MonitorScene& scene, const Placement& at,
                                          const std::vector<unsigned long>& frame) {
    const int x0 = std::max(0, -at.x), y0 = std::max(0, -at.y);
    const int x1 = std::min(default_window_width, screen_width - at.x);
    const int y1 = std::min(default_window_height, screen_height - at.y);
    const std::vector<unsigned long> shown =
        read_pixels(scene.app.display, scene.app.window, x0, y0, x1 - x0, y1 - y0);
    std::vector<unsigned long> part;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            part.push_back(frame[static_cast<std::size_t>(y) * default_window_width + x]);
    return same_frame(shown, part);
}

// A connection through a TCP link to the private server of that depth, kept for the binary as
// test_display keeps its own: the render caches keyed on a connection hold its GCs as long as
// the program would. Null when the link did not start.
Display* tcp_display(int depth) {
    static std::map<int, Display*> displays;
    auto [at, made] = displays.try_emplace(depth, nullptr);
    if (made) {
        auto* link = new XLink(test_display_name(depth), LinkParams{}); // lives with the binary
        if (!link->display_name().empty()) at->second = XOpenDisplay(link->display_name().c_str());
    }
    return at->second;
}

void expect_frames_off_screen_as_on_it(Display* display) {
    for (const Theme* theme : looks) {
        SCOPED_TRACE(theme ? theme->name : "flat");
        std::vector<unsigned long> on_screen;
        {
            MonitorScene scene(default_window_width, default_window_height, theme,
                               modern_style_for(theme), display);
            on_screen = repaint_as_the_program(scene);
        }
        ASSERT_FALSE(on_screen.empty());
        for (const Placement& at : off_screen) {
            SCOPED_TRACE(at.name);
            MonitorScene scene(default_window_width, default_window_height, theme,
                               modern_style_for(theme), display, at.x, at.y);
            EXPECT_TRUE(same_frame(repaint_as_the_program(scene), on_screen)) << "first repaint";
            EXPECT_TRUE(same_frame(repaint_as_the_program(scene), on_screen)) << "second";
            for (RenderMode mode : {render_immediate, render_dirty, render_retained}) {
                SCOPED_TRACE("after an Expose, render mode " + std::to_string(mode));
                scene.app.renderer.render_mode = mode;
                expose_whole_window(scene);
                scene.app.renderer.render_mode = render_retained;
                EXPECT_TRUE(shows_its_part(scene, at, on_screen));
                EXPECT_TRUE(same_frame(repaint_as_the_program(scene), on_screen));
            }
        }
    }
}

TEST(OffscreenFrames, AWindowPartlyOffTheScreenDrawsWhatItDrawsOnItLocally) {
    for (int depth : {24, 30}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        expect_frames_off_screen_as_on_it(test_display(depth));
    }
}

TEST(OffscreenFrames, AWindowPartlyOffTheScreenDrawsWhatItDrawsOnItOverTcp) {
    for (int depth : {24, 30}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        Display* display = tcp_display(depth);
        ASSERT_NE(display, nullptr);
        expect_frames_off_screen_as_on_it(display);
    }
}

} // namespace
