/*
 * Turns a widget's record into Xlib calls through the one GC the widgets share. draw_context
 * gathers what the other steps take as their first argument; fill_rect, set_pen and draw_text each
 * leave their own foreground behind. draw_rect and draw_line set nothing, so set_pen has to run
 * again after a fill or a text.
 */
#include "toolkit/widgets/draw_context.h"

#include <algorithm>

DrawContext draw_context(const Widget& widget) {
    return DrawContext{widget.display, widget.screen, widget.window, widget.gc, widget.styles};
}

uint32_t pixel_of(const DrawContext& dc, Rgb colour) {
    if (dc.styles && dc.styles->display)
        return alloc_color(dc.styles->display, dc.styles->screen, colour);
    return alloc_color(dc.display, dc.screen, colour);
}

// The style comes in by value, so the caller's own keeps its colour. Pixel and rgb are written
// together so that both name the same colour.
Style with_fg(const DrawContext& dc, Style style, Rgb colour) {
    style.fg_pixel = pixel_of(dc, colour);
    style.fg_rgb = colour;
    style.rgb_known = true;
    return style;
}

void set_fill(const DrawContext& dc, unsigned long pixel) {
    XSetForeground(dc.display, dc.gc, pixel);
}

void set_pen(const DrawContext& dc, unsigned long pixel, int width, int line_style) {
    XGCValues values;
    values.foreground = pixel;
    values.line_width = width;
    values.line_style = line_style;
    XChangeGC(dc.display, dc.gc, GCForeground | GCLineWidth | GCLineStyle, &values);
}

void fill_rect(const DrawContext& dc, unsigned long pixel, int x, int y, int width, int height) {
    // Tested before the casts: a width of -1 would become 4294967295 as unsigned.
    if (width <= 0 || height <= 0) return;
    set_fill(dc, pixel);
    XFillRectangle(dc.display, dc.drawable, dc.gc, x, y, unsigned(width), unsigned(height));
}

void draw_rect(const DrawContext& dc, int x, int y, int width, int height) {
    XDrawRectangle(dc.display, dc.drawable, dc.gc, x, y, unsigned(std::max(width, 0)),
                   unsigned(std::max(height, 0)));
}

void draw_line(const DrawContext& dc, int xa, int ya, int xb, int yb) {
    XDrawLine(dc.display, dc.drawable, dc.gc, xa, ya, xb, yb);
}

void draw_text(const DrawContext& dc, const Style& style, int x, int baseline, std::string_view s) {
    if (!style.font || s.empty()) return;
    XSetForeground(dc.display, dc.gc, style.fg_pixel);
    draw_string(dc.display, dc.drawable, dc.gc, style.font, x, baseline, s);
}
