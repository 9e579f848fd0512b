#pragma once
// The cached frame of the window that serves Expose events in the dirty and retained modes.
#include "toolkit/render/render_mode.h"

#include <X11/Xlib.h>

// The server copies nothing from the parts of a window that are covered or off the screen; it
// answers each copy into the cache with GraphicsExpose events for those parts or with one
// NoExpose. A frame is trusted only once its copy is known to be complete.
struct FrameCache {
    Pixmap pixmap = 0;
    int width = 0;
    int height = 0;
    Window window = 0;
    bool valid = false; // the pixmap holds a complete copy of the last full repaint
    bool armed = false; // set by the first present_from_cache
    int pending = 0;    // copies into the pixmap whose outcome has not arrived yet
    GC capture_gc = 0;  // graphics exposures on: the copies into the pixmap
    GC present_gc = 0;  // graphics exposures off: the copies out of it
};
FrameCache& frame_cache();

// The largest side a window has (X servers refuse larger pixmaps).
constexpr int window_side_max = 32767;

// The size and map state of the one window whose structure events the caller hands over, so
// that neither serving an Expose nor capturing a frame asks the server for them. Other windows
// are asked about as before.
struct TrackedWindow {
    Window window = 0;
    int width = 0;
    int height = 0;
    int depth = 0;
    bool mapped = false;
};
TrackedWindow& tracked_window();
// The window as created (unmapped); its StructureNotify events must be selected.
void track_window(Window window, int width, int height, int depth);
// Takes ConfigureNotify, MapNotify and UnmapNotify of the tracked window from the server (sizes
// kept within 1 .. window_side_max); false for others and for events another client sent.
bool note_window_event(const XEvent& event);
FrameCache& frame_cache();

// True when the exposed part was restored from the cache; false asks for a full repaint.
bool present_from_cache(Display* display, Window window, int x, int y, int width, int height);
// Copies the window into the cache once it has been armed (not in immediate mode). A window
// that cannot be copied (not viewable) leaves the cache invalid.
void capture_frame(Display* display, Window window);
// Takes the outcome of a copy into the cache from a GraphicsExpose or NoExpose event; false
// for events that are not about the cache's pixmap.
bool note_capture_outcome(const XEvent& event);
