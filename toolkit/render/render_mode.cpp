#include "toolkit/render/render_mode.h"

#include <cstdlib>
#include <cstring>

int render_mode_from_name(const char* name) {
    if (name && std::strcmp(name, "immediate") == 0) return render_immediate;
    if (name && std::strcmp(name, "dirty") == 0) return render_dirty;
    return render_retained;
}

int& render_mode() {
    static int mode = [] {
        const char* value = std::getenv("SLATEUI_RENDER_MODE");
        return value ? render_mode_from_name(value) : int{render_retained};
    }();
    return mode;
}

namespace {

// The default GC for the copies. Nothing waits for the NoExpose event that each copy would
// otherwise bring, and reading it costs the program a wake-up after every frame.
GC copy_gc(Display* display) {
    GC gc = DefaultGC(display, DefaultScreen(display));
    XSetGraphicsExposures(display, gc, False);
    return gc;
}

} // namespace

FrameCache& frame_cache() {
    static FrameCache cache;
    return cache;
}

bool present_from_cache(Display* display, Window window, int x, int y, int width, int height) {
    FrameCache& cache = frame_cache();
    cache.armed = true;
    if (render_mode() == render_immediate) return false;
    if (!cache.valid || cache.pixmap == 0 || window != cache.window) return false;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return false;
    if (attributes.width != cache.width || attributes.height != cache.height) {
        cache.valid = false;
        return false;
    }
    GC gc = copy_gc(display);
    if (render_mode() == render_dirty && width > 0 && height > 0) {
        int x0 = x > 0 ? x : 0;
        int y0 = y > 0 ? y : 0;
        int x1 = x + width < cache.width ? x + width : cache.width;
        int y1 = y + height < cache.height ? y + height : cache.height;
        if (x0 < x1 && y0 < y1)
            XCopyArea(display, cache.pixmap, window, gc, x0, y0, x1 - x0, y1 - y0, x0, y0);
    } else {
        XCopyArea(display, cache.pixmap, window, gc, 0, 0, cache.width, cache.height, 0, 0);
    }
    XFlush(display);
    return true;
}

void capture_frame(Display* display, Window window) {
    FrameCache& cache = frame_cache();
    if (render_mode() == render_immediate || !cache.armed) return;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return;
    if (window != cache.window) {
        cache.valid = false;
        cache.window = window;
    }
    GC gc = copy_gc(display);
    if (cache.pixmap == 0 || cache.width != attributes.width || cache.height != attributes.height) {
        if (cache.pixmap) XFreePixmap(display, cache.pixmap);
        cache.pixmap =
            XCreatePixmap(display, window, attributes.width, attributes.height, attributes.depth);
        cache.width = attributes.width;
        cache.height = attributes.height;
        cache.valid = false;
    }
    XCopyArea(display, window, cache.pixmap, gc, 0, 0, cache.width, cache.height, 0, 0);
    cache.valid = true;
}
