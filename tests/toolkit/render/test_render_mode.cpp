#include <gtest/gtest.h>

#include "support/xvfb.h"
#include "toolkit/render/render_mode.h"

namespace {

const Rgb red{255, 0, 0}, white{255, 255, 255};

void fill(TestWindow& w, Rgb c) {
    XSetForeground(w.display(), w.gc(),
                   static_cast<unsigned long>(c.red << 16 | c.green << 8 | c.blue));
    XFillRectangle(w.display(), w.window(), w.gc(), 0, 0, w.width(), w.height());
    XSync(w.display(), False);
}

// A window whose cached frame is red and whose visible contents are white.
struct CachedWindow {
    TestWindow window{120, 80, white};
    explicit CachedWindow(int mode) {
        frame_cache() = FrameCache{};
        render_mode() = mode;
        EXPECT_FALSE(present_from_cache(window.display(), window.window(), 0, 0, 120, 80));
        fill(window, red);
        capture_frame(window.display(), window.window());
        fill(window, white);
    }
    int red_pixels() { return count_rgb(window.display(), window.window(), 0, 0, 120, 80, red); }
    bool expose(int x, int y, int w, int h) {
        bool served = present_from_cache(window.display(), window.window(), x, y, w, h);
        XSync(window.display(), False);
        return served;
    }
};

} // namespace

TEST(RenderMode, NamesMapExactlyAndEverythingElseIsRetained) {
    struct Case {
        const char* name;
        int mode;
    };
    for (Case c : {Case{"immediate", 0},
                   {"dirty", 1},
                   {"retained", 2},
                   {"prerender", 2},
                   {"DIRTY", 2},
                   {"", 2},
                   {"imediate", 2}})
        EXPECT_EQ(render_mode_from_name(c.name), c.mode) << c.name;
}

TEST(FrameCache, DirtyModeCopiesOnlyTheExposedRectangle) {
    CachedWindow w(render_dirty);
    EXPECT_TRUE(w.expose(10, 10, 50, 20));
    EXPECT_EQ(w.red_pixels(), 50 * 20);
    EXPECT_EQ(read_rgb(w.window.display(), w.window.window(), 9, 10), white);
    EXPECT_EQ(read_rgb(w.window.display(), w.window.window(), 59, 29), red);
}

TEST(FrameCache, DirtyModeEdgeRectangles) {
    CachedWindow w(render_dirty);
    EXPECT_TRUE(w.expose(-5, -5, 3, 3)); // clipped away: nothing copied, still served
    EXPECT_EQ(w.red_pixels(), 0);
    EXPECT_TRUE(w.expose(100, 70, 50, 50)); // clipped to the cache
    EXPECT_EQ(w.red_pixels(), 20 * 10);
    EXPECT_TRUE(w.expose(30, 30, 0, 10)); // no area: the whole frame
    EXPECT_EQ(w.red_pixels(), 120 * 80);
}

TEST(FrameCache, RetainedModeCopiesTheWholeFrame) {
    CachedWindow w(render_retained);
    EXPECT_TRUE(w.expose(10, 10, 5, 5));
    EXPECT_EQ(w.red_pixels(), 120 * 80);
}

TEST(FrameCache, ImmediateModeNeverCachesAndAlwaysAsksForARepaint) {
    CachedWindow w(render_immediate);
    EXPECT_EQ(frame_cache().pixmap, 0u);
    EXPECT_FALSE(w.expose(0, 0, 120, 80));
    EXPECT_EQ(w.red_pixels(), 0);
}

TEST(FrameCache, NothingIsCapturedBeforeTheFirstExposeArmsIt) {
    frame_cache() = FrameCache{};
    render_mode() = render_retained;
    TestWindow window(40, 30);
    capture_frame(window.display(), window.window());
    EXPECT_EQ(frame_cache().pixmap, 0u);
    EXPECT_FALSE(frame_cache().valid);
}

TEST(FrameCache, AResizeInvalidatesAndTheNextCaptureTakesTheNewSize) {
    CachedWindow w(render_retained);
    XResizeWindow(w.window.display(), w.window.window(), 150, 90);
    XSync(w.window.display(), False);
    EXPECT_FALSE(w.expose(0, 0, 150, 90));
    EXPECT_FALSE(frame_cache().valid);
    capture_frame(w.window.display(), w.window.window());
    EXPECT_TRUE(frame_cache().valid);
    EXPECT_EQ(frame_cache().width, 150);
    EXPECT_EQ(frame_cache().height, 90);
    EXPECT_TRUE(w.expose(0, 0, 10, 10));
}

TEST(FrameCache, AnUnmappedWindowKeepsTheEarlierFrame) {
    CachedWindow w(render_retained);
    Pixmap before = frame_cache().pixmap;
    XUnmapWindow(w.window.display(), w.window.window());
    XSync(w.window.display(), False);
    capture_frame(w.window.display(), w.window.window());
    EXPECT_EQ(frame_cache().pixmap, before);
    EXPECT_TRUE(frame_cache().valid);
}

TEST(FrameCache, CopiesBringNoNoExposeEvents) {
    CachedWindow w(render_retained);
    EXPECT_TRUE(w.expose(0, 0, 120, 80));
    capture_frame(w.window.display(), w.window.window());
    XSync(w.window.display(), False);
    XEvent event;
    int no_exposes = 0;
    while (XCheckTypedEvent(w.window.display(), NoExpose, &event)) ++no_exposes;
    EXPECT_EQ(no_exposes, 0) << "each would wake the program after every frame for nothing";
}
