#pragma once
// What the client knows its window shows while a full repaint is under way, so that soft boxes
// blend over it without reading the window back. A pixel is known (as the colour reading it
// back would give), drawn by a text the client can name, or not known. Only the clears, fills,
// texts and soft boxes noted here count; whatever else is drawn must be forgotten by whoever
// draws it (a widget's rectangle once it has painted). The server's glyphs are not known to the
// client: a text's pixels are read back the first time a soft box blends over them and kept
// under the text's name (font, colour, place, string and what lay under it), so later frames
// drawing the same text there need no read-back. Outside an open backdrop soft boxes read back.
// Each renderer has its own (xrenderer.h).
#include "toolkit/render/pixel_format.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

// The window renderer's back buffer (xrenderer.h), as the drawing below it needs to know it:
// clear_known fills it with the window's background (a pixmap has none of its own to clear to),
// and soft boxes take its size and depth without asking, knowing it reads back everywhere.
struct BackBuffer {
    Drawable drawable = 0;
    GC clear_gc = nullptr; // the background as foreground
    int width = 0, height = 0, depth = 0;
};

struct Backdrop {
    Display* display = nullptr;
    Drawable drawable = 0;
    int width = 0;
    int height = 0;
    bool open = false;
    uint32_t background = 0; // 0x00RRGGBB of the window's background pixel
    PixelFormat format;      // the screen's, to read the pixels noted here as colours
    BackBuffer back_buffer;  // the window renderer's, while it has one
    // Per pixel, row by row: a colour (0x00RRGGBB), cell_unknown, or a text's name (its top bit
    // set). One word per pixel: a repaint writes most of them.
    std::vector<uint32_t> cells;
    // The pixels of texts read back so far (0x00RRGGBB), by the text's name and place; kept from
    // frame to frame.
    std::unordered_map<uint64_t, uint32_t> text_pixels;
};
constexpr uint32_t cell_unknown = 0x01000000u;
constexpr uint32_t cell_text = 0x80000000u; // set in every text's name
inline bool cell_is_colour(uint32_t cell) {
    return cell < cell_unknown;
}

// A pixel of a text read back before, by the text's name and place.
bool text_pixel(const Backdrop& b, uint32_t tag, int x, int y, uint32_t& colour);
void learn_text_pixel(Backdrop& b, uint32_t tag, int x, int y, uint32_t colour);
// Empties what was read back: the window may have been covered when it was (its Expose says so).
void forget_text_pixels(Backdrop& b);

// The connection is a local socket. There a frame's read-backs cost microseconds, less than
// keeping the client's copy of the window; over a network each one is a round trip.
bool connection_is_local(Display* display);

// Starts a repaint of the whole window: nothing is known yet.
// The colours noted are read from pixels in the screen's format (color.h's screen_pixel_format).
void open_backdrop(Backdrop& b, const PixelFormat& format, Display* display, Drawable drawable,
                   int width, int height, unsigned long background_pixel);
void close_backdrop(Backdrop& b);
bool backdrop_open_on(const Backdrop& b, Display* display, Drawable drawable);

// XClearArea (no exposures), or on the back buffer a fill with the window's background; the
// area is then known as the background. A zero size is not "to the edge" here: it clears
// nothing.
void clear_known(Backdrop& b, Display* display, Drawable drawable, int x, int y, int width,
                 int height);
// XFillRectangle in the pixel, which the GC keeps as its foreground; the area is then known.
void fill_known(Backdrop& b, Display* display, Drawable drawable, GC gc, unsigned long pixel, int x,
                int y, int width, int height);
// Records, without drawing, that the edges of the rectangle (x, y, width + 1, height + 1) show
// the pixel: what XDrawRectangle with a line width of at most 1 lights.
void note_outline(Backdrop& b, Display* display, Drawable drawable, unsigned long pixel, int x,
                  int y, int width, int height);
// The rectangle (edges) is no longer known.
void forget_backdrop(Backdrop& b, int x1, int y1, int x2, int y2);
// Names what XDrawString of the text, `width` pixels wide, in the pixel, drew: glyphs reach
// past their advance by their bearings. Where anything under it was not known, it is not known.
void note_text(Backdrop& b, Display* display, Drawable drawable, const XFontStruct& font,
               unsigned long pixel, int x, int baseline, const char* text, int length, int width);
