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

// Draws the commands in order. A filled rectangle is no longer known to the backdrop (it lies
// under no soft box the client blends); a text run is named to it, as note_text says.
void submit(const XRenderer& renderer, const DisplayList& list);
