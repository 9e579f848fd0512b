#pragma once
// How Expose events are served: a full repaint, or a copy from a cached frame of the window.
#include <X11/Xlib.h>

enum RenderMode { render_immediate = 0, render_dirty = 1, render_retained = 2 };

// The process-wide mode; the first call reads SLATEUI_RENDER_MODE.
int& render_mode();
// Maps a mode name to its value; unknown names give retained.
int render_mode_from_name(const char* name);

struct FrameCache {
    Pixmap pixmap = 0;
    int width = 0;
    int height = 0;
    Window window = 0;
    bool valid = false;
    bool armed = false; // set by the first present_from_cache
};
FrameCache& frame_cache();

// True when the exposed part was restored from the cache; false asks for a full repaint.
bool present_from_cache(Display* display, Window window, int x, int y, int width, int height);
// Copies the window into the cache once it has been armed (not in immediate mode).
void capture_frame(Display* display, Window window);
