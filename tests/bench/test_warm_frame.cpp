// What a warm full repaint asks of the server, counted by the request meter where the count is
// exact by construction: with the window's size and map state kept from its events and the
// soft boxes blended over what the repaint drew, a frame whose caches are warm waits for no
// reply and reads nothing back, in the flat look and the modern one; a frame that changes only
// the crosshair uploads no soft box again; a live sample with its repaint waits for no reply;
// a frame that reads the back buffer back waits for its images alone.
#include <gtest/gtest.h>

#include "frame/themes.h"
#include "support/monitor_scene.h"
#include "toolkit/render/theme.h"
#include "toolkit/widgets/graph.h"
#include "x_meter.h"

namespace {

struct Look {
    const char* name;
    const char* theme; // none: the flat look
    int scale = scale_one;
};

TEST(WarmFrame, WaitsForNoReplyAndReadsNothingBack) {
    for (Look look : {Look{"flat", nullptr}, Look{"modern", "github-dark"},
                      Look{"flat at scale 2", nullptr, 2 * scale_one},
                      Look{"modern at scale 2", "github-dark", 2 * scale_one}}) {
        SCOPED_TRACE(look.name);
        const Theme* theme = look.theme ? find_theme(look.theme) : nullptr;
        const LayoutSize size = default_window_size(look.scale);
        MonitorScene scene(size.width, size.height, theme, modern_style_for(theme), test_display(),
                           0, 0, look.scale);
        repaint_all(scene.app);
        graph_motion(*scene.app.rate_graph, 420, 160);
        repaint_all(scene.app);
        XSync(scene.app.display, False);

        graph_motion(*scene.app.rate_graph, 400, 150);
        const XMeter before = x_meter();
        repaint_all(scene.app);
        const XMeter frame = meter_since(before);
        EXPECT_EQ(frame.round_trips, 0u);
        EXPECT_EQ(frame.get_images, 0u);
        EXPECT_EQ(frame.get_geometries, 0u);
        EXPECT_EQ(frame.alloc_colors, 0u);
        // The flat frame's requests without an image: no soft box went up again.
        EXPECT_LT(frame.bytes_sent, 16u * 1024);
        XSync(scene.app.display, False);
    }
}

// Locally the soft boxes read what lies under them back from the back buffer: one GetImage for
// each, and nothing else waited for (its size is the renderer's, and a pixmap reads back
// everywhere without probing).
TEST(WarmFrame, ReadingTheBackBufferBackAsksOnlyForItsImages) {
    const Theme* theme = find_theme("github-dark");
    MonitorScene scene(default_window_width, default_window_height, theme, modern_style_for(theme));
    scene.app.renderer.client_copy = false; // as on a local connection
    repaint_all(scene.app);
    XSync(scene.app.display, False);
    const XMeter before = x_meter();
    repaint_all(scene.app);
    const XMeter frame = meter_since(before);
    EXPECT_GT(frame.get_images, 0u);
    EXPECT_EQ(frame.get_geometries, 0u);
    EXPECT_EQ(frame.round_trips, frame.get_images);
    EXPECT_EQ(frame.alloc_colors, 0u);
    XSync(scene.app.display, False);
}

TEST(WarmFrame, LiveSampleWithItsRepaintWaitsForNoReply) {
    for (Look look : {Look{"flat", nullptr}, Look{"modern", "github-dark"}}) {
        SCOPED_TRACE(look.name);
        const Theme* theme = look.theme ? find_theme(look.theme) : nullptr;
        MonitorScene scene(default_window_width, default_window_height, theme,
                           modern_style_for(theme));
        silently([&] { refresh(scene.app); }); // live watching of this machine's counters
        silently([&] { take_live_sample(scene.app); });
        XSync(scene.app.display, False);

        const XMeter before = x_meter();
        silently([&] { take_live_sample(scene.app); });
        const XMeter sample = meter_since(before);
        EXPECT_EQ(sample.round_trips, 0u);
        EXPECT_EQ(sample.get_images, 0u);
        XSync(scene.app.display, False);
    }
}

} // namespace
