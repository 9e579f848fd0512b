#pragma once
// Where and with what a widget paints: display, drawable, GC and style set, and the few drawing
// steps every widget shares. The GC is shared by all widgets, so each step sets the state it
// draws with (foreground, font, line width and style) instead of trusting what the last paint
// left; Xlib sends only the values that really changed.
#include "toolkit/render/color.h"
#include "toolkit/render/style.h"
#include "toolkit/widgets/widget.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <string_view>

struct DrawContext {
    Display* display = nullptr;
    int screen = 0;
    Drawable drawable = 0;
    GC gc = nullptr;
    StyleSet* styles = nullptr; // may be null: pixels then come from display and screen
};

DrawContext draw_context(const Widget& widget);

// The pixel of a colour on the style set's display (the widget's own without a style set).
uint32_t pixel_of(const DrawContext& dc, Rgb colour);
// A copy of the style whose text colour is the given one.
Style with_fg(const DrawContext& dc, Style style, Rgb colour);

// Solid fills need only the foreground.
void set_fill(const DrawContext& dc, unsigned long pixel);
// Lines and outlines: foreground, width and LineSolid or LineOnOffDash.
void set_pen(const DrawContext& dc, unsigned long pixel, int width, int line_style = LineSolid);

void fill_rect(const DrawContext& dc, unsigned long pixel, int x, int y, int width, int height);
// Takes the pen set last; XDrawRectangle's sizes are unsigned, negative ones become 0.
void draw_rect(const DrawContext& dc, int x, int y, int width, int height);
void draw_line(const DrawContext& dc, int xa, int ya, int xb, int yb);

// The string in the style's font and text colour; nothing without a font or text.
void draw_text(const DrawContext& dc, const Style& style, int x, int baseline, std::string_view s);
