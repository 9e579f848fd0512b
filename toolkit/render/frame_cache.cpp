#include "toolkit/render/frame_cache.h"

#include "toolkit/render/x_error_trap.h"

#include <algorithm>

namespace {

// Graphics contexts of the cache's own, so the copies leave the default GC that the widgets
// share as it is.
GC make_copy_gc(Display* display, Window window, bool exposures) {
    XGCValues values{};
    values.graphics_exposures = exposures ? True : False;
    return XCreateGC(display, window, GCGraphicsExposures, &values);
}

// The window's size, depth and whether it is viewable: kept for the tracked window (a top-level
// window is viewable when mapped), asked otherwise.
struct WindowState {
    int width, height, depth;
    bool viewable;
};

bool window_state(Display* display, Window window, WindowState& state) {
    const TrackedWindow& t = tracked_window();
    if (t.window != 0 && window == t.window) {
        state = WindowState{t.width, t.height, t.depth, t.mapped};
        return true;
    }
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return false;
    state = WindowState{attributes.width, attributes.height, attributes.depth,
                        attributes.map_state == IsViewable};
    return true;
}

} // namespace

TrackedWindow& tracked_window() {
    static TrackedWindow t; // GUI thread only
    return t;
}

void track_window(Window window, int width, int height, int depth) {
    tracked_window() = TrackedWindow{window, width, height, depth, false};
}

bool note_window_event(const XEvent& event) {
    TrackedWindow& t = tracked_window();
    if (t.window == 0) return false;
    if (event.xany.send_event) return false; // another client's word, not the server's
    if (event.type == ConfigureNotify && event.xconfigure.window == t.window) {
        t.width = std::clamp(event.xconfigure.width, 1, window_side_max);
        t.height = std::clamp(event.xconfigure.height, 1, window_side_max);
        return true;
    }
    if (event.type == MapNotify && event.xmap.window == t.window) {
        t.mapped = true;
        return true;
    }
    if (event.type == UnmapNotify && event.xunmap.window == t.window) {
        t.mapped = false;
        return true;
    }
    return false;
}

FrameCache& frame_cache() {
    static FrameCache cache;
    return cache;
}

bool present_from_cache(Display* display, Window window, int x, int y, int width, int height) {
    FrameCache& cache = frame_cache();
    cache.armed = true;
    if (render_mode() == render_immediate) return false;
    if (!cache.valid || cache.pending > 0 || cache.pixmap == 0 || window != cache.window)
        return false;
    if (optional_pixmap_lost(display, cache.pixmap)) return false;
    WindowState attributes;
    if (!window_state(display, window, attributes)) return false;
    if (attributes.width != cache.width || attributes.height != cache.height) {
        cache.valid = false;
        return false;
    }
    if (!cache.present_gc) cache.present_gc = make_copy_gc(display, window, false);
    if (render_mode() == render_dirty && width > 0 && height > 0) {
        int x0 = x > 0 ? x : 0;
        int y0 = y > 0 ? y : 0;
        int x1 = x + width < cache.width ? x + width : cache.width;
        int y1 = y + height < cache.height ? y + height : cache.height;
        if (x0 < x1 && y0 < y1)
            XCopyArea(display, cache.pixmap, window, cache.present_gc, x0, y0, x1 - x0, y1 - y0, x0,
                      y0);
    } else {
        XCopyArea(display, cache.pixmap, window, cache.present_gc, 0, 0, cache.width, cache.height,
                  0, 0);
    }
    XFlush(display);
    return true;
}

void capture_frame(Display* display, Window window) {
    FrameCache& cache = frame_cache();
    if (render_mode() == render_immediate || !cache.armed) return;
    WindowState attributes;
    if (!window_state(display, window, attributes) || !attributes.viewable) {
        cache.valid = false; // the pixmap now holds an older frame than the window
        return;
    }
    if (window != cache.window) {
        cache.valid = false;
        cache.window = window;
    }
    if (cache.pixmap == 0 || cache.width != attributes.width || cache.height != attributes.height) {
        free_optional_pixmap(display, cache.pixmap);
        // The server may be out of memory for a copy of a large window: then Expose events
        // are repainted, until the window's size changes and a new copy is tried.
        cache.pixmap = make_optional_pixmap(display, [&] {
            return XCreatePixmap(display, window, static_cast<unsigned>(attributes.width),
                                 static_cast<unsigned>(attributes.height),
                                 static_cast<unsigned>(attributes.depth));
        });
        cache.width = attributes.width;
        cache.height = attributes.height;
        cache.pending = 0; // outcomes still due name the old pixmap and are ignored
    }
    if (optional_pixmap_lost(display, cache.pixmap)) {
        cache.valid = false;
        return;
    }
    if (!cache.capture_gc) cache.capture_gc = make_copy_gc(display, window, true);
    XCopyArea(display, window, cache.pixmap, cache.capture_gc, 0, 0, cache.width, cache.height, 0,
              0);
    cache.valid = false;
    ++cache.pending;
}

bool note_capture_outcome(const XEvent& event) {
    FrameCache& cache = frame_cache();
    if (event.type == NoExpose) {
        if (cache.pixmap == 0 || event.xnoexpose.drawable != cache.pixmap) return false;
        if (cache.pending > 0 && --cache.pending == 0) cache.valid = true;
        return true;
    }
    if (event.type == GraphicsExpose) {
        const XGraphicsExposeEvent& e = event.xgraphicsexpose;
        if (cache.pixmap == 0 || e.drawable != cache.pixmap) return false;
        // Part of the window could not be copied: only a later complete copy is trusted.
        cache.valid = false;
        if (e.count == 0 && cache.pending > 0) --cache.pending;
        return true;
    }
    return false;
}
