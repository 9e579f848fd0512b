#include <gtest/gtest.h>

#include "support/xvfb.h"
#include "toolkit/render/frame_cache.h"

#include <optional>
#include <vector>

namespace {

const Rgb red{255, 0, 0}, white{255, 255, 255};

void fill(TestWindow& w, Rgb c) {
    XSetForeground(w.display(), w.gc(),
                   static_cast<unsigned long>(c.red << 16 | c.green << 8 | c.blue));
    XFillRectangle(w.display(), w.window(), w.gc(), 0, 0, w.width(), w.height());
    XSync(w.display(), False);
}

// A fresh cache; its GCs are kept, as the program keeps them for good.
void reset_cache() {
    FrameCache& cache = frame_cache();
    GC capture = cache.capture_gc, present = cache.present_gc;
    cache = FrameCache{};
    cache.capture_gc = capture;
    cache.present_gc = present;
}

Bool is_copy_outcome(Display*, XEvent* event, XPointer) {
    return event->type == GraphicsExpose || event->type == NoExpose;
}

// Hands the outcomes of the copies made so far to the cache, in the order they came.
void take_outcomes(Display* display) {
    XSync(display, False);
    XEvent event;
    while (XCheckIfEvent(display, &event, is_copy_outcome, nullptr)) note_capture_outcome(event);
}

// A window whose cached frame is red and whose visible contents are white.
struct CachedWindow {
    TestWindow window{120, 80, white};
    explicit CachedWindow(int mode) {
        reset_cache();
        render_mode() = mode;
        EXPECT_FALSE(present_from_cache(window.display(), window.window(), 0, 0, 120, 80));
        fill(window, red);
        capture_frame(window.display(), window.window());
        take_outcomes(window.display());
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
    reset_cache();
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
    take_outcomes(w.window.display());
    EXPECT_TRUE(frame_cache().valid);
    EXPECT_EQ(frame_cache().width, 150);
    EXPECT_EQ(frame_cache().height, 90);
    EXPECT_TRUE(w.expose(0, 0, 10, 10));
}

// A repaint made while the window cannot be copied leaves the cache older than the window.
TEST(FrameCache, ARepaintOfAnUnmappedWindowInvalidatesTheCache) {
    CachedWindow w(render_retained);
    Pixmap before = frame_cache().pixmap;
    XUnmapWindow(w.window.display(), w.window.window());
    XSync(w.window.display(), False);
    capture_frame(w.window.display(), w.window.window());
    EXPECT_EQ(frame_cache().pixmap, before);
    EXPECT_FALSE(frame_cache().valid);
    XMapWindow(w.window.display(), w.window.window());
    XSync(w.window.display(), False);
    EXPECT_FALSE(w.expose(0, 0, 120, 80));
}

// The cache trusts a frame only when the server says it copied all of it: the outcome of the
// last copy decides, whatever came before.
TEST(FrameCache, OnlyACompleteLastCopyMakesTheCacheValid) {
    struct Case {
        const char* name;
        std::vector<bool> covered; // one capture each, outcomes read after the last
        bool valid;
    };
    const Case cases[] = {
        {"complete", {false}, true},
        {"covered", {true}, false},
        {"covered, then complete", {true, false}, true},
        {"complete, then covered", {false, true}, false},
        {"complete twice", {false, false}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CachedWindow w(render_retained);
        for (bool covered : c.covered) {
            std::optional<CoverWindow> cover;
            if (covered) cover.emplace(30, 20, 40, 30);
            capture_frame(w.window.display(), w.window.window());
            XSync(w.window.display(), False);
        }
        EXPECT_FALSE(w.expose(0, 0, 120, 80)) << "outcome not read yet: repaint";
        take_outcomes(w.window.display());
        EXPECT_EQ(frame_cache().valid, c.valid);
        EXPECT_EQ(frame_cache().pending, 0);
        EXPECT_EQ(w.expose(0, 0, 120, 80), c.valid);
    }
}

TEST(FrameCache, ACopyOfAWindowPartlyOffTheScreenIsNotTrusted) {
    for (int mode : {render_dirty, render_retained}) {
        reset_cache();
        render_mode() = mode;
        TestWindow window(120, 80, white, 1280 - 60, 1024 - 30);
        EXPECT_FALSE(present_from_cache(window.display(), window.window(), 0, 0, 120, 80));
        capture_frame(window.display(), window.window());
        take_outcomes(window.display());
        EXPECT_FALSE(frame_cache().valid);
        EXPECT_FALSE(present_from_cache(window.display(), window.window(), 70, 40, 10, 10));
    }
}

TEST(FrameCache, CopiesOutOfTheCacheBringNoNoExposeEvents) {
    CachedWindow w(render_retained);
    EXPECT_TRUE(w.expose(0, 0, 120, 80));
    render_mode() = render_dirty;
    EXPECT_TRUE(w.expose(10, 10, 20, 20));
    XSync(w.window.display(), False);
    XEvent event;
    int no_exposes = 0;
    while (XCheckTypedEvent(w.window.display(), NoExpose, &event)) ++no_exposes;
    EXPECT_EQ(no_exposes, 0) << "each would wake the program after every Expose for nothing";
}

TEST(FrameCache, TheDefaultGCKeepsItsGraphicsExposures) {
    CachedWindow w(render_retained);
    EXPECT_TRUE(w.expose(0, 0, 120, 80));
    XGCValues values;
    XGetGCValues(w.window.display(), w.window.gc(), GCGraphicsExposures, &values);
    EXPECT_TRUE(values.graphics_exposures) << "the widgets share it; the cache has GCs of its own";
}
