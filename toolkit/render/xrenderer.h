#pragma once
// Carries display lists out on an X drawable: the connection, the drawable and the GC the
// commands are drawn with, and the backdrop's bookkeeping of what they drew (backdrop.h), so
// that whoever paints a list need not tell the backdrop what it painted. Colours go through
// the colour cache (color.h), fonts are the style's (style.h).
#include "toolkit/render/display_list.h"

#include <X11/Xlib.h>

struct XRenderer {
    Display* display = nullptr;
    int screen = 0;
    Drawable drawable = 0;
    GC gc = nullptr; // shared: each command sets the values it draws with
};

// The font a display list names for the style's font.
inline FontRef font_ref(const XFontStruct* font) {
    return font;
}

// Starts drawing into a newly created (unmapped) window whose StructureNotify events are
// selected: its size and map state are kept from its events from here on, and over a network
// connection soft boxes blend over the client's copy of the frame instead of reading it back.
void start_window_renderer(Display* display, Window window, int width, int height, int depth);
// Takes the window's structure and exposure events: its size and map state, an Expose served
// from the kept frame (repaint_due set where it cannot be), the outcome of a copy into the kept
// frame. False for any other event.
bool renderer_window_event(Display* display, Window window, const XEvent& event, bool& repaint_due);

// Draws the commands in order. A filled rectangle is no longer known to the backdrop (it lies
// under no soft box the client blends); a text run is named to it, as note_text says.
void submit(const XRenderer& renderer, const DisplayList& list);
