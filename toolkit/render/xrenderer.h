#pragma once
// Carries display lists out on an X drawable: the connection, the drawable and the GC the
// commands are drawn with, and the backdrop's bookkeeping of what they drew (backdrop.h), so
// that whoever paints a list need not tell the backdrop what it painted. Colours go through
// its own colour cache (color.h), fonts are the style's, loaded through its font cache.
//
// The window's renderer (start_window_renderer) draws every frame into a back buffer, a pixmap
// of the window's size that always holds the whole frame, and copies it to the window once at
// the frame's end. Expose events are served from it, soft boxes read what lies under them from
// it, and the screenshot reads it, so a window that is covered, partly off the screen or
// larger than the screen loses nothing. Without a back buffer (the server had no memory for
// it) the frames are drawn on the window itself and every Expose repaints.
#include "toolkit/render/backdrop.h"
#include "toolkit/render/display_list.h"
#include "toolkit/render/paint_pass.h"
#include "toolkit/render/render_mode.h"
#include "toolkit/render/shapes.h"
#include "toolkit/render/style.h"
#include "toolkit/render/style_rules.h"

#include <X11/Xlib.h>

// The largest side a window has (X servers refuse larger pixmaps).
constexpr int window_side_max = 32767;

// The part of the back buffer a frame drew, to be copied to the window at its end.
struct FrameDamage {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0; // empty when x1 >= x2 or y1 >= y2
};

// Owns what it makes on the server (the back buffer, its GCs) and frees it when stopped or
// destroyed, while its Display is open: not copyable.
struct XRenderer {
    XRenderer() = default;
    // Draws straight on the drawable (a widget painted on its own, a test), with no back buffer.
    XRenderer(Display* display, int screen, Drawable drawable, GC gc);
    XRenderer(const XRenderer&) = delete;
    XRenderer& operator=(const XRenderer&) = delete;
    ~XRenderer();

    Display* display = nullptr;
    int screen = 0;
    Drawable drawable = 0; // where the commands go: the back buffer, else the window
    GC gc = nullptr;       // shared: each command sets the values it draws with
    // The window's renderer only (start_window_renderer); a list drawn on a plain drawable
    // leaves them unset.
    Window window = 0;
    Pixmap back_buffer = 0; // none: the server had no memory for it
    int width = 0;          // the window's size and depth, from its structure events
    int height = 0;
    int depth = 0;
    unsigned long background = 0; // the window's background pixel
    bool frame_drawn = false;     // the back buffer holds a whole frame
    // Soft boxes blend over the client's copy of the frame (backdrop.h) instead of reading the
    // back buffer: over a network, where each read-back is a round trip.
    bool client_copy = false;
    GC copy_gc = nullptr;  // graphics exposures off: the copies to the window
    GC clear_gc = nullptr; // the background as foreground: clears of the back buffer
    FrameDamage damage;
    // Its own caches of what it draws with, freed with it: the colours' pixels (color.h) and
    // the fonts (style.h). The styles of the widgets it draws are made through them
    // (StyleSet::colors, StyleSet::fonts).
    ColorCache colors;
    FontCache fonts;

    // The look, as its owner hands it over (the options'), and what the drawing keeps from one
    // frame to the next, all the renderer's own.
    ModernStyle modern;                       // the soft look's settings; unset: the flat look
    RenderMode render_mode = render_retained; // how an Expose is served
    ShapeCaches shapes;                       // sprites, soft boxes kept on the server, buffers
    Backdrop backdrop; // what the frame under way is known to show, and the texts read back
    PassState pass;    // the full repaint under way (paint_pass.h)
};

// What the shapes (shapes.h) draw with: the renderer's drawable, GC, look and state.
inline ShapeTarget shape_target(XRenderer& r) {
    return ShapeTarget{r.display, r.drawable, r.gc,   r.modern,
                       r.shapes,  r.backdrop, r.pass, r.colors};
}

// The font a display list names for the style's font.
inline FontRef font_ref(const XFontStruct* font) {
    return font;
}

// Starts drawing for a newly created window whose StructureNotify and Exposure events are
// selected: makes the back buffer, filled with the background; its size follows the window's
// ConfigureNotify events from here on. Over a network connection soft boxes blend over the
// client's copy of the frame instead of reading it back (client_copy).
void start_window_renderer(XRenderer& renderer, Display* display, Window window, int width,
                           int height, int depth, unsigned long background);
// Frees the back buffer and the renderer's GCs (the program keeps its renderer for good); the
// renderer then draws nothing until started again. Its caches stay until it is destroyed.
void stop_window_renderer(XRenderer& renderer);
// Takes the window's structure and exposure events: a new size makes a new back buffer (and
// asks for a repaint), an Expose is copied from the back buffer (repaint_due set where it
// cannot be, and always in the immediate mode). False for any other event.
bool renderer_window_event(XRenderer& renderer, const XEvent& event, bool& repaint_due);

// A frame (nothing for a renderer not started): begin_frame takes the display lock (the screenshot,
// on another thread, then reads only whole frames) and empties the damage; note_damage adds what
// the frame draws over; end_frame copies the damaged part of the back buffer to the window, flushes
// and lets go of the lock.
void begin_frame(XRenderer& renderer);
void note_damage(XRenderer& renderer, int x, int y, int width, int height);
void end_frame(XRenderer& renderer);

// Draws the commands in order. A filled rectangle is no longer known to the backdrop (it lies
// under no soft box the client blends); a text run is named to it, as note_text says.
void submit(XRenderer& renderer, const DisplayList& list);
