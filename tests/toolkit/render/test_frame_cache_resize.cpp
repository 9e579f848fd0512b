// A cached frame serves Expose events only while the window keeps the size it was taken at;
// whichever side a resize changes, the next Expose asks for a repaint and the next capture
// takes the new size. Alike whether the size is asked of the server or, for the tracked
// window, learnt from its ConfigureNotify events; an unmapped tracked window is not captured.
#include <gtest/gtest.h>

#include "support/xvfb.h"
#include "toolkit/render/frame_cache.h"

namespace {

const Rgb red{255, 0, 0}, white{255, 255, 255};
constexpr int width = 120, height = 80;

void fill(TestWindow& w, Rgb c) {
    XSetForeground(w.display(), w.gc(),
                   static_cast<unsigned long>(c.red << 16 | c.green << 8 | c.blue));
    XFillRectangle(w.display(), w.window(), w.gc(), 0, 0, 400, 400);
    XSync(w.display(), False);
}

// Hands the server's word on the copies into the cache to it, as the event loop does.
void take_outcomes(Display* display) {
    XSync(display, False);
    XEvent event;
    while (XCheckTypedEvent(display, NoExpose, &event) ||
           XCheckTypedEvent(display, GraphicsExpose, &event))
        note_capture_outcome(event);
}

// What the event loop hands the frame cache of the tracked window's structure events.
void take_structure_events(Display* display, Window window) {
    XSync(display, False);
    XEvent event;
    while (XCheckWindowEvent(display, window, StructureNotifyMask, &event))
        note_window_event(event);
}

} // namespace

TEST(FrameCacheResize, AnyChangeOfSizeMakesTheCacheStale) {
    struct Case {
        const char* name;
        int new_width, new_height;
    };
    const Case cases[] = {
        {"wider", 150, height},       {"narrower", 100, height}, {"taller", width, 95},
        {"lower", width, 60},         {"both", 150, 95},         {"same size", width, height},
        {"one pixel wider", 121, 80},
    };
    for (bool tracked : {false, true})
        for (int mode : {render_dirty, render_retained}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) +
                             (mode == render_dirty ? ", dirty" : ", retained") +
                             (tracked ? ", tracked" : ""));
                GC capture_gc = frame_cache().capture_gc, present_gc = frame_cache().present_gc;
                frame_cache() = FrameCache{};
                frame_cache().capture_gc = capture_gc; // the program keeps its GCs for good
                frame_cache().present_gc = present_gc;
                render_mode() = mode;
                TestWindow w(width, height, white);
                Display* d = w.display();
                if (tracked) {
                    XSelectInput(d, w.window(), StructureNotifyMask);
                    track_window(w.window(), width, height, DefaultDepth(d, DefaultScreen(d)));
                    tracked_window().mapped = true; // mapped before it was tracked
                }
                EXPECT_FALSE(present_from_cache(d, w.window(), 0, 0, width, height)); // arms
                fill(w, red);
                capture_frame(d, w.window());
                take_outcomes(d);
                fill(w, white);
                XResizeWindow(d, w.window(), c.new_width, c.new_height);
                XSync(d, False);
                if (tracked) take_structure_events(d, w.window());

                bool same = c.new_width == width && c.new_height == height;
                bool served = present_from_cache(d, w.window(), 0, 0, c.new_width, c.new_height);
                XSync(d, False);
                EXPECT_EQ(served, same);
                int red_pixels = count_rgb(d, w.window(), 0, 0, c.new_width, c.new_height, red);
                EXPECT_EQ(red_pixels, same ? width * height : 0) << "the stale frame was copied";

                fill(w, white);
                capture_frame(d, w.window());
                take_outcomes(d);
                EXPECT_EQ(frame_cache().width, c.new_width);
                EXPECT_EQ(frame_cache().height, c.new_height);
                EXPECT_TRUE(present_from_cache(d, w.window(), 0, 0, 10, 10));

                if (tracked) {
                    XUnmapWindow(d, w.window());
                    take_structure_events(d, w.window());
                    capture_frame(d, w.window());
                    EXPECT_FALSE(frame_cache().valid) << "an unmapped window was captured";
                    track_window(0, 0, 0, 0);
                }
            }
        }
}

// A resize that lands between a copy into the cache and the server's word on it: the next copy
// goes into a new pixmap, the word about the old one names a pixmap that is gone, and the cache
// must trust its frames again once the copies into the new one are known complete.
TEST(FrameCacheResize, ACopyStillUnansweredWhenThePixmapIsReplacedIsForgotten) {
    for (bool tracked : {false, true}) {
        SCOPED_TRACE(tracked ? "tracked" : "asked");
        GC capture_gc = frame_cache().capture_gc, present_gc = frame_cache().present_gc;
        frame_cache() = FrameCache{};
        frame_cache().capture_gc = capture_gc;
        frame_cache().present_gc = present_gc;
        render_mode() = render_dirty;
        TestWindow w(width, height, white);
        Display* d = w.display();
        if (tracked) {
            XSelectInput(d, w.window(), StructureNotifyMask);
            track_window(w.window(), width, height, DefaultDepth(d, DefaultScreen(d)));
            tracked_window().mapped = true;
        }
        EXPECT_FALSE(present_from_cache(d, w.window(), 0, 0, width, height)); // arms
        fill(w, red);
        capture_frame(d, w.window()); // its outcome is not handed over before the resize
        XResizeWindow(d, w.window(), 150, 95);
        XSync(d, False);
        if (tracked) take_structure_events(d, w.window());
        for (int frame = 0; frame < 3; ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            capture_frame(d, w.window());
            take_outcomes(d);
            EXPECT_TRUE(frame_cache().valid);
            EXPECT_TRUE(present_from_cache(d, w.window(), 0, 0, 150, 95))
                << "an Expose after the resize repainted in full";
        }
        if (tracked) track_window(0, 0, 0, 0);
    }
}
